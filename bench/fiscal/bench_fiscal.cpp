// The current product-table annex for 100,000 products against its floor: writing the same bytes
// and signing them once. One mode per process, so each reports its own peak memory:
//   bench_fiscal prepara FOLDER   the SQLite database, the signing key, and the floor's bytes
//   bench_fiscal anexo FOLDER     geraAnexoV over the database
//   bench_fiscal piso FOLDER      the same bytes written and signed
//   bench_fiscal anexoI FOLDER    geraAnexoI over the database, into FOLDER/anexoI
//   bench_fiscal anexoIV FOLDER   geraAnexoIV of all products, one stock movement each
// Each prints "<mode> <milliseconds> <peak resident kB>". compara.sh runs them and the ratios.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "framework/base/f_pravix.h"
#include "framework/criptografia/f_criptografia.h"
#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/register.h"
#include "platform/tables/data_session.h"
#include "platform/ui/scripted_ui.h"

namespace fs = std::filesystem;
using namespace keldora;
using platform::Value;

namespace {

// Runs one fiscal annex job per process and reports its time and peak memory. The prepara mode has
// to come first: it makes the key and the database, generates the product table once and keeps the
// bytes before its signature line, which piso later writes and signs again. The other modes open
// the same folder through Ambiente, load the company row into the cursor cadUsu and time just the
// generator's call. Session setup stays outside the clock but still counts in the memory figure,
// since that covers the whole process.
constexpr int kProdutos = 100000;
// SQL that rebuilds what kTabelas stores in cadpro.hash: product 3 has REF3 and its description
// joined, "REF3Produto de teste numero 3". The two must change together.
const char* kHash = "cadpro.refer || cadpro.descr";

// The product count is written here as a literal three times, in the two pafecfcontrole rows and
// in the bound of the recursion, and must agree with kProdutos, which feeds just the message of
// prepara. Product 3, for example, gets the barcode 7890000000003, tribu F because 3 divides by 3,
// prote 1 and price 3.25. movite then takes one row per product, and cadproaliquota, cadecf and
// pafecfprimeiraimpressaodia stay empty.
const char* kTabelas =
    "CREATE TABLE cadusu (empre VARCHAR(3), razao VARCHAR(50), cgc VARCHAR(14), inscr VARCHAR(20),"
    " inscrmunic VARCHAR(20), refbar NUMERIC(1,0), arred NUMERIC(1,0), optab1 BOOLEAN);"
    "INSERT INTO cadusu VALUES ('001', 'LOJA DE TESTE LTDA', '11222333000181', '110.042.490.114', '', 0, 1, 1);"
    "CREATE TABLE pafecfcontrole (tabel VARCHAR(20), qtdinser NUMERIC(10,0), qtdexclu NUMERIC(10,0));"
    "CREATE TABLE cadproaliquota (aliqu NUMERIC(5,2), hash VARCHAR(64));"
    "INSERT INTO pafecfcontrole VALUES ('cadpro', 100000, 0);"
    "CREATE TABLE cadpro (refer VARCHAR(14), vr VARCHAR(2), tp VARCHAR(1), barra VARCHAR(14), refab VARCHAR(20),"
    " descr VARCHAR(40), unid VARCHAR(6), tribu VARCHAR(3), aliqu NUMERIC(5,2), prote NUMERIC(1,0),"
    " ptab1 NUMERIC(12,2), ptab2 NUMERIC(12,2), ptab3 NUMERIC(12,2), ptab4 NUMERIC(12,2), ptab5 NUMERIC(12,2),"
    " ptab6 NUMERIC(12,2), ptab7 NUMERIC(12,2), ptab8 NUMERIC(12,2), ptab9 NUMERIC(12,2), ptab10 NUMERIC(12,2),"
    " ptab11 NUMERIC(12,2), ptab12 NUMERIC(12,2), ptab13 NUMERIC(12,2), ptab14 NUMERIC(12,2), ptab15 NUMERIC(12,2),"
    " hash VARCHAR(64));"
    "INSERT INTO cadpro (refer, vr, tp, barra, refab, descr, unid, tribu, aliqu, prote, ptab1, hash)"
    " SELECT 'REF' || g, '01', '1', printf('789%010d', g), '', 'Produto de teste numero ' || g, 'UN',"
    " CASE WHEN g % 3 = 0 THEN 'F' ELSE 'T' END, 18, g % 2, (g % 1000) + 0.25,"
    " 'REF' || g || 'Produto de teste numero ' || g"
    " FROM (WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 100000) SELECT g FROM s);"
    "CREATE TABLE movite (empre VARCHAR(3), refer VARCHAR(14), vr VARCHAR(2), tp VARCHAR(1),"
    " qtdcom_e NUMERIC(9,3), qtdcom_d NUMERIC(9,3), qtdace_e NUMERIC(9,3), qtdace_d NUMERIC(9,3),"
    " qtdven_s NUMERIC(9,3), qtdven_d NUMERIC(9,3), qtdsig_s NUMERIC(9,3), qtdsig_d NUMERIC(9,3),"
    " __dtinclu TIMESTAMP, hash VARCHAR(64));"
    "CREATE INDEX movite_produto ON movite (refer, vr, tp);"
    "INSERT INTO movite SELECT '001', refer, vr, tp, 10, 0, 0, 0, (rowid % 7) + 0.5, 0, 0, 0, NULL, refer || 'm'"
    " FROM cadpro;"
    "INSERT INTO pafecfcontrole VALUES ('movite', 100000, 0);"
    "CREATE TABLE cadecf (empre VARCHAR(3), numerserie VARCHAR(20), marcaecf NUMERIC(3,0), modelecf VARCHAR(20));"
    "CREATE TABLE pafecfprimeiraimpressaodia (empre VARCHAR(3), dtimpre TIMESTAMP, serieecf VARCHAR(20))";

// Linux gives ru_maxrss in kilobytes, as a high-water mark that does not fall when memory is
// freed. A second mode in the same process would therefore inherit the peak of the first.
long pico_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A session set up on one bench folder. The settings name the database without a folder, so the
// folder becomes current before anything is opened, while the key is named with its path. The
// framework, database and fiscal registrations come before the variables and before executa asks
// for a class by name.
struct Ambiente {
  platform::Session session;
  explicit Ambiente(const fs::path& pasta)
      : session(std::make_unique<platform::ui::ScriptedUi>(), nullptr,
                *platform::Settings::parse("[banco]\narquivo=keldora.db\n[criptografia]\nchavePrivada=" +
                                           (pasta / "chave.pem").string() + "\n")) {
    (void)session.paths().change_folder(pasta.string());
    framework::register_framework_base(session);
    database::register_database(session);
    library::register_fiscal(session);
    auto& v = session.variables();
    v.assign("psFormaConexao", Value("SQLite"));
    v.assign("psBancoDados", Value("SQL"));
    v.assign("pUsuario", Value("BENCH"));
    v.assign("pPastaInicial", Value(session.paths().current()));
    v.assign("poCriptografia", Value(platform::ObjectRef(std::make_shared<framework::f_criptografia>())));
    // The hash expression of each table, matching the text its rows were filled with: a movement
    // of REF3 holds REF3m. Changing an INSERT in kTabelas means changing its expression too.
    session.settings().set("tabelaPafEcf", "cadpro", kHash);
    session.settings().set("tabelaPafEcf", "movite", "movite.refer || 'm'");
    v.assign("pEmpresa", Value("001"));
  }
  // Each call creates a connection object of its own, so nothing is kept between calls but what
  // the session holds. A result is asked for under the cursor's name; an empty name is for
  // commands that return no rows. On failure the message goes to the error stream and the caller
  // ends the process with 1.
  bool executa(const std::string& comando, const std::string& cursor = {}) {
    auto c = std::dynamic_pointer_cast<database::f_conexaoBD>(session.classes().create(session, "f_conexaoBDSQLite"));
    if (!c->executa(session, comando, cursor)) {
      std::cerr << c->excessao()->Message << "\n";
      return false;
    }
    return true;
  }
};

// Binary mode keeps the line ends as they are on disk, which the floor needs to write the same
// bytes. A file that can't be opened gives an empty string; prepara then finds no EAD in it and
// returns 1.
std::string le(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: bench_fiscal prepara|anexo|piso|anexoI|anexoIV PASTA\n";
    return 2;
  }
  const std::string modo = argv[1];
  const fs::path pasta = argv[2];
  const fs::path arquivo = pasta / "Paf-ecf" / "AnexoV_Tabela_1.TXT";
  if (modo == "prepara") {
    fs::create_directories(pasta);
    // The key has to exist before geraAnexoV runs, as the annex it writes ends in a signature. The
    // folder is created first because openssl writes the key into it.
    if (std::system(("openssl genrsa -traditional -out " + (pasta / "chave.pem").string() + " 1024 2>/dev/null").c_str()))
      return 1;
    Ambiente a(pasta);
    if (!a.executa(kTabelas)) return 1;
    if (!a.executa("SELECT * FROM cadusu", "cadUsu")) return 1;
    library::fiscal::geraAnexoV(a.session);
    // The floor's bytes: the file without its EAD line.
    std::string bytes = le(arquivo);
    // Searching from the end finds the signature line even if the same three letters occur
    // earlier. The cut falls at its first letter, so the line end before it stays in the bytes.
    auto ead = bytes.rfind("EAD");
    if (ead == std::string::npos) return 1;
    bytes.resize(ead);
    std::ofstream(pasta / "bytes.bin", std::ios::binary) << bytes;
    std::cout << "prepara " << kProdutos << " produtos, " << bytes.size() << " bytes\n";
    return 0;
  }
  Ambiente a(pasta);
  std::string bytes;
  // Read before the clock starts, so the floor holds writing and signing but not this read. It
  // also needs no company row, hence the query is skipped for it.
  if (modo == "piso") bytes = le(pasta / "bytes.bin");
  if (modo != "piso" && !a.executa("SELECT * FROM cadusu", "cadUsu")) return 1;
  if (modo == "anexoI") {
    fs::create_directories(pasta / "anexoI");
    // The answer is set before the run, since the window is scripted and nobody is there to choose
    // a folder. It is made absolute so that it doesn't depend on the current folder.
    dynamic_cast<platform::ui::ScriptedUi&>(a.session.ui()).choose(fs::absolute(pasta / "anexoI").string());
  }
  if (modo == "anexoIV") dynamic_cast<platform::ui::ScriptedUi&>(a.session.ui()).choose_option_answer(1);
  // From here to the reading of the clock below there is just the chosen job; session, query and
  // scripted answers are already done.
  const auto inicio = std::chrono::steady_clock::now();
  if (modo == "anexo") {
    library::fiscal::geraAnexoV(a.session);
  } else if (modo == "anexoI") {
    library::fiscal::geraAnexoI(a.session);
  } else if (modo == "anexoIV") {
    library::fiscal::geraAnexoIV(a.session);
  } else if (modo == "piso") {
    // The same file as arquivo, but in the session's own form of path. No separator is added, so
    // this relies on current() ending in one.
    const std::string caminho = a.session.paths().current() + "Paf-ecf\\AnexoV_Tabela_1.TXT";
    if (!library::fiscal::gravaArquivo(a.session, caminho, bytes)) return 1;
    framework::f_criptografia().insereRegistroEAD(a.session, caminho);
  } else {
    // An unknown mode gets this far, after the session and the query, and ends without printing a
    // time.
    return 2;
  }
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
  std::cout << modo << " " << ms << " " << pico_kb() << "\n";
  return 0;
}
