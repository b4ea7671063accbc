// A shared object that is no class library: it lacks the registration entry point.
extern "C" __attribute__((visibility("default"))) int outra_funcao() { return 7; }
