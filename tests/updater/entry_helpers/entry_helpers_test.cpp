/*
 * Checks the helper routines that the updater's entry program registers under callable names:
 * which module's copy a lookup finds, the two-digit text encoding, and the registration of OCX
 * controls. The lookup test uses plain sessions, while the control tests use Machine, which maps
 * drive C to a scratch folder and gives the session a component manifest and registry of its own.
 * Registration is judged by the files left in the system folder, the registry's answer and the
 * message boxes shown.
 */
#include "updater/entry_helpers/entry_helpers.h"

#include <gtest/gtest.h>

#include "library/launch/componentes.h"
#include "library/launch/register.h"
#include "platform/components/components.h"
#include "platform/text/text.h"
#include "support/test_session.h"
#include "updater/entry_helpers/register.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::read_file;
using keldora::testing::ScratchFolder;
using keldora::testing::TestSession;
using keldora::testing::write_file;
namespace fs = std::filesystem;

namespace {

// A machine: drive C on a scratch folder with C:\WINDOWS\SYSTEM32, and a component manifest.
struct Machine {
  ScratchFolder config;
  // Held by pointer because the session takes settings that name files in config, and these are
  // put together in the constructor body.
  std::unique_ptr<TestSession> t;
  Machine() {
    write_file(config / "componentes.ini", "[EzFtp.Ocx]\nclasses = EZFTP.EZFTPCtrl.1\n");
    // Manifest and registry both lie in this machine's scratch folder, so a control registered in
    // one test is unknown in the next.
    auto s = Settings::parse("[componentes]\nmanifesto = " + (config / "componentes.ini").string() +
                             "\nregistro = " + (config / "componentes.reg").string() + "\n");
    t = std::make_unique<TestSession>(*s);
    t->session.paths().map_drive('C', t->folder.path());
    fs::create_directories(t->folder / "WINDOWS/SYSTEM32");
    ::setenv("WINDIR", "C:\\WINDOWS", 1);
  }
  // The environment belongs to the whole process; left set, WINDIR would reach the tests that run
  // afterwards.
  ~Machine() { ::unsetenv("WINDIR"); }
  Session& session() { return t->session; }
  ui::ScriptedUi& ui() { return t->ui(); }
  fs::path folder() { return t->folder.path(); }
};

}  // namespace

TEST(EntryHelpers, TheLibrarysCopiesTakeThePlaceOfTheEntrysOnceLoaded) {
  TestSession t;
  // The flag picks the module the routines belong to: false gives "versao", and true, used further
  // down, gives "versaotmp".
  updater::register_entry_helpers(t.session, false);
  library::register_launch(t.session);
  auto& routines = t.session.routines();
  routines.set_main_module("versao");
  // The window calls by name: its own module has no such routine.
  EXPECT_EQ(routines.find("executaPrograma", "formversao")->module, "versao");
  EXPECT_EQ(routines.find("WIN_EXEC", "formversao")->module, "versao");
  routines.load_library("funcoesprincipal");
  // A loaded library now comes before the main module, and names are matched without regard to
  // case. A routine the library lacks, such as ENCRIPTA, still falls back to the main module.
  EXPECT_EQ(routines.find("executaPrograma", "formversao")->module, "funcoesprincipal");
  EXPECT_EQ(routines.find("win_exec", "formversao")->module, "funcoesprincipal");
  EXPECT_EQ(routines.find("ENCRIPTA", "formversao")->module, "versao");  // only the entry has one here

  TestSession reduced;
  updater::register_entry_helpers(reduced.session, true);
  reduced.session.routines().set_main_module("versaotmp");
  for (const char* name : {"WIN_EXEC", "executaPrograma", "REGISTRAOCX", "OcxDllRegistrada", "OcxDllErro",
                           "MASCARA", "ENCRIPTA", "DESENC", "ERROFREETABLE"}) {
    auto* found = reduced.session.routines().find(name, "formversao");
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->module, "versaotmp") << name;
  }
  // Slashes, colons and blanks drop out while digits and letters stay, which gives a stamp fit for
  // a file name.
  auto masked = reduced.session.routines().call(reduced.session, "MASCARA", {Value("21/12/2026 03:15:12 AM")});
  EXPECT_EQ(masked->text(), "21122026031512AM");
  EXPECT_TRUE(reduced.session.routines().call(reduced.session, "ERROFREETABLE", {})->logical());
}

