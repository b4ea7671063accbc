/*
 * Takes component registration through its whole course: a manifest maps component files to class
 * names, a regsvr32 command run through the shell records a file's classes, and creating an object
 * then needs both that record and a factory in the session. The first test leads one session
 * through these states in order, so later expectations rest on the commands before them. The
 * second works on the registry class directly, with two instances over the same pair of files.
 */
#include "platform/components/components.h"

#include <gtest/gtest.h>

#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::ScratchFolder;
using keldora::testing::TestSession;
using keldora::testing::write_file;
namespace fs = std::filesystem;

namespace {

// The manifest is written before the settings that point to it are parsed; dir has to stay in
// place while a session uses them.
Settings settings_in(const ScratchFolder& dir) {
  write_file(dir / "componentes.ini",
             "[EzFtp.Ocx]\nclasses = EZFTP.EZFTPCtrl.1\n\n[ComCTL32.ocx]\nclasses = COMCTL.ProgCtrl.1, COMCTL.TreeCtrl.1\n");
  auto s = Settings::parse("[componentes]\nmanifesto = " + (dir / "componentes.ini").string() +
                           "\nregistro = " + (dir / "reg/componentes.reg").string() + "\n");
  return *s;
}

}  // namespace

TEST(Components, ObjectsComeOnlyFromRegisteredClassesWithAFactory) {
  ScratchFolder config;
  TestSession t(settings_in(config));
  auto factory = [](Session&) -> ObjectRef { return std::make_shared<DynamicObject>("EzFtp"); };
  t.session.classes().define("EZFTP.EZFTPCtrl.1", factory);
  t.session.classes().define("COMCTL.ProgCtrl.1", factory);
  write_file(t.folder / "EzFtp.Ocx", "ocx");
  write_file(t.folder / "ComCTL32.ocx", "ocx");
  write_file(t.folder / "outro.ocx", "ocx");

  EXPECT_EQ(components::create_object(t.session, "EZFTP.EZFTPCtrl.1"), nullptr);  // a factory alone is not enough
  ASSERT_EQ(*shell::run(t.session, "regsvr32 ezftp.ocx /S", shell::Wait::yes), 0);
  EXPECT_NE(components::create_object(t.session, "ezftp.ezftpctrl.1"), nullptr);
  EXPECT_TRUE(t.ui().boxes().empty());  // silent

  ASSERT_EQ(*shell::run(t.session, "REGSVR32 ComCTL32.ocx", shell::Wait::yes), 0);
  auto registry = components::Registry::for_session(t.session);
  EXPECT_TRUE(registry.registered("COMCTL.TreeCtrl.1"));
  EXPECT_EQ(components::create_object(t.session, "COMCTL.TreeCtrl.1"), nullptr);  // registered, no factory
  // One box in total: neither the silent registration nor the two failed creations opened one.
  ASSERT_EQ(t.ui().boxes().size(), 1u);
  EXPECT_EQ(t.ui().boxes()[0].text, text::lit("DllRegisterServer em ComCTL32.ocx teve êxito."));

  // outro.ocx exists but has no section in the manifest, so its exit code differs from that of
  // falta.ocx, which is not on disk.
  EXPECT_EQ(*shell::run(t.session, "regsvr32 /s outro.ocx", shell::Wait::yes), shell::exit_code::no_entry_point);
  EXPECT_EQ(*shell::run(t.session, "regsvr32 falta.ocx", shell::Wait::yes), shell::exit_code::load_failed);
  EXPECT_EQ(t.ui().boxes().back().text, text::lit("Falha ao carregar o módulo \"falta.ocx\"."));
  EXPECT_EQ(t.ui().boxes().back().icon, ui::Icon::Stop);

  // A component whose file is gone no longer provides its classes; /U removes the record.
  fs::remove(t.folder / "EzFtp.Ocx");
  EXPECT_EQ(components::create_object(t.session, "EZFTP.EZFTPCtrl.1"), nullptr);
  ASSERT_EQ(*shell::run(t.session, "regsvr32 /u /s ComCTL32.ocx", shell::Wait::yes), 0);
  EXPECT_FALSE(registry.registered("COMCTL.ProgCtrl.1"));
}

TEST(Components, TheRegistryIsSharedAndSurvivesADamagedLine) {
  ScratchFolder dir;
  write_file(dir / "m.ini", "[a.ocx]\nclasses = A.Um\n[b.ocx]\nclasses = B.Dois\n");
  write_file(dir / "a.ocx", "a");
  write_file(dir / "b.ocx", "b");
  // Both instances are made before anything is registered, so the crossed checks below pass only
  // if a lookup sees what the other instance recorded later.
  components::Registry one(dir / "r.reg", dir / "m.ini"), two(dir / "r.reg", dir / "m.ini");
  ASSERT_TRUE(one.register_file(dir / "a.ocx"));
  ASSERT_TRUE(two.register_file(dir / "b.ocx"));
  EXPECT_TRUE(one.registered("B.Dois"));
  EXPECT_TRUE(two.registered("A.Um"));
  auto content = keldora::testing::read_file(dir / "r.reg");
  // The damaged line goes first: a reader that gave up there would lose both records behind it.
  write_file(dir / "r.reg", "linha estragada sem tabulação\n" + content);
  EXPECT_TRUE(one.registered("a.um"));
  EXPECT_EQ(one.manifest_classes("B.OCX"), (std::vector<std::string>{"B.Dois"}));
  EXPECT_TRUE(one.manifest_classes("c.ocx").empty());
  // Without a manifest there are no classes to record, so registering fails although a.ocx exists
  // and r.reg already lists it.
  EXPECT_FALSE(components::Registry(dir / "r.reg", dir / "falta.ini").register_file(dir / "a.ocx"));
}
