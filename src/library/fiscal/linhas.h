#pragma once
// The rows of a query taken one at a time as the driver reads them, each cell as the result set
// of the same query would hold it: texts cut and padded to their field's width, numbers at their
// field's decimals. A generator that walks a large result once reads it so, without keeping it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/result_set.h"
#include "platform/tables/field.h"
#include "platform/value/result.h"

namespace keldora::library::fiscal {

class Linhas : public database::RowSink {
 public:
  // Called for each row; false reads no further.
  using PorLinha = std::function<bool(const Linhas&)>;
  explicit Linhas(PorLinha porLinha) : porLinha_(std::move(porLinha)) {}

  // The field of that name (as the result set names it, ignoring case); -1 when there is none.
  int indice(std::string_view nome) const;
  // The cell of the current row: its text (empty when null, missing or no text), its number
  // (a logical as 1 or 0; 0 when null, missing or no number).
  std::string_view texto(int campo) const;
  double numero(int campo) const;
  // A value the result set could not hold (a number too wide for its field): the reading stopped.
  const std::optional<platform::Error>& falha() const { return falha_; }

  void begin(const std::vector<database::Column>& columns, std::size_t expected_rows) override;
  void text(std::string_view utf8) override;
  void decimal(std::string_view digits) override;
  void date(std::string_view iso) override;
  void number(double number) override;
  void value(const platform::Value& value) override;
  bool end_row() override;
  bool takes_open_columns() const override { return true; }

 private:
  enum class Tipo { Nulo, Texto, Numero, Outro };
  struct Celula {
    Tipo tipo = Tipo::Nulo;
    std::string texto;  // its room kept from row to row
    double numero = 0;
  };
  Celula* proxima();
  void poe_texto(std::string_view texto);
  void poe_numero(double numero);
  void incompativel();

  PorLinha porLinha_;
  std::vector<platform::tables::FieldSpec> campos_;
  std::vector<bool> abertos_;  // an expression's column: its values as they come
  std::vector<Celula> linha_;
  std::size_t coluna_ = 0;
  std::string convertido_;
  std::optional<platform::Error> falha_;
};

// The same as comum.h reads a result set, for the code that serves both.
std::string_view texto(const Linhas& l, int campo);
double numero(const Linhas& l, int campo);

}  // namespace keldora::library::fiscal
