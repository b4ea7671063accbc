/*
 * Receives a query result cell by cell and gives each completed row to a callback, so large
 * results need no table in memory. begin prepares the fields, the typed calls fill the current row
 * from left to right, and end_row rewinds and runs the callback. Values are shaped as a table
 * field would hold them, so readers see what a stored result set would give. The first failure is
 * kept in falha_; later cells are then ignored and end_row returns false.
 */
#include "library/fiscal/linhas.h"

#include <charconv>
#include <cmath>

#include "database/driver.h"
#include "database/work_areas.h"
#include "platform/tables/dbf_format.h"
#include "platform/text/text.h"

namespace keldora::library::fiscal {

namespace text = platform::text;
using platform::Value;

// Ignores letter case and gives the first match, or -1, which texto and numero accept as a column
// without content.
int Linhas::indice(std::string_view nome) const {
  for (std::size_t i = 0; i < campos_.size(); ++i)
    if (text::iequals(campos_[i].name, nome)) return static_cast<int>(i);
  return -1;
}

// The view points into the row buffer, so it must be copied to outlive the row.
std::string_view Linhas::texto(int campo) const {
  if (campo < 0 || static_cast<std::size_t>(campo) >= linha_.size()) return {};
  const Celula& c = linha_[static_cast<std::size_t>(campo)];
  return c.tipo == Tipo::Texto ? std::string_view(c.texto) : std::string_view();
}

// Logical values are kept as Outro, so true reads as 1; null and text read as 0.
double Linhas::numero(int campo) const {
  if (campo < 0 || static_cast<std::size_t>(campo) >= linha_.size()) return 0;
  const Celula& c = linha_[static_cast<std::size_t>(campo)];
  return c.tipo == Tipo::Numero || c.tipo == Tipo::Outro ? c.numero : 0;
}

void Linhas::begin(const std::vector<database::Column>& columns, std::size_t) {
  campos_ = database::cursor_fields(columns);
  abertos_.clear();
  for (const auto& c : columns) abertos_.push_back(c.open);
  // One set of cells serves the whole result and is overwritten row by row.
  linha_.assign(columns.size(), Celula{});
  coluna_ = 0;
  falha_.reset();
}

Linhas::Celula* Linhas::proxima() {
  // Null after a failure or past the last column; the callers then drop the cell.
  if (falha_ || coluna_ >= linha_.size()) return nullptr;
  return &linha_[coluna_];
}

// Must run before coluna_ advances, because the message names the current column.
void Linhas::incompativel() {
  falha_ = platform::Error{12, text::lit("Tipos de dados incompatíveis: ") + campos_[coluna_].name};
}

// A text as the field holds it: a character field cuts it to its width and fills it with spaces.
void Linhas::poe_texto(std::string_view s) {
  Celula* c = proxima();
  if (!c) return;
  const auto& f = campos_[coluna_];
  if (!abertos_[coluna_] && f.type != 'C' && f.type != 'M') return incompativel();
  c->tipo = Tipo::Texto;
  c->texto.assign(s.data(), f.type == 'C' && !abertos_[coluna_] ? std::min(s.size(), std::size_t(f.length)) : s.size());
  if (f.type == 'C' && !abertos_[coluna_]) c->texto.resize(static_cast<std::size_t>(f.length), ' ');
  ++coluna_;
}

// A number as the field holds it: a numeric field keeps the decimals it has room for, written
// and read back as the table engine does; one too wide for the field stops the reading.
void Linhas::poe_numero(double x) {
  Celula* c = proxima();
  if (!c) return;
  const auto& f = campos_[coluna_];
  c->tipo = Tipo::Numero;
  if (abertos_[coluna_] || f.type == 'B') {
    c->numero = x;
    ++coluna_;
    return;
  }
  if (f.type != 'N' && f.type != 'F') return incompativel();
  // A whole number that fits with its decimals reads back as itself.
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) {
    int largura = (x < 0) + (f.decimals ? f.decimals + 1 : 0);
    for (double resto = std::fabs(x); largura += 1, resto >= 10; resto = std::trunc(resto / 10)) {}
    if (largura <= f.length) {
      c->numero = x == 0 ? 0.0 : x;
      ++coluna_;
      return;
    }
  }
  char buf[400];
  auto r = platform::tables::fixed_text(buf, buf + sizeof buf, x, f.decimals);
  // When the decimals do not fit, the number is tried without them: 12345.67 needs 8 characters,
  // so a field of width 6 keeps a whole number.
  if (r.ec != std::errc() || r.ptr - buf > f.length) r = platform::tables::fixed_text(buf, buf + sizeof buf, x, 0);
  if (!std::isfinite(x) || r.ec != std::errc() || r.ptr - buf > f.length) {
    falha_ = platform::Error{39, text::lit("Estouro numérico: ") + f.name};
    return;
  }
  const char* p = buf;
  // from_chars does not accept a leading plus sign.
  if (p < r.ptr && *p == '+') ++p;
  double v = 0;
  auto lido = std::from_chars(p, r.ptr, v);
  c->numero = lido.ec == std::errc() && std::isfinite(v) ? v : 0.0;
  ++coluna_;
}

void Linhas::text(std::string_view utf8) { poe_texto(database::from_driver(utf8, convertido_)); }

void Linhas::decimal(std::string_view digits) {
  auto x = database::parse_number(digits);
  if (x) return poe_numero(*x);
  // Digits that cannot be parsed become null and do not stop the reading.
  if (Celula* c = proxima()) c->tipo = Tipo::Nulo, ++coluna_;
}

void Linhas::date(std::string_view) {
  // The date itself is not kept; the cell only holds its place so that later columns stay aligned.
  if (Celula* c = proxima()) c->tipo = Tipo::Outro, c->numero = 0, ++coluna_;
}

void Linhas::number(double x) { poe_numero(x); }

void Linhas::value(const Value& v) {
  if (v.is_text()) return poe_texto(v.text());
  if (v.is_number()) return poe_numero(v.number());
  Celula* c = proxima();
  if (!c) return;
  c->tipo = v.is_null() ? Tipo::Nulo : Tipo::Outro;
  c->numero = v.is_logical() && v.logical() ? 1 : 0;
  ++coluna_;
}

bool Linhas::end_row() {
  coluna_ = 0;
  // Checked before the callback, so a row cut short by a failure is never delivered.
  if (falha_) return false;
  return porLinha_(*this);
}

std::string_view texto(const Linhas& l, int campo) { return l.texto(campo); }
double numero(const Linhas& l, int campo) { return l.numero(campo); }

}  // namespace keldora::library::fiscal
