// The same cases on every back end: SQLite, the PostgreSQL test server and local tables.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>

#include "database/back_end.h"
#include "database/register.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
using platform::Date;
using platform::DateTime;
using platform::Value;

const char* kInsert =
    "INSERT INTO cadpro (refer, vr, tp, descr, unid, prent, estoque, dtcad, alterado, ativo, obs) "
    "VALUES (?lsRefer, '', '', ?lsDescr, ?lsUnid, ?lnPreco, ?lnEstoque, ?ldCadastro, ?ltAlterado, ?lbAtivo, ?lsObs)";

class Connection : public BackEndTest {
 protected:
  void product(const std::string& refer, const std::string& descr, double preco = 10) {
    set("lsRefer", Value(refer));
    set("lsDescr", Value(descr));
    set("lsUnid", Value("UN"));
    set("lnPreco", Value(preco));
    set("lnEstoque", Value());
    set("ldCadastro", Value(*Date::from_ymd(2026, 12, 21)));
    set("ltAlterado", Value(*DateTime::from_parts(2026, 12, 21, 15, 15, 12)));
    set("lbAtivo", Value(true));
    set("lsObs", Value(text::lit("Diz 'olá'; e sai \"já\"")));
  }
  bool insert(database::f_conexaoBD& c) { return c.executa(session(), kInsert); }
  double count(std::string_view table) {
    auto c = connect();
    EXPECT_TRUE(c->executa(session(), "SELECT count(*) AS n FROM " + std::string(table), "crsConta"))
        << c->excessao()->Message;
    return field("crsConta", "n").number_or(-1);
  }
};

TEST_P(Connection, BindsEveryTypeAndReadsItBack) {
  const std::string hostile = "x'); DROP TABLE cadpro; --";
  product("A1", hostile, 1234.56);
  auto c = connect();
  ASSERT_TRUE(insert(*c)) << c->excessao()->Message;
  EXPECT_FALSE(c->excessao()->ocorreuExcessao());

  set("lsRefer", Value("A1"));
  ASSERT_TRUE(c->executa(session(), "SELECT * FROM cadpro WHERE refer = ?lsRefer AND descr = ?lsDescr", "crsTeste"))
      << c->excessao()->Message;
  ASSERT_EQ(cursor("crsTeste")->record_count(), 1u);
  EXPECT_EQ(field("crsTeste", "descr"), Value(hostile));
  EXPECT_EQ(field("crsTeste", "prent"), Value(1234.56));
  EXPECT_TRUE(field("crsTeste", "estoque").is_null());
  EXPECT_EQ(field("crsTeste", "dtcad"), Value(*Date::from_ymd(2026, 12, 21)));
  EXPECT_EQ(field("crsTeste", "alterado"), Value(*DateTime::from_parts(2026, 12, 21, 15, 15, 12)));
  EXPECT_EQ(field("crsTeste", "ativo"), Value(true));
  EXPECT_EQ(field("crsTeste", "obs"), Value(text::lit("Diz 'olá'; e sai \"já\"")));

  // Every table is still there.
  for (const char* table : {"cadpro", "cadusu", "cadprobarra", "movto", "movite"}) EXPECT_GE(count(table), 0) << table;
  EXPECT_EQ(count("cadpro"), 1);
}

// A text with CHR(0) is stored whole where the back end can hold it, and otherwise the command
// fails: never cut at the zero and reported as stored.
TEST_P(Connection, ATextWithChrZeroIsStoredWholeOrRefused) {
  const std::string zero("ab\0cd", 5);
  product("Z1", zero);
  auto c = connect();
  bool stored = insert(*c);
  if (GetParam() == BackEnd::PostgreSQL) {
    EXPECT_FALSE(stored);
    EXPECT_EQ(c->excessao()->ErrorNo, 1526);
    EXPECT_EQ(count("cadpro"), 0);
  }
  if (stored) {
    set("lsRefer", Value("Z1"));
    ASSERT_TRUE(c->executa(session(), "SELECT descr FROM cadpro WHERE refer = ?lsRefer", "crsZero"));
    EXPECT_EQ(field("crsZero", "descr"), Value(zero));
  } else {
    EXPECT_TRUE(c->excessao()->ocorreuExcessao());
    EXPECT_EQ(count("cadpro"), 0);
  }
  // In the command's own text too.
  c->excessao()->inicializaExcessao();
  bool literal = c->executa(session(), std::string("UPDATE cadpro SET descr = 'x\0y' WHERE refer = 'nenhum'", 54));
  if (GetParam() == BackEnd::PostgreSQL) {
    EXPECT_FALSE(literal);
  }
}

