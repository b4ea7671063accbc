#pragma once
// Fixed-width records of the fiscal annex files. Each record type is a table of fields (name,
// position, width, kind, padding) and one encoder writes every record from its table, so the
// tables read line for line like the layouts the tax rules publish.
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace keldora::library::fiscal {

enum class Tipo {
  Texto,      // cut to the width, spaces on the right
  Numero,     // digits only (a number: its whole absolute value), zeros on the left
  Centavos,   // absolute value rounded to two decimals, without the point
  Centesimos, // integer part of (value x 100): rates and table prices
  Milesimos,  // absolute value rounded to three decimals, without the point
  Data,       // YYYYMMDD; the empty date is eight spaces
};

struct Campo {
  const char* nome;
  int posicao;  // first position, counted from 1
  int largura;
  Tipo tipo;
  char preenchimento;       // ' ' or '0'
  const char* fixo = nullptr;  // a content the layout itself fixes ("P2", "ORCAMENTO")
};

struct Layout {
  const char* tipo;  // "P2"
  int tamanho;       // the record's length
  std::vector<Campo> campos;
  // Index of the named field; -1 when the layout has none.
  int indice(std::string_view nome) const;
};

// One field's value in a record; `marcado` applies the tamper marker to a text field.
struct Valor {
  Valor() = default;
  Valor(platform::Value v, bool m = false) : valor(std::move(v)), marcado(m) {}  // NOLINT: plain values convert
  // A text the caller keeps alive until the record is written, taken as a text value is but not
  // copied: a writer of many records fills the same values row after row.
  static Valor vista(std::string_view texto, bool m = false) {
    Valor v;
    v.vista_ = texto;
    v.e_vista_ = true;
    v.marcado = m;
    return v;
  }
  bool e_vista() const { return e_vista_; }
  std::string_view texto_vista() const { return vista_; }
  platform::Value valor;
  bool marcado = false;

 private:
  std::string_view vista_;
  bool e_vista_ = false;
};

// A field whose value does not fit its width: the record is refused rather than written wrong.
struct Estouro {
  std::string registro;
  std::string campo;
  std::string valor;
};

// Writes the record into `linha` (appended, without line end) from the values of the layout's
// fields, in the layout's order (fixed fields take no value). False and `estouro` filled when a
// number does not fit its field.
bool codifica(const Layout& layout, const std::vector<Valor>& valores, std::string& linha, Estouro* estouro = nullptr);

// The tamper marker: every space of the field, its filling included, becomes "?".
void marca(std::string& campo);

// The digits of (|value| x 10^casas), rounded or truncated; tolerant of the binary error of the
// decimal value (1234.56 x 100 is 123456).
long double escala(double valor, int casas, bool arredonda);

}  // namespace keldora::library::fiscal
