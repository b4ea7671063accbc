// Field lists as CRIATABELA and CREATE TABLE write them.
#include <gtest/gtest.h>

#include "platform/tables/field.h"

namespace keldora::platform::tables {
namespace {

TEST(FieldTest, FieldListsReadAsWritten) {
  struct Case { const char* text; std::vector<FieldSpec> fields; };
  const Case cases[] = {
      {"(refer C(14), vr C(2), qtd N(10,3), dtemi D, obs M)",
       {{"REFER", 'C', 14}, {"VR", 'C', 2}, {"QTD", 'N', 10, 3}, {"DTEMI", 'D', 8}, {"OBS", 'M', 4}}},
      {"codigo Integer AUTOINC, nome Character(20) NULL, valor Currency, foto General NOCPTRANS, t DateTime",
       {{"CODIGO", 'I', 4, 0, false, true}, {"NOME", 'C', 20, 0, true}, {"VALOR", 'Y', 8, 4}, {"FOTO", 'G', 4, 0, false, false, true},
        {"T", 'T', 8}}},
      {"( a L NOT NULL , b B(2) )", {{"A", 'L', 1}, {"B", 'B', 8, 2}}},
  };
  for (const auto& c : cases) {
    auto fields = parse_field_list(c.text);
    ASSERT_TRUE(fields) << c.text << ": " << fields.error().message;
    EXPECT_EQ(*fields, c.fields) << c.text;
  }
  for (const char* bad : {"", "(a C(14)", "a X(3)", "a C(0)", "a C(300)", "a N(5,4)", "a C(3), a N(2)",
                          "nome_longo_demais C(3)", "a C(3) sobra", "a N(x)"}) {
    auto fields = parse_field_list(bad);
    EXPECT_FALSE(fields) << bad;
  }
}

}  // namespace
}  // namespace keldora::platform::tables