TEST_P(Connection, ResultSetReplacesOneOfTheSameName) {
  auto c = connect();
  for (auto [refer, preco] : {std::pair{"A1", 5.0}, {"A2", 50.0}, {"A3", 500.0}}) {
    product(refer, "produto", preco);
    ASSERT_TRUE(insert(*c)) << c->excessao()->Message;
  }
  set("lnMinimo", Value(10));
  ASSERT_TRUE(c->executa(session(), "SELECT refer FROM cadpro WHERE prent > ?lnMinimo ORDER BY refer", "crsTeste"));
  EXPECT_EQ(cursor("crsTeste")->record_count(), 2u);
  EXPECT_EQ(field("crsTeste", "refer"), Value("A2"));
  set("lnMinimo", Value(100));
  ASSERT_TRUE(c->executa(session(), "SELECT refer, prent FROM cadpro WHERE prent > ?lnMinimo", "CRSTESTE"));
  auto& data = platform::tables::data_session(session());
  int aliases = 0;
  for (int area : data.used_areas()) aliases += text::iequals(data.area(area)->alias(), "crsTeste");
  EXPECT_EQ(aliases, 1);
  EXPECT_EQ(cursor("crsTeste")->record_count(), 1u);
  EXPECT_EQ(field("crsTeste", "refer"), Value("A3"));
  EXPECT_EQ(data.selected(), *data.area_of("crsTeste"));
}

TEST_P(Connection, TransactionsCommitAndRollBack) {
  auto c = connect();
  ASSERT_TRUE(c->iniciaTransacao(session()));
  product("R1", "desfeito");
  ASSERT_TRUE(insert(*c));
  ASSERT_TRUE(c->cancelaTransacao(session()));
  EXPECT_EQ(count("cadpro"), 0);

  ASSERT_TRUE(c->iniciaTransacao(session()));
  product("C1", "gravado");
  ASSERT_TRUE(insert(*c)) << c->excessao()->Message;
  product("C2", "gravado");
  ASSERT_TRUE(insert(*c));
  ASSERT_TRUE(c->confirmaTransacao(session())) << c->excessao()->Message;
  EXPECT_EQ(count("cadpro"), 2);

  // A failed command inside a transaction leaves nothing of it after the rollback.
  ASSERT_TRUE(c->iniciaTransacao(session()));
  product("F1", "primeiro");
  ASSERT_TRUE(insert(*c));
  product("F2", std::string(41, 'x'));
  EXPECT_FALSE(insert(*c));
  c->excessao()->inicializaExcessao();
  c->cancelaTransacao(session());
  EXPECT_EQ(count("cadpro"), 2);

  // A connection dropped with its transaction open writes nothing.
  {
    auto dropped = connect();
    ASSERT_TRUE(dropped->iniciaTransacao(session()));
    product("D1", "abandonado");
    ASSERT_TRUE(insert(*dropped));
  }
  EXPECT_EQ(count("cadpro"), 2);
}

TEST_P(Connection, ResultColumnsBecomeFieldsACursorCanHold) {
  auto c = connect();
  product("A1", "um");
  ASSERT_TRUE(insert(*c));
  // A statement given a result name makes no result set.
  product("A2", "dois");
  ASSERT_TRUE(c->executa(session(), kInsert, "crsNada")) << c->excessao()->Message;
  EXPECT_EQ(cursor("crsNada"), nullptr);

  ASSERT_TRUE(c->executa(session(),
                         "SELECT 7 + 1, 2 AS quantidade_total, 3 AS quantidade_totalx, max(refer) AS refer, "
                         "min(refer) AS refer, CAST(max(prent) AS " + c->comandoBD()->getStringCampoNumerico(30, 2) +
                             ") AS grande FROM cadpro",
                         "crsTeste"))
      << c->excessao()->Message;
  std::vector<std::string> names;
  for (const auto& f : cursor("crsTeste")->fields()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"EXP_1", "QUANTIDADE", "QUANTIDA_2", "REFER", "REFER_2", "GRANDE"}));
  EXPECT_EQ(field("crsTeste", "exp_1"), Value(8));
  EXPECT_EQ(field("crsTeste", "refer_2"), Value("A1"));
  EXPECT_EQ(field("crsTeste", "grande"), Value(10));
}

