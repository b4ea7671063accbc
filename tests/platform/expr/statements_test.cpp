/*
 * Runs small programs through the statement runner and compares what they wrote, or the error that
 * stopped them. Some tests call the reading and executing steps separately, and change variables,
 * libraries or commands between two runs of one program to show that its names are looked up anew.
 * Others check that assignments and by-reference calls touch just the variables they should, that
 * .MEM files keep values across sessions, and that commands registered on the session take part in
 * programs, with blocks and clauses of their own.
 */
#include <gtest/gtest.h>

#include "platform/expr/statements.h"
#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::TestSession;
using keldora::testing::write_file;

namespace {

// Runs a program and gives what ? and ?? wrote, or "error <code>: <message>".
std::string run(Session& session, std::string_view program_utf8) {
  // A new runner for each call, but on the caller's session, so variables left by one program are
  // there for the next one run on the same session.
  expr::StatementRunner runner(session);
  std::string out;
  runner.set_output([&](std::string_view s) { out += s; });
  auto ok = runner.run(text::lit(program_utf8));
  runner.finish_output();
  // An error takes the place of whatever was written before it, so a case expects either output or
  // an error, not both.
  if (!ok) return "error " + std::to_string(ok.error().code) + ": " + text::to_utf8(ok.error().message);
  return text::to_utf8(out);
}

}  // namespace

