// A program with a child: starts PROGRAM with its arguments, writes the child's process number
// into PIDFILE, and waits until it is killed.
//
//   keldora_parent PIDFILE PROGRAM [ARG...]
#include <spawn.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pid_t child = 0;
  if (::posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 3;
  {
    std::ofstream(std::string(argv[1]) + ".tmp") << child << '\n';
  }
  ::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
  for (;;) ::pause();
}