TEST_P(Connection, UpdatesAndDeletesFollowTheTransaction) {
  auto c = connect();
  for (const char* refer : {"U1", "U2", "U3"}) {
    product(refer, std::string("antes ") + refer);
    ASSERT_TRUE(insert(*c));
  }
  auto descriptions = [&] {
    EXPECT_TRUE(c->executa(session(), "SELECT refer, descr FROM cadpro ORDER BY refer", "crsTeste"))
        << c->excessao()->Message;
    std::string out;
    auto* t = cursor("crsTeste");
    for ((void)t->go_top(); !t->eof(); (void)t->skip(1))
      out += field("crsTeste", "refer").text_or() + "=" + field("crsTeste", "descr").text_or() + ";";
    return out;
  };
  set("lsRefer", Value("U2"));
  set("lsDescr", Value("depois; 'x'"));
  ASSERT_TRUE(c->iniciaTransacao(session()));
  ASSERT_TRUE(c->executa(session(), "UPDATE cadpro SET descr = ?lsDescr WHERE refer = ?lsRefer")) << c->excessao()->Message;
  ASSERT_TRUE(c->executa(session(), "DELETE FROM cadpro WHERE refer = 'U3'")) << c->excessao()->Message;
  EXPECT_EQ(descriptions(), "U1=antes U1;U2=depois; 'x';");
  ASSERT_TRUE(c->cancelaTransacao(session()));
  EXPECT_EQ(descriptions(), "U1=antes U1;U2=antes U2;U3=antes U3;");

  ASSERT_TRUE(c->executa(session(), "UPDATE cadpro SET descr = ?lsDescr WHERE refer = ?lsRefer"));
  ASSERT_TRUE(c->executa(session(), "DELETE FROM cadpro WHERE refer = 'U1'"));
  EXPECT_EQ(descriptions(), "U2=depois; 'x';U3=antes U3;");
  // An update that fails half-way through its rows changes none of them.
  set("lsDescr", Value(std::string(39, 'y')));
  EXPECT_FALSE(c->executa(session(), "UPDATE cadpro SET descr = ?lsDescr || refer"));
  c->excessao()->inicializaExcessao();
  EXPECT_EQ(descriptions(), "U2=depois; 'x';U3=antes U3;");
}

// The three schemas describe the same tables: every back end shows each table with the fields of
// the local-table description, in order, of the same kinds and text widths.
TEST_P(Connection, SchemaIsTheSameOnEveryBackEnd) {
  std::ifstream in(std::string(KELDORA_SOURCE_DIR) + "/tests/database/schema/local_tables.txt");
  auto c = connect();
  int tables = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find(' '));
    auto expected = platform::tables::parse_field_list(line.substr(name.size() + 1));
    ASSERT_TRUE(expected.ok());
    ASSERT_TRUE(c->executa(session(), "SELECT * FROM " + name, "crsSchema")) << name << ": " << c->excessao()->Message;
    const auto& got = cursor("crsSchema")->fields();
    ASSERT_EQ(got.size(), expected->size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(name + "." + (*expected)[i].name);
      EXPECT_EQ(got[i].name, text::upper((*expected)[i].name));
      EXPECT_EQ(got[i].type, (*expected)[i].type);
      const bool text_field = got[i].type == 'C';
      EXPECT_EQ(text_field ? got[i].length : 0, text_field ? (*expected)[i].length : 0);
      EXPECT_EQ(got[i].decimals, (*expected)[i].decimals);
    }
    ++tables;
  }
  EXPECT_EQ(tables, 5);
}

struct StateCase {
  const char* name;
  const char* column;  // the variable that takes the bad value
  Value value;
  const char* message;
};

