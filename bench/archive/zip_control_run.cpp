// The archive control as one command, for bench/side_by_side.py to time against 7z and zip:
//   zip_control_run extract ARCHIVE FOLDER THREADS    unpacks every entry into FOLDER
//   zip_control_run add ARCHIVE FOLDER THREADS        packs FOLDER's files (*.*) into ARCHIVE
// THREADS 0 means every core. The password of an encrypted archive comes from the environment
// (KELDORA_BENCH_PASSWORD), not the command line. The exit code is the control's result.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"
#include "updater/archive/zip_control.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: zip_control_run extract|add ARCHIVE FOLDER THREADS\n";
    return 2;
  }
  std::string operation = argv[1];
  keldora::platform::Session session(std::make_unique<keldora::platform::ui::ScriptedUi>());
  if (!session.paths().change_folder(argv[3])) {
    std::cerr << "no folder " << argv[3] << "\n";
    return 2;
  }
  keldora::updater::ZipControl control(session);
  control.ZipFilename = argv[2];
  control.FilesToProcess = "*.*";
  control.Threads = static_cast<unsigned>(std::atoi(argv[4]));
  if (const char* password = std::getenv("KELDORA_BENCH_PASSWORD")) control.Password = password;
  control.Overwrite = 2;
  if (operation == "extract") return control.Extract(0);
  if (operation == "add") return control.Add(0);
  std::cerr << "usage: zip_control_run extract|add ARCHIVE FOLDER THREADS\n";
  return 2;
}