// The counter of a FOR outlives the loop, one step past the end: 1 TO 7 STEP 2 leaves 9, and 1 TO
// 0 leaves 1 without a pass. The step is added to whatever the body left in it: with i = i + 2
// inside 1 TO 9, the passes see 3, 6 and 9, and the loop ends at 10.
TEST(Statements, Programs) {
  // In the case where x changes inside the loop, s adds 1, 1, 10 and 100 to reach 112. x is
  // released and made anew in pass 2, becomes an array in pass 3, and its bare name then reads the
  // first element. A place remembered from the first pass would give another sum.
  struct Case {
    // A ; at the end of a line joins it to the next one. In x = x == 1 the first = assigns and the
    // comparison gives .T.
    std::string program;
    std::string expected;
  } cases[] = {
      {"x = 1\n? x + 1", "2\n"},
      {"STORE 'a' TO x, y\n? x + y", "aa\n"},
      {"? 1, 'dois', .T.\n?? 'x'\n? ''\n? {^2026-12-21}", "1 dois .T.x\n\n21/12/2026\n"},
      {"? '', 'x', ''\n?? '|'", " x |\n"},
      {"* a comment\nNOTE another\nx = 2 && the rest is a comment\n? x", "2\n"},
      {"x = 1 + ;\n  2\n? x", "3\n"},
      {"x = 5\nIF x > 3\n  ? 'maior'\nELSE\n  ? 'menor'\nENDIF", "maior\n"},
      {"x = 1\nIF x > 3\n  ? 'maior'\nELSE\n  IF x = 1\n    ? 'um'\n  ENDIF\nENDI", "um\n"},
      {"n = 0\nDO WHILE .T.\n  n = n + 1\n  IF n = 3\n    EXIT\n  ENDIF\nENDDO\n? n", "3\n"},
      {"n = 0\ns = ''\nDO WHILE n < 4\n  n = n + 1\n  IF n = 2\n    LOOP\n  ENDIF\n  s = s + STR(n, 1)\nENDDO\n? s", "134\n"},
      {"s = ''\nFOR i = 1 TO 7 STEP 2\n  IF i = 5\n    LOOP\n  ENDIF\n  s = s + STR(i, 1)\nENDFOR\n? s, i", "137 9\n"},
      {"s = ''\nFOR i = 3 TO 1 STEP -1\n  s = s + STR(i, 1)\n  IF i = 2\n    EXIT\n  ENDIF\nNEXT\n? s", "32\n"},
      {"FOR i = 1 TO 0\n  ? 'nunca'\nENDFOR\n? i", "1\n"},
      {"FOR i = 1 TO 3 STEP 0\nENDFOR", "error 11: Linha 1: FOR com passo zero: i = 1 TO 3 STEP 0"},
      {"x = 2\nDO CASE\nCASE x = 1\n  ? 'um'\nCASE x = 2\n  ? 'dois'\nOTHERWISE\n  ? 'outro'\nENDCASE", "dois\n"},
      {"x = 9\nDO CASE\nCASE x = 1\n  ? 'um'\nOTHERWISE\n  ? 'outro'\nENDCASE", "outro\n"},
      {"DIMENSION aItens(3)\naItens(2) = 'b'\naItens[3] = 'c'\n? aItens(2) + aItens(3)", "bc\n"},
      {"DIME aGrade(2, 2)\naGrade(2, 2) = 4\n? aGrade(4)", "4\n"},
      {"=STRTRAN('a', 'a', 'b')\n? 'ok'", "ok\n"},
      {"lcCmd = '? 1 + 1'\n&lcCmd", "2\n"},
      {"? 'a'\nRETURN\n? 'b'", "a\n"},
      {"STORE 1 TO a\nRELEASE a\n? TYPE('a')", "U\n"},
      {"x = 1\n\n\n? x ; \n + 1", "2\n"},
      {"x = 1\nx = x == 1\n? x", ".T.\n"},
      {"DIMENSION a(2)\nSTRTRAN('a', 'b')\n? 'ok'", "ok\n"},  // a call alone runs for its effect
      {"n = 0\nDO WHILE n < 1000\n  n = n + 1\nENDDO\n? n", "1000\n"},
      {"SET TALK OFF\nSET DELETED ON\nSET DATE TO BRITISH\nSET POINT TO ','\nSET SEPARATOR TO '.'\n? TRANSFORM(1234.5, '9,999.99')",
       "1.234,50\n"},
      {"SET EXACT ON", "error 16: Linha 1: Comando SET não suportado: SET EXACT ON"},
      {"xyz 1", "error 16: Linha 1: Comando não reconhecido: xyz 1"},
      {"(1 + 2)", "error 16: Linha 1: Comando não reconhecido: (1 + 2)"},
      {[] { std::string s; for (int i = 0; i < 150; ++i) s += "IF .T.\n"; return s; }(),
       "error 10: Linha 101: Blocos aninhados demais"},
      {"x = 1\n? naoHa", "error 12: Linha 2: Variável não encontrada: naoHa"},
      {"IF .T.\n? 1", "error 10: Linha 1: Falta ENDIF para: IF .T."},
      {"? 1\nENDIF", "error 10: Linha 2: Fim de bloco sem início: ENDIF"},
      {"IF 1\nENDIF", "error 107: Linha 1: A condição de IF não é lógica: 1"},
      {"DO naoHa", "error 1: Linha 1: Rotina não encontrada: naoHa"},
      {"PRIVATE ALL LIKE m*", "error 10: Linha 1: Erro de sintaxe: nome de variável esperado em \"ALL LIKE m*\""},
      {"SAVE TO x ALL EXCEPT m*", "error 10: Linha 1: SAVE aceita só TO arquivo [ALL LIKE máscara]"},
      {"STORE 1", "error 10: Linha 1: Erro de sintaxe: STORE expr TO nome em \"STORE 1\""},
      // A loop's lines are read once; what their names reach is looked up again after a change.
      {"x = 1\ns = 0\nFOR i = 1 TO 4\n  s = s + x\n  IF i = 2\n    RELEASE x\n    x = 10\n  ENDIF\n"
       "  IF i = 3\n    DIMENSION x(2)\n    x(1) = 100\n  ENDIF\nENDFOR\n? s",
       "112\n"},
      {"FOR i = 1 TO 3\n  IF i = 2\n    i = 'texto'\n  ENDIF\nENDFOR",
       "error 107: Linha 1: O contador do FOR deixou de ser número"},
      {"s = ''\nFOR i = 1 TO 9\n  i = i + 2\n  s = s + STR(i, 2)\nENDFOR\n? s, i", " 3 6 9 10\n"},
  };
  for (const auto& c : cases) {
    // A session for each program keeps variables and SET choices, such as the comma as decimal
    // mark, out of the next case.
    TestSession t;
    EXPECT_EQ(run(t.session, c.program), c.expected) << c.program;
  }
}