TEST_P(Connection, DriverErrorsBecomeTranslatedStates) {
  const StateCase cases[] = {
      {"text too long", "lsDescr", Value(std::string(41, 'x')), "Tamanho do texto inválido. Verifique os textos informados."},
      {"invalid date", "ldCadastro", Value("2026-02-30"), "Data inválida. Verifique as datas informadas."},
      {"numeric overflow", "lnPreco", Value(1e12), "Estouro de campo numérico. Verifique os valores informados."},
  };
  // The translator follows psBancoDados; with "SQL" every back end's state must translate.
  set("psBancoDados", Value("SQL"));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    product("E1", "certo");
    set(k.column, k.value);
    auto c = connect();
    EXPECT_FALSE(insert(*c));
    ASSERT_TRUE(c->excessao()->ocorreuExcessao());
    EXPECT_EQ(c->excessao()->ErrorNo, 1526);
    EXPECT_EQ(c->excessao()->Message, text::lit(k.message));
    c->exibeExcessao(session());
    EXPECT_FALSE(c->excessao()->ocorreuExcessao());
  }
  auto shown = test().ui().boxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "");
  EXPECT_EQ(shown[0].text, text::lit(cases[0].message));
  EXPECT_EQ(count("cadpro"), 0);
}

TEST_P(Connection, MissingParameterVariableIsReportedAndNothingRuns) {
  auto c = connect();
  EXPECT_FALSE(c->executa(session(), "DELETE FROM cadpro WHERE refer = ?lsNaoExiste"));
  EXPECT_EQ(c->excessao()->ErrorNo, 12);
  EXPECT_EQ(c->excessao()->Message, text::lit("Variável 'LSNAOEXISTE' não encontrada."));
  // The caller's locals are not visible to the routines it calls.
  c->excessao()->inicializaExcessao();
  session().variables().declare_local("lsLocal");
  set("lsLocal", Value("A1"));
  EXPECT_FALSE(c->executa(session(), "DELETE FROM cadpro WHERE refer = ?lsLocal"));
  EXPECT_EQ(c->excessao()->ErrorNo, 12);
}

TEST_P(Connection, DialectBuildersRunOnTheBackEnd) {
  auto c = connect();
  product("B1", "caro", 500);
  ASSERT_TRUE(insert(*c));
  product("B2", "barato", 5);
  ASSERT_TRUE(insert(*c));
  set("tsexpressao", Value("prent > 100"));
  auto iif = session().routines().call(session(), "getStringIIF", {Value("prent > 100"), Value("'caro'"), Value("'barato'"), Value(1)});
  ASSERT_TRUE(iif.ok()) << iif.error().message;
  const auto& k = *c->comandoBD();
  std::string command = "SELECT refer, " + iif->text() + " AS faixa, " + c->getStringNvl("estoque", "7") + " AS est, " +
                        k.getStringDifData("dtcad", "'2026-12-01'") + " AS dias, " + "CAST(1.5 AS " +
                        k.getStringCampoNumerico(10, 2) + ") AS n FROM cadpro WHERE " +
                        c->getStringLogico("ativo", Value(true)) + " ORDER BY refer";
  ASSERT_TRUE(c->executa(session(), command, "crsTeste")) << command << "\n" << c->excessao()->Message;
  ASSERT_EQ(cursor("crsTeste")->record_count(), 2u);
  EXPECT_EQ(field("crsTeste", "faixa"), Value("caro"));
  EXPECT_EQ(field("crsTeste", "est"), Value(7));
  EXPECT_EQ(field("crsTeste", "dias"), Value(20));
  EXPECT_EQ(field("crsTeste", "n"), Value(1.5));
  ASSERT_TRUE(c->executa(session(), "SELECT count(*) AS n FROM cadpro WHERE " + c->getStringLogico("ativo", Value(false)), "crsTeste"));
  EXPECT_EQ(field("crsTeste", "n"), Value(0));
}

TEST_P(Connection, EstadoListsEachStateOnce) {
  for (auto [empre, uf] : {std::pair{"001", "SP"}, {"002", "MG"}, {"003", "SP"}, {"004", ""}}) {
    set("lsEmpre", Value(empre));
    set("lsUf", Value(uf));
    run("INSERT INTO cadusu (empre, uf) VALUES (?lsEmpre, ?lsUf)");
  }
  auto& data = platform::tables::data_session(session());
  ASSERT_TRUE(data.select(7));
  EXPECT_EQ(database::estado(session()), Value("SP,MG,"));
  EXPECT_EQ(data.selected(), 7);
  EXPECT_EQ(data.used_areas().size(), 0u);
}

