// The keldora program run as a real process: arguments, standard input and output, exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers/run_program.h"
#include "support/test_session.h"

// Drives the built keldora program from outside and compares its exit status, standard output and
// standard error with exact expected texts. Each test makes its own scratch folder and writes
// keldora.ini there before the first run, because run_keldora points the program at that file.
// Scripts, tables and class libraries a test needs are put in the same folder, which is also
// handed to the runner, so they are named by relative paths. The tests share no state, so they can
// run in any order. Success is status 0, and refused input is status 2 with a message on standard
// error.
extern char** environ;

namespace {

using keldora::testing::ScratchFolder;
using keldora::testing::write_file;

using Outcome = keldora::testing::Captured;

// Runs keldora with `args` in `folder`, its settings file there, `input` on standard input.
Outcome run_keldora(const ScratchFolder& folder, std::vector<std::string> args, const std::string& input = "") {
  // The program path goes in front, so callers pass just the subcommand and its operands.
  args.insert(args.begin(), KELDORA_PROGRAM);
  return keldora::testing::run_captured(std::move(args), folder.path(),
                                        {"KELDORA_CONFIG=" + (folder / "keldora.ini").string(), "PATH=/usr/bin:/bin"},
                                        input);
}

}  // namespace

// Arguments are evaluated and printed one after another, so a failure keeps what came before it:
// for "1", "1 +", "2" the output is "1" and the 2 is not reached. Error positions count from 1: "1
// +" has three characters, so the missing operand is at position 4. In the character-set case €
// exists in Windows-1252 and ✓ does not, so only the latter turns into ? in the message.
TEST(Keldora, AvaliarPrintsEachValueOnALine) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"avaliar", "\"B\" + PADL(ALLTRIM(STR(42)), 5, \"0\")", "1/4", "1e15", "-0.1", ".T.", "!.T.", ".NULL.",
        "{^2026-12-21}", "{^2026-12-21 08:05:09}", "UPPER('ação')"},
       0, "B00042\n0.25\n1e+15\n-0.1\n.T.\n.F.\n.NULL.\n21/12/2026\n21/12/2026 08:05:09\nAÇÃO\n", ""},
      // The library's routines and the program-wide framework objects are there.
      {{"avaliar", "CGC(\"11222333000181\")", "MASCARA(\"11.222.333/0001-81\")", "popravix.excessao.ocorreuExcessao()",
        "VARTYPE(pocriptografia)"},
       0, ".T.\n11222333000181\n.F.\nO\n", ""},
      // The fiscal annex routines; a table the row count does not guard is refused, not counted.
      {{"avaliar", "anexoCodigoProduto(\"crs\")", "PafEcfInclusaoExclusao(\"usuario\")"},
       0, "crs.barra\n.F.\n", "\n[i] Tabela sem controle de inclusão e exclusão: usuario.\n"},
      {{"avaliar", "1", "1 +", "2"}, 2, "1\n", "keldora: Erro de sintaxe: expressão incompleta na posição 4 em \"1 +\"\n"},
      {{"avaliar", "naoHa(1)"}, 2, "", "keldora: Função não encontrada: naoHa\n"},
      {{"avaliar", "'€' + '✓'"}, 2, "", "keldora: a expressão tem caracteres fora do Windows-1252: '€' + '?'\n"},
      {{"avaliar"}, 2, "", ""},
      {{"outro", "1"}, 2, "", ""},
  };
  // An empty err has two meanings here: with status 0 standard error must be empty, with another
  // status it must hold the usage text. The last two cases, no expression and an unknown
  // subcommand, take the second path.
  for (const auto& c : cases) {
    Outcome r = run_keldora(f, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.out, c.out);
    if (c.status == 0 || !c.err.empty()) EXPECT_EQ(r.err, c.err);
    else EXPECT_NE(r.err.find("uso: keldora"), std::string::npos) << r.err;
  }
}

