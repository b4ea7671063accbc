// Any bytes as a package across two disks: the first four bytes (little-endian) choose where the
// rest is cut into the first part (.z01) and the last (.zip). Joining and extraction either fail or write regular
// files directly into the extraction folder, and never anything beside it.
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
  static const fs::path root = fs::temp_directory_path() / ("keldora_fuzz_split_" + std::to_string(getpid()));
  static keldora::platform::Session session(std::make_unique<keldora::platform::ui::ScriptedUi>());
  if (size < 4) return 0;
  const fs::path out = root / "TEMP";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(out);
  const std::size_t rest = size - 4;
  const std::uint32_t chosen = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
  const std::size_t cut = chosen % (rest + 1);
  const char* bytes = reinterpret_cast<const char*>(data + 4);
  std::ofstream(root / "pacote.z01", std::ios::binary).write(bytes, static_cast<std::streamsize>(cut));
  std::ofstream(root / "pacote.zip", std::ios::binary).write(bytes + cut, static_cast<std::streamsize>(rest - cut));
  (void)session.paths().change_folder(out.string());
  session.ui_as<keldora::platform::ui::ScriptedUi>().clear();

  keldora::updater::ZipControl control(session);
  control.ZipFilename = "..\\pacote.zip";
  control.FilesToProcess = "*.*";
  control.Password = "SENHAPACO";
  control.Threads = 1;
  control.NewDisk = [](int) { return 2; };
  control.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(64u << 20); };
  (void)control.Extract(0);

  for (const auto& e : fs::directory_iterator(root)) {
    auto name = e.path().filename();
    if (name != "TEMP" && name != "pacote.zip" && name != "pacote.z01") std::abort();
  }
  for (const auto& e : fs::directory_iterator(out))
    if (!e.is_regular_file() || e.is_symlink()) std::abort();
  fs::remove_all(root, ec);
  return 0;
}