TEST_P(Connection, SavesAndRestoresTheWorkArea) {
  auto c = connect();
  auto& data = platform::tables::data_session(session());
  ASSERT_TRUE(data.select(5));
  c->salvaArea(session());
  ASSERT_TRUE(c->executa(session(), "SELECT refer FROM cadpro", "crsTeste"));
  EXPECT_NE(data.selected(), 5);
  c->restauraArea(session());
  EXPECT_EQ(data.selected(), 5);
}

// Another terminal: a child process that takes a lock (or a server's connection) and keeps it
// until released.
class OtherTerminal {
 public:
  explicit OtherTerminal(const std::function<bool()>& take) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      char c = take() ? 'y' : 'n';
      [[maybe_unused]] auto w = write(ready_[1], &c, 1);
      [[maybe_unused]] auto r = read(release_[0], &c, 1);
      _exit(0);
    }
    char c = 'n';
    held_ = read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~OtherTerminal() { release(); }
  bool held() const { return held_; }
  void release() {
    if (pid_ <= 0) return;
    [[maybe_unused]] auto w = write(release_[1], "x", 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }

 private:
  int ready_[2]{}, release_[2]{};
  pid_t pid_ = -1;
  bool held_ = false;
};

// The other side goes away or is held while a transaction is under way: the server ends the
// connection, or another terminal holds the table or the database file. The command fails with a
// clear exception, the caller cancels, nothing of the transaction is written, and a new
// connection works once the other terminal lets go.
TEST_P(Connection, OtherSideGoneOrHeldMidTransaction) {
  auto c = connect();
  product("P1", "antes");
  ASSERT_TRUE(insert(*c));
  const std::string folder = test().folder.path().string();
  std::unique_ptr<OtherTerminal> other;
  auto hold = [&](std::function<bool()> take) {
    other = std::make_unique<OtherTerminal>(take);
    ASSERT_TRUE(other->held());
  };
  // SQLite has one writer at a time: the other terminal holds the file before the transaction.
  if (GetParam() == BackEnd::SQLite)
    hold([&] {
      sqlite3* db = nullptr;
      return sqlite3_open((folder + "/keldora.db").c_str(), &db) == SQLITE_OK &&
             sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    });

  bool failed = !c->iniciaTransacao(session());
  product("P2", "no meio");
  failed = failed || !insert(*c);
  if (GetParam() == BackEnd::PostgreSQL) {
    ASSERT_FALSE(failed) << c->excessao()->Message;
    PGconn* admin = PQconnectdb(test_server());
    std::string kill = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + pg_database_ +
                       "' AND pid <> pg_backend_pid()";
    PQclear(PQexec(admin, kill.c_str()));
    PQfinish(admin);
  }
  if (GetParam() == BackEnd::LTB) {
    ASSERT_FALSE(failed) << c->excessao()->Message;
    hold([&] {
      auto t = platform::tables::Table::open(folder + "/cadpro.dbf", {});
      if (!t.ok() || !(*t)->lock_header()) return false;
      static platform::tables::Table* kept = (*t).release();  // the lock lives as long as the process
      return kept != nullptr;
    });
  }
  product("P3", "depois");
  failed = failed || !insert(*c);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(c->excessao()->ocorreuExcessao());
  EXPECT_EQ(c->excessao()->ErrorNo, 1526);
  EXPECT_FALSE(text::trim(c->excessao()->Message).empty());
  if (GetParam() == BackEnd::PostgreSQL) {
    const auto lost = text::lit("A conexão com o servidor do banco de dados caiu e a transação foi desfeita");
    EXPECT_EQ(c->excessao()->Message.rfind(lost, 0), 0u) << c->excessao()->Message;
  }
  c->excessao()->inicializaExcessao();
  c->cancelaTransacao(session());
  if (other) other->release();

  auto after = connect();
  product("P4", "outra conexao");
  ASSERT_TRUE(insert(*after)) << after->excessao()->Message;
  ASSERT_TRUE(after->executa(session(), "SELECT refer FROM cadpro ORDER BY refer", "crsTeste"));
  ASSERT_EQ(cursor("crsTeste")->record_count(), 2u);
  EXPECT_EQ(field("crsTeste", "refer"), Value("P1"));
}

