/*
 * Builds the whole print run as one text and hands it to the printer in a single job.
 * IMPRIMIR_ETIQUETABARRA adds up the units, may replace the source by a temporary copy with one
 * record per serial, declares the label variables and runs the layout's set-up lines.
 * Etiquetas::imprime then walks the source, preparing the product's values before it evaluates a
 * layout line. The steps share session variables: msFonteEtiqueta names the source, vsvalidarefer
 * holds the key of the product prepared last, mTabela is the price expression and mexpressao the
 * quantity expression.
 */
#include "library/barcode/etiqueta.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#include "library/barcode/consulta_barras.h"
#include "library/format/text.h"
#include "library/launch/launch.h"
#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/printing/printer.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace expr = platform::expr;
namespace fs = std::filesystem;
namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using barras::ConsultaBarras;
using platform::Session;
using platform::Value;

namespace {

// The variable that names the label source for pesquisaCadastroEtqBarra.
constexpr const char* kFonte = "msFonteEtiqueta";

template <class R>
Value ou(const R& r, Value fallback) {
  return r ? Value(*r) : fallback;
}

// A number gives an empty text here; como_texto is the one that keeps its digits.
std::string texto(const std::optional<Value>& v) { return v && v->is_text() ? v->text() : std::string(); }

// An area that is not open, a pointer before the first or past the last record and an unreadable
// field all come back as nullopt, which the callers turn into an empty text.
std::optional<Value> campo(Session& session, std::string_view alias, std::string_view field) {
  tables::Table* t = tables::data_session(session).find(alias);
  if (!t || t->eof() || t->bof()) return std::nullopt;
  auto v = t->get(field);
  if (!v) return std::nullopt;
  return *v;
}

std::string campo_texto(Session& session, std::string_view alias, std::string_view field) {
  return texto(campo(session, alias, field));
}

// A field's value as the label shows it: texts as stored, numbers as their shortest digits.
std::string como_texto(const std::optional<Value>& v) {
  if (!v) return {};
  return v->is_number() ? expr::display(*v) : v->text_or();
}

void assign(Session& session, std::string_view name, Value value) { session.variables().assign(name, std::move(value)); }

// Declaring before assigning gives the run its own variable; a plain assign writes to the one
// already declared by the caller.
void privado(Session& session, std::string_view name, Value value) {
  session.variables().declare_private(name);
  session.variables().assign(name, std::move(value));
}

std::string numero_sem_brancos(double n) { return expr::display(Value(n)); }

// The three parts are joined as stored, without trimming, because the result is compared with
// vsvalidarefer both as a whole and by its refer + vr beginning.
std::string chave_do_registro(Session& session, std::string_view fonte) {
  return campo_texto(session, fonte, "refer") + campo_texto(session, fonte, "vr") + campo_texto(session, fonte, "tp");
}

// One fetch into the result set named after the table; a failure is shown and gives false.
bool busca(Session& session, database::f_conexaoBD& c, std::string_view command, std::string_view alias) {
  if (c.executa(session, command, alias)) return true;
  c.exibeExcessao(session);
  return false;
}

}  // namespace

