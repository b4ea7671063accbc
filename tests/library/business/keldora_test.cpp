// The routines reached by name through the keldora program, on a store's local tables, and the
// password window on a real terminal (a pseudo-terminal), where nothing typed is echoed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text.h"
#include "helpers/run_program.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

using platform::Value;

// A store's data folder with the suite's tables as DBF files and its settings for keldora.
struct Loja : LocalStore {
  Loja()
      : LocalStore("[sessao]\npsBancoDados = LTB\npsFormaConexao = LTB\npbManterPadrao = S\n"
                   "pEmpresa = 001\npCentro = 01\npOrigem = 001\n") {
    add("centro_custo", {{"centr", Value("01")}, {"senha", Value("65664950")}});  // AB12
    add("cadcenrestr", {{"centr", Value("01")}, {"restr", Value("LIVRE")}, {"bloqu", Value(false)}});
    add("cadcenrestr", {{"centr", Value("01")}, {"restr", Value("SEMSENHA")}, {"bloqu", Value(true)},
                        {"depensenha", Value("N")}});
    add("cadcenrestr", {{"centr", Value("01")}, {"restr", Value("PRINCIPAL")}, {"bloqu", Value(true)},
                        {"depensenha", Value("O")}});
    Row empresa{{"empre", Value("001")}, {"quebrconco", Value(true)}};
    for (int d = 0; d < 10; ++d) empresa.push_back({"encr" + std::to_string(d), Value(std::string(1, "QWERTYUIOP"[d]))});
    add("cadusu", empresa);
    add("caddes", {{"estoqrefer", Value(true)}});
    add("listacadcen", {{"centro", Value("001")}, {"nome", Value("Loja A")}, {"usanfce", Value(true)}});
    add("tabcar", {{"cartao", Value("01")}, {"inativo", Value(false)}});
    add("tabcar", {{"cartao", Value("02")}, {"inativo", Value(false)}});
    add("movcar", {{"emprec", Value("002")}, {"cartao", Value("02")}, {"usacarta", Value(true)}});
    add("movite", {{"refer", Value("P1")}, {"vr", Value("01")}, {"tp", Value("A")},
                   {"dtace_a", Value(*platform::Date::from_ymd(2026, 12, 10))}});
    for (double v : {10, 20, 30})
      add("movto", {{"empre", Value("001")}, {"orige", Value("001")}, {"docum", Value(7)}, {"vltot", Value(v)}});
    close();  // the program opens them
  }
};

// Runs keldora in the store's folder without a terminal: standard output kept.
Captured run_keldora(const Loja& loja, std::vector<std::string> args) {
  args.insert(args.begin(), KELDORA_PROGRAM);
  return run_captured(std::move(args), loja.path(), loja.environment());
}

TEST(KeldoraNegocio, TheRoutinesAnswerByName) {
  Loja loja;
  Captured s = run_keldora(loja, {"avaliar", "ABRE_ARQUIVOS()", "POSICIONA_ARQUIVOS()", "'[' + ACESSO('preco') + ']'",
                           "ENCRIPTA_PRECO(-12)", "quebraConcomitancia()", "ACESSOPARAMETROS('01', 'LIVRE')",
                           "PARAMETROLIBERADO('01', 'SEMSENHA')", "ACESSOPARAMETROS('01', 'SEMSENHA')",
                           // no terminal: the password window cannot open, and nothing is released
                           "ACESSOPARAMETROS('01', 'PRINCIPAL')", "BUSCAVALORTOTALVENDA('001', '001', 7)",
                           "isExpressaoOrigem('usanfce')", "validaMovimentacao('P1', '', '')",
                           "validaMovimentacao('P1', '01', '')", "ACERTOFORNECEDOR('P1', '01', 'A', {^2026-12-11})",
                           "ACERTOFORNECEDOR('P1', '01', 'A', {^2026-12-10})", "filtraCartao('CARTOES', '')",
                           "ALLTRIM(CARTOES.cartao)", "filtraCartaoOld('CARTOES', '001', .T.)", "RECCOUNT('CARTOES')",
                           "formSenha2()"});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out,
            ".T.\n.T.\n[   ]\nWEQQ\n.T.\n.T.\n.F.\n.F.\n.F.\n60\n.T.\n.T.\n.F.\n.T.\n.F.\n.T.\n01\n.T.\n1\n\n");
  // Arguments of a kind a routine does not take stop the call before it runs.
  for (const char* wrong : {"ENCRIPTA_PRECO('12')", "ACESSOPARAMETROS(1, 'LIVRE')", "filtraCartao('T', '', 'S')",
                            "ACERTOFORNECEDOR('P1', '01', 'A', '11/12/2026')"})
    EXPECT_EQ(run_keldora(loja, {"avaliar", wrong}).status, 2) << wrong;
  // A document number may come as text.
  EXPECT_EQ(run_keldora(loja, {"avaliar", "BUSCAVALORTOTALVENDA('001', '001', '7')"}).out, "60\n");
}