// A row that another terminal holds on the server: the command waits the set time, then fails
// clearly instead of hanging.
TEST_P(Connection, RowHeldOnTheServerFailsAfterTheWait) {
  if (GetParam() != BackEnd::PostgreSQL) GTEST_SKIP() << "row locks of the server; the others hold files";
  product("H1", "segura");
  ASSERT_TRUE(insert(*connect()));
  // A later keyword of a connection text wins over an earlier one.
  PGconn* terminal = PQconnectdb((std::string(test_server()) + " dbname=" + pg_database_).c_str());
  ASSERT_EQ(PQstatus(terminal), CONNECTION_OK) << PQerrorMessage(terminal);
  PQclear(PQexec(terminal, "BEGIN"));
  PGresult* held = PQexec(terminal, "SELECT refer FROM cadpro WHERE refer = 'H1' FOR UPDATE");
  ASSERT_EQ(PQntuples(held), 1);
  PQclear(held);
  auto c = connect();
  set("lsDescr", Value("outra"));
  EXPECT_FALSE(c->executa(session(), "UPDATE cadpro SET descr = ?lsDescr WHERE refer = 'H1'"));
  EXPECT_EQ(c->excessao()->ErrorNo, 1526);
  EXPECT_FALSE(text::trim(c->excessao()->Message).empty());
  PQclear(PQexec(terminal, "ROLLBACK"));
  PQfinish(terminal);
  c->excessao()->inicializaExcessao();
  EXPECT_TRUE(c->executa(session(), "UPDATE cadpro SET descr = ?lsDescr WHERE refer = 'H1'")) << c->excessao()->Message;
}

// A new connection object takes the server connection that the last one left, unless that one
// was left inside a transaction.
TEST_P(Connection, NextObjectReusesAnIdleServerConnection) {
  if (GetParam() != BackEnd::PostgreSQL) GTEST_SKIP() << "server connections only";
  auto backend = [&](database::f_conexaoBD& c) {
    EXPECT_TRUE(c.executa(session(), "SELECT pg_backend_pid() AS pid", "crsPid")) << c.excessao()->Message;
    return field("crsPid", "pid").number_or(-1);
  };
  double first = backend(*connect());
  EXPECT_EQ(backend(*connect()), first);
  {
    auto c = connect();
    EXPECT_EQ(backend(*c), first);
    ASSERT_TRUE(c->iniciaTransacao(session()));
  }
  EXPECT_NE(backend(*connect()), first);
}

// The server sends rows as it makes them: a query that fails after some rows have come leaves
// no half-filled result set, the older one of that name stays, and the connection goes on.
TEST_P(Connection, ServerFailureAfterSomeRowsKeepsTheOlderResultSet) {
  if (GetParam() != BackEnd::PostgreSQL) GTEST_SKIP() << "the server fails a query after sending rows";
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT g AS n FROM generate_series(1, 3) g", "crsTeste")) << c->excessao()->Message;
  auto& data = platform::tables::data_session(session());
  platform::tables::Table* older = cursor("crsTeste");
  auto areas = data.used_areas();
  EXPECT_FALSE(c->executa(session(), "SELECT g AS n, 1 / (g - 5000) AS x FROM generate_series(1, 10000) g", "crsTeste"));
  EXPECT_EQ(c->excessao()->ErrorNo, 1526);
  EXPECT_NE(c->excessao()->Message.find("division by zero"), std::string::npos) << c->excessao()->Message;
  EXPECT_EQ(cursor("crsTeste"), older);
  EXPECT_EQ(older->record_count(), 3u);
  EXPECT_EQ(data.used_areas(), areas);
  EXPECT_TRUE(c->executa(session(), "SELECT count(*) AS n FROM generate_series(1, 10000)", "crsConta")) << c->excessao()->Message;
  EXPECT_EQ(field("crsConta", "n"), Value(10000));
}