TEST(EntryHelpers, TwoDigitEncoding) {
  // Each byte becomes its decimal code in two characters: A is 65 and B is 66, hence "6566".
  EXPECT_EQ(updater::ENCRIPTA("AB"), "6566");
  EXPECT_EQ(updater::DESENC("6566"), "AB");
  // A code under ten is padded with a blank in front, which keeps the width at two so that
  // decoding can read pairs.
  EXPECT_EQ(updater::ENCRIPTA(std::string("\x07", 1)), " 7");
  EXPECT_EQ(updater::DESENC(" 7"), "\x07");
  // The code of "d" is 100, too large for two digits, so the tens place carries on as a letter: A
  // for ten, then 0.
  EXPECT_EQ(updater::ENCRIPTA("d"), "A0");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // Covers each byte value, zero included, so no two of them may share a code.
  EXPECT_EQ(updater::DESENC(updater::ENCRIPTA(all)), all);
  EXPECT_EQ(updater::ENCRIPTA(""), "");
}

TEST(EntryHelpers, RegistraOcxCopiesIntoTheSystemFolderAndRegisters) {
  Machine m;
  auto& s = m.session();
  s.classes().define("EZFTP.EZFTPCtrl.1", [](Session&) -> ObjectRef { return std::make_shared<DynamicObject>(); });
  // An empty name or a value that isn't text leaves nothing to look up, and the answer is true.
  EXPECT_TRUE(library::OcxDllRegistrada(s, Value("")));
  EXPECT_TRUE(library::OcxDllRegistrada(s, Value(3.0)));
  // Defining the class in the session isn't enough; the answer stays false until REGISTRAOCX has
  // run for its file.
  EXPECT_FALSE(library::OcxDllRegistrada(s, Value("EZFTP.EZFTPCtrl.1")));

  write_file(m.folder() / "EzFtp.Ocx", "local");
  write_file(m.folder() / "WINDOWS/SYSTEM32/EzFtp.Ocx", "do sistema");
  EXPECT_TRUE(updater::REGISTRAOCX(s, Value("EzFtp.Ocx"), false));
  EXPECT_EQ(read_file(m.folder() / "WINDOWS/SYSTEM32/EzFtp.Ocx"), "do sistema");  // not replaced
  EXPECT_TRUE(library::OcxDllRegistrada(s, Value("EZFTP.EZFTPCtrl.1")));
  auto server = components::Registry::for_session(s).server_of("EZFTP.EZFTPCtrl.1");
  ASSERT_TRUE(server);
  EXPECT_EQ(*server, m.folder() / "WINDOWS/SYSTEM32/EzFtp.Ocx");  // the system folder's copy
  EXPECT_TRUE(m.ui().boxes().empty());

  // The SYSTEM folder is taken when it holds REGSVR32.EXE; a missing local copy is copied there.
  fs::create_directories(m.folder() / "WINDOWS/SYSTEM");
  write_file(m.folder() / "WINDOWS/SYSTEM/REGSVR32.EXE", "");
  // The name holds a blank and isn't in the manifest, yet the copy must be made and the call must
  // succeed.
  write_file(m.folder() / "com blanco.ocx", "x");
  EXPECT_TRUE(updater::REGISTRAOCX(s, Value("com blanco.ocx"), false));
  EXPECT_TRUE(fs::exists(m.folder() / "WINDOWS/SYSTEM/com blanco.ocx"));
}

TEST(EntryHelpers, RegistraOcxReportsAMissingFileWithTheEntrysIcon) {
  Machine m;
  auto& s = m.session();
  // The last argument selects the icon of the box: false shows Information and true shows Stop,
  // while the result is false both ways.
  EXPECT_FALSE(updater::REGISTRAOCX(s, Value("xcdzip35.ocx"), false));
  EXPECT_FALSE(updater::REGISTRAOCX(s, Value("xcdzip35.ocx"), true));
  auto boxes = m.ui().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, text::lit("O arquivo: \"xcdzip35.ocx\" não foi encontrado."));
  EXPECT_EQ(boxes[0].title, "");
  EXPECT_EQ(boxes[0].icon, ui::Icon::Information);
  EXPECT_EQ(boxes[1].icon, ui::Icon::Stop);

  m.ui().clear();
  // A logical value in place of a file name asks for the standard set. The call returns true even
  // though each of the five files is missing and gets its own box.
  EXPECT_TRUE(updater::REGISTRAOCX(s, Value(false), false));  // the five standard controls
  ASSERT_EQ(m.ui().boxes().size(), 5u);
  EXPECT_NE(m.ui().boxes()[0].text.find("EzFtp.Ocx"), std::string::npos);
  EXPECT_NE(m.ui().boxes()[4].text.find("ComCTL32.ocx"), std::string::npos);
}
