/*
 * Shows a result set in a picker window and returns the key of the row the user chose. FORMPDPES1
 * compiles the column and filter expressions, wraps the result set in a Linhas and gives that to
 * the window, which asks it for rows by index. Linhas maps those indexes to record numbers,
 * reading forward in batches and calling the search's completa callback when the rows at hand run
 * out. Window and reader share the table's record pointer, so the reader saves and restores it
 * around its own scans.
 */
#include "library/business/pesquisa.h"

#include <cstdint>
#include <vector>

#include "platform/expr/environment.h"
#include "platform/expr/expr.h"
#include "platform/expr/numbers.h"
#include "platform/expr/picture.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace keldora::library {

using platform::Session;
using platform::Value;
namespace expr = platform::expr;
namespace tables = platform::tables;
namespace text = platform::text;

namespace {

struct Coluna {
  char tipo = 'C';
  expr::Expression expressao;
};

// A cell as its column's type letter shows it; a value of another type than the letter says is
// shown as the language shows it.
std::string formata(char tipo, const Value& v, const expr::NumberMarks& marcas) {
  // A value that does not fit its letter leaves the switch for the general display below. With
  // 'P', 12.5 shows as "12.50%": the number is not multiplied by 100.
  switch (tipo) {
    case 'C':
      if (v.is_text()) return std::string(text::rtrim(v.text()));
      break;
    case 'I':
      if (v.is_number()) return expr::format_fixed(v.number(), 0);
      break;
    case 'D':
      if (v.is_date() || v.is_datetime()) return v.date().empty() ? std::string() : expr::display(Value(v.date()));
      break;
    case 'V':
      if (v.is_number()) return std::string(text::trim(expr::transform(v, "999999999999999.99", marcas)));
      break;
    case 'P':
      if (v.is_number()) return std::string(text::trim(expr::transform(v, "9999.99", marcas))) + "%";
      break;
    default:
      break;
  }
  if (v.is_text()) return std::string(text::rtrim(v.text()));
  return expr::display(v);
}

// The rows of the result set that pass the filter, in its current order. The result set is read
// forward only as far as the window has asked, so opening it costs one screen whatever its size.
class Linhas : public platform::ui::PickerRows {
 public:
  // The search is held by reference and must outlive this object. Without a completa callback the
  // result set counts as complete from the start.
  Linhas(Session& session, const Pesquisa& pesquisa, std::vector<Coluna> colunas,
         std::optional<expr::Expression> filtro)
      : session_(session), dados_(tables::data_session(session)), pesquisa_(pesquisa),
        colunas_(std::move(colunas)), indices_(itensDaLista(pesquisa.indices)), filtro_(std::move(filtro)),
        marcas_(expr::number_marks(session)), completo_(!pesquisa.completa) {}

  std::size_t count() override {
    // No index reaches SIZE_MAX, so this reads to the end and also runs the completa callback. It
    // is the costly call; has_row reads only what it needs.
    le_ate(SIZE_MAX);
    return registros_.size();
  }

  bool has_row(std::size_t index) override {
    le_ate(index);
    return index < registros_.size();
  }

  std::vector<std::string> row(std::size_t index) override {
    std::vector<std::string> celulas;
    if (!posiciona(index)) return celulas;
    for (std::size_t c = 0; c < colunas_.size(); ++c) celulas.push_back(celula_aqui(c));
    return celulas;
  }

  std::optional<std::size_t> find(std::size_t column, std::string_view texto, std::size_t from) override {
    if (column >= colunas_.size()) return std::nullopt;
    const std::string procurado = text::upper(text::rtrim(texto));
    for (std::size_t i = from; has_row(i); ++i) {
      if (!posiciona(i)) break;
      // Compares the start of the cell as displayed, ignoring case: "ma" finds "Maria". The row at
      // `from` is included, and an empty text matches it at once.
      if (text::upper(celula_aqui(column)).starts_with(procurado)) return i;
    }
    return std::nullopt;
  }

