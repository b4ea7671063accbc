// The title routines reached by name through the keldora program, on a store's local tables.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helpers/run_program.h"
#include "platform/tables/table.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

using platform::Date;
using platform::Value;
namespace tables = platform::tables;

TEST(KeldoraTitulos, TheTitleRoutinesAnswerByName) {
  ScratchFolder loja;
  write_file(loja / "keldora.ini",
             "[sessao]\npsBancoDados = LTB\npsFormaConexao = LTB\npbManterPadrao = S\npEmpresa = 001\n");
  std::map<std::string, std::unique_ptr<tables::Table>> abertas;
  for (const auto& t : suite_tables()) {
    auto made = tables::Table::create(loja / (t.name + ".dbf"), t.fields, {});
    ASSERT_TRUE(made.ok()) << t.name;
    for (const auto& [tag, key] : t.tags) ASSERT_TRUE((*made)->index_on(key, tag).ok()) << t.name << " " << tag;
    abertas.emplace(t.name, std::move(*made));
  }
  auto add = [&](const std::string& table, const Row& row) {
    auto& t = *abertas.at(table);
    ASSERT_TRUE(t.append_blank().ok());
    for (const auto& [name, value] : row) ASSERT_TRUE(t.replace(name, value).ok()) << table << "." << name;
  };
  add("cadusu", {{"empre", Value("001")}, {"mora", Value(3)}, {"mora_2", Value(true)}});
  // Long overdue, and due far ahead with a rebate that always counts: the answers do not depend on the day.
  add("ctarec", {{"titul", Value("A1")}, {"clien", Value("C1")}, {"empre", Value("001")}, {"vlori", Value(100)},
                 {"dtpro", Value(*Date::from_ymd(2000, 1, 3))}});
  add("ctarec", {{"titul", Value("A2")}, {"clien", Value("C1")}, {"empre", Value("001")}, {"vlori", Value(50)},
                 {"abati", Value(5)}, {"dtpro", Value(*Date::from_ymd(2999, 12, 31))}});
  abertas.clear();  // closed: the program opens them

  const std::string script =
      "ABRE_ARQUIVOS()\n"
      "POSICIONA_ARQUIVOS()\n"
      "? paMora(1)\n"
      "? paMora(2)\n"
      "lnAberto = 0\n"
      "lnVencido = 0\n"
      "? SALDO_DEVEDOR('C1', '', @lnAberto, @lnVencido)\n"
      "? lnAberto\n"
      "? lnVencido\n"
      "? jurosTitulo(201, 3, 5)\n"
      "? maiorAtraso('')\n"
      "? limpaRestricaoCliente('C1')\n"
      "? '[' + retornaCaminhoRelatorioCrediario() + ']'\n"
      "lsTitulos = ''\n"
      "lsCampos = ''\n"
      "? CAMPOSPAGAR(@lsTitulos, @lsCampos)\n"
      "? OCCURS(';', lsTitulos), OCCURS(';', lsCampos)\n"
      "? ABATIMENTO('', '', .F., {^2026-12-19})\n";
  Captured s = run_captured({KELDORA_PROGRAM, "executar", "-"}, loja.path(),
                            {"KELDORA_CONFIG=" + (loja / "keldora.ini").string(), "PATH=/usr/bin:/bin"}, script);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out,
            "3\n0\n.T.\n145\n100\n1.01\n0\n.T.\n[]\n.T.\n22 22\n"
            "IIF((ISNULL(DTLIM) OR vazio(DTLIM)) OR (!(ISNULL(DTPAG) OR vazio(DTPAG)) AND DTLIM >= DTPAG) OR "
            "((ISNULL(DTPAG) OR vazio(DTPAG)) AND DTLIM >= {^2026-12-19}), ABATI, 0)\n")
      << s.err;
  // Arguments of a kind a routine does not take stop the call before it runs.
  for (const char* wrong : {"maiorAtraso(1)", "jurosTitulo('201', 3, 5)", "pesqCtarec('X', '', '', .F., 'S')"}) {
    Captured e = run_captured({KELDORA_PROGRAM, "avaliar", wrong}, loja.path(),
                              {"KELDORA_CONFIG=" + (loja / "keldora.ini").string(), "PATH=/usr/bin:/bin"});
    EXPECT_EQ(e.status, 2) << wrong << "\n" << e.out << e.err;
  }
}

}  // namespace
}  // namespace keldora::testing