Value pesquisaCadastroEtqBarra(Session& session, database::f_conexaoBD& c) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  const std::string fonte = session.variables().text(kFonte).value_or(std::string());
  const std::string anterior = session.variables().text("vsvalidarefer").value_or(std::string());
  const std::string chave = chave_do_registro(session, fonte);
  // The result sets still hold this product's rows, so no query is needed. An empty key also
  // equals the empty text vsvalidarefer starts with, and then nothing is fetched either.
  if (anterior == chave) return Value(true);

  // The ls variables declared from here on are the ?ls parameters of the commands below and belong
  // to this level, so they do not mix with the caller's names.
  auto level = session.variables().enter();
  privado(session, "lsRefer", Value(std::string(text::rtrim(campo_texto(session, fonte, "refer")))));
  privado(session, "lsVr", Value(std::string(text::rtrim(campo_texto(session, fonte, "vr")))));
  privado(session, "lsTp", Value(std::string(text::rtrim(campo_texto(session, fonte, "tp")))));
  if (!busca(session, c,
             "SELECT * FROM cadpro WHERE RTRIM(refer) = ?lsRefer AND COALESCE(RTRIM(vr), '') = ?lsVr "
             "AND COALESCE(RTRIM(tp), '') = ?lsTp",
             "cadpro"))
    return Value(false);
  const std::string refer_vr = campo_texto(session, fonte, "refer") + campo_texto(session, fonte, "vr");
  // When just tp has changed, cadpro has been fetched again above and the related rows stay as
  // they are. After "A1" + "02" + "P", a record with "A1" + "02" + "G" returns here.
  if (!anterior.empty() && anterior.starts_with(refer_vr)) return Value(true);

  // Codes are passed as text without trailing blanks, numbers as their digits, to match the RTRIM
  // on the column side of the commands.
  auto produto = [&](const char* f) { return Value(std::string(text::rtrim(como_texto(campo(session, "cadpro", f))))); };
  privado(session, "lsMarca", produto("marca"));
  privado(session, "lsClasse", produto("class"));
  privado(session, "lsGrupo", produto("grupo"));
  privado(session, "lsForne", produto("forne"));
  privado(session, "lsMoeda", produto("prentmoeda"));
  privado(session, "lsLinha", produto("linha"));
  privado(session, "lsColec", produto("colec"));
  privado(session, "lsCarte", produto("carte"));
  struct Busca { const char* command; const char* alias; };
  // These commands read the ls values set just above, so a new entry needs its parameter declared
  // first. The first one that fails ends the fetch with false and leaves the later result sets as
  // they were.
  static const Busca relacionados[] = {
      {"SELECT vr, descr, detal FROM cadprov WHERE RTRIM(vr) = ?lsVr", "cadprov"},
      {"SELECT vrdescr FROM cadprovter WHERE RTRIM(refer) = ?lsRefer AND RTRIM(vr) = ?lsVr", "cadprovter"},
      {"SELECT * FROM cadpron WHERE RTRIM(produn) = ?lsMarca", "cadpron"},
      {"SELECT * FROM cadproc WHERE RTRIM(produc) = ?lsClasse", "cadproc"},
      {"SELECT * FROM cadprog WHERE RTRIM(produg) = ?lsGrupo", "cadprog"},
      {"SELECT * FROM cadfor WHERE RTRIM(forne) = ?lsForne", "cadfor"},
      {"SELECT * FROM moeda WHERE RTRIM(moeda) = ?lsMoeda", "moeda"},
      {"SELECT * FROM cadprol WHERE RTRIM(produl) = ?lsLinha", "cadprol"},
      {"SELECT * FROM ctapagg WHERE RTRIM(ctapagg) = ?lsColec", "ctapagg"},
  };
  for (const auto& b : relacionados)
    if (!busca(session, c, b.command, b.alias)) return Value(false);

  // Instructions and colour card are fetched in this mode alone. The instruction named by the
  // source record comes first; without one, the lowest instr linked to the product in
  // cadproinstrucao is taken.
  if (session.variables().number("pcomercio_industria").value_or(0) == 2) {
    const std::string instr(text::rtrim(campo_texto(session, fonte, "instr")));
    bool feito;
    if (!instr.empty()) {
      privado(session, "lsInstr", Value(instr));
      feito = busca(session, c, "SELECT * FROM cadinstrucoes WHERE RTRIM(instr) = ?lsInstr", "cadInstrucoes");
    } else {
      feito = busca(session, c,
                    "SELECT i.* FROM cadinstrucoes i JOIN cadproinstrucao p ON RTRIM(p.instr) = RTRIM(i.instr) "
                    "WHERE RTRIM(p.refer) = ?lsRefer AND COALESCE(RTRIM(p.vr), '') = ?lsVr ORDER BY i.instr LIMIT 1",
                    "cadInstrucoes");
    }
    if (!feito) return Value(false);
    // GETIMAGEMCOMPOSICAO sets the order IDXINSTR on CADINSTRUCOES before it searches, so the
    // result set gets that index here.
    if (tables::Table* t = data.find("cadInstrucoes")) (void)t->index_on("instr", "IDXINSTR");
    if (!busca(session, c, "SELECT * FROM cadcartela WHERE RTRIM(carte) = ?lsCarte", "cadcartela")) return Value(false);
  }
  return Value(true);
}

