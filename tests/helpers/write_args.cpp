// Stands for an outside program: writes the arguments it was given into a file, so that a test
// sees exactly what reached the program.
//
//   keldora_write_args OUTPUT [ARG...]
//
// OUTPUT receives each ARG followed by a NUL byte; it appears whole (written beside it, then
// renamed), so a test that waits for it never reads it half-written. With the environment variable
// KELDORA_ARGS_SLEEP_MS set, the program first sleeps that many milliseconds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (const char* ms = std::getenv("KELDORA_ARGS_SLEEP_MS")) ::usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
  std::string partial = std::string(argv[1]) + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    for (int i = 2; i < argc; ++i) out << argv[i] << '\0';
    if (!out.flush()) return 1;
  }
  return std::rename(partial.c_str(), argv[1]) == 0 ? 0 : 1;
}
