// A link planted in the data folder where a folder of the suite should be (someone with write
// access to the shared folder can do it) stops the update before anything changes, and a link
// to a file is replaced by the file the update writes, never written through.
#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "store.h"

namespace keldora::testing {
namespace {

using platform::text::lit;

using Tree = std::map<std::string, std::string>;  // relative path -> content

Tree tree(const fs::path& folder) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    auto rel = e.path().lexically_relative(folder).string();
    if (e.is_symlink()) t[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) t[rel] = read_file(e.path());
    else t[rel + "/"] = "";
  }
  return t;
}

TEST(Links, AFolderOfTheSuiteThatIsALinkStopsTheRunBeforeAnythingChanges) {
  for (const char* folder : {"TEMP", "RELATORIO", "RelatorioAnterior", "DLL", "Util", "OUTROS", "BIBLIOTECA",
                             "PESQUISA", "Fontes"}) {
    SCOPED_TRACE(folder);
    Store s;
    const fs::path outside = s.c / "VIZINHO";
    Store::put(outside, {{"VIZINHO.FRX", "relatorio do vizinho"}, {"VIZINHO.DBF", "tabela do vizinho"},
                         {"fonte.ttf", "fonte do vizinho"}, {"pesquisa1.dbf", "do vizinho"}});
    Store::put(s.dados, {{"CADPRO.DBF", "tabela do cliente"}, {"RELVENDAS.FRX", "cliente"}});
    fs::create_directory_symlink(outside, s.dados / folder);
    s.package({{"Escritorio.exe", "escritorio novo"}, {"RELVENDAS.FRX", "pacote"}, {"NOVO.DBF", "pacote"},
               {"novo.ttf", "pacote"}, {"pesquisa1.dbf", "pacote"}, {"X.DLL", "pacote"}, {"X.APP", "pacote"},
               {"ConfiguraFiscal.exe", "pacote"}});
    const Tree outside_before = tree(outside), data_before = tree(s.dados), windows_before = tree(s.windows);

    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.messages(), std::vector<std::string>{lit("A pasta C:\\DADOS\\") + folder +
                                                     lit(" é um link simbólico. Nada foi alterado: troque o link por "
                                                         "uma pasta e atualize novamente.")});
    EXPECT_EQ(tree(outside), outside_before);
    Tree data_after = tree(s.dados);
    data_after.erase("sistemaEmUso");     // the window's in-use marker, held before the update starts
    data_after.erase("ATUALIZACAO.LOG");  // the journal, which records the refused run
    EXPECT_EQ(data_after, data_before);
    EXPECT_EQ(tree(s.windows), windows_before);
    EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio antigo");
  }
}

TEST(Links, ALinkToAFileIsReplacedAndWhatItPointsToKeepsItsContent) {
  Store s;
  const fs::path outside = s.c / "VIZINHO";
  Store::put(outside, {{"alvo.txt", "do vizinho"}, {"alvo.frx", "relatorio do vizinho"}});
  Store::put(s.dados, {{"CADPRO.DBF", "tabela do cliente"}});
  // Where the run writes its log and its journal, a report, and where the package brings a file.
  fs::create_symlink(outside / "alvo.txt", s.dados / "ATUALIZACAO.TXT");
  fs::create_symlink(outside / "alvo.txt", s.dados / "ATUALIZACAO.LOG");
  fs::create_directories(s.dados / "RELATORIO");
  fs::create_symlink(outside / "alvo.frx", s.dados / "RELATORIO" / "RELVENDAS.FRX");
  fs::create_symlink(outside / "alvo.frx", s.dados / "NOVO.JPG");
  s.package({{"Escritorio.exe", "escritorio novo"}, {"RELVENDAS.FRX", "pacote"}, {"NOVO.JPG", "imagem"}});

  EXPECT_TRUE(s.run());
  EXPECT_EQ(read_file(outside / "alvo.txt"), "do vizinho");
  EXPECT_EQ(read_file(outside / "alvo.frx"), "relatorio do vizinho");
  for (const fs::path& file : {s.dados / "ATUALIZACAO.TXT", s.dados / "RELATORIO" / "RELVENDAS.FRX", s.dados / "NOVO.JPG"})
    EXPECT_FALSE(fs::is_symlink(file)) << file;
  EXPECT_EQ(read_file(s.dados / "RELATORIO" / "RELVENDAS.FRX"), "pacote");
  EXPECT_EQ(read_file(s.dados / "NOVO.JPG"), "imagem");
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
}

}  // namespace
}  // namespace keldora::testing
