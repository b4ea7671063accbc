/*
 * Checks that control files are copied to the system folder and registered, and that the outcome
 * is reported by a message box or by the suite's error window. Each test builds a Machine, a
 * make-believe Windows drive in a scratch folder with its own manifest and registry paths, then
 * places the control files it wants found. Registrations last from one call to the next on the
 * same Machine, so the order of calls within a test matters.
 */
#include "library/launch/componentes.h"

#include <gtest/gtest.h>

#include "platform/components/components.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::ScratchFolder;
using keldora::testing::TestSession;
using keldora::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Paired by index with kClasses: the manifest gives the file at position i the class at position
// i, so both lists must keep the same order.
const char* const kFiles[] = {"EzFtp.Ocx", "xcdzip35.ocx", "KeldoraJanela.ocx", "MsMapi32.ocx", "ComCTL32.ocx"};
const char* const kClasses[] = {"EZFTP.EZFTPCtrl.1", "XCEEDZIP.XceedZipCtrl.1", "KeldoraJanela.JanelaCtrl.1",
                                "MSMAPI.MapiSession.1", "COMCTL.ProgCtrl.1"};

// Drive C on the scratch folder, C:\WINDOWS\SysWOW64 holding REGSVR32.EXE, a manifest for the five
// standard controls and a factory for each of their classes.
struct Machine {
  // Declared before the session, so it is destroyed after it and the folder with the manifest
  // stays in place while the session lives.
  ScratchFolder config;
  // A pointer, because the session can be made only once the manifest is written and the settings
  // are parsed.
  std::unique_ptr<TestSession> t;
  Machine() {
    std::string manifest;
    for (int i = 0; i < 5; ++i) manifest += "[" + std::string(kFiles[i]) + "]\nclasses = " + kClasses[i] + "\n";
    write_file(config / "componentes.ini", manifest);
    auto s = Settings::parse("[componentes]\nmanifesto = " + (config / "componentes.ini").string() +
                             "\nregistro = " + (config / "componentes.reg").string() + "\n");
    t = std::make_unique<TestSession>(*s);
    t->session.paths().map_drive('C', t->folder.path());
    // Both system folders exist, so finding the file in SysWOW64 shows a choice and not a
    // fallback.
    fs::create_directories(t->folder / "WINDOWS/SysWOW64");
    fs::create_directories(t->folder / "WINDOWS/SYSTEM32");
    write_file(t->folder / "WINDOWS/SysWOW64/REGSVR32.EXE", "");
    ::setenv("WINDIR", "C:\\WINDOWS", 1);
    for (const char* id : kClasses) {
      t->session.classes().define(id, [](Session&) -> ObjectRef { return std::make_shared<DynamicObject>(); });
    }
  }
  // The variable belongs to the whole process and would otherwise reach the tests that run after
  // this one.
  ~Machine() { ::unsetenv("WINDIR"); }
  Session& session() { return t->session; }
  std::vector<ui::MessageBox> boxes() { return t->ui().boxes(); }
};

}  // namespace

TEST(LibraryRegistraOcx, PrefersTheThirtyTwoBitSystemFolderAndStopsOnAMissingFile) {
  Machine m;
  write_file(m.t->folder / "EzFtp.Ocx", "x");
  EXPECT_TRUE(library::REGISTRAOCX(m.session(), Value("EzFtp.Ocx")));
  EXPECT_TRUE(fs::exists(m.t->folder / "WINDOWS/SysWOW64/EzFtp.Ocx"));
  EXPECT_TRUE(library::OcxDllRegistrada(m.session(), Value("EZFTP.EZFTPCtrl.1")));
  EXPECT_FALSE(library::REGISTRAOCX(m.session(), Value("falta.ocx")));
  ASSERT_EQ(m.boxes().size(), 1u);
  EXPECT_EQ(m.boxes()[0].text, text::lit("O arquivo: \"falta.ocx\" não foi encontrado."));
  EXPECT_EQ(m.boxes()[0].icon, ui::Icon::Stop);
}

TEST(LibraryRegistraOcx, WithoutAFileRegistersWhatIsMissingAndReportsTheOutcome) {
  Machine m;
  for (const char* f : kFiles) write_file(m.t->folder / f, "x");
  EXPECT_TRUE(library::REGISTRAOCX(m.session(), Value(false)));
  ASSERT_EQ(m.boxes().size(), 1u);
  EXPECT_EQ(m.boxes()[0].text, text::lit("OCX's registradas com sucesso."));

  m.t->ui().clear();
  EXPECT_TRUE(library::REGISTRAOCX(m.session(), Value(false)));  // all registered: silent
  EXPECT_TRUE(m.boxes().empty());
  // With psenham set, the call that was silent a moment ago reports that the controls are already
  // registered.
  m.session().variables().assign("psenham", Value("x"));
  EXPECT_TRUE(library::REGISTRAOCX(m.session(), Value(false)));
  ASSERT_EQ(m.boxes().size(), 1u);
  EXPECT_EQ(m.boxes()[0].text, text::lit("OCX's já estão registradas."));
}

TEST(LibraryRegistraOcx, ControlsThatStayUnregisteredGoToTheSuitesErrorWindow) {
  Machine m;
  write_file(m.t->folder / "EzFtp.Ocx", "x");  // the others are missing
  std::vector<Value> shown;
  m.session().routines().define("suite", "formErroRegistroDLL", [&](Session&, Arguments& a) {
    shown = a.values();
    return Value(true);
  });
  m.session().routines().load_library("suite");
  EXPECT_FALSE(library::REGISTRAOCX(m.session(), Value(false)));
  ASSERT_EQ(shown.size(), 5u);
  // Four files are missing but two names are listed, each followed by a comma and a blank, the
  // last one too.
  EXPECT_EQ(shown[0].text(), "xcdzip35.ocx, KeldoraJanela.ocx, ");  // the Microsoft controls are not listed
  EXPECT_EQ(shown[1].text(), text::lit("Não foi possível realizar o registro da OCX. Utilize o usuário Administrador."));
  EXPECT_TRUE(shown[4].logical());
  EXPECT_EQ(m.boxes().size(), 4u);  // one "não foi encontrado" per missing file
}
