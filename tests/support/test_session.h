#pragma once
// A session for tests: scripted UI, fake clock at a fixed moment, and a scratch folder that is
// the current folder and is removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"

namespace keldora::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

void write_file(const fs::path& file, std::string_view bytes);
std::string read_file(const fs::path& file);

inline platform::DateTime test_moment() { return *platform::DateTime::from_parts(2026, 12, 21, 15, 15, 12); }

struct TestSession {
  explicit TestSession(platform::Settings settings = {});
  platform::Session session;
  ScratchFolder folder;
  platform::ui::ScriptedUi& ui() { return session.ui_as<platform::ui::ScriptedUi>(); }
  platform::ui::FakeClock& clock() { return session.clock_as<platform::ui::FakeClock>(); }
};

}  // namespace keldora::testing