TEST(Statements, ScopesOfDeclaredVariables) {
  TestSession t;
  auto& routines = t.session.routines();
  // A routine that runs a program in its own call level, as a called routine of the suite does.
  routines.define("teste", "ROTINA", [](Session& s, Arguments&) {
    expr::StatementRunner inner(s);
    // When ROTINA returns, its level ends: pv shows the caller's value again, and lv is gone. So
    // is gv, because a plain assignment to an unknown name creates it in the level that is
    // running. Only pp, declared PUBLIC, stays.
    auto ok = inner.run("PRIVATE pv\npv = 'privada'\nLOCAL lv\nlv = 1\nPUBLIC pp\npp = 'publica'\ngv = 'nova'");
    return Value(ok.ok());
  });
  // Defining a routine does not make it reachable by its bare name; DO ROTINA finds it because
  // teste is the main module.
  routines.set_main_module("teste");
  EXPECT_EQ(run(t.session, "pv = 'de fora'\nDO ROTINA\n? pv, pp, TYPE('lv'), TYPE('gv')"), "de fora publica U U\n");
}

// A program read once and run in changing scopes: each run reaches the variable visible then.
TEST(Statements, AProgramReadOnceSeesTheVariablesOfEachRun) {
  TestSession t;
  auto& vars = t.session.variables();
  expr::StatementRunner runner(t.session);
  std::string out;
  runner.set_output([&](std::string_view s) { out += s; });
  // Joining an empty text makes the line fail with 107 when v is not text, which lets the test
  // tell a new public variable, holding .F., from a missing one, error 12.
  auto program = runner.read("? v + ''");
  ASSERT_TRUE(program);
  auto shown = [&] {
    // Emptied first, so that the result belongs to one run alone.
    out.clear();
    auto flow = runner.execute(**program);
    runner.finish_output();
    return flow ? text::to_utf8(out) : "error " + std::to_string(flow.error().code);
  };
  vars.assign("v", Value("de fora"));
  EXPECT_EQ(shown(), "de fora\n");
  {
    // level stands for a call level that lasts until the block closes; what is declared in it then
    // disappears and the outer v is visible again. It has to be kept in a variable for that
    // reason.
    auto level = vars.enter();
    EXPECT_EQ(shown(), "de fora\n");  // a private of the caller is seen by what it calls
    vars.declare_local("v");
    vars.assign("v", Value("local"));
    EXPECT_EQ(shown(), "local\n");
  }
  EXPECT_EQ(shown(), "de fora\n");
  {
    auto level = vars.enter();
    vars.declare_private("v");
    EXPECT_EQ(shown(), "error 12");  // hidden until assigned
    vars.assign("v", Value("privada"));
    EXPECT_EQ(shown(), "privada\n");
  }
  EXPECT_EQ(shown(), "de fora\n");
  // No other level holds a v at this point, so after the release the name is unknown.
  vars.release("v");
  EXPECT_EQ(shown(), "error 12");
  vars.declare_public("v");
  EXPECT_EQ(shown(), "error 107");  // a new public is .F.
  vars.assign("v", Value("publica"));
  EXPECT_EQ(shown(), "publica\n");
  // The same expression evaluated in another session reaches that session's variable.
  auto e = expr::compile("v");
  ASSERT_TRUE(e);
  TestSession other;
  other.session.variables().assign("v", Value("outra"));
  // The sessions alternate on purpose: the third evaluation would give "outra" if the place found
  // in the other session were used again here.
  EXPECT_EQ(expr::evaluate(*e, t.session)->text(), "publica");
  EXPECT_EQ(expr::evaluate(*e, other.session)->text(), "outra");
  EXPECT_EQ(expr::evaluate(*e, t.session)->text(), "publica");
}