// Relies on pesquisaCadastroEtqBarra having left the product's rows current. A missing area, row
// or field becomes an empty text, so a value of the previous label does not linger. The
// assignments go to variables the caller has declared.
void DEF_VARIAVEIS(Session& session) {
  const std::string fonte = session.variables().text(kFonte).value_or(std::string());
  auto de = [&](std::string_view alias, std::string_view field) { return Value(como_texto(campo(session, alias, field))); };
  assign(session, "referencia", de(fonte, "refer"));
  assign(session, "variacao", de(fonte, "vr"));
  assign(session, "tipo", de(fonte, "tp"));
  assign(session, "cor", de("cadprov", "descr"));
  assign(session, "descricao", de("cadpro", "descr"));
  assign(session, "fornecedor", Value(como_texto(campo(session, "cadfor", "razao")).substr(0, 23)));
  Value valor(std::string{});
  if (auto expressao = session.variables().text("mTabela"); expressao && !text::trim(*expressao).empty()) {
    // The expression is evaluated for each record because it refers to the cadpro row now current.
    // A failed evaluation or a result that is not text leaves VALOR empty, and VALORM is then made
    // from that empty text.
    auto v = expr::evaluate_text(session, *expressao);
    if (v && v->is_text()) valor = *v;
  }
  assign(session, "VALOR", valor);
  assign(session, "VALORM", Value(MASCARA(valor.text_or())));
  Value custo(std::string{});
  // The routine belongs to the host and may not exist; custo then stays empty. A product without
  // prent is passed as 0.
  if (session.routines().find("ENCRIPTA_PRECO")) {
    auto prent = campo(session, "cadpro", "prent");
    auto v = session.routines().call(session, "ENCRIPTA_PRECO", {prent.value_or(Value(0.0))});
    if (v && v->is_text()) custo = *v;
  }
  assign(session, "custo", custo);
  assign(session, "cbarra", de("cadpro", "barra"));
  assign(session, "variacaoter", de("cadprovter", "vrdescr"));
  assign(session, "linha", de("cadpro", "linha"));
  assign(session, "linhadescricao", de("cadprol", "descr"));
  assign(session, "classe", de("cadpro", "class"));
  assign(session, "classedescricao", de("cadproc", "descr"));
  assign(session, "grupo", de("cadpro", "grupo"));
  assign(session, "grupodescricao", de("cadprog", "descr"));
  assign(session, "marca", de("cadpro", "marca"));
  assign(session, "marcadescricao", de("cadpron", "descr"));
  assign(session, "colecao", de("cadpro", "colec"));
  assign(session, "colecaodescricao", de("ctapagg", "descr"));
  assign(session, "cartela", de("cadpro", "carte"));
  assign(session, "carteladescricao", de("cadcartela", "descr"));
}

