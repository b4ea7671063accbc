/*
 * Installs packages that hold a store-front executable into a scratch store, then compares the
 * executables, their .OLD copies, the messages and ATUALIZACAO.TXT. The files must be laid out and
 * the package built before run(), which does the whole install in one call.
 */
#include <gtest/gtest.h>

#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "store.h"

namespace keldora::testing {
namespace {

using platform::text::lit;

TEST(StoreFront, LegacyNameOnlyIsSavedAndBothExecutablesArrive) {
  Store s;
  // The store starts with an Escritorio.exe; without it the store front is the one program left to
  // update.
  fs::remove(s.loja / "Escritorio.exe");
  Store::put(s.loja, {{"LegadoBalcao.exe", "legado antigo"}});
  fs::create_directories(s.windows / "System32");
  s.package({{"Balcao.exe", "balcao novo"}, {"LegadoBalcao.exe", "legado novo"}, {"BemaFI32.dll", "bema"},
             {"Daruma32.dll", "daruma"}}, "V_Balcao");
  ASSERT_TRUE(s.run());
  // The replaced file was LegadoBalcao.exe, yet its copy takes the current name, Balcao.OLD.
  EXPECT_EQ(read_file(s.loja / "Balcao.OLD"), "legado antigo");
  EXPECT_EQ(read_file(s.loja / "Balcao.exe"), "balcao novo");
  EXPECT_EQ(read_file(s.loja / "LegadoBalcao.exe"), "legado novo");
  EXPECT_EQ(read_file(s.windows / "System32" / "BemaFI32.dll"), "bema");
  EXPECT_EQ(read_file(s.windows / "System32" / "Daruma32.dll"), "daruma");
  EXPECT_EQ(read_file(s.dados / "ATUALIZACAO.TXT"), "\nC:\\LOJA\\Balcao");
}

// With both names present, Balcao.exe alone is replaced: LegadoBalcao.exe keeps its old content
// although the package brings a new one.
TEST(StoreFront, CurrentNameWinsOverTheLegacyOne) {
  Store s;
  fs::remove(s.loja / "Escritorio.exe");
  Store::put(s.loja, {{"Balcao.exe", "balcao antigo"}, {"LegadoBalcao.exe", "legado antigo"}});
  s.package({{"Balcao.exe", "balcao novo"}, {"LegadoBalcao.exe", "legado novo"}}, "V_Balcao");
  ASSERT_TRUE(s.run());
  EXPECT_EQ(read_file(s.loja / "Balcao.OLD"), "balcao antigo");
  EXPECT_EQ(read_file(s.loja / "Balcao.exe"), "balcao novo");
  EXPECT_EQ(read_file(s.loja / "LegadoBalcao.exe"), "legado antigo");
}

// Folder D exists but holds no store front, so the search has to go on past it to E.
TEST(StoreFront, HiddenOptionFindsItOnlyOnDriveE) {
  Store s;
  fs::path d = s.t->folder.path() / "D", e = s.t->folder.path() / "E";
  fs::create_directories(d);
  Store::put(e / "BALCAO2000", {{"Balcao.exe", "balcao de E"}});
  s.t->session.settings().set("unidades", "D", d.string());
  s.t->session.settings().set("unidades", "E", e.string());
  s.t->session.apply_settings();
  s.package({{"Escritorio.exe", "escritorio novo"}, {"Balcao.exe", "balcao novo"}});
  ASSERT_TRUE(s.run({}, [](updater::FORMVERSAO& form) { form.set_cboFiscal_index(2); }));
  EXPECT_EQ(read_file(e / "BALCAO2000" / "Balcao.exe"), "balcao novo");
  EXPECT_EQ(read_file(e / "BALCAO2000" / "Balcao.OLD"), "balcao de E");
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
  // The store front is listed by its full path without extension, Escritorio by its bare name,
  // each after a line break.
  EXPECT_EQ(read_file(s.dados / "ATUALIZACAO.TXT"), "\nE:\\BALCAO2000\\Balcao\nEscritorio");
}

// The refusal comes after unpacking but before replacing: Balcao.exe is already in TEMP, while
// Escritorio.exe is still the old one and the package stays.
TEST(StoreFront, NoneFoundStopsBeforeTheExecutables) {
  Store s;
  s.package({{"Escritorio.exe", "escritorio novo"}, {"Balcao.exe", "balcao novo"}});
  EXPECT_FALSE(s.run({}, [](updater::FORMVERSAO& form) { form.set_cboFiscal_index(2); }));
  EXPECT_EQ(s.messages(), std::vector<std::string>{lit("Não é possivel atualizar sua versão. Aplicativo não encontrado.")});
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio antigo");
  EXPECT_TRUE(fs::exists(s.dados / "TEMP" / "Balcao.exe"));
  EXPECT_TRUE(fs::exists(s.loja / "V_Escritorio.zip"));
}

// CAMINHO.MEM makes both folders one, so whatever the update does to a Balcao.exe in the data
// folder would hit the one just installed.
TEST(StoreFront, DataFolderThatIsTheInstallationFolderKeepsTheNewStoreFront) {
  Store s;
  fs::remove(s.loja / "Escritorio.exe");
  Store::put(s.loja, {{"Balcao.exe", "balcao antigo"}});
  (void)platform::mem::write_file(s.loja / "CAMINHO.MEM", {{"mcaminho", platform::Value("C:\\LOJA\\")}});
  s.package({{"Balcao.exe", "balcao novo"}}, "V_Balcao");
  ASSERT_TRUE(s.run());
  EXPECT_EQ(read_file(s.loja / "Balcao.exe"), "balcao novo");
}

}  // namespace
}  // namespace keldora::testing