struct Terminal {
  int status = -1;
  std::string screen;  // all the program wrote to its terminal
};

// Runs keldora on a pseudo-terminal; at each step waits for the text, then types the keys.
Terminal keldora_no_terminal(const Loja& loja, const std::string& expression,
                             const std::vector<std::pair<std::string, std::string>>& steps) {
  OnTerminal t({KELDORA_PROGRAM, "avaliar", "ABRE_ARQUIVOS()", "POSICIONA_ARQUIVOS()", expression}, loja.path(),
               loja.environment());
  for (const auto& [wait_for, keys] : steps) {
    EXPECT_TRUE(t.shows(wait_for)) << "waited for " << wait_for << " in:\n" << t.seen;
    EXPECT_TRUE(t.type(keys));
  }
  const int status = t.end();
  return {status, t.seen};
}

TEST(KeldoraNegocio, ThePasswordWindowOnATerminalEchoesNothingTyped) {
  Loja loja;
  const std::string label = "Entre com a senha ou passe o cartão";
  Terminal right = keldora_no_terminal(loja, "ACESSOPARAMETROS('01', 'PRINCIPAL')", {{label, "ab12\r"}});
  EXPECT_EQ(right.status, 0);
  EXPECT_NE(right.screen.find("== Senha =="), std::string::npos) << right.screen;
  EXPECT_NE(right.screen.find("****"), std::string::npos) << right.screen;
  EXPECT_EQ(right.screen.find("ab12"), std::string::npos) << right.screen;
  EXPECT_EQ(right.screen.find("AB12"), std::string::npos) << right.screen;
  EXPECT_TRUE(right.screen.ends_with("****\r\n.T.\r\n")) << right.screen;

  // A wrong one, corrected with Backspace to another wrong one: refused with the message.
  Terminal wrong = keldora_no_terminal(loja, "ACESSOPARAMETROS('01', 'PRINCIPAL')",
                                       {{label, "ab1\x7f" "3\r"}, {"Senha inválida!", "\r"}});
  EXPECT_EQ(wrong.status, 0);
  EXPECT_EQ(wrong.screen.find("ab13"), std::string::npos) << wrong.screen;
  EXPECT_TRUE(wrong.screen.ends_with(".F.\r\n")) << wrong.screen;

  // Escape closes the window: nothing compared, nothing said.
  Terminal escape = keldora_no_terminal(loja, "ACESSOPARAMETROS('01', 'PRINCIPAL')", {{label, "ab\x1b"}});
  EXPECT_EQ(escape.status, 0);
  EXPECT_EQ(escape.screen.find("Senha inválida!"), std::string::npos) << escape.screen;
  EXPECT_TRUE(escape.screen.ends_with("**\r\n.F.\r\n")) << escape.screen;

  // The generic window takes twenty characters.
  Terminal generic = keldora_no_terminal(loja, "formSenha2()", {{"== Senha ==", std::string(25, 'x') + "\r"}});
  EXPECT_NE(generic.screen.find(std::string(20, '*') + "\r\n"), std::string::npos) << generic.screen;
  EXPECT_NE(generic.screen.find(std::string(20, 'X') + "\r\n"), std::string::npos) << generic.screen;
  EXPECT_EQ(generic.screen.find(std::string(21, 'X')), std::string::npos) << generic.screen;
}

}  // namespace
}  // namespace keldora::testing