TEST(Keldora, ExecutarRunsFilesAndStandardInput) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  write_file(f / "utf8.prg", "x = 'ação'\n? x, LEN(x)\nIF LEN(x) = 4\n  ?? '!'\nENDIF\n");
  // The bytes E7 and E3 do not form valid UTF-8 here, so the script has to be read as
  // Windows-1252, where LEN of the single byte E7 is 1.
  write_file(f / "cp1252.prg", "? 'a\xE7\xE3o', LEN('\xE7')\r\n");  // the suite's own files
  write_file(f / "erro.prg", "? 1\n? naoHa\n? 3\n");
  write_file(f / "rotina.prg", "? 'antes'\nEXECUTACOMANDO(\"? 'de dentro'\")\n? 'depois'\n");
  Outcome utf8 = run_keldora(f, {"executar", "utf8.prg"});
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.out, "ação 4!\n");
  Outcome cp1252 = run_keldora(f, {"executar", "cp1252.prg"});
  EXPECT_EQ(cp1252.out, "ação 1\n");
  // The dash reads the script from standard input. The SAVE statement comes before any m* variable
  // is set and must not stop the run; the last line then prints 2 * 3 = 6.
  Outcome piped = run_keldora(f, {"executar", "-"}, "SAVE TO conf ALL LIKE m*\nmValor = 2\n? mValor * 3\n");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "6\n");
  Outcome erro = run_keldora(f, {"executar", "erro.prg"});
  EXPECT_EQ(erro.status, 2);
  EXPECT_EQ(erro.out, "1\n");
  EXPECT_EQ(erro.err, "keldora: Linha 2: Variável não encontrada: naoHa\n");
  // Statements run inside a library routine print through the same output.
  Outcome nested = run_keldora(f, {"executar", "rotina.prg"});
  EXPECT_EQ(nested.status, 0) << nested.err;
  EXPECT_EQ(nested.out, "antes\nde dentro\ndepois\n");
  Outcome missing = run_keldora(f, {"executar", "naoHa.prg"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "keldora: não foi possível abrir o arquivo naoHa.prg\n");
  // A directory can be opened for reading on Linux although it can't be read as a file, so it is
  // tried apart from the missing name above.
  std::filesystem::create_directory(f / "pasta");
  EXPECT_EQ(run_keldora(f, {"executar", "pasta"}).status, 2);
}

// A UTF-8 script stays UTF-8 though it holds characters Windows-1252 lacks where they do not
// matter; in a text, such a character stops the script before it runs, naming the line.
TEST(Keldora, ExecutarReadsUtf8ScriptsWithCharactersWindows1252Lacks) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  struct Case { const char* script; int status; const char* out; const char* err; };
  // The second script prints nothing, not even its first line, since the check covers the whole
  // text before a statement runs. Square brackets delimit a text in the third script, where the
  // message names U+2713 and not the €, but are subscripts in the fourth, where the ✓ sits in a
  // comment. The fifth has the character outside a text and a comment, so its message lacks the
  // closing remark.
  const Case cases[] = {
      {"* revisão ✓ feita\nNOTE → seta\nx = 'ação' && ok ✓\n? x, LEN(x)\n", 0, "ação 4\n", ""},
      {"? 'antes'\n? \"seta → aqui\"\n", 2, "", "keldora: Linha 2: o caractere U+2192 não existe no Windows-1252 (num texto)\n"},
      {"? 1\n? [€ ✓]\n", 2, "", "keldora: Linha 2: o caractere U+2713 não existe no Windows-1252 (num texto)\n"},
      {"DIMENSION a[2]\na[1] = 'ok' && a[2] ✓\n? a[1]\n", 0, "ok\n", ""},
      {"x = 1 ✓ 2\n", 2, "", "keldora: Linha 1: o caractere U+2713 não existe no Windows-1252\n"},
      {"? 'a\xE7\xE3o \x80'\n", 0, "ação €\n", ""},  // not UTF-8: Windows-1252
  };
  for (const auto& c : cases) {
    // The same script name is overwritten for each case, so the runs have to follow one another.
    write_file(f / "script.prg", c.script);
    Outcome r = run_keldora(f, {"executar", "script.prg"});
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
  }
}

TEST(Keldora, ExecutarReadsTheStoresTables) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  // The index file is copied along with the table.
  for (const char* ext : {"dbf", "cdx"})
    std::filesystem::copy_file(std::filesystem::path(KELDORA_DATA_DIR) / "vfp" / (std::string("region.") + ext),
                               f / (std::string("region.") + ext));
  // The table is found by its bare name in the working folder, and its alias comes out in upper
  // case. The loop counts the rows itself, so n = 4 must agree with RECCOUNT(), and EOF() is true
  // once SCAN has passed the last row.
  Outcome r = run_keldora(f, {"executar", "-"}, "USE region\n? ALIAS(), RECCOUNT()\nn = 0\nSCAN\n  n = n + 1\nENDSCAN\n? n, EOF()\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "REGION 4\n4 .T.\n");
}