// A call read once reaches the routine that a call by name reaches at each run: after a library
// is loaded or unloaded, and from inside another module's routine.
TEST(Statements, ACallReadOnceReachesTheRoutineOfEachRun) {
  TestSession t;
  auto& routines = t.session.routines();
  routines.set_main_module("principal");
  expr::StatementRunner runner(t.session);
  std::string out;
  runner.set_output([&](std::string_view s) { out += s; });
  auto program = runner.read("?? QUEM()");
  ASSERT_TRUE(program);
  auto shown = [&] {
    out.clear();
    auto flow = runner.execute(**program);
    return flow ? out : "error " + std::to_string(flow.error().code);
  };
  // The program was read although no QUEM exists; a missing routine is an error of the run, not of
  // the reading.
  EXPECT_EQ(shown(), "error 1");
  routines.define("lib", "QUEM", [](Session&, Arguments&) { return Value("lib"); });
  EXPECT_EQ(shown(), "error 1");  // not loaded
  routines.load_library("lib");
  EXPECT_EQ(shown(), "lib");
  routines.define("outro", "QUEM", [](Session&, Arguments&) { return Value("outro"); });
  // Runs the kept program from inside outro. There the module's own QUEM comes before the one of
  // the loaded library, so the same line gives "outro" within this call and "lib" outside it.
  routines.define("outro", "DENTRO", [&](Session&, Arguments&) { return Value(shown()); });
  Arguments none;
  // find_in names the module itself, which is why outro needs no loading.
  EXPECT_EQ(routines.invoke(t.session, *routines.find_in("outro", "DENTRO"), none).text(), "outro");
  EXPECT_EQ(shown(), "lib");
  routines.unload_library("lib");
  EXPECT_EQ(shown(), "error 1");
  // Routines of the main module can be reached as soon as they are defined, without load_library.
  routines.define("principal", "QUEM", [](Session&, Arguments&) { return Value("principal"); });
  EXPECT_EQ(shown(), "principal");
}

// The left side of an operator is read before the right side runs, also when it is a variable
// that the right side changes.
TEST(Statements, TheLeftSideIsReadBeforeTheRightRuns) {
  TestSession t;
  t.session.routines().define("teste", "MUDA", [](Session& s, Arguments&) {
    s.variables().assign("x", Value(100));
    return Value(0);
  });
  t.session.routines().set_main_module("teste");
  // In x + MUDA() the 1 is taken before MUDA sets x to 100, so the sum is 1, while the second item
  // already shows 100. With the sides exchanged the sum is 0 + 100. The comparison reads 1 < 0 +
  // 100; had x been read late, 100 < 100 would give .F.
  EXPECT_EQ(run(t.session, "x = 1\n? x + MUDA(), x\nx = 1\n? MUDA() + x\nx = 1\n? x < MUDA() + x"), "1 100\n100\n.T.\n");
}