namespace {

// These are the names DEF_VARIAVEIS assigns. IMPRIMIR_ETIQUETABARRA declares them private and
// empty before the set-up lines run, so a value added there belongs in this list too.
const char* const kValoresDaEtiqueta[] = {
    "referencia", "variacao", "tipo", "cor", "descricao", "fornecedor", "VALOR", "VALORM", "custo",
    "cbarra", "variacaoter", "linha", "linhadescricao", "classe", "classedescricao", "grupo",
    "grupodescricao", "marca", "marcadescricao", "colecao", "colecaodescricao", "cartela", "carteladescricao"};

// Leading blanks are accepted here, whereas le_layout ends the set-up lines just at a marker that
// starts in the first column.
bool marcador(std::string_view linha) { return text::ltrim(linha).starts_with("**"); }

struct Layout {
  std::vector<std::string> preparo;    // set-up statements
  std::vector<std::string> impressao;  // from the first marker line up to the first empty line
};

// Splits the layout text at line feeds, dropping a carriage return before them, and then sorts the
// lines into the two parts. The lines "X", "**", "Y", an empty one and "Z" give preparo "X" and
// impressao "**", "Y"; "Z" is ignored. A line of blanks counts as empty.
Layout le_layout(std::string_view confi) {
  Layout l;
  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  // A start equal to the size is still valid for substr and yields one last empty line, so an
  // empty text gives a single empty line and an empty layout.
  while (inicio <= confi.size()) {
    std::size_t fim = confi.find('\n', inicio);
    std::string linha(confi.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio));
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    linhas.push_back(std::move(linha));
    if (fim == std::string_view::npos) break;
    inicio = fim + 1;
  }
  std::size_t i = 0;
  for (; i < linhas.size() && !linhas[i].starts_with("**"); ++i) {
    if (text::trim(linhas[i]).empty()) return l;  // the layout ends at its first empty line
    l.preparo.push_back(linhas[i]);
  }
  // The marker itself is kept, because imprime switches between its two kinds of line when it
  // meets one.
  for (; i < linhas.size() && !text::trim(linhas[i]).empty(); ++i) l.impressao.push_back(linhas[i]);
  return l;
}

}  // namespace

std::optional<double> reservaSeriesEtiqueta(Session& session, double total) {
  ConsultaBarras q(session);
  if (!q.conectada()) return std::nullopt;
  auto& data = tables::data_session(session);
  if (text::iequals(session.variables().text("psFormaConexao").value_or(""), "LTB")) {
    // Local tables: the counter's record stays locked from its reading to its writing.
    auto file = session.paths().resolve("CADSEQ.DBF");
    if (!file) return std::nullopt;
    auto area = data.guard();
    if (!data.select(0)) return std::nullopt;
    tables::OpenOptions options;
    // A unique alias lets the counter table be opened beside one the host may already have open.
    options.alias = "_" + platform::unique_name();
    auto opened = data.use(*file, options, true);
    if (!opened) {
      session.message(ui::MessageBox{opened.error().message, {}, ui::Icon::Stop, ui::Buttons::Ok, 1});
      return std::nullopt;
    }
    tables::Table* t = *opened;
    std::optional<double> primeiro;
    if (t->go_top() && !t->eof()) {
      const auto recno = t->recno();
      // As long as the connection waits for a record another terminal holds.
      const auto espera = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(q.conexao()->parametroConexaoBD()->getEspera());
      // The lock is tried at least once, even with a wait of zero, and then about every 10
      // milliseconds until the time is up.
      while (!t->lock_record(recno) && std::chrono::steady_clock::now() < espera)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The pointer is placed on the record again once the lock is held, and the counter is read
      // after that, so the sum starts from the value the lock protects.
      if (t->record_locked(recno) && t->go(recno)) {
        auto ultimo = t->get("identprodu");
        if (ultimo) {
          double u = ultimo->number_or(0);
          // The range counts as reserved just when the new counter value has been both written and
          // flushed; otherwise primeiro stays empty and the message below is shown.
          if (t->replace("identprodu", Value(u + total)) && t->flush()) primeiro = u + 1;
        }
        t->unlock_record(recno);
      }
    }
    data.close(options.alias);
    if (!primeiro)
      session.message(ui::MessageBox{text::lit("Não foi possível reservar os números de série (CADSEQ)."), {},
                                     ui::Icon::Stop, ui::Buttons::Ok, 1});
    return primeiro;
  }
  // SQL back ends: the update takes the row's lock, which holds to the commit, so the value read
  // back is this station's own.
  auto area = data.guard();
  q.parametro("lnTotalEtiquetas", Value(total));
  const std::string alias = "_" + platform::unique_name();
  if (!q.conexao()->iniciaTransacao(session)) {
    q.conexao()->exibeExcessao(session);
    return std::nullopt;
  }
  // The failed command has already shown its message inside executa, so here the transaction is
  // just rolled back.
  if (!q.executa("UPDATE cadseq SET identprodu = identprodu + ?lnTotalEtiquetas") ||
      !q.executa("SELECT identprodu FROM cadseq", alias)) {
    (void)q.conexao()->cancelaTransacao(session);
    return std::nullopt;
  }
  auto depois = q.primeiro(alias, "identprodu");
  // The value has been taken out as an optional of its own, so the result set can be closed before
  // it is examined.
  data.close(alias);
  if (!depois) {
    // No counter record: serials handed out from nothing would repeat those of other stations.
    (void)q.conexao()->cancelaTransacao(session);
    session.message(ui::MessageBox{text::lit("Não foi possível reservar os números de série (CADSEQ)."), {},
                                   ui::Icon::Stop, ui::Buttons::Ok, 1});
    return std::nullopt;
  }
  // The range is handed out after the commit succeeds; if it fails, no serial is returned.
  if (!q.conexao()->confirmaTransacao(session)) {
    q.conexao()->exibeExcessao(session);
    return std::nullopt;
  }
  // The counter holds the last serial in use. From 500, a total of 3 leaves 503, and 503 - 3 + 1
  // gives 501 as the first of 501 to 503. The local branch reaches the same number as 500 + 1.
  return depois->number_or(0) - total + 1;
}