TEST(Keldora, SessionValuesComeFromTheSettings) {
  ScratchFolder f;
  // The values arrive with types, not as plain text: S becomes .T., the date prints as a date, and
  // pcomercio_industria compares equal to the number 2. pEmpresa stays text, which keeps the
  // leading zeros of 001001.
  write_file(f / "keldora.ini",
             "[sessao]\npEmpresa = 001001\npOrigem = 001\npsBancoDados = LTB\npbManterPadrao = S\n"
             "pdDataVazia = 01/01/1900\npcomercio_industria = 2\npUsuario = JOÃO\n");
  Outcome r = run_keldora(f, {"avaliar", "pEmpresa + '|' + pOrigem + '|' + psBancoDados", "pbManterPadrao",
                      "pdDataVazia", "pcomercio_industria = 2", "pUsuario"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "001001|001|LTB\n.T.\n01/01/1900\n.T.\nJOÃO\n");
  // A bad value stops the program even though the expression 1 does not use it: the settings are
  // checked whatever is evaluated.
  write_file(f / "keldora.ini", "[sessao]\npbManterPadrao = talvez\n");
  Outcome bad = run_keldora(f, {"avaliar", "1"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "keldora: Configuração [sessao] pbManterPadrao: o valor deve ser lógico (S ou N)\n");
}

TEST(Keldora, MessageBoxesGoToStandardErrorAndTakeTheirDefault) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  // Yes/No with the question icon and No preselected; standard input is no terminal.
  Outcome r = run_keldora(f, {"avaliar", "MESSAGEBOX('Continuar?', 4 + 32 + 256, 'Teste')"});
  EXPECT_EQ(r.status, 0);
  // 7 is the answer No. The 256 in 4 + 32 + 256 preselects the second button of Yes/No, and that
  // default is taken since nobody can answer.
  EXPECT_EQ(r.out, "7\n");
  EXPECT_NE(r.err.find("Continuar?"), std::string::npos) << r.err;
}

TEST(Keldora, AClassLibraryOfTheInstallationIsCreatedByName) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  std::filesystem::create_directories(f / "biblioteca");
  std::filesystem::copy_file(TEST_APP, f / "biblioteca" / "teste.app");
  // soma(2, 3) shows that a method of the created object can be called, giving 5. The missing
  // library does not fail the run: the call yields a logical value, hence the L, and the reason
  // goes to standard error.
  Outcome r = run_keldora(f, {"avaliar", "novaInstancia('f_teste', 'teste.app').soma(2, 3)",
                              "VARTYPE(novaInstancia('f_teste', 'falta.app'))"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5\nL\n");
  EXPECT_NE(r.err.find("Biblioteca não encontrada: biblioteca\\falta.app"), std::string::npos) << r.err;
}

TEST(Keldora, TheBarcodeLabelAndFormRoutinesAnswerByName) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  // Without a database or the host's tables the routines that need them answer false, having
  // said why; none is missing.
  write_file(f / "rotinas.prg",
             "? PONTO(\"102000\", \"9.99.999\") + \"|\"\n"
             "? leituraBarraProduto(\"789\"), leituraBarraConjunto(\"#0123\") + \"|\", GETIMAGEMCOMPOSICAO(\"A\", 1) + \"|\"\n"
             "? AGUARDE(11), AGUARDE(1), timer(0), CHAMAMENSAGEM(.F.), MENSAGEM(), pFormMensagem.barra.left, "
             "ESCONDEMENSAGEM(), DESTROIMENSAGEM()\n"
             "? desabilitaObjetos(.NULL.), habilitaObjetos(.NULL.), formUnload(.NULL.), DEF_VARIAVEIS()\n"
             "mNumErro = 3\nmErro = .F.\n? ERROFTP(\"x\"), mErro\n"
             "? GERANOVABARRA(), leituraBarra(\"1\"), leituraBarraChassi(\"1\")\n"
             "? IMPRIMIR_ETIQUETABARRA(1, 1, .F., .F.), pesquisaCadastroEtqBarra(.NULL.)\n");
  // The bars added to some results make trailing blanks visible in the expected text, as in "102
  // |". mErro is set to .F. before ERROFTP and must print as .T. after it, so the call changes the
  // variable within the same ? line.
  Outcome r = run_keldora(f, {"executar", "rotinas.prg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "102   |\n789     | |\n.T. .T. .T. .T. .T. -81 .T. .T.\n.T. .T. .T. .T.\n.T. .T.\n.F. .F. .F.\n.F. .F.\n");
  // This ending is shared by the messages for an unknown function and an unknown variable, so one
  // search catches either.
  EXPECT_EQ(r.err.find("encontrada: "), std::string::npos) << r.err;
}
