/*
 * Tests whether component classes can be created and registers the files of those that cannot.
 * REGISTRAOCX has two paths: a text argument registers that one file, and anything else walks a
 * list of standard controls, testing each class, registering its file and testing again. Failures
 * that matter are gathered and reported together at the end, through a suite window or a plain
 * message.
 */
#include "library/launch/componentes.h"

#include "library/launch/launch.h"
#include "platform/components/components.h"
#include "platform/files/file_ops.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace files = platform::files;
namespace text = platform::text;
using platform::Session;
using platform::Value;

// A blank or non-text class counts as registered, so the loop in REGISTRAOCX passes over a control
// whose class id is blank.
bool OcxDllRegistrada(Session& session, const Value& tsclasse) {
  if (!tsclasse.is_text() || tsclasse.empty()) return true;
  // Creating the object is the test; a failure is no error (OcxDllErro skips it).
  return platform::components::create_object(session, text::trim(tsclasse.text())) != nullptr;
}

namespace {

// The name is appended to the system folder as it stands, so it has to be a bare file name. True
// means that the registration was started: WIN_EXEC does not wait for it, and its outcome is not
// known here.
bool register_file(Session& session, const std::string& file) {
  auto& view = session.paths();
  auto windows = platform::windows_folder(session.settings());
  // The folder holding REGSVR32.EXE serves both as the copy's target and as the place the program
  // is started from. The folder names are joined directly, so windows_folder has to end with a
  // backslash.
  auto system = files::exists(view, windows + "SysWOW64\\REGSVR32.EXE") ? windows + "SysWOW64\\" : windows + "SYSTEM32\\";
  if (!files::exists(view, file)) {
    session.message({text::lit("O arquivo: ") + "\"" + file + "\"" + text::lit(" não foi encontrado."), "",
                     platform::ui::Icon::Stop});
    return false;
  }
  // A file already in the system folder is kept and registered as it is, never overwritten.
  if (!files::exists(view, system + file)) {
    [[maybe_unused]] auto copied = files::copy_file(view, file, system + file);
  }
  // The component's path is quoted so that a name with blanks stays one argument.
  WIN_EXEC(session, platform::shell::quote_argument(system + "regsvr32") + " " +
                        platform::shell::quote_argument(system + file) + " /S");
  return true;
}

// Pairs the class to test with the file that provides it.
struct StandardControl {
  std::string class_id;
  std::string file;
  // When true, a control that still cannot be created is named in the report and makes REGISTRAOCX
  // return false.
  bool listed_when_failed;
};

}  // namespace

bool REGISTRAOCX(Session& session, const Value& tsarquivo) {
  if (tsarquivo.is_text()) return register_file(session, tsarquivo.text());

  auto& settings = session.settings();
  // Built on each call because the third entry takes its class and file from the settings, with
  // defaults when they are not set.
  const StandardControl controls[] = {
      {"EZFTP.EZFTPCtrl.1", "EzFtp.Ocx", true},
      {"XCEEDZIP.XceedZipCtrl.1", "xcdzip35.ocx", true},
      {settings.get_or("componentes", "classeJanela", "KeldoraJanela.JanelaCtrl.1"),
       settings.get_or("componentes", "controleJanela", "KeldoraJanela.ocx"), true},
      {"MSMAPI.MapiSession.1", "MsMapi32.ocx", false},
      {"COMCTL.ProgCtrl.1", "ComCTL32.ocx", false},
  };
  // Each name is followed by a comma and a blank, the last one too, as in "EzFtp.Ocx,
  // xcdzip35.ocx, ".
  std::string failed;
  bool attempted = false;
  for (const auto& c : controls) {
    if (OcxDllRegistrada(session, Value(c.class_id))) continue;
    register_file(session, c.file);
    attempted = true;
    if (OcxDllRegistrada(session, Value(c.class_id))) continue;
    if (c.listed_when_failed) failed += c.file + ", ";
    else attempted = false;
  }
  if (!failed.empty()) {
    // The order matters twice: it is the window's argument order, and the fallback message picks
    // its texts by index.
    std::vector<Value> args{
        Value(failed),
        Value(text::lit("Não foi possível realizar o registro da OCX. Utilize o usuário Administrador.")),
        Value(text::lit("1ª - Saia do Sistema Keld Orvane.") + "\r\n" + text::lit("2ª - Execute o Sistema como Administrador.")),
        Value(text::lit("Se essa OCX não for Registrada poderá ocorrer erros ao entrar no sistema e ao entrar em algumas telas do sistema")),
        Value(true)};
    // formErroRegistroDLL is a window of the suite; without it the same facts go in a message.
    if (session.routines().find("formErroRegistroDLL")) {
      [[maybe_unused]] auto shown = session.routines().call(session, "formErroRegistroDLL", args);
    } else {
      session.message({args[1].text() + "\r\n" + failed + "\r\n" + args[2].text() + "\r\n" + args[3].text(), "",
                       platform::ui::Icon::Stop});
    }
    return false;
  }
  if (attempted) {
    session.message(platform::ui::information(text::lit("OCX's registradas com sucesso.")));
  } else if (auto* senha = session.variables().value("psenham"); senha && !senha->empty()) {
    // Shown only when psenham holds a value that is not empty; otherwise this branch stays silent
    // and the call still returns true.
    session.message(platform::ui::information(text::lit("OCX's já estão registradas.")));
  }
  return true;
}

}  // namespace keldora::library