// A table read in parts by several connections gives its rows in the order one reading gives,
// all of the state the reading began in: rows another terminal changes, deletes or adds once the
// first part is in are neither doubled, lost nor new (on the server a changed row moves to
// another block). A query that one reading would walk in an index's order, and the local
// tables, are read in one query, handed over whole.
TEST_P(Connection, ATableReadInPartsGivesTheRowsOfOneReading) {
  run("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 1000) "
      "INSERT INTO cadpro (refer, vr, tp, descr) SELECT 'A' || g, '', '', 'PRODUTO' FROM s");
  run("DELETE FROM cadpro WHERE refer IN ('A5', 'A6', 'A500')");
  session().settings().set("banco", "leitores", "2");
  session().settings().set("banco", "linhasPorParte", "20");

  struct Partes : database::PartSinks {
    std::function<void()> depois_da_primeira;
    std::vector<std::string> linhas;
    std::size_t partes = 0;
    bool sozinha = false;
    std::unique_ptr<database::RowSink> open(std::size_t, bool alone) override {
      if (alone) sozinha = true;
      return std::make_unique<database::ResultSet>();
    }
    bool close(std::size_t parte, database::RowSink& rows) override {
      EXPECT_EQ(parte, partes++);
      auto& r = static_cast<database::ResultSet&>(rows);
      for (std::size_t i = 0; i < r.row_count(); ++i) linhas.emplace_back(text::trim(r.at(i, 0).text()));
      if (depois_da_primeira) std::exchange(depois_da_primeira, nullptr)();
      return true;
    }
  };
  struct Caso {
    const char* consulta;
    bool em_partes;  // on SQLite; the server scans the table for both
    const char* muda;  // the row changed, the one deleted and the one added
    const char* apaga;
    const char* novo;
  };
  const Caso casos[] = {
      {"SELECT cp.refer, cp.descr FROM cadpro cp", true, "A900", "A950", "NOVO1"},
      // The key's index holds both columns: SQLite reads them in its order.
      {"SELECT cp.refer, cp.vr FROM cadpro cp", false, "A901", "A951", "NOVO2"},
  };
  for (const Caso& c : casos) {
    const std::string consulta = c.consulta;
    auto uma = connect();
    database::ResultSet antes;
    ASSERT_TRUE(uma->percorre(session(), consulta, antes)) << uma->excessao()->Message;
    std::vector<std::string> esperado;
    for (std::size_t r = 0; r < antes.row_count(); ++r) esperado.emplace_back(text::trim(antes.at(r, 0).text()));
    ASSERT_EQ(esperado.size(), 997u) << consulta;

    Partes partes;
    partes.depois_da_primeira = [&] {
      auto outro = connect();
      for (const std::string& comando :
           {"UPDATE cadpro SET descr = 'MUDOU' WHERE refer IN ('A2', '" + std::string(c.muda) + "')",
            "DELETE FROM cadpro WHERE refer = '" + std::string(c.apaga) + "'",
            "INSERT INTO cadpro (refer, vr, tp, descr) VALUES ('" + std::string(c.novo) + "', '', '', 'X')"})
        EXPECT_TRUE(outro->executa(session(), comando)) << outro->excessao()->Message;
    };
    auto p = connect();
    ASSERT_TRUE(p->percorreEmPartes(session(), "cadpro", "cp",
                                    [&](std::string_view condicao) {
                                      return consulta + (condicao.empty() ? "" : " WHERE " + std::string(condicao));
                                    },
                                    partes))
        << p->excessao()->Message;
    EXPECT_EQ(partes.linhas, esperado) << consulta;
    const bool em_partes = GetParam() == BackEnd::PostgreSQL || (GetParam() == BackEnd::SQLite && c.em_partes);
    EXPECT_EQ(partes.sozinha, !em_partes) << consulta;
    // More parts than are read ahead of the first one's end.
    if (em_partes) {
      EXPECT_GT(partes.partes, 4u) << consulta;
    }
    // The next reading sees the changes.
    database::ResultSet depois;
    ASSERT_TRUE(uma->percorre(session(), consulta, depois)) << uma->excessao()->Message;
    EXPECT_EQ(depois.row_count(), 997u);
  }
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, Connection,
                         ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return suffix_of(info.param); });

}  // namespace
}  // namespace keldora::testing