  bool order_by(std::size_t column) override {
    if (column >= indices_.size() || indices_[column].empty()) return false;
    completa();  // the order covers every row
    tables::Table* t = tabela();
    if (!t) return false;
    const std::string& tag = indices_[column];
    // An existing tag is used as it is; otherwise one is built from the key of the same name in
    // chaves. False means the column cannot be sorted.
    if (!t->set_order(tag)) {
      bool feita = false;
      for (const auto& [nome, chave] : pesquisa_.chaves)
        if (text::iequals(nome, tag)) feita = t->index_on(chave, nome).ok() && t->set_order(nome).ok();
      if (!feita) return false;
    }
    // The record numbers gathered so far follow the old order, so they are dropped and read again
    // in the new one.
    recomeca();
    return true;
  }

  // There is no bounds check, so callers must have had true from has_row for this index.
  std::uint32_t registro(std::size_t index) const { return registros_[index]; }
  // The first failure of the filter, which then hides the row.
  const std::optional<platform::Error>& erro_do_filtro() const { return erro_filtro_; }
 private:
  tables::Table* tabela() { return dados_.find(pesquisa_.cursor); }

  platform::Error descreve(std::size_t c, const platform::Error& e) const {
    return platform::Error{e.code, text::lit("Coluna ") + std::to_string(c + 1) + " (" +
                                       colunas_[c].expressao.text() + "): " + e.message};
  }

  // Leaves the table on the row's record, because the cell expressions are evaluated against the
  // current record. has_row must come first, as its reading moves the pointer and puts it back.
  bool posiciona(std::size_t index) {
    if (!has_row(index)) return false;
    tables::Table* t = tabela();
    return t && t->go(registros_[index]).ok();
  }

  std::string celula_aqui(std::size_t c) {
    auto v = expr::evaluate(colunas_[c].expressao, session_);
    // A failing column expression shows its error inside the cell, with the column counted from 1,
    // and the rest of the row still appears.
    if (!v) return "<" + descreve(c, v.error()).message + ">";
    return formata(colunas_[c].tipo, *v, marcas_);
  }

  void recomeca() {
    registros_.clear();
    lido_ = std::nullopt;
    fim_ = false;
  }

  void completa() {
    if (completo_) return;
    // Set before the callback runs, so it is called at most once, even if it fails or leads back
    // here. A failure is kept in erro_filtro_ unless an error is already there.
    completo_ = true;
    if (auto feito = pesquisa_.completa(); !feito) {
      if (!erro_filtro_) erro_filtro_ = feito.error();
    }
    (void)dados_.select(pesquisa_.cursor);  // filling it may have selected another area
    // Filling may have changed the records, so reading starts over from the top instead of
    // continuing after lido_.
    recomeca();
  }

  bool passa() {
    if (!filtro_) return true;
    auto v = expr::evaluate(*filtro_, session_);
    if (!v) {
      if (!erro_filtro_) erro_filtro_ = v.error();
      return false;
    }
    return v->logical_or(false);
  }

  // Reads on until the row `index` is known or the rows are over (a batch beyond it, so that the
  // next screen needs no new positioning). The record pointer is put back where the window left it.
  void le_ate(std::size_t index) {
    if (fim_ || registros_.size() > index) return;
    tables::Table* antes = tabela();
    // At the end of the table there is no record to return to, so 0 is kept and the pointer stays
    // where reading stopped.
    const std::uint32_t onde = antes && !antes->eof() ? antes->recno() : 0;  // 0: none
    le(index);
    tables::Table* t = tabela();
    if (onde > 0 && t && onde <= t->record_count()) (void)t->go(onde);
  }

  void le(std::size_t index) {
    while (!fim_ && registros_.size() <= index) {
      tables::Table* t = tabela();
      if (!t) {
        fim_ = true;
        return;
      }
      // The pointer may have moved since the last batch, so reading resumes by going back to the
      // last record read and stepping past it. If that fails, the rows count as over.
      bool posicionada = lido_ ? (t->go(*lido_).ok() && t->skip(1).ok()) : t->go_top().ok();
      // Asking for index 0 reads until 65 rows pass the filter or the table ends. SIZE_MAX is kept
      // as it is, since adding 64 would wrap around to a small number.
      const std::size_t alvo = index == SIZE_MAX ? SIZE_MAX : index + 64;
      while (posicionada && !t->eof() && registros_.size() <= alvo) {
        // Noted before the filter is tried, so that rejected records are not read again by the
        // next batch.
        lido_ = t->recno();
        if (passa()) registros_.push_back(t->recno());
        posicionada = t->skip(1).ok();
      }
      if (posicionada && !t->eof()) continue;
      if (registros_.size() > index) return;  // the rest is fetched only when a row past these is wanted
      // At the end of a partial result set the rest is fetched and the loop reads again from the
      // top; the second time round completo_ is true and the end is final.
      if (!completo_) {
        completa();
        continue;
      }
      fim_ = true;
    }
  }

