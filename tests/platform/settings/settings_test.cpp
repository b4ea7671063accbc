/*
 * Checks how ini text becomes lookups by section and key, first from strings in memory and then
 * from files on disk. The parse tests cover accepted text and damaged lines; the last test covers
 * warnings, explicit paths and load_default, which is steered through the KELDORA_CONFIG
 * environment variable.
 */
#include "platform/settings/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::ScratchFolder;
using keldora::testing::write_file;

TEST(Settings, ReadsSectionsKeysAndUtf8Values) {
  // The text opens with a UTF-8 byte order mark and mixes \r\n with \n line ends; the blank after
  // "abc def" must not reach the value.
  auto s = Settings::parse(
      "\xEF\xBB\xBF; comentário\n[Versao]\nsenhaPacote = abc def \n\n[unidades]\nA=/mnt/disquete\r\nE = /media/e\n"
      "[sessao]\npEmpresa=001\npOrigem=Loja São José\n");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(*s->get("versao", "SENHAPACOTE"), "abc def");
  EXPECT_EQ(s->section("UNIDADES").size(), 2u);
  EXPECT_EQ(*s->get("sessao", "pOrigem"), text::lit("Loja São José"));
  EXPECT_FALSE(s->get("sessao", "nada"));
  EXPECT_EQ(s->get_or("sessao", "nada", "padrao"), "padrao");
}

TEST(Settings, DamagedFileNamesTheLine) {
  // The last input is well-formed ini text and fails for its value alone: the infinity sign, which
  // Windows-1252 lacks.
  for (const char* bad : {"[versao\nx=1\n", "[versao]\nsem igual\n", "[versao]\n=1\n", "[a]\nk=\xE2\x88\x9E\n"}) {
    auto s = Settings::parse(bad, "keldora.ini");
    ASSERT_FALSE(s) << bad;
    EXPECT_NE(s.error().message.find("keldora.ini, linha "), std::string::npos) << s.error().message;
  }
}

TEST(Settings, SecretsReadableByOthersAreWarnedAbout) {
  ScratchFolder dir;
  auto file = dir / "keldora.ini";
  write_file(file, "[versao]\nsenhaPacote=segredo\n");
  chmod(file.c_str(), 0644);
  auto open = Settings::load(file);
  ASSERT_TRUE(open);
  ASSERT_EQ(open->warnings().size(), 1u);
  EXPECT_EQ(open->warnings()[0].find("segredo"), std::string::npos);  // the secret itself is never shown
  chmod(file.c_str(), 0600);
  EXPECT_TRUE(Settings::load(file)->warnings().empty());
  EXPECT_FALSE(Settings::load(dir / "nada.ini"));
  setenv("KELDORA_CONFIG", file.c_str(), 1);
  EXPECT_EQ(*Settings::load_default("/")->get("versao", "senhaPacote"), "segredo");
  // Must be cleared before the next call, or load_default would find the file again instead of an
  // empty place.
  unsetenv("KELDORA_CONFIG");
  EXPECT_TRUE(Settings::load_default(dir / "vazia"));  // no file: every setting at its default
}
