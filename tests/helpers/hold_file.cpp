// Plays another terminal: opens a file in a share mode through the platform layer and holds it
// until a control file appears (or the process is killed).
//
//   keldora_hold_file MODE FILE [CONTROL] [READY]
//
// MODE: exclusive | shared | unbuffered (FOPEN read-write, shares nothing) | read (reads, lets
//       others read) | create (exclusive, creating the file when missing).
// FILE: host path of the file to hold.
// CONTROL: host path; the helper lets go and exits 0 as soon as this file exists (checked every
//          20 ms). Without it the file is held until the process is killed.
// READY: host path of a file the helper creates once the file is held, so that the caller knows
//        when to look.
// Exit codes: 0 held and released; 2 bad arguments; 3 the open failed (the message goes to
// stderr).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/share.h"

namespace files = keldora::platform::files;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: %s MODO ARQUIVO [CONTROLE] [PRONTO]\n", argv[0]);
    return 2;
  }
  std::string mode_name = argv[1];
  files::OpenMode mode;
  if (mode_name == "exclusive") mode = files::mode::exclusive;
  else if (mode_name == "shared") mode = files::mode::shared;
  else if (mode_name == "unbuffered") mode = files::mode::unbuffered_read_write;
  else if (mode_name == "read") mode = files::mode::read_only;
  else if (mode_name == "create") mode = {files::Access::read_write, files::Share::none, files::Create::if_missing};
  else {
    std::fprintf(stderr, "modo desconhecido: %s\n", argv[1]);
    return 2;
  }
  auto held = files::open_host(argv[2], mode);
  if (!held) {
    std::fprintf(stderr, "%s\n", held.error().message.c_str());
    return 3;
  }
  if (argc > 4) std::ofstream(argv[4]).put('\n');
  std::error_code ec;
  while (argc <= 3 || !std::filesystem::exists(argv[3], ec)) ::usleep(20000);
  return 0;
}