// An assignment builds its text where the text it replaced lay, and the text functions write
// into the places their callers keep: no value that a variable still holds may change with it.
TEST(Statements, AnAssignmentChangesOnlyItsOwnVariable) {
  // Each program keeps an older value in one variable while another is rewritten. b = a followed
  // by two new texts in a must leave the thirty x in b. a = a + a reads the place it writes to:
  // two characters double three times to sixteen.
  struct Case {
    // The loops make the same line produce values of changing length and kind. PADL(..., i + 1)
    // gives 01, 101, 0201 and 00301, so leftovers of a longer or shorter predecessor would show.
    // Other loops go from text to .NULL. or a number and back to text.
    std::string program;
    std::string expected;
  } cases[] = {
      {"a = 'x'\nb = a + 'y'\n? a, b", "x xy\n"},
      {"a = 'x'\nFOR i = 1 TO 3\n  b = a + 'y'\n  a = b\nENDFOR\n? a, b", "xyyy xyyy\n"},
      {"a = 'ab'\nFOR i = 1 TO 3\n  a = a + a\nENDFOR\n? a", "abababababababab\n"},
      {"a = REPLICATE('x', 30)\nb = a\nFOR i = 1 TO 2\n  a = PADL(STR(i, 1), 30, '0')\n  c = a\nENDFOR\n? b\n? a, c",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n000000000000000000000000000002 000000000000000000000000000002\n"},
      // texts of other lengths, and values of other kinds, in the same places one pass after another
      {"s = ''\nFOR i = 1 TO 4\n  s = s + '[' + PADL(ALLTRIM(STR(i * 100 - 99)), i + 1, '0') + ']'\nENDFOR\n? s",
       "[01][101][0201][00301]\n"},
      {"FOR i = 1 TO 3\n  x = ALLTRIM(IIF(i = 2, .NULL., ' a '))\n  ?? x, ''\nENDFOR", "a .NULL. a \n"},
      {"FOR i = 1 TO 3\n  x = IIF(i = 2, 7, 'texto longo de mais de quinze letras')\n  ?? x, ''\nENDFOR",
       "texto longo de mais de quinze letras 7 texto longo de mais de quinze letras \n"},
      {"FOR i = 1 TO 3\n  x = SUBSTR('ABCDEF', i) + LEFT('XYZ', i) + RIGHT('123', i) + RTRIM(PADR('q', i))\n  ?? x, ''\nENDFOR",
       "ABCDEFX3q BCDEFXY23q CDEFXYZ123q \n"},
  };
  for (const auto& c : cases) {
    TestSession t;
    EXPECT_EQ(run(t.session, c.program), c.expected) << c.program;
  }
  TestSession t;  // a failed assignment leaves the variable as it was
  // PADL succeeds and + then fails, so a new text already exists when the assignment is given up.
  // The next run, on the same session, must still find the twenty dashes.
  EXPECT_EQ(run(t.session, "x = REPLICATE('-', 20)\nx = PADL('a', 30) + 1"), "error 107: Linha 2: Tipos incompatíveis no operador +");
  EXPECT_EQ(run(t.session, "? x"), "--------------------\n");
  // a routine that the right side runs may assign the same variable; the assignment then wins
  t.session.routines().define("teste", "TEXTO", [](Session& s, Arguments&) {
    // Runs while the outer assignment to x has its twenty a's ready but not stored. The inner
    // assignment must not spoil them, and its own text is replaced when the outer one completes:
    // twenty a's and the r.
    expr::StatementRunner inner(s);
    auto ok = inner.run("x = 'de dentro, mais de quinze letras'");
    return Value(ok.ok() ? "r" : "falhou");
  });
  t.session.routines().set_main_module("teste");
  EXPECT_EQ(run(t.session, "x = 'antes'\nFOR i = 1 TO 2\n  x = REPLICATE('a', 20) + TEXTO()\nENDFOR\n? x"),
            "aaaaaaaaaaaaaaaaaaaar\n");
}

TEST(Statements, DoPassesVariablesByReference) {
  TestSession t;
  t.session.routines().define("lib", "DOBRA", [](Session&, Arguments& a) {
    a.at(0) = Value(a.number(0) * 2);
    return Value(true);
  }, {"@tnValor"});
  t.session.routines().load_library("lib");
  // DO passes a plain name by reference, so x goes from 5 to 10. (x) and x + 1 are expressions:
  // DOBRA changes a copy and x stays 10. In the last line the @ is needed, because a call inside
  // an expression passes by value without it; x is then 20, next to the .T. that DOBRA returns.
  EXPECT_EQ(run(t.session, "x = 5\nDO DOBRA WITH x\n? x\nDO DOBRA WITH (x)\n? x\nDO DOBRA WITH x + 1\n? x\n? DOBRA(@x), x"),
            "10\n10\n10\n.T. 20\n");
  EXPECT_EQ(run(t.session, "y = 1\nDOBRA(@y)\n? y"), "2\n");
  // An array passed whole keeps its elements.
  EXPECT_EQ(run(t.session, "DIMENSION a(2)\na(1) = 1\na(2) = 5\nDO DOBRA WITH a\n=DOBRA(@a)\n? a(1), a(2)"), "1 5\n");
}

TEST(Statements, SaveToAndRestoreFromMemFiles) {
  TestSession t;
  // Saves twice: once with a mask that takes the three names beginning with m and leaves outra
  // out, and once under a file name held in a variable, which the parentheses ask for. A name
  // without an extension receives .MEM.
  ASSERT_EQ(run(t.session, "mcaminho = 'C:\\DADOS\\'\nmnumero = 12.5\nmdata = {^2026-12-21}\noutra = .T.\n"
                           "SAVE TO caminho ALL LIKE m*\nlcNome = 'TUDO.MEM'\nSAVE TO (lcNome)"),
            "");
  // The file is the runtime's layout, read back by the .MEM layer on its own.
  auto saved = mem::read_file(t.folder / "caminho.MEM");
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(saved->size(), 3u);
  TestSession fresh;
  // The copy has an upper-case name while the program asks for caminho, so RESTORE must add the
  // extension and find the file whatever its case.
  std::filesystem::copy_file(t.folder / "caminho.MEM", fresh.folder / "CAMINHO.MEM");
  // ADDITIVE keeps ficou, but a name found in the file still replaces its variable: 'antes' gives
  // way to the saved path. outra was not saved and has type U.
  EXPECT_EQ(run(fresh.session, "mcaminho = 'antes'\nficou = 1\nRESTORE FROM caminho ADDITIVE\n"
                               "? mcaminho, mnumero, mdata, ficou, TYPE('outra')"),
            "C:\\DADOS\\ 12.5 21/12/2026 1 U\n");
  // The message is taken from the .MEM layer at run time, so this check fixes just the code and
  // the line prefix, not the wording.
  EXPECT_EQ(run(fresh.session, "RESTORE FROM naoHa"), "error 1: Linha 1: " +
                text::to_utf8(mem::restore(fresh.session, "naoHa.MEM").error().message));
  write_file(fresh.folder / "RUIM.MEM", "not a mem file");
  std::string damaged = run(fresh.session, "x = 1\nRESTORE FROM ruim\n? 'depois'");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves code and message open.
  EXPECT_EQ(damaged.rfind("error ", 0), 0u) << damaged;
  EXPECT_EQ(run(fresh.session, "? mcaminho"), "C:\\DADOS\\\n");  // nothing lost
}

TEST(Statements, CommandsAddedByOtherModules) {
  TestSession t;
  auto& commands = t.session.extension<expr::Commands>();
  std::vector<std::string> seen;
  // The words of a command may be abbreviated: appe blan arrives here too. keywords holds the full
  // registered name in both cases, so the two entries in seen are equal.
  commands.add("APPEND BLANK", [&](expr::CommandContext& c) -> Result<expr::Flow> {
    seen.push_back(c.keywords + "|" + c.rest);
    return expr::Flow::Next;
  });
  // SET ORDER TO ... fits this name as well as the longer one below. The longer name has to win,
  // and this handler receives the remaining SET lines, with DELETED ON as the rest.
  commands.add("SET", [&](expr::CommandContext& c) -> Result<expr::Flow> {
    seen.push_back("SET|" + c.rest);
    return expr::Flow::Next;
  });
  commands.add("SET ORDER", [&](expr::CommandContext& c) -> Result<expr::Flow> {
    // The & reference is already replaced when a command sees its rest, so the clause holds
    // IDXREFER and not &lcTag.
    auto clauses = expr::split_clauses(c.rest, {"TO", "TAG"});
    seen.push_back("SET ORDER|" + clauses.get("TAG"));
    return expr::Flow::Next;
  });
  // A block command that runs its body once per "record", with EXIT leaving it.
  commands.add_block("SCAN", "ENDSCAN", [&](expr::CommandContext& c) -> Result<expr::Flow> {
    auto clauses = expr::split_clauses(c.rest, {"FOR", "WHILE"});
    // Compiled once before the loop and evaluated for each record, after registro has its new
    // value. Without a FOR clause the condition is .T. and no record is skipped.
    auto condition = expr::compile(clauses.get("FOR").empty() ? ".T." : clauses.get("FOR"));
    if (!condition) return condition.error();
    for (int record = 1; record <= 5; ++record) {
      c.session.variables().assign("registro", Value(record));
      auto take = expr::evaluate(*condition, c.session);
      if (!take) return take.error();
      if (!take->logical()) continue;
      // The body's outcome decides how to go on. An error or a Return is handed up to the
      // enclosing program; Exit ends just this loop, so the command itself still answers Next.
      // Other outcomes lead to the next record.
      auto flow = c.run_body();
      if (!flow) return flow;
      if (*flow == expr::Flow::Exit) break;
      if (*flow == expr::Flow::Return) return flow;
    }
    return expr::Flow::Next;
  });
  t.session.variables().assign("lcTag", Value("IDXREFER"));
  // Records 1, 3 and 5 meet the condition; the EXIT at 3 comes after s has taken the digit, hence
  // 13.
  EXPECT_EQ(run(t.session, "APPEND BLANK\nappe blan && abbreviated\nSET ORDER TO TAG &lcTag\nSET DELETED ON\n"
                           "s = ''\nSCAN FOR registro % 2 = 1\n  s = s + STR(registro, 1)\n  IF registro = 3\n    EXIT\n  ENDIF\nENDSCAN\n? s"),
            "13\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"APPEND BLANK|", "APPEND BLANK|", "SET ORDER|IDXREFER", "SET|DELETED ON"}));
  // The reader knows from add_block which closing word belongs to SCAN and names it when it is
  // missing.
  EXPECT_EQ(run(t.session, "SCAN\n? 1"), "error 10: Linha 1: Falta ENDSCAN para: SCAN");
}

// A line already run as a call becomes the command that is added later under its first word.
TEST(Statements, ACommandAddedLaterTakesItsLines) {
  TestSession t;
  std::string seen;
  t.session.routines().define("teste", "AVISA", [&](Session&, Arguments&) {
    seen += "rotina;";
    return Value(true);
  });
  t.session.routines().set_main_module("teste");
  expr::StatementRunner runner(t.session);
  auto program = runner.read("AVISA()\nx = 1");
  ASSERT_TRUE(program);
  // No command has this name yet, so the line runs as a call of the routine.
  ASSERT_TRUE(runner.execute(**program));
  t.session.extension<expr::Commands>().add("AVISA", [&](expr::CommandContext& c) -> Result<expr::Flow> {
    seen += "comando " + c.rest + ";";
    return expr::Flow::Next;
  });
  ASSERT_TRUE(runner.execute(**program));
  // One entry for each run of the same program. A command gets everything after its first word, so
  // the parentheses of the former call arrive as its rest.
  EXPECT_EQ(seen, "rotina;comando ();");
}

TEST(Statements, ClausesAndLists) {
  // A keyword inside quotes starts no clause, so 'FOR x' stays in the text of ORDER, as does TAG,
  // which is not in the list. IN follows AGAIN directly: the clause is present but empty, and
  // has() is what tells that from a missing one such as WHILE.
  auto c = expr::split_clauses("cadpro ALIAS produtos AGAIN IN 0 ORDER TAG 'FOR x' FOR fornecedor = 1",
                               {"ALIAS", "AGAIN", "IN", "ORDER", "FOR"});
  EXPECT_EQ(c.head, "cadpro");
  EXPECT_EQ(c.get("ALIAS"), "produtos");
  EXPECT_TRUE(c.has("AGAIN"));
  EXPECT_EQ(c.get("AGAIN"), "");
  EXPECT_EQ(c.get("IN"), "0");
  EXPECT_EQ(c.get("ORDER"), "TAG 'FOR x'");
  EXPECT_EQ(c.get("FOR"), "fornecedor = 1");
  EXPECT_FALSE(c.has("WHILE"));
  // Commas separate items only outside parentheses and brackets: f(1, 2), [x,y] and aV[1, 2] stay
  // whole.
  EXPECT_EQ(expr::split_list("a WITH 1, b WITH f(1, 2), c WITH [x,y], d WITH aV[1, 2]"),
            (std::vector<std::string>{"a WITH 1", "b WITH f(1, 2)", "c WITH [x,y]", "d WITH aV[1, 2]"}));
}

// A program read before more commands join the registry still runs its own commands: what it
// holds of a command stays where it was.
TEST(Statements, AProgramReadBeforeMoreCommandsAreAddedStillRunsItsOwn) {
  TestSession t;
  auto& commands = t.session.extension<expr::Commands>();
  int ran = 0;
  commands.add_block("VEZES", "FIMVEZES", [&](expr::CommandContext& c) -> Result<expr::Flow> {
    // Counts the runs of the command itself, so that the check does not rest on the output of its
    // body alone.
    ++ran;
    return c.run_body();
  });
  expr::StatementRunner runner(t.session);
  std::string out;
  runner.set_output([&](std::string_view s) { out += s; });
  auto program = runner.read("VEZES\n  ? 'dentro'\nFIMVEZES");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(runner.execute(**program).ok());
  // Two hundred additions would make a vector of commands move its elements several times; a
  // program holding a pointer into it would then be left with a dangling one at the second run.
  for (int i = 0; i < 200; ++i) commands.add("OUTRO" + std::to_string(i), [](expr::CommandContext&) -> Result<expr::Flow> {
    return expr::Flow::Next;
  });
  ASSERT_TRUE(runner.execute(**program).ok());
  // Once is enough for both runs: the break after the first "dentro" is written when the next ?
  // begins, and this call ends the last line.
  runner.finish_output();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(out, "dentro\ndentro\n");
}
