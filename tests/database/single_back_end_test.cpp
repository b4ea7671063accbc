// What belongs to one back end: a damaged database file, the local-table translator, the
// session's environment around a long operation, and where the settings lead.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "database/f_conexaoBD.h"
#include "database/literals.h"
#include "database/local_tables.h"
#include "database/register.h"
#include "framework/base/f_pravix.h"
#include "platform/expr/expr.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "platform/ui/scripted_ui.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
namespace tables = platform::tables;
using platform::Value;

// A text that does not parse fails the test without stopping it, so an empty Settings is returned
// then and the failed result is never dereferenced.
platform::Settings settings(std::string_view ini) {
  auto s = platform::Settings::parse(ini);
  EXPECT_TRUE(s.ok());
  return s.ok() ? *s : platform::Settings{};
}

// Registers both class families in the session, then creates the connection through the session's
// class registry, so the suffix picks the back end: "SQLite" asks for f_conexaoBDSQLite. The cast
// gives null when the created object is not a f_conexaoBD.
std::shared_ptr<database::f_conexaoBD> connection(platform::Session& session, const std::string& suffix) {
  framework::register_framework_base(session);
  database::register_database(session);
  return std::dynamic_pointer_cast<database::f_conexaoBD>(session.classes().create(session, "f_conexaoBD" + suffix));
}

