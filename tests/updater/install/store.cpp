/*
 * Builds an installation in a scratch folder and runs a whole update on it. The constructor maps
 * drive C: to that folder and lays out the program, data and Windows folders; package zips the new
 * files into the program folder, and run drives the update form as a click would. Tests then read
 * the collected statuses, the message boxes and the files left on disk.
 */
#include "store.h"

#include <chrono>
#include <cstdlib>

#include "framework/xml/f_trataxml.h"
#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "archive_service.h"

namespace keldora::testing {

namespace {

// Collects the non-empty status texts in order; the vector belongs to the caller and must outlive
// the view.
class View : public updater::FormVersaoView {
 public:
  explicit View(std::vector<std::string>& statuses) : statuses_(statuses) {}
  void changed(const updater::FORMVERSAO& form, updater::FormVersaoControl control) override {
    if (control == updater::FormVersaoControl::status && !form.controls().status.empty())
      statuses_.push_back(form.controls().status);
  }

 private:
  std::vector<std::string>& statuses_;
};

// The extra text comes last, so its lines fall under [versao] unless they open a section of their
// own.
platform::Settings settings_for(const std::string& extra) {
  std::string ini = std::string("[versao]\nsenhaPacote = ") + kSenha +
                    "\npastaWindows = C:\\WINDOWS\\\npastaProjeto = C:\\NAOEXISTE\\\n" + extra;
  return *platform::Settings::parse(ini);
}

}  // namespace

std::string utf8(const std::string& cp1252) { return platform::text::to_utf8(cp1252); }

Store::Store(std::string extra_settings) {
  ::unsetenv("WINDIR");
  t = std::make_unique<TestSession>(settings_for(extra_settings));
  c = t->folder.path() / "C";
  fs::create_directories(c);
  // The scratch folder is known only once the session exists, so the drive cannot be in the parsed
  // settings.
  t->session.settings().set("unidades", "C", c.string());
  t->session.apply_settings();
  framework::register_framework_xml(t->session);  // the full entry's classes
  loja = c / "LOJA", dados = c / "DADOS", windows = c / "WINDOWS";
  for (const auto& f : {loja, dados, windows}) fs::create_directories(f);
  put(loja, {{"Escritorio.exe", "escritorio antigo"}});
  (void)platform::mem::write_file(loja / "CAMINHO.MEM", {{"mcaminho", platform::Value("C:\\DADOS\\")}});
}

Store::~Store() = default;

void Store::put(const fs::path& folder, const std::map<std::string, std::string>& files) {
  fs::create_directories(folder);
  for (const auto& [name, content] : files) write_file(folder / name, content);
}

void Store::package(const std::map<std::string, std::string>& files, const std::string& name, const std::string& password,
                    bool size_records) {
  fs::path staging = t->folder.path() / ("pacote_" + name);
  fs::remove_all(staging);
  put(staging, files);
  // An .exe of the four named programs gets a .LOG with its size unless the caller gave one:
  // "escritorio novo" in Escritorio.exe gives "15" and a line end.
  for (const auto& [file, content] : files) {
    std::string upper = platform::text::upper(file);
    if (!size_records || !upper.ends_with(".EXE")) continue;
    std::string base = file.substr(0, file.size() - 4);
    if (!files.count(base + ".LOG") && (base == "Escritorio" || base == "Fabrica" || base == "Balcao" || base == "BalcaoNFCe"))
      write_file(staging / (base + ".LOG"), std::to_string(content.size()) + "\r\n");
  }
  // The package's files were built before it was packed (ZIP times round to two seconds, upwards).
  const auto built = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::directory_iterator(staging)) fs::last_write_time(entry.path(), built);
  fs::path zip = loja / (name + ".zip");
  // zip adds to an archive that already exists, so entries of an earlier package would stay in it.
  fs::remove(zip);
  std::string command = "cd '" + staging.string() + "' && zip -q -P '" + password + "' '" + zip.string() + "' *";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool Store::run(updater::StartValues start, const std::function<void(updater::FORMVERSAO&)>& before) {
  statuses.clear();
  auto& session = t->session;
  (void)session.paths().change_folder("C:\\LOJA\\");
  updater::Atualizacao installer;
  TestArchive archive;
  updater::FORMVERSAO form(session, installer, this->archive ? *this->archive : archive);
  View view(statuses);
  form.set_view(&view);
  form.Init(start);
  if (before) before(form);
  form.botaoatualiza_Click();
  // The view is declared after the form and destroyed before it, so the form must let go of it
  // first.
  form.set_view(nullptr);
  return form.last_install_succeeded();
}

// Unlike the statuses, the boxes are not cleared by run.
std::vector<std::string> Store::messages() const {
  std::vector<std::string> out;
  for (const auto& box : t->ui().boxes()) out.push_back(box.text);
  return out;
}

}  // namespace keldora::testing
