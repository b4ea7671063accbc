#pragma once
// A store's installation on real folders for the installing tests: drive C with the installation
// folder C:\LOJA\, the data folder C:\DADOS\ (named by CAMINHO.MEM) and the Windows folder, an
// encrypted package made by Info-ZIP, and the update window wired to the real archive service.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_session.h"
#include "updater/install/atualiza.h"
#include "updater/window/formversao.h"

namespace keldora::testing {

inline constexpr const char* kSenha = "senhaPkgA";

struct Store {
  explicit Store(std::string extra_settings = {});
  ~Store();
  fs::path c, loja, dados, windows;
  std::unique_ptr<TestSession> t;

  platform::ui::ScriptedUi& ui() { return t->ui(); }
  // Writes files (name -> content) into a folder, creating it.
  static void put(const fs::path& folder, const std::map<std::string, std::string>& files);
  // The package V_<name>.zip in C:\LOJA\ with the files given, encrypted with `password`; each
  // "<P>.EXE" gets its size record "<P>.LOG" unless the map has one.
  void package(const std::map<std::string, std::string>& files, const std::string& name = "V_Escritorio",
               const std::string& password = kSenha, bool size_records = true);
  // Presses "Atualizar" in a window started in C:\LOJA\ with the start values; the installing
  // result. `before` may adjust the window after Init (the hidden fiscal option).
  bool run(updater::StartValues start = {}, const std::function<void(updater::FORMVERSAO&)>& before = {});
  std::vector<std::string> statuses;  // every status line the last run wrote
  updater::ArchiveService* archive = nullptr;  // replaces the real archive service when set
  std::vector<std::string> messages() const;
};

std::string utf8(const std::string& cp1252);

}  // namespace keldora::testing
