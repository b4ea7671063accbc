/*
 * Provides a test's temporary surroundings: a uniquely named folder, byte-exact file access, and a
 * session whose current folder is that one.
 */
#include "support/test_session.h"

#include <fstream>
#include <sstream>

#include "platform/session/unique_name.h"

namespace keldora::testing {

ScratchFolder::ScratchFolder() {
  path_ = fs::temp_directory_path() / ("keldora_test" + platform::unique_name());
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Owner rights come back first, since a folder left read-only would refuse the removal; the
  // error code keeps the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TestSession::TestSession(platform::Settings settings)
    : session(std::make_unique<platform::ui::ScriptedUi>(),
              std::make_unique<platform::ui::FakeClock>(test_moment()), std::move(settings)) {
  [[maybe_unused]] auto r = session.paths().change_folder(folder.path().string());
}

}  // namespace keldora::testing