TEST(SqliteConnection, DamagedOrUnreachableFileGivesAClearErrorAndKeepsTheFile) {
  // A null contents means that no file is written before the connection is tried.
  struct Case { const char* name; const char* ini; const char* contents; const char* fragment; };
  const Case cases[] = {
      {"not a database", "[banco]\narquivo=dados.db\n", "isto não é um banco de dados, apenas texto comprido o bastante",
       "file is not a database"},
      {"folder missing", "[banco]\narquivo=nao\\existe\\dados.db\n", nullptr, "unable to open"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case has a session and a folder of its own, so neither a cached connection nor a
    // recorded error reaches the next case.
    TestSession t(settings(k.ini));
    if (k.contents) write_file(t.folder / "dados.db", k.contents);
    auto c = connection(t.session, "SQLite");
    // psBancoDados tells the error translation which kind of back end is in use. With "SQL" some
    // SQLSTATEs get a text of their own; the fragments below show that these two failures keep the
    // library's wording.
    t.session.variables().assign("psBancoDados", Value("SQL"));
    EXPECT_FALSE(c->executa(t.session, "SELECT 1 AS um", "crsTeste"));
    EXPECT_EQ(c->excessao()->ErrorNo, 1526);
    EXPECT_NE(c->excessao()->Message.find(k.fragment), std::string::npos) << c->excessao()->Message;
    if (k.contents) {
      // The bytes must be unchanged: a connection that started a new database over the unreadable
      // file would destroy what might still be recovered.
      EXPECT_EQ(read_file(t.folder / "dados.db"), k.contents);
    }
  }
}

TEST(ServerConnection, UnreachableServerIsReportedWithoutThePassword) {
  TestSession t(settings("[banco]\nservidor=/nao/existe\nnome=loja\nusuario=caixa\nsenha=segredo123\n"));
  auto c = connection(t.session, "PostgreSQL");
  t.session.variables().assign("psBancoDados", Value("SQL"));
  EXPECT_FALSE(c->executa(t.session, "SELECT 1 AS um", "crsTeste"));
  // A second failure of another kind, a transaction instead of a command. Both attempts are
  // recorded one after the other, which is why the list below holds two entries.
  EXPECT_FALSE(c->iniciaTransacao(t.session));
  EXPECT_EQ(c->excessao()->ErrorNo, 1526);
  ASSERT_EQ(c->excessao()->listaExcessao().size(), 2u);
  const std::string& message = c->excessao()->Message;
  EXPECT_NE(message.find("/nao/existe"), std::string::npos) << message;
  // The server's address must appear in the message, to help find the cause, while the password
  // from the same settings must not.
  EXPECT_EQ(message.find("segredo123"), std::string::npos) << message;
  // The text on the screen is checked apart from Message, because exibeExcessao could build it
  // from more than that member.
  c->exibeExcessao(t.session);
  for (const auto& box : t.ui().boxes()) EXPECT_EQ(box.text.find("segredo123"), std::string::npos);
  EXPECT_EQ(tables::data_session(t.session).find("crsTeste"), nullptr);
}

// SQLite keeps what a declared type cannot: a row that does not fit its field stops the reading,
// and the result set of that name from before stays as it was, with no half-filled one beside it.
TEST(SqliteConnection, ARowThatDoesNotFitLeavesTheOlderResultSet) {
  TestSession t(settings("[banco]\narquivo=dados.db\n"));
  auto c = connection(t.session, "SQLite");
  t.session.variables().assign("psBancoDados", Value("SQL"));
  // The third row is stored although 12345678 exceeds NUMERIC(5,2) and its day is not in the
  // calendar, since SQLite treats declared types as affinities. The misfit therefore shows up only
  // when the row is read into a typed result set.
  ASSERT_TRUE(c->executa(t.session, "CREATE TABLE t (v NUMERIC(5,2), d DATE, s VARCHAR(12)); "
                                    "INSERT INTO t VALUES (1.5, '2026-12-22', 'número'), (2.25, '', 'b'), "
                                    "(12345678, '2026-02-30', 'c')", ""))
      << c->excessao()->Message;
  // The condition v < 10 leaves the third row out, so this first reading succeeds and creates the
  // result set that must survive the failure below.
  ASSERT_TRUE(c->executa(t.session, "SELECT v, d, s FROM t WHERE v < 10 ORDER BY v", "crsTeste")) << c->excessao()->Message;
  auto& data = tables::data_session(t.session);
  tables::Table* older = data.find("crsTeste");
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(older->get("v")->number(), 1.5);
  EXPECT_EQ(older->get("d")->date(), *platform::Date::from_ymd(2026, 12, 22));
  // The declared VARCHAR(12) gives a field of twelve characters, so the six letters come back
  // followed by six blanks.
  EXPECT_EQ(older->get("s")->text(), text::lit("número      "));
  ASSERT_TRUE(older->skip(1));
  EXPECT_TRUE(older->get("d")->date().empty());  // an empty text is the empty date

  // ORDER BY v puts the misfit last. Two good rows have already been read when the failure comes,
  // so a result set filled in place would be left damaged.
  EXPECT_FALSE(c->executa(t.session, "SELECT v, d, s FROM t ORDER BY v", "crsTeste"));
  EXPECT_EQ(c->excessao()->ErrorNo, 39) << c->excessao()->Message;
  // The pointer itself is compared: the older table must still be the same object, not one rebuilt
  // with equal rows.
  EXPECT_EQ(data.find("crsTeste"), older);
  EXPECT_EQ(older->record_count(), 2u);
  // One used area means that the abandoned reading left no work area open under another name.
  EXPECT_EQ(data.used_areas().size(), 1u);

  // A date that does not exist reads as null, as it always did.
  ASSERT_TRUE(c->executa(t.session, "SELECT d FROM t WHERE s = 'c'", "crsData")) << c->excessao()->Message;
  EXPECT_TRUE(data.find("crsData")->get("d")->is_null());
}

// Terminals of one machine writing the same database file at once: every write lands, none is
// refused for a lock held a moment by another process.
TEST(SqliteConnection, ProcessesOfOneMachineShareTheFile) {
  TestSession t;
  const std::string file = (t.folder / "loja.db").string();
  // The file is given by its full path, so the parent and the children, each with a session of its
  // own, reach the same database.
  auto ini = "[banco]\narquivo=" + file + "\nespera=10000\n";
  {
    // This session ends with its block, before the first fork, because an open SQLite connection
    // must not be carried into a child process.
    platform::Session s(std::make_unique<platform::ui::ScriptedUi>(), nullptr, settings(ini));
    ASSERT_TRUE(connection(s, "SQLite")->executa(s, "CREATE TABLE movto (terminal INTEGER, docum INTEGER)"));
  }
  constexpr int kTerminals = 4, kDocuments = 150;
  std::vector<pid_t> children;
  for (int terminal = 0; terminal < kTerminals; ++terminal) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child builds its own session after the fork, so every process opens the file by
      // itself and the locking between processes is really exercised.
      platform::Session s(std::make_unique<platform::ui::ScriptedUi>(), nullptr, settings(ini));
      s.variables().assign("lnTerminal", Value(terminal));
      bool ok = true;
      // The first failure ends the loop and leaves ok false, which becomes the exit code; a
      // refused write is not tried again and so cannot be hidden.
      for (int d = 0; d < kDocuments && ok; ++d) {
        s.variables().assign("lnDocum", Value(d));
        // A new connection object for each document, so taking up and releasing the connection is
        // repeated along with the transaction.
        auto c = connection(s, "SQLite");
        ok = c->iniciaTransacao(s) && c->executa(s, "INSERT INTO movto VALUES (?lnTerminal, ?lnDocum)") &&
             c->confirmaTransacao(s);
      }
      // _exit ends the child without running destructors or the test framework's own reporting,
      // which belong to the parent. Only the exit code travels back.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // The children are all awaited before the rows are counted, and one that was killed by a signal
  // fails here as well as one that reported an error.
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  platform::Session s(std::make_unique<platform::ui::ScriptedUi>(), nullptr, settings(ini));
  auto c = connection(s, "SQLite");
  // The multiplier keeps the pairs apart because docum stays below 1000: terminal 3 with document
  // 149 gives 3149. With 4 terminals and 150 documents both counts must be 600, so no row is lost
  // and none is written twice.
  ASSERT_TRUE(c->executa(s, "SELECT count(*) AS n, count(DISTINCT terminal * 1000 + docum) AS unicos FROM movto", "crsConta"));
  auto* r = tables::data_session(s).find("crsConta");
  EXPECT_EQ(*r->get("n"), Value(kTerminals * kDocuments));
  EXPECT_EQ(*r->get("unicos"), Value(kTerminals * kDocuments));
}

// A disk that fills up in the middle: a small memory file system of its own (skipped where this
// process may not mount one).
TEST(SqliteConnection, FullDiskFailsClearlyAndKeepsWhatWasWritten) {
  TestSession t;
  const auto disk = t.folder / "disco";
  std::filesystem::create_directories(disk);
  if (std::system(("mount -t tmpfs -o size=256k tmpfs '" + disk.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "this process may not mount a file system";
  // Declared after the session, so it is destroyed before it, and it also runs when a failed
  // ASSERT leaves the test early. The mount is then detached before the scratch folder goes away.
  struct Unmount {
    std::filesystem::path at;
    // Lazily: the session's idle connection still holds the file until the session ends.
    ~Unmount() { [[maybe_unused]] int rc = std::system(("umount -l '" + at.string() + "'").c_str()); }
  } unmount{disk};
  // The path depends on the session's own folder, so it can be set only now, after the session
  // exists and before the connection is created.
  t.session.settings().set("banco", "arquivo", (disk / "dados.db").string());
  auto c = connection(t.session, "SQLite");
  ASSERT_TRUE(c->executa(t.session, "CREATE TABLE cadpro (refer VARCHAR(14), obs TEXT)"));
  // At 4000 bytes a row, 256k has room for about 65 rows at most, so the disk fills long before
  // the limit of 1000 in the loop. That limit only stops a loop on a disk that never fills.
  t.session.variables().assign("lsObs", Value(std::string(4000, 'x')));
  int written = 0;
  // written grows only after executa has returned true, so when the loop ends it holds the number
  // of accepted rows, without the one that failed.
  while (written < 1000 && c->executa(t.session, "INSERT INTO cadpro VALUES ('R" + std::to_string(written) + "', ?lsObs)"))
    ++written;
  ASSERT_LT(written, 1000);
  EXPECT_EQ(c->excessao()->ErrorNo, 1526);
  EXPECT_NE(c->excessao()->Message.find("full"), std::string::npos) << c->excessao()->Message;
  // Forgets the recorded failure, so that a message printed by the checks below belongs to the
  // commands after it.
  c->excessao()->inicializaExcessao();
  ASSERT_TRUE(c->executa(t.session, "SELECT count(*) AS n FROM cadpro", "crsConta")) << c->excessao()->Message;
  auto n = tables::data_session(t.session).find("crsConta")->get("n");
  ASSERT_TRUE(n.ok());
  // The count must equal the accepted rows exactly: fewer would mean that a confirmed row was
  // lost, more that the failed one stayed in part.
  EXPECT_EQ(*n, Value(written));
  ASSERT_TRUE(c->executa(t.session, "SELECT integrity_check AS estado FROM pragma_integrity_check", "crsCheck"))
      << c->excessao()->Message;
  auto estado = tables::data_session(t.session).find("crsCheck")->get("estado");
  ASSERT_TRUE(estado.ok());
  EXPECT_EQ(text::rtrim(estado->text()), "ok");
}

TEST(LocalTableConnection, TranslatorKeepsTheDriversMessage) {
  TestSession t;
  auto fields = tables::parse_field_list("(descr C(5), dtcad D)");
  ASSERT_TRUE(fields.ok());
  ASSERT_TRUE(tables::Table::create(t.folder / "cadpro.dbf", *fields, {}).ok());
  auto c = connection(t.session, "LTB");
  t.session.variables().assign("psBancoDados", Value("LTB"));
  // Twelve characters for a field of five: the insert has to be refused rather than cut to fit.
  t.session.variables().assign("lsDescr", Value("longo demais"));
  EXPECT_FALSE(c->executa(t.session, "INSERT INTO cadpro (descr) VALUES (?lsDescr)"));
  // The driver's own sentence, with the field name and its width, must arrive unchanged, because
  // with "LTB" in psBancoDados the general translations do not apply.
  EXPECT_EQ(c->excessao()->Message, text::lit("Texto longo demais para o campo DESCR (5 caracteres)."));

  // Between commands the connection holds no table: the session can have one to itself.
  ASSERT_TRUE(c->executa(t.session, "SELECT count(*) AS n FROM cadpro", "crsConta"));
  tables::OpenOptions exclusive;
  // An exclusive opening succeeds only when nobody else has the table open, so it serves as the
  // probe for a table still held by the connection.
  exclusive.mode = tables::OpenMode::Exclusive;
  exclusive.alias = "SO_MEU";
  ASSERT_TRUE(tables::data_session(t.session).select(0));
  {
    auto mine = tables::data_session(t.session).use(t.folder / "cadpro.dbf", exclusive);
    EXPECT_TRUE(mine.ok()) << mine.error().message;
  }
  // Gives the table back; while the session had it exclusively, the commands below could not open
  // it.
  tables::data_session(t.session).close("SO_MEU");

  // Dates in the local-table form reach the tables too.
  c->excessao()->inicializaExcessao();
  ASSERT_TRUE(c->executa(t.session, "INSERT INTO cadpro (descr, dtcad) VALUES ('a', {^2026-12-21})"))
      << c->excessao()->Message;
  // Both literal forms are tested in one condition: the filled one must equal the date just
  // stored, and the empty one {} must be a date different from it.
  ASSERT_TRUE(c->executa(t.session, "SELECT descr FROM cadpro WHERE dtcad = {^2026-12-21} AND dtcad <> {}", "crsTeste"));
  EXPECT_EQ(tables::data_session(t.session).find("crsTeste")->record_count(), 1u);
}

// A field whose name in the table's header is no identifier (a quote, a parenthesis, a comment)
// is still one column of that name, read through the quoted name.
TEST(LocalTableConnection, AFieldNameThatIsNoIdentifierStaysOneColumn) {
  // Each name would break a column list built by pasting names together in its own way: by ending
  // the quoting, by closing the list and commenting out the rest, or by turning one column into
  // two.
  for (std::string hostile : {"DE\"SC", "A\" INT)--", "X\",\"Y"}) {
    SCOPED_TRACE(hostile);
    TestSession t;
    auto fields = tables::parse_field_list("(refer C(6), descr C(10))");
    ASSERT_TRUE(fields.ok());
    {
      // The table is created with ordinary names and closed at the end of the block, so its
      // contents are on disk before the header is changed by hand.
      auto made = tables::Table::create(t.folder / "cadpro.dbf", *fields, {});
      ASSERT_TRUE(made.ok());
      ASSERT_TRUE((*made)->append({Value("A1"), Value("primeiro")}).ok());
      ASSERT_TRUE((*made)->flush().ok());
    }
    std::string bytes = read_file(t.folder / "cadpro.dbf");
    // A field name takes eleven bytes in a DBF header and is filled with zeros, so the rest of the
    // old name must be overwritten too. The names used here all fit with at least one zero after
    // them.
    std::string name(11, '\0');
    name.replace(0, hostile.size(), hostile);
    // Offset 64 is the 32 bytes of the file header plus the 32 bytes of the first field's
    // descriptor; the name stands at the start of a descriptor.
    bytes.replace(64, 11, name);  // the second field's descriptor
    write_file(t.folder / "cadpro.dbf", bytes);
    std::string quoted;
    // Inside a quoted SQL identifier a double quote is written twice, so DE"SC is asked for as
    // "DE""SC".
    for (char ch : hostile) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    auto c = connection(t.session, "LTB");
    ASSERT_TRUE(c->executa(t.session, "SELECT refer, \"" + quoted + "\" AS valor FROM cadpro", "crsTeste"))
        << c->excessao()->Message;
    auto* r = tables::data_session(t.session).find("crsTeste");
    ASSERT_EQ(r->record_count(), 1u);
    EXPECT_EQ(std::string(text::rtrim(r->get("valor")->text())), "primeiro");
    // Two columns, no more: the name that contains a comma between quotes has not been split.
    EXPECT_EQ(r->fields().size(), 2u);
  }
}

// A tag in the runtime's collation keeps keys of the same weights together ("Ana", "ANA", "ána"),
// and a hyphen weighs less than a blank: the seek still finds exactly what the scan finds.
TEST(LocalTableConnection, EqualityThroughACollatedTagFindsOnlyTheValueItself) {
  TestSession t;
  auto fields = tables::parse_field_list("(refer C(6), vr C(2), descr C(10))");
  ASSERT_TRUE(fields.ok());
  {
    auto made = tables::Table::create(t.folder / "cadpro.dbf", *fields, {});
    ASSERT_TRUE(made.ok());
    // The keys differ only in case, accent, hyphen or length, so many of them lie side by side in
    // the tag. The byte \xE1 is the accented a in a single-byte code page. The third field repeats
    // both parts, to tell which rows were found.
    for (auto [r, v] : {std::pair{"Ana", "02"}, {"ANA", "01"}, {"Ana-1", "01"}, {"ana", "01"}, {"Ana", "01"},
                        {"\xE1na", "01"}, {"Anab", "01"}, {"ANA", "03"}})
      ASSERT_TRUE((*made)->append({Value(r), Value(v), Value(std::string(r) + "/" + v)}).ok());
    // The tag's key is refer+vr, eight characters, while the conditions below give only refer. The
    // seek thus works with the first part of the key and must check the field itself to leave out
    // neighbours.
    ASSERT_TRUE((*made)->index_on("refer+vr", "chave").ok());
    ASSERT_TRUE((*made)->flush().ok());
  }
  auto c = connection(t.session, "LTB");
  // 'An' must not match as a prefix of Ana, and 'ANAB' must not match Anab, although the collation
  // gives it the same weights.
  for (auto [where, expected] : {std::pair{"refer = 'Ana'", "Ana/01,Ana/02,"}, {"refer = 'ANA'", "ANA/01,ANA/03,"},
                                 {"refer = 'Ana-1'", "Ana-1/01,"}, {"refer = 'An'", ""}, {"refer = 'ANAB'", ""}}) {
    // The first five characters, the word refer, are replaced by an expression that no tag serves.
    // Each condition thus runs twice, by seek and by scan, and must give the same rows.
    for (const std::string& w : {std::string(where), std::string(where).replace(0, 5, "(refer || '')")}) {
      ASSERT_TRUE(c->executa(t.session, "SELECT descr FROM cadpro WHERE " + w + " ORDER BY descr", "crsTeste"))
          << c->excessao()->Message;
      auto* r = tables::data_session(t.session).find("crsTeste");
      std::string found;
      for ((void)r->go_top(); !r->eof(); (void)r->skip(1)) found += std::string(text::rtrim(r->get("descr")->text())) + ",";
      EXPECT_EQ(found, expected) << w;
    }
  }
}

TEST(LocalTableConnection, EqualityOnAnIndexedFieldSeeksAndFindsWhatAScanFinds) {
  TestSession t;
  auto fields = tables::parse_field_list("(refer C(6), vr C(2), descr C(10))");
  ASSERT_TRUE(fields.ok());
  {
    auto made = tables::Table::create(t.folder / "cadpro.dbf", *fields, {});
    ASSERT_TRUE(made.ok());
    for (auto [r, v] : {std::pair{"B2", "01"}, {"A1", "02"}, {"A10", "01"}, {"A1", "01"}, {"", "09"}, {"C3", "01"}})
      ASSERT_TRUE((*made)->append({Value(r), Value(v), Value(std::string(r) + "/" + v)}).ok());
    // The third record appended is A10. It is deleted before the tag is built, so both the tag and
    // the scan have to deal with a deleted record.
    ASSERT_TRUE((*made)->go(3).ok());
    ASSERT_TRUE((*made)->delete_record().ok());  // A10 is deleted: neither way finds it
    ASSERT_TRUE((*made)->index_on("refer+vr", "chave").ok());
    ASSERT_TRUE((*made)->flush().ok());
  }
  auto c = connection(t.session, "LTB");
  struct Case { const char* where; const char* found; };
  // The edges of equality: '' finds the blank field, 'A' is no prefix search, a text longer than
  // the six characters of the field is not cut to match, and NULL equals nothing. The last case
  // adds a second field of the same key.
  const Case cases[] = {
      {"refer = 'A1'", "A1/01,A1/02,"}, {"refer = 'A10'", ""}, {"refer = 'B2'", "B2/01,"},
      {"refer = ''", "/09,"}, {"refer = 'A'", ""}, {"refer = 'MUITO LONGO'", ""}, {"refer = NULL", ""},
      {"refer = 'A1' AND vr = '02'", "A1/02,"},
  };
  for (const auto& k : cases) {
    std::string found[2];
    // The scan: the same condition on an expression of the field, which no tag serves.
    const std::string scan = std::string(k.where).replace(0, 5, "(refer || '')");
    // Round 0 uses the condition as written and round 1 its scan form; found keeps the rows of
    // each, so a difference between the two ways shows which one is wrong.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(c->executa(t.session, "SELECT descr FROM cadpro WHERE " + (i ? scan : std::string(k.where)) +
                                            " ORDER BY descr", "crsTeste"))
          << c->excessao()->Message;
      auto* r = tables::data_session(t.session).find("crsTeste");
      for ((void)r->go_top(); !r->eof(); (void)r->skip(1)) found[i] += std::string(text::rtrim(r->get("descr")->text())) + ",";
    }
    EXPECT_EQ(found[0], k.found) << k.where;
    EXPECT_EQ(found[1], k.found) << scan;
  }
  // The first form is the seek (index 1: the first column), the second the scan.
  for (auto [where, plan] : {std::pair{"refer = 'A1'", "INDEX 1:"}, {"(refer || '') = 'A1'", "INDEX 0:"}}) {
    ASSERT_TRUE(c->executa(t.session, std::string("EXPLAIN QUERY PLAN SELECT descr FROM cadpro WHERE ") + where, "crsPlano"));
    auto detail = tables::data_session(t.session).find("crsPlano")->get("detail");
    EXPECT_NE(detail->text().find(plan), std::string::npos) << detail->text();
  }
  // Between commands the table is free: another terminal's record, and its key, are there for the next.
  {
    tables::OpenOptions exclusive;
    exclusive.mode = tables::OpenMode::Exclusive;
    // The table must open exclusively here although the connection object is still alive: only a
    // connection that lets go between commands allows it.
    auto alone = tables::Table::open(t.folder / "cadpro.dbf", exclusive);
    ASSERT_TRUE(alone.ok()) << alone.error().message;
  }
  {
    auto other = tables::Table::open(t.folder / "cadpro.dbf", {});
    ASSERT_TRUE(other.ok());
    // Written through a separate opening of the table. The query that follows goes by the tag, so
    // it finds D4 only if the append also added the key and the connection reads the table afresh.
    ASSERT_TRUE((*other)->append({Value("D4"), Value("01"), Value("D4/01")}).ok());
  }
  ASSERT_TRUE(c->executa(t.session, "SELECT descr FROM cadpro WHERE refer = 'D4'", "crsTeste"));
  EXPECT_EQ(tables::data_session(t.session).find("crsTeste")->record_count(), 1u);
}

TEST(DateLiterals, FollowTheBackEndInUse) {
  struct Case { const char* in; bool local_tables; const char* out; };
  // The second member is assigned to pbManterPadrao: true leaves the literal in its local-table
  // form, false turns it into quoted text, where the empty date becomes an empty string.
  const Case cases[] = {
      {"{^2026-12-21}", false, "'2026-12-21'"}, {"{}", false, "''"},
      {"{^2026-12-21 15:15:12}", false, "'2026-12-21 15:15:12'"}, {"{^2026-12-21}", true, "{^2026-12-21}"},
  };
  TestSession t;
  for (const auto& k : cases) {
    t.session.variables().assign("pbManterPadrao", Value(k.local_tables));
    EXPECT_EQ(database::back_end_date_literal(t.session, k.in), k.out) << k.in;
  }
  // This function works on a whole command. It converts only real date literals: a brace form
  // inside quotes is text and stays, and {1} is no date and stays too.
  EXPECT_EQ(database::sqlite_date_literals("a = {^2026-12-21} AND b = '{^x}' AND c = {} AND d = {1}"),
            "a = '2026-12-21' AND b = '{^x}' AND c = '' AND d = {1}");
}

TEST(Environment, RestoredAroundALongOperation) {
  TestSession t;
  auto fields = tables::parse_field_list("(refer C(5))");
  ASSERT_TRUE(fields.ok());
  // Both tables hold c, a, b as records 1, 2 and 3. In the order of the tag the first is a, record
  // 2, which tells a position reached by order from one reached by record number.
  for (const char* name : {"cadpro.dbf", "cadusu.dbf"}) {
    auto made = tables::Table::create(t.folder / name, *fields, {});
    ASSERT_TRUE(made.ok());
    for (const char* r : {"c", "a", "b"}) ASSERT_TRUE((*made)->append({Value(r)}).ok());
    ASSERT_TRUE((*made)->index_on("refer", "refer").ok());
  }
  auto& data = tables::data_session(t.session);
  // The state to be saved: cadpro in area 2, ordered and at record 2, and cadusu in area 3, with
  // no order and at record 1, selected last.
  ASSERT_TRUE(data.select(2));
  ASSERT_TRUE(data.use(t.folder / "cadpro.dbf").ok());
  ASSERT_TRUE(data.current()->set_order("refer").ok());
  ASSERT_TRUE(data.current()->go(2).ok());
  ASSERT_TRUE(data.select(3));
  ASSERT_TRUE(data.use(t.folder / "cadusu.dbf").ok());

  auto c = connection(t.session, "SQLite");
  c->salvaAmbiente(t.session);
  // From here to the selection of area 9 the saved state is disturbed in each respect: one table
  // is closed, the other gets an order and a new position, and another area is selected.
  data.close(2);
  ASSERT_TRUE(data.select(3));
  ASSERT_TRUE(data.current()->set_order("refer").ok());
  ASSERT_TRUE(data.current()->go_top().ok());
  // Makes sure that the position really moved from record 1; otherwise the check after the
  // restoring would prove nothing.
  ASSERT_EQ(data.current()->recno(), 2u);
  ASSERT_TRUE(data.select(9));
  c->restauraAmbiente(t.session);

  // The restoring has to reopen cadpro in its old area with its order and record, and also to take
  // away from cadusu the order it did not have when saved.
  EXPECT_EQ(data.selected(), 3);
  ASSERT_NE(data.find("cadpro"), nullptr);
  EXPECT_EQ(*data.area_of("cadpro"), 2);
  EXPECT_EQ(data.find("cadpro")->recno(), 2u);
  EXPECT_EQ(data.find("cadpro")->order(), std::optional<std::string>("REFER"));
  EXPECT_EQ(data.find("cadusu")->recno(), 1u);
  EXPECT_EQ(data.find("cadusu")->order(), std::nullopt);
}

TEST(ConnectionSettings, ReadFromTheBancoSection) {
  TestSession t(settings("[banco]\nservidor=loja:5433\nnome=keldora\nusuario=caixa\nsenha= s3 gredo \n"));
  auto c = connection(t.session, "PostgreSQL");
  const auto& p = *c->parametroConexaoBD();
  EXPECT_EQ(p.getServidor(), "loja:5433");
  EXPECT_EQ(p.getNomeBancoDados(), "keldora");
  EXPECT_EQ(p.getUsuario(), "caixa");
  EXPECT_FALSE(p.getAutenticacaoWindows());
  // The section gives no arquivo, yet the getter still answers with a file name.
  EXPECT_EQ(p.getArquivo(), "keldora.db");
  // Without usuario and senha the connection counts as authenticated by the system, whereas the
  // settings above, which name a user, do not.
  TestSession os(settings("[banco]\nservidor=/run/postgresql\n"));
  EXPECT_TRUE(connection(os.session, "PostgreSQL")->parametroConexaoBD()->getAutenticacaoWindows());
}

TEST(ExpressionLanguage, CreatesAConnectionByNameAndRunsACommand) {
  TestSession t;
  // Called only for the classes it registers; the connection it returns is dropped.
  connection(t.session, "SQLite");
  auto& v = t.session.variables();
  v.assign("psFormaConexao", Value("SQLite"));
  // The quote and the semicolon would end the text and the command if the value were pasted into
  // the SQL, so reading it back unchanged shows that it is bound as a parameter.
  v.assign("lsDescr", Value("a'; b"));
  // The name without a suffix also gives the SQLite class, the form named in psFormaConexao.
  auto embedded = platform::expr::evaluate_text(t.session, "CREATEOBJECT(\"f_conexaoBD\")");
  ASSERT_TRUE(embedded.ok()) << embedded.error().message;
  EXPECT_EQ(embedded->object()->class_name(), "f_conexaoBDSQLite");
  auto library = platform::expr::evaluate_text(t.session, "NEWOBJECT(\"f_conexaoBD\" + psFormaConexao, \"pravix.vcx\")");
  ASSERT_TRUE(library.ok()) << library.error().message;
  EXPECT_EQ(library->object()->class_name(), "f_conexaoBDSQLite");
  auto made = platform::expr::evaluate_text(t.session, "CREATEOBJECT(\"f_conexaoBD\" + psFormaConexao)");
  ASSERT_TRUE(made.ok()) << made.error().message;
  // The object must live in a session variable so that the next expressions can call its methods
  // by name.
  v.assign("loConexao", *made);
  auto ran = platform::expr::evaluate_text(t.session, "loConexao.executa(\"SELECT ?lsDescr AS descr\", \"crsTeste\")");
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  EXPECT_EQ(*ran, Value(true));
  // The broken command makes executa return false, so the result depends on the right side of OR,
  // which also tests reaching a method through the nested excessao object.
  auto failed = platform::expr::evaluate_text(t.session, "loConexao.executa(\"SELEC\") OR loConexao.excessao.ocorreuExcessao()");
  ASSERT_TRUE(failed.ok()) << failed.error().message;
  EXPECT_EQ(*failed, Value(true));
  // The result set of the earlier command is still there after the failed one.
  auto* cursor = tables::data_session(t.session).find("crsTeste");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(*cursor->get("descr"), Value("a'; b"));
}

}  // namespace
}  // namespace keldora::testing
