/*
 * Feeds SQL commands to prepare_named_parameters and compares two results: the command with its
 * ?name marks replaced by numbered placeholders, and the names to bind, in the order of their
 * numbers.
 */
#include "database/named_parameters.h"

#include <gtest/gtest.h>

namespace keldora::database {
namespace {

struct Case {
  const char* command;
  char marker;
  const char* text;
  std::vector<std::string> names;
};

TEST(NamedParameters, BecomePlaceholdersOutsideQuotesAndComments) {
  // A repeated name shares one number whatever its case: ?x, ?y, ?X give $1, $2, $1 and the names
  // x, y. A leading m. is dropped, and a mark followed by a digit or by nothing is no name.
  const Case cases[] = {
      {"SELECT * FROM cadpro WHERE refer = ?lsRefer", '?', "SELECT * FROM cadpro WHERE refer = ?1", {"lsRefer"}},
      {"a = ?x AND b = ?y AND c = ?X", '$', "a = $1 AND b = $2 AND c = $1", {"x", "y"}},
      {"a = ?m.lsRefer", '?', "a = ?1", {"lsRefer"}},
      {"a = '?nao' AND b = \"?ident\" AND c = ?sim", '?', "a = '?nao' AND b = \"?ident\" AND c = ?1", {"sim"}},
      {"a = 'it''s ?nao' -- ?comentario\n AND b = ?sim /* ?nao */", '$',
       "a = 'it''s ?nao' -- ?comentario\n AND b = $1 /* ?nao */", {"sim"}},
      {"a = ? AND b = ?1 AND c = ?_x9", '?', "a = ? AND b = ?1 AND c = ?1", {"_x9"}},
      {"a = 'unterminated ?x", '?', "a = 'unterminated ?x", {}},
      {"a = E'it\\'s ?nao' AND b = ?sim", '$', "a = E'it\\'s ?nao' AND b = $1", {"sim"}},
      {"x = $$ ?nao $$ || $f$ ?nao $f$ || ?sim", '$', "x = $$ ?nao $$ || $f$ ?nao $f$ || $1", {"sim"}},
  };
  for (const auto& k : cases) {
    auto p = prepare_named_parameters(k.command, k.marker);
    EXPECT_EQ(p.text, k.text) << k.command;
    EXPECT_EQ(p.names, k.names) << k.command;
  }
}

}  // namespace
}  // namespace keldora::database
