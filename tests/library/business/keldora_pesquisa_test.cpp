// The product search through the keldora program on a store's local tables: on a real terminal
// (a pseudo-terminal) with arrows, search, sorting, Enter and Escape; and without one, answered
// by a line of standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/run_program.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

using platform::Value;

// A store with three products and two price tables in use.
struct Loja : LocalStore {
  Loja()
      : LocalStore("[sessao]\npsBancoDados = LTB\npsFormaConexao = LTB\npbManterPadrao = S\n"
                   "pEmpresa = 001\npCentro = 01\npOrigem = 001\npUsuario = MARIA\n") {
    add("centro_custo", {{"centr", Value("01")}});
    add("cadusu", {{"empre", Value("001")}, {"optab1", Value(true)}, {"optab2", Value(true)},
                   {"ptab1", Value("Varejo")}, {"ptab2", Value("Atacado")}});
    for (auto [refer, descr, preco] : {std::tuple{"P1", "Lapis", 1.5}, {"P2", "Caneta", 2.0}, {"P3", "Borracha", 0.75}})
      add("cadpro", {{"refer", Value(refer)}, {"vr", Value("01")}, {"descr", Value(descr)}, {"ptab1", Value(preco)},
                     {"ptab2", Value(preco * 2)}, {"tribu", Value("TT")}, {"aliqu", Value(18.0)}});
    close();  // the program opens them
  }
};

const std::vector<std::string> kPesquisa = {"avaliar", "ABRE_ARQUIVOS()", "POSICIONA_ARQUIVOS()",
                                            "ALLTRIM(PESQUISA_PRODUTO('RECEBE', '', '', .T.))",
                                            "ALLTRIM(NVL(RECEBE.descr, '')) + '/' + STR(RECCOUNT('RECEBE'), 1)"};

struct Terminal {
  int status = -1;
  std::string screen;  // what the program wrote after the last step's keys
};

// Runs the search on a pseudo-terminal; at each step waits for the text, then types the keys.
Terminal no_terminal(const Loja& loja, const std::vector<std::pair<std::string, std::string>>& steps) {
  std::vector<std::string> args{KELDORA_PROGRAM};
  args.insert(args.end(), kPesquisa.begin(), kPesquisa.end());
  OnTerminal t(args, loja.path(), loja.environment(), 24, 100);
  for (const auto& [wait_for, keys] : steps) {
    EXPECT_TRUE(t.shows(wait_for)) << "waited for " << wait_for << " in:\n" << t.seen;
    t.seen.clear();  // what follows is what the keys brought
    EXPECT_TRUE(t.type(keys));
  }
  const int status = t.end();
  return {status, t.seen};
}

std::string ending(const Terminal& t) {
  auto at = t.screen.rfind("\x1b[?1049l");  // after the picker's screen
  return at == std::string::npos ? t.screen : t.screen.substr(at + 8);
}

TEST(KeldoraPesquisa, ThePickerOnATerminalMovesSearchesSortsAndChooses) {
  Loja loja;
  const std::string aberta = "Borracha";  // the last row on the first screen
  struct { const char* what; std::vector<std::pair<std::string, std::string>> steps; const char* out; } cases[] = {
      {"two rows down", {{aberta, "\x1b[B"}, {"Caneta", "\x1b[B\r"}}, "P3\r\nBorracha/1\r\n"},
      {"Page Down to the last row", {{aberta, "\x1b[6~"}, {"Procurar", "\r"}}, "P3\r\nBorracha/1\r\n"},
      {"Page Down, then Page Up", {{aberta, "\x1b[6~"}, {"Procurar", "\x1b[5~\r"}}, "P1\r\nLapis/1\r\n"},
      {"Home after a move", {{aberta, "\x1b[B"}, {"Procurar", "\x1b[H\r"}}, "P1\r\nLapis/1\r\n"},
      {"End, then up", {{aberta, "\x1b[F"}, {"Procurar", "\x1b[A\r"}}, "P2\r\nCaneta/1\r\n"},
      {"a search in the reference column", {{aberta, "p2"}, {"Procurar: p2", "\r"}}, "P2\r\nCaneta/1\r\n"},
      // Right three times: past the variation and type to the description, which sorts by its tag.
      {"sorted by description", {{aberta, "\x1b[C\x1b[C\x1b[C"}, {"[Descri", "ca\r"}}, "P2\r\nCaneta/1\r\n"},
      {"sorted, first row", {{aberta, "\t\t\t"}, {"[Descri", "\r"}}, "P3\r\nBorracha/1\r\n"},
      {"a search that finds nothing", {{aberta, "x"}, {"encontrado: x", "\r"}}, "P1\r\nLapis/1\r\n"},
      {"Escape", {{aberta, "\x1b"}}, "\r\n/0\r\n"},
  };
  for (const auto& c : cases) {
    Terminal t = no_terminal(loja, c.steps);
    EXPECT_EQ(t.status, 0) << c.what;
    EXPECT_EQ(ending(t), c.out) << c.what << "\n" << t.screen;
  }
}

TEST(KeldoraPesquisa, WithoutATerminalALineOfInputChooses) {
  Loja loja;
  std::vector<std::string> args{KELDORA_PROGRAM};
  args.insert(args.end(), kPesquisa.begin(), kPesquisa.end());
  struct { const char* input; const char* out; } cases[] = {
      {"2\n", ".T.\n.T.\nP2\nCaneta/1\n"}, {"p3\n", ".T.\n.T.\nP3\nBorracha/1\n"},
      {"9\n\n", ".T.\n.T.\n\n/0\n"}, {"", ".T.\n.T.\n\n/0\n"}};
  for (const auto& c : cases) {
    Captured r = run_captured(args, loja.path(), loja.environment(), c.input);
    EXPECT_EQ(r.status, 0) << c.input << r.err;
    EXPECT_EQ(r.out, c.out) << c.input << r.err;
  }
  Captured r = run_captured(args, loja.path(), loja.environment(), "Z\n\n");
  EXPECT_NE(r.err.find("Referência"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1) P1 | 01 |  | Lapis | 1.50 | 3.00 |  | TT | 18.00% |"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Nada encontrado."), std::string::npos) << r.err;

  // The raw-material search and the price query by name; arguments of another kind stop the call.
  Captured outras = run_captured({KELDORA_PROGRAM, "avaliar", "ABRE_ARQUIVOS()", "POSICIONA_ARQUIVOS()",
                                  "'[' + PESQUISA_INSUMO('R2') + ']'", "consultaPreco()"},
                                 loja.path(), loja.environment(), "\n2\n");
  EXPECT_EQ(outras.status, 0) << outras.err;
  EXPECT_EQ(outras.out, ".T.\n.T.\n[]\n.T.\n") << outras.err;
  EXPECT_NE(outras.err.find("Consulta de Preço"), std::string::npos) << outras.err;
  for (const char* errado : {"PESQUISA_PRODUTO(1)", "PESQUISA_INSUMO('R', 5)", "PESQUISA_PRODUTO('R', '', '', 'S')"})
    EXPECT_EQ(run_captured({KELDORA_PROGRAM, "avaliar", errado}, loja.path(), loja.environment()).status, 2)
        << errado;
}

}  // namespace
}  // namespace keldora::testing
