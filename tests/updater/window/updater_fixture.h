#pragma once
// An installation folder and a data folder on disk, a session whose clock lets other processes
// react during its waits, stand-ins for the installing procedure and the archive service, and
// "other terminals": real processes holding files in a share mode.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"
#include "support/test_session.h"
#include "updater/window/formversao.h"

namespace keldora::testing {

// Time stands still, but each wait first lets the test act (a terminal that closes, a file that
// must be read while the wait lasts).
class ReactingClock : public platform::ui::FakeClock {
 public:
  ReactingClock() : FakeClock(test_moment()) {}
  std::function<void(platform::ui::Milliseconds)> on_sleep;
  void sleep_for(platform::ui::Milliseconds d) override {
    FakeClock::sleep_for(d);
    if (on_sleep) on_sleep(d);
  }
};

class StandInInstaller : public updater::Installer {
 public:
  bool result = true;
  int calls = 0;
  std::string folder_at_call;  // the current folder when it was called
  bool atualiza(updater::FORMVERSAO& form) override {
    ++calls;
    folder_at_call = form.session().paths().current();
    return result;
  }
};

class UnusedArchive : public updater::ArchiveService {
 public:
  bool compacta(updater::FORMVERSAO&, bool, std::string_view, std::string_view) override { return false; }
  bool descompacta(updater::FORMVERSAO&, bool, std::string_view, std::string_view) override { return false; }
};

// A process of its own that holds a file in a share mode until `control` appears.
class OtherTerminal {
 public:
  // mode: exclusive | shared | unbuffered | read | create (see tests/helpers/hold_file.cpp)
  OtherTerminal(const std::string& mode, const fs::path& file, const fs::path& control = {});
  ~OtherTerminal();
  OtherTerminal(const OtherTerminal&) = delete;
  OtherTerminal& operator=(const OtherTerminal&) = delete;
  bool wait_exit();  // true when it ended by itself with status 0

 private:
  pid_t pid_ = -1;
  ScratchFolder ready_folder_;
};

// A program running from `image` (a copy of a small system program under that name).
class RunningProgram {
 public:
  explicit RunningProgram(const fs::path& image);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool ended();  // true when it has ended (it is reaped then)

 private:
  pid_t pid_ = -1;
};

// Every file under a folder with its content, to compare trees before and after.
std::map<std::string, std::string> tree(const fs::path& folder);

struct UpdaterFixture {
  UpdaterFixture();
  ScratchFolder root;
  fs::path start;  // where the updater starts
  fs::path inst;   // installation folder
  fs::path data;   // data folder
  platform::Session session;
  ReactingClock& clock() { return session.clock_as<ReactingClock>(); }
  platform::ui::ScriptedUi& ui() { return session.ui_as<platform::ui::ScriptedUi>(); }
  StandInInstaller installer;
  UnusedArchive archive;
  std::string win(const fs::path& host);  // Windows form, with a trailing backslash for folders
  // An installation with Escritorio.exe dated `built` and a CAMINHO.MEM naming the data folder.
  void make_installation(int year = 2024, int month = 1, int day = 10);
  void write_caminho_mem(const std::string& mcaminho);
  std::vector<std::string> messages();
};

void set_mtime(const fs::path& file, int year, int month, int day);

}  // namespace keldora::testing