  Session& session_;
  tables::DataSession& dados_;
  const Pesquisa& pesquisa_;
  std::vector<Coluna> colunas_;
  std::vector<std::string> indices_;
  std::optional<expr::Expression> filtro_;
  expr::NumberMarks marcas_;
  std::vector<std::uint32_t> registros_;
  std::optional<std::uint32_t> lido_;  // the last record read, in the current order
  bool fim_ = false;
  bool completo_;
  std::optional<platform::Error> erro_filtro_;
};

}  // namespace

std::vector<std::string> itensDaLista(std::string_view lista) {
  std::vector<std::string> out;
  // Empty items in the middle are kept, so that positions still match the columns: "A;;B;" gives
  // "A", "" and "B". In the list of indexes such a gap marks a column that cannot be sorted.
  while (!lista.empty()) {
    auto fim = lista.find(';');
    out.emplace_back(text::trim(lista.substr(0, fim)));
    if (fim == std::string_view::npos) break;
    lista.remove_prefix(fim + 1);
  }
  if (!out.empty() && out.back().empty()) out.pop_back();  // a list may end with ";"
  return out;
}

// An empty optional means that there were no rows or nothing was chosen; failures come back as
// errors. Expressions are compiled before the window opens, so a bad one is reported without
// showing it.
platform::Result<std::optional<Value>> FORMPDPES1(Session& session, const Pesquisa& pesquisa) {
  auto& dados = tables::data_session(session);
  if (auto tabela = dados.table(pesquisa.cursor); !tabela) return tabela.error();
  auto area = dados.guard();
  if (auto selecionada = dados.select(pesquisa.cursor); !selecionada) return selecionada.error();

  std::vector<Coluna> colunas;
  for (const auto& definicao : itensDaLista(pesquisa.campos)) {
    Coluna c;
    // The letter before the first blank is the type and the rest is the expression: "V preco"
    // shows preco as a value with two decimals.
    auto branco = definicao.find(' ');
    c.tipo = text::to_upper(definicao.empty() ? 'C' : definicao[0]);
    auto compilada = expr::compile(branco == std::string::npos ? definicao : definicao.substr(branco + 1));
    if (!compilada) return compilada.error();
    c.expressao = std::move(*compilada);
    colunas.push_back(std::move(c));
  }
  std::optional<expr::Expression> filtro;
  if (!text::trim(pesquisa.filtro).empty()) {
    auto compilado = expr::compile(pesquisa.filtro);
    if (!compilado) return compilado.error();
    filtro = std::move(*compilado);
  }

  Linhas linhas(session, pesquisa, std::move(colunas), std::move(filtro));
  std::optional<Value> escolhido;
  // Reading the first batch here brings out a filter error before the window opens, so the caller
  // gets it instead of an empty list.
  const bool ha_linhas = linhas.has_row(0);
  if (linhas.erro_do_filtro()) return *linhas.erro_do_filtro();
  if (ha_linhas) {
    platform::ui::Picker janela{pesquisa.titulo, itensDaLista(pesquisa.titulos)};
    if (auto linha = session.ui().pick_row(janela, linhas); linha && linhas.has_row(*linha)) {
      // Looked up again by name, because the callback that completes the result set may have run
      // while the window was open.
      tables::Table* tabela = dados.find(pesquisa.cursor);
      if (!tabela) return platform::Error{13, "Alias '" + pesquisa.cursor + "' is not found."};
      if (auto ido = tabela->go(linhas.registro(*linha)); !ido) return ido.error();
      // Without a key field the first field of the chosen record is the key.
      auto chave = pesquisa.campo_chave.empty() ? tabela->get(0) : tabela->get(pesquisa.campo_chave);
      if (!chave) return chave.error();
      escolhido = std::move(*chave);
    }
  }
  // Closed only after the key has been read from it. The error returns above leave the result set
  // open.
  if (pesquisa.fecha_cursor) dados.close(pesquisa.cursor);
  return escolhido;
}

}  // namespace keldora::library
