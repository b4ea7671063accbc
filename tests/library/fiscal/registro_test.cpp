// The record encoder and the layout tables, without a database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/fiscal/layouts.h"
#include "library/fiscal/registro.h"

using namespace keldora;
using namespace keldora::library::fiscal;
using platform::Value;

namespace {

// The layouts checked by the first test below; a new one is covered only once it is added here.
const std::vector<const Layout*> kTodos = {&kP1, &kP2AnexoI, &kP2AnexoV, &kP9, &kD1, &kD2,
                                           &kD3, &kD9, &kE1, &kE2, &kE9};

// Encodes one value through a layout with a single field as wide as the record, so the line
// returned is just that field. A preenchimento of 0 picks the usual filler, a blank for text and
// '0' for the other kinds.
std::string um(Tipo tipo, int largura, Value v, bool marcado = false, char preenchimento = 0) {
  Layout l{"XX", largura, {{"campo", 1, largura, tipo, preenchimento ? preenchimento : tipo == Tipo::Texto ? ' ' : '0'}}};
  std::string linha;
  std::vector<Valor> valores;
  valores.emplace_back(std::move(v), marcado);
  EXPECT_TRUE(codifica(l, valores, linha));
  return linha;
}

}  // namespace

// Walks each table to prove that its fields leave no gap and do not overlap. Positions count from
// 1: fields of 2 and 14 characters sit at 1 and 3, leave proxima at 17, and need a record length
// of 16.
TEST(Layouts, FieldsFollowEachOtherFromTheRecordTypeToTheRecordLength) {
  for (const Layout* l : kTodos) {
    int proxima = 1;
    // Stops here on an empty table, since front() below needs a field.
    ASSERT_FALSE(l->campos.empty());
    EXPECT_STREQ(l->campos.front().fixo, l->tipo) << l->tipo;
    for (const Campo& c : l->campos) {
      EXPECT_EQ(c.posicao, proxima) << l->tipo << " " << c.nome;
      EXPECT_EQ(c.preenchimento, c.tipo == Tipo::Texto || c.tipo == Tipo::Data ? ' ' : '0') << l->tipo << " " << c.nome;
      proxima += c.largura;
    }
    EXPECT_EQ(proxima - 1, l->tamanho) << l->tipo;
    std::string linha;
    // With no values given, each field must still be filled to its width, so the line comes out at
    // full length.
    EXPECT_TRUE(codifica(*l, {}, linha));
    EXPECT_EQ(linha.size(), static_cast<std::size_t>(l->tamanho)) << l->tipo;
  }
}

// Runs one value of each kind and edge through um. Centesimos cuts what is beyond two decimals
// while Centavos rounds it: 9.999 gives 999, but 10.005 gives 1001.
TEST(Registro, EachKindIsWrittenAsTheAnnexesAsk) {
  // Ten characters longer than the widest text field tried, to show where the cut falls.
  const std::string sessenta(60, 'D');
  struct Caso {
    Tipo tipo;
    int largura;
    Value valor;
    bool marcado;
    std::string esperado;
  } casos[] = {
      {Tipo::Centesimos, 12, Value(1234.56), false, "000000123456"},  // price in centavos, truncated
      {Tipo::Centesimos, 12, Value(0.29), false, "000000000029"},     // 0.29 x 100 is 28.999... in binary
      {Tipo::Centesimos, 12, Value(9.999), false, "000000000999"},    // truncated, not rounded
      {Tipo::Centesimos, 4, Value(7.0), false, "0700"},
      {Tipo::Centesimos, 4, Value(18.5), false, "1850"},
      {Tipo::Centesimos, 4, Value(17.0), false, "1700"},
      {Tipo::Centesimos, 12, Value(-5.5), false, "000000000550"},     // the fields carry no sign
      {Tipo::Centavos, 8, Value(10.005), false, "00001001"},          // rounded to two decimals
      {Tipo::Centavos, 8, Value(-2.5), false, "00000250"},
      {Tipo::Milesimos, 9, Value(12.5), false, "000012500"},
      {Tipo::Milesimos, 9, Value(-3.25), false, "000003250"},
      {Tipo::Milesimos, 9, Value(0.0004), false, "000000000"},
      {Tipo::Numero, 6, Value(3.0), false, "000003"},
      {Tipo::Numero, 14, Value("111.444.777-35"), false, "00011144477735"},  // digits only
      {Tipo::Numero, 9, Value(""), false, "000000000"},
      {Tipo::Numero, 9, Value(), false, "000000000"},
      {Tipo::Data, 8, Value(*platform::Date::from_ymd(2026, 3, 4)), false, "20260304"},
      {Tipo::Data, 8, Value(platform::Date()), false, "        "},
      {Tipo::Data, 8, Value(), false, "        "},
      {Tipo::Texto, 50, Value(sessenta), false, std::string(50, 'D')},   // first characters kept
      {Tipo::Texto, 6, Value("UN"), false, "UN    "},
      {Tipo::Texto, 50, Value("LOJA ABC"), true, "LOJA?ABC" + std::string(42, '?')},
      {Tipo::Texto, 20, Value(""), true, std::string(20, '?')},
      {Tipo::Texto, 6, Value("\xc1GUA 1"), true, "\xc1GUA?1"},  // letters and digits stay, accents too
  };
  // The expected text is added to the message because the cases have no name of their own.
  for (const auto& c : casos) EXPECT_EQ(um(c.tipo, c.largura, c.valor, c.marcado), c.esperado) << c.esperado;
}

TEST(Registro, ANumberThatDoesNotFitRefusesTheRecord) {
  // codifica appends to the line it is given, so earlier text shows whether a refused record left
  // anything.
  std::string linha = "antes";
  std::vector<Valor> v;
  v.emplace_back(Value("11222333000181"));
  v.emplace_back(Value("11222333000181"));
  v.emplace_back(Value(1234567.0));  // seven digits in a field of six
  // Receives the record type, the field name and the digits that did not fit.
  Estouro e;
  EXPECT_FALSE(codifica(kP9, v, linha, &e));
  EXPECT_EQ(linha, "antes");  // nothing of the record is left behind
  EXPECT_EQ(e.registro, "P9");
  EXPECT_EQ(e.campo, "total");
  EXPECT_EQ(e.valor, "1234567");
  // 999999 is the largest number six digits can hold, so the same record is now accepted.
  v[2] = Valor(Value(999999.0));
  EXPECT_TRUE(codifica(kP9, v, linha, &e));
  EXPECT_EQ(linha, "antesP9" "11222333000181" "11222333000181" "999999");
}

TEST(Registro, FixedContentsAreWrittenWithoutValues) {
  std::string linha;
  EXPECT_TRUE(codifica(kD2, {}, linha));
  EXPECT_EQ(linha.substr(0, 2), "D2");
  // substr counts from 0 while the layouts count from 1: offset 84 is position 85.
  EXPECT_EQ(linha.substr(84, 9), "000000000");
  EXPECT_EQ(linha.substr(114, 30), "ORCAMENTO" + std::string(21, ' '));
  // Emptied because codifica would append D3 after the D2 record, and the offsets below count from
  // the start of the line.
  linha.clear();
  EXPECT_TRUE(codifica(kD3, {}, linha));
  EXPECT_EQ(linha.substr(166, 8), "00000000");
  EXPECT_EQ(linha.substr(188, 1), "T");
  EXPECT_EQ(linha.substr(195, 1), "2");
}
