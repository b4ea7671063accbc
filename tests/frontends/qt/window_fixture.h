#pragma once
// An installation on real folders for the window tests: drive C with C:\LOJA\ (Escritorio.exe,
// CAMINHO.MEM) and C:\DADOS\, a session whose UI port is the Qt one and whose clock lets the
// test act during each wait, and the window's seams.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "frontends/qt/qt_ui.h"
#include "qt_harness.h"
#include "updater/window/updater_fixture.h"

namespace keldora::testing {

struct QtStarted {
  QtStarted() { start_qt(); }
};

struct WindowFixture : QtStarted {
  explicit WindowFixture(const std::string& extra_settings = {}, std::unique_ptr<frontends::qt::QtUi> ui = nullptr);
  ScratchFolder root;
  fs::path c, loja, dados, windows;
  platform::Session session;
  frontends::qt::QtUi& ui() { return session.ui_as<frontends::qt::QtUi>(); }
  ReactingClock& clock() { return session.clock_as<ReactingClock>(); }
  StandInInstaller installer;
  UnusedArchive archive;
  // The package V_Escritorio.zip in C:\LOJA\, encrypted with the settings' password.
  void package(const std::map<std::string, std::string>& files);
};

inline constexpr const char* kSenhaTeste = "senhaPkgA";

std::string settings_text(const std::string& extra = {});

}  // namespace keldora::testing