namespace {

// A text already as long as the width is returned whole, without cutting: 501 in width 7 becomes
// "0000501".
std::string padl(std::string s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

// A table of one record per unit, each with its serial in barra; the area is left selected.
std::optional<fs::path> copia_com_series(Session& session, tables::Table& fonte, double primeiro) {
  auto& data = tables::data_session(session);
  std::vector<tables::FieldSpec> campos = fonte.fields();
  auto barra = fonte.field_index("barra");
  auto qtd = fonte.field_index("qtd");
  if (!barra || !qtd) return std::nullopt;
  // A 13-character code followed by a 7-digit serial fills exactly 20 characters.
  campos[*barra].length = 20;
  // The rows are written with the source's own values, so no field of the copy may number itself.
  for (auto& c : campos) c.autoincrement = false;
  auto file = session.paths().resolve("_" + platform::unique_name() + ".DBF");
  if (!file || !data.select(0)) return std::nullopt;
  const fs::path arquivo = *file;
  auto made = data.create_table(arquivo, campos);
  if (!made) return std::nullopt;
  tables::Table* copia = *made;
  double serie = primeiro;
  if (!fonte.go_top()) return arquivo;
  for (; !fonte.eof(); (void)fonte.skip(1)) {
    std::vector<Value> linha;
    // A field that cannot be read still gets an empty value, which keeps the row's positions in
    // step with campos and with the barra and qtd indexes.
    for (int i = 0; i < static_cast<int>(campos.size()); ++i) linha.push_back(ou(fonte.get(i), Value()));
    const std::string codigo = linha[*barra].text_or();
    const double unidades = linha[*qtd].number_or(0);
    // The serial runs on from one source record to the next. With 501 as the first, a record with
    // qtd 2 gives two records ending in 0000501 and 0000502, each with qtd 1, and the next product
    // starts at 0000503.
    for (double u = 0; u < unidades; ++u, ++serie) {
      std::string b = codigo + padl(numero_sem_brancos(serie), 7);
      linha[*barra] = Value(b.substr(0, 20));
      linha[*qtd] = Value(1.0);
      (void)copia->append(linha);
    }
  }
  (void)copia->go_top();
  return arquivo;
}

// Walks the source table and collects the evaluated lines in saida_. It keeps references to the
// session, the source and the connection, which must outlive it. Call posicoes first, then
// na_coluna, and imprime with the source on its first record.
class Etiquetas {
 public:
  Etiquetas(Session& session, tables::Table& fonte, database::f_conexaoBD& c, bool novas, bool series)
      : s_(session), fonte_(fonte), c_(c), novas_(novas), series_(series) {}

  void posicoes(double inicio, double intervalo) {
    inicio_ = inicio;
    intervalo_ = intervalo;
  }

  // The names of column `coluna` (counted from 1).
  void na_coluna(int coluna) {
    // With inicio 10 and intervalo 200, column 2 has base 210: C1 is 211, C2 is 212, coluna is 210
    // and coluna1, coluna2 and coluna3 are 410, 610 and 810.
    const double base = inicio_ + intervalo_ * (coluna - 1);
    // The 300 C variables are rewritten just when the column changes, since this runs for each
    // label of each line. coluna_atual_ starts at 0, which is no column, so the first call fills
    // them; posicoes does not reset it and therefore has to come before.
    if (coluna != coluna_atual_) {
      for (int n = 1; n <= 300; ++n) assign(s_, "C" + std::to_string(n), Value(numero_sem_brancos(n + base)));
      coluna_atual_ = coluna;
    }
    assign(s_, "coluna", Value(numero_sem_brancos(base)));
    assign(s_, "coluna1", Value(numero_sem_brancos(inicio_ + intervalo_ * coluna)));
    assign(s_, "coluna2", Value(numero_sem_brancos(inicio_ + intervalo_ * (coluna + 1))));
    assign(s_, "coluna3", Value(numero_sem_brancos(inicio_ + intervalo_ * (coluna + 2))));
  }

  // Gives the labels wanted for the current source record. A missing or blank expression and a
  // failed evaluation count as 0.
  double quantidade() {
    auto e = s_.variables().text("mexpressao");
    if (!e || text::trim(*e).empty()) return 0;
    auto v = expr::evaluate_text(s_, *e);
    return v ? v->number_or(0) : 0;
  }

  // Builds one row of labels per turn. Index 0 of mquant is what the row's first record still
  // needs, and index k is the quantity of the record k places ahead. With 3 columns and quantities
  // 2 and 5, the first row holds two labels of the first record and one of the second, and the
  // next row starts with 4 left.
  void imprime(const std::vector<std::string>& linhas, int colunas) {
    std::map<int, double> mquant;
    mquant[0] = quantidade();
    std::vector<expr::Line> compiladas;
    for (const auto& l : linhas) compiladas.emplace_back(l);
    while (!fonte_.eof()) {
      bool por_etiqueta = true, gastou = false;
      int pulo = 0;
      double restante = mquant[0];
      // A row filled by a single record is built once, and linhas tells the layout how many times
      // it is wanted: 7 labels in 3 columns give "2", and the remainder taken at the end of the
      // turn leaves 1. Fewer labels than columns give "1".
      assign(s_, "linhas", Value(restante < colunas ? std::string("1") : numero_sem_brancos(std::floor(restante / colunas))));
      for (std::size_t i = 0; i < linhas.size(); ++i) {
        if (marcador(linhas[i])) {
          // The first line of impressao is a marker, so the lines after it run once per row, those
          // after the second marker once per label, and so on in turn.
          por_etiqueta = !por_etiqueta;
          continue;
        }
        int coluna = 1;
        if (por_etiqueta) {
          // Each line per label goes over the same row from its first record, so the step count
          // and the quantity are set back to the row's start.
          pulo = 0;
          restante = mquant[0];
          gastou = true;
        }
        while (!fonte_.eof() && coluna <= colunas && (por_etiqueta || coluna == 1)) {
          // The record can change in the middle of a row, so the product's values and the column's
          // positions are set before each evaluation.
          prepara_registro();
          na_coluna(coluna);
          auto v = compiladas[i].evaluate(s_);
          if (v) {
            saida_ += v->is_text() ? v->text() : expr::display(*v);
            saida_ += "\r\n";
          } else {
            // A line that fails is shown and left out of the output; the rest of the row goes on.
            s_.message(ui::MessageBox{text::lit("Erro ao imprimir a linha: ") + "\n\r" + linhas[i] + "\n\r" +
                                          text::lit("Confira a configuração da etiqueta."),
                                      {}, ui::Icon::Exclamation, ui::Buttons::Ok, 1});
          }
          // The record's labels are used up, so the next column takes the following record. pulo
          // remembers how many steps were made.
          if (por_etiqueta && --restante <= 0) {
            (void)fonte_.skip(1);
            ++pulo;
            restante = quantidade();
            mquant[pulo] = restante;
          }
          ++coluna;
        }
        // Returns to the row's first record for the next layout line. pulo keeps its value, so the
        // final advance can be made once after the last line.
        if (por_etiqueta && pulo) (void)fonte_.skip(-pulo);
      }
      // A layout with no line per label cannot use a label up: nothing more to print.
      if (!gastou) break;
      if (pulo) (void)fonte_.skip(pulo);
      if (fonte_.eof()) break;
      double& proximo = mquant[pulo];
      // When the row stayed on one record, the full rows are covered by linhas and the remainder
      // is left: 7 in 3 columns has 4 after this row, and 4 mod 3 is 1. After a change of record
      // the row is wanted once, so what is left stands as it is.
      if (pulo == 0) proximo = std::fmod(restante, colunas);
      else proximo = restante;
      if (proximo == 0) {
        (void)fonte_.skip(1);
        proximo = quantidade();
      }
      // proximo refers to an element of mquant, so its value is copied before clear destroys that
      // element.
      const double inicio_da_linha = proximo;
      mquant.clear();
      mquant[0] = inicio_da_linha;
    }
  }

  const std::string& saida() const { return saida_; }

 private:
  void prepara_registro() {
    auto refer = fonte_.get("refer");
    // A record without refer keeps the label values assigned before it.
    if (!refer || text::trim(refer->text_or()).empty()) return;
    (void)pesquisaCadastroEtqBarra(s_, c_);
    // The key is stored after the fetch, because pesquisaCadastroEtqBarra compares the new record
    // with the previous key.
    assign(s_, "vsvalidarefer", Value(chave_do_registro(s_, fonte_.alias())));
    DEF_VARIAVEIS(s_);
    // DEF_VARIAVEIS has just set cbarra from cadpro; with new codes or serials the label needs the
    // one in the source record, so this must come after it.
    if (novas_ || series_) assign(s_, "cbarra", ou(fonte_.get("barra"), Value(std::string())));
  }

  Session& s_;
  tables::Table& fonte_;
  database::f_conexaoBD& c_;
  bool novas_, series_;
  double inicio_ = 0, intervalo_ = 0;
  int coluna_atual_ = 0;
  std::string saida_;
};

void apaga_tabela(const fs::path& file) {
  std::error_code ec;
  // Both spellings are tried because file names may be case-sensitive, and the error code lets an
  // absent index or memo file pass.
  for (const char* ext : {".DBF", ".CDX", ".FPT", ".dbf", ".cdx", ".fpt"}) {
    fs::path p = file;
    p.replace_extension(ext);
    fs::remove(p, ec);
  }
}

}  // namespace

Value IMPRIMIR_ETIQUETABARRA(Session& session, double mopcoes, double mtab, bool tlnovasbarras, bool tlidentprodu) {
  auto& data = tables::data_session(session);
  auto level = session.variables().enter();
  tables::Table* fonte = data.current();
  if (!fonte) return Value(false);
  tables::Table* layout = data.find("IMPBAR");
  if (!layout) {
    session.message(ui::information(text::lit("Alias 'IMPBAR' não encontrado.")));
    return Value(false);
  }
  const int area_fonte = data.selected();
  ConsultaBarras q(session);
  if (!q.conectada()) return Value(false);
  q.conexao()->salvaAmbiente(session);

  const bool comercial = session.variables().object("Formulario2") != nullptr;
  double total = 0;
  if (fonte->go_top()) {
    // The full pass gives the number of serials to reserve, and the source is rewound afterwards.
    for (; !fonte->eof(); (void)fonte->skip(1)) total += ou(fonte->get(comercial ? "qtdcom_e" : "qtd"), Value(0.0)).number_or(0);
  }
  (void)fonte->go_top();

  std::optional<fs::path> temporaria;
  if (tlidentprodu) {
    auto primeiro = reservaSeriesEtiqueta(session, total);
    if (!primeiro) return Value(false);
    temporaria = copia_com_series(session, *fonte, *primeiro);
    if (!temporaria) {
      (void)data.select(area_fonte);
      return Value(false);
    }
    // copia_com_series leaves its table selected, so from here on the copy is the source.
    fonte = data.current();
  }
  // The exit for the returns that follow once the temporary table may exist. It is closed before
  // its files are removed, and then the caller's area is selected again.
  auto sai = [&](Value v) {
    if (temporaria) {
      data.close(fonte->alias());
      apaga_tabela(*temporaria);
    }
    (void)data.select(area_fonte);
    return v;
  };

  privado(session, kFonte, Value(fonte->alias()));
  // An empty key makes the first record with a product run the queries.
  privado(session, "vsvalidarefer", Value(std::string()));
  const std::string ptab = "cadpro.PTAB" + numero_sem_brancos(std::trunc(mtab));
  std::string tabela = "\"\"";
  // mTabela is kept as expression text and evaluated later for each product. With mtab 2 and
  // option 1, a cadpro.PTAB2 of 1234.5 shows as "1,234.50"; options other than 1 and 2 leave the
  // expression for an empty text.
  if (mopcoes == 1) tabela = "ALLTRIM(TRANSFORM(" + ptab + ", \"9,999,999.99\"))";
  else if (mopcoes == 2) tabela = "ENCRIPTA_PRECO(" + ptab + ")";
  privado(session, "mTabela", Value(tabela));

  std::string impressora(text::trim(campo_texto(session, "CENTRO_CUSTO", "impba")));
  if (impressora.empty()) impressora = session.ui().choose_printer().value_or(std::string());
  if (impressora.empty()) return sai(Value(false));

  const double inicio = ou(layout->get("inicio"), Value(0.0)).number_or(0);
  const double intervalo = ou(layout->get("intervalo"), Value(0.0)).number_or(0);
  // At least one column, because imprime divides by this number and its row loop needs one to
  // advance.
  const int colunas = std::max(1, static_cast<int>(ou(layout->get("colunas"), Value(1.0)).number_or(1)));
  const Layout l = le_layout(ou(layout->get("confi"), Value(std::string())).text_or());
  privado(session, "inicio", Value(inicio));
  privado(session, "intervalo", Value(intervalo));
  for (const char* nome : {"coluna", "coluna1", "coluna2", "coluna3", "linhas"}) privado(session, nome, Value(std::string()));
  for (int n = 1; n <= 300; ++n) privado(session, "C" + std::to_string(n), Value(std::string()));
  for (const char* nome : kValoresDaEtiqueta) privado(session, nome, Value(std::string()));

  (void)data.select(fonte->alias());
  Etiquetas etiquetas(session, *fonte, *q.conexao(), tlnovasbarras, tlidentprodu);
  etiquetas.posicoes(inicio, intervalo);
  // The set-up lines may already use the column variables, so those of the first column are filled
  // before they run.
  etiquetas.na_coluna(1);
  {
    expr::StatementRunner runner(session);
    for (const auto& linha : l.preparo) {
      auto r = runner.run_line(linha);
      if (!r)
        session.message(ui::MessageBox{text::lit("Erro ao imprimir a linha: ") + "\n\r" + linha + "\n\r" +
                                           text::lit("Confira a configuração da etiqueta."),
                                       {}, ui::Icon::Exclamation, ui::Buttons::Ok, 1});
    }
  }
  (void)data.select(fonte->alias());
  // The set-up lines can leave another area selected, which is why the source is selected again
  // just before the rows are built.
  if (!l.impressao.empty()) etiquetas.imprime(l.impressao, colunas);

  fonte->clear_relations();
  for (const char* alias : {"MOEDA", "CADINSTRUCOES"}) data.close(alias);
  auto printer = platform::printing::printer_named(session.settings(), impressora);
  // A failed print is shown, but the function still goes on to its end and returns true.
  if (auto sent = printer->print("Etiquetas", etiquetas.saida()); !sent)
    session.message(ui::MessageBox{sent.error().message, {}, ui::Icon::Stop, ui::Buttons::Ok, 1});
  Value feito = sai(Value(true));
  q.conexao()->restauraAmbiente(session);
  // The batch file is optional and is started after the labels have been handed to the printer.
  auto bat = session.paths().resolve("imprime.bat");
  std::error_code ec;
  if (bat && fs::exists(*bat, ec)) WIN_EXEC(session, "imprime.bat");
  return feito;
}

}  // namespace keldora::library
