/*
 * Drives the settings form through the one file it keeps, CONF_INTERNET.MEM in the start folder:
 * Init loads it, Command1_Click saves it, and the tests read it back to see what was stored. The
 * password is the delicate value, since it goes to the file in protected form under the key file
 * that the setting "chave" names. ConfigFixture therefore sets that key path before a form exists.
 * The last test is apart from the form and checks how erro_ftp turns the variable MNUMERRO into a
 * status line and the flag MERRO.
 */
#include "updater/window/formconfigurar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "updater/settings/protected_text.h"
#include "updater/window/formversao.h"
#include "updater/window/updater_fixture.h"

namespace keldora::testing {
namespace {

using platform::Value;
using platform::text::lit;
using updater::formconfigurar;

struct ConfigFixture : UpdaterFixture {
  // The key file lies under the fixture's own root, so a test can unprotect a saved password with
  // the same path the form used.
  ConfigFixture() { session.settings().set("internet", "chave", (root / "chave").string()); }
  // Reads the saved file into a map by variable name. A value that is not text becomes "<não
  // texto>", so a wrong type fails the comparison, and a file that cannot be read records a
  // failure and gives an empty map.
  std::map<std::string, std::string> saved() {
    auto entries = platform::mem::read_file(start / "CONF_INTERNET.MEM");
    EXPECT_TRUE(entries) << (entries ? "" : entries.error().message);
    std::map<std::string, std::string> out;
    if (entries)
      for (const auto& e : *entries) out[e.name] = e.value.text_or("<não texto>");
    return out;
  }
};

TEST(FormConfigurar, ClosingWithoutTypingSavesEmptyValues) {
  ConfigFixture f;
  formconfigurar form(f.session);
  form.Init();
  for (auto box : {formconfigurar::ftp, formconfigurar::usuar, formconfigurar::senha1, formconfigurar::diret})
    EXPECT_EQ(form.value(box), "");
  form.Command1_Click();
  auto saved = f.saved();
  // The count comes before the lookups because operator[] adds a missing name with an empty value,
  // which would let the comparisons with "" pass.
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved["I_FTP"], "");
  EXPECT_EQ(saved["I_USUAR"], "");
  EXPECT_EQ(saved["I_DIRET"], "");
  // An empty password is saved protected too, so the stored text is not empty as the other three
  // are.
  EXPECT_TRUE(updater::is_protected(saved["I_SENHA"]));
}

TEST(FormConfigurar, ValuesKeepTheirLimitsAndThePasswordIsNeverStoredPlain) {
  ConfigFixture f;
  {
    formconfigurar form(f.session);
    form.Init();
    // type returns how many characters the box took. The blanks count here, 34 characters and 4
    // blanks making 38, and are gone from the value saved below.
    EXPECT_EQ(form.type(formconfigurar::ftp, "  ftp.keldora.example.com.br/pacotes  "), 38u);
    EXPECT_EQ(form.type(formconfigurar::usuar, "loja_centro_0001"), 15u);  // the 16th cannot be typed
    EXPECT_EQ(form.type(formconfigurar::senha1, "S3nh4S3nh4S3nh4"), 15u);
    // The box already holds its 15 characters, so one more is refused and the value stays as it
    // was.
    EXPECT_EQ(form.type(formconfigurar::senha1, "X"), 0u);
    EXPECT_EQ(form.shown(formconfigurar::senha1), std::string(15, '*'));
    EXPECT_EQ(form.type(formconfigurar::diret, "/versoes"), 8u);
    form.Command1_Click();
  }
  auto bytes = read_file(f.start / "CONF_INTERNET.MEM");
  // Searching for the repeated piece "S3nh4" instead of the whole password also catches a file
  // that holds only part of it in plain text.
  EXPECT_EQ(bytes.find("S3nh4"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat((f.start / "CONF_INTERNET.MEM").c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(f.saved()["I_FTP"], "ftp.keldora.example.com.br/pacotes");

  // The first form ended with its block. A new one must get the values back by loading them,
  // including the user name cut to 15 characters.
  formconfigurar again(f.session);
  again.Init();
  EXPECT_EQ(again.value(formconfigurar::usuar), "loja_centro_000");
  EXPECT_EQ(again.value(formconfigurar::senha1), "S3nh4S3nh4S3nh4");
  EXPECT_EQ(again.value(formconfigurar::diret), "/versoes");
  EXPECT_TRUE(f.ui().boxes().empty());
}

TEST(FormConfigurar, APlainPasswordOfAnOlderFileIsReadAndSavedProtected) {
  ConfigFixture f;
  // Four known variables with a plain password, one more I_ variable and one without that prefix:
  // the last two show which names a save carries over.
  ASSERT_TRUE(platform::mem::write_file(f.start / "CONF_INTERNET.MEM",
                                        {{"I_FTP", Value("ftp.antigo")}, {"I_USUAR", Value("loja")},
                                         {"I_SENHA", Value("antiga12")}, {"I_DIRET", Value("/")},
                                         {"I_PORTA", Value("21")}, {"MOUTRA", Value("fica de fora")}}));
  formconfigurar form(f.session);
  form.Init();
  EXPECT_EQ(form.value(formconfigurar::senha1), "antiga12");
  EXPECT_EQ(form.value(formconfigurar::ftp), "ftp.antigo");
  form.Command1_Click();
  auto saved = f.saved();
  // count is used here because operator[] would itself create the entry.
  EXPECT_EQ(saved.count("MOUTRA"), 0u);
  EXPECT_EQ(saved["I_PORTA"], "21");  // every I_ variable that exists is saved
  EXPECT_TRUE(updater::is_protected(saved["I_SENHA"]));
  // The password is opened with the key file of the setting, which shows that saving changed its
  // form and not its content.
  EXPECT_EQ(*updater::unprotect(saved["I_SENHA"], f.root / "chave"), "antiga12");
}

TEST(FormConfigurar, UnreadableInputIsToldAndKept) {
  struct Case {
    const char* name;
    std::function<void(ConfigFixture&)> arrange;
    // Empty when no file is set aside; the checks after the closing choose their branch by this.
    std::string kept;  // a file that must survive the closing
  };
  // The first case gives the length 12 explicitly, 5 letters, 6 zero bytes and "C", because a
  // string built from the literal alone would end at the first zero. The second protects a
  // password with a different key file, so the form's own key cannot open it.
  const std::vector<Case> cases = {
      {"arquivo danificado",
       [](ConfigFixture& f) { write_file(f.start / "CONF_INTERNET.MEM", std::string("I_FTP\0\0\0\0\0\0C", 12)); },
       "CONF_INTERNET.MEM.danificado"},
      {"senha de outro usuário",
       [](ConfigFixture& f) {
         auto other = updater::protect("alheia", f.root / "outra_chave");
         ASSERT_TRUE(other);
         ASSERT_TRUE(platform::mem::write_file(f.start / "CONF_INTERNET.MEM", {{"I_SENHA", Value(*other)}}));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigFixture f;
    c.arrange(f);
    // Taken before the form opens, to compare with the copy that is set aside under the name in
    // kept.
    auto before = read_file(f.start / "CONF_INTERNET.MEM");
    formconfigurar form(f.session);
    form.Init();
    // The user is told once, while loading, and the password box is left empty instead of showing
    // the unreadable text.
    EXPECT_EQ(f.ui().boxes().size(), 1u);
    EXPECT_EQ(form.value(formconfigurar::senha1), "");
    form.Command1_Click();
    if (!c.kept.empty()) {
      EXPECT_EQ(read_file(f.start / c.kept), before);
    }
    auto saved = f.saved();
    EXPECT_EQ(saved.size(), 4u);
    // The other user's password was not typed over: it stays, still readable with that user's key.
    if (c.kept.empty()) {
      auto theirs = updater::unprotect(saved["I_SENHA"], f.root / "outra_chave");
      ASSERT_TRUE(theirs) << theirs.error().message;
      EXPECT_EQ(*theirs, "alheia");
    }
  }
}

// MNUMERRO picks the line: 1, 2 and 3 each have a text, while 7 has none and leaves the list
// empty. MERRO becomes true in all four cases.
TEST(ErroFtp, AddsTheLineOfTheStageAndAlwaysSetsTheFlag) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "Não foi possível conectar a internet. Verifique configurações da internet."},
      {2, "Ocorreu um erro ao enviar arquivos."},
      {3, "Ocorreu um erro ao receber arquivos."},
      {7, ""},
  };
  for (const auto& [number, line] : cases) {
    UpdaterFixture f;
    updater::FORMVERSAO form(f.session, f.installer, f.archive);
    f.session.variables().assign("MNUMERRO", Value(number));
    updater::erro_ftp(f.session, form);
    if (line.empty()) {
      EXPECT_TRUE(form.controls().lstStatus.empty());
    } else {
      EXPECT_EQ(form.controls().lstStatus, (std::vector<std::string>{lit(line)}));
    }
    EXPECT_EQ(f.session.variables().logical("MERRO"), std::optional<bool>(true));
  }
}

}  // namespace
}  // namespace keldora::testing
