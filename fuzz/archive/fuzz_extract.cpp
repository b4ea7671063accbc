// Any bytes as an update package: extraction either fails or writes regular files directly into
// its folder, and never anything beside it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"
#include "updater/archive/zip_control.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = fs::temp_directory_path() / ("keldora_fuzz_archive_" + std::to_string(getpid()));
  // Kept across inputs, so whatever one input changes in the session must be set again for the
  // next: the current folder and the scripted UI.
  static keldora::platform::Session session(std::make_unique<keldora::platform::ui::ScriptedUi>());
  const fs::path out = root / "TEMP";
  std::error_code ec;
  // Starts from an empty tree, since a leftover file would trip the checks below.
  fs::remove_all(root, ec);
  fs::create_directories(out);
  // The temporary stream closes at the end of this statement, so the package is complete on disk
  // before Extract opens it.
  std::ofstream(root / "pacote.zip", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                              static_cast<std::streamsize>(size));
  (void)session.paths().change_folder(out.string());
  session.ui_as<keldora::platform::ui::ScriptedUi>().clear();

  keldora::updater::ZipControl control(session);
  // Relative to TEMP, the current folder, so it names the package in the root.
  control.ZipFilename = "..\\pacote.zip";
  control.FilesToProcess = "*.*";
  control.Password = "SENHAPACO";
  control.Threads = 1;
  // A fixed 64 MiB (64 * 2^20 bytes), so the outcome does not hang on the host's disk.
  control.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(64u << 20); };
  (void)control.Extract(0);

  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "TEMP" && e.path().filename() != "pacote.zip") std::abort();
  // is_regular_file follows links, so a link to a regular file needs the second test; a subfolder
  // fails the first.
  for (const auto& e : fs::directory_iterator(out))
    if (!e.is_regular_file() || e.is_symlink()) std::abort();
  fs::remove_all(root, ec);
  return 0;
}
