#pragma once
// Texts of expressions in a back end's SQL, which callers splice into their commands (they are
// built from the callers' own field names and expressions, never from outside values).
#include <string>
#include <string_view>

#include "platform/value/object.h"

namespace keldora::database {

// Local tables run through SQLite, so they speak its dialect.
enum class Dialect { SQLite, PostgreSQL };

// The command builder of a connection (its comandoBD, the session's poComandoBD).
class f_comandoBD : public platform::Object {
 public:
  f_comandoBD(Dialect dialect, std::string suffix) : dialect_(dialect), suffix_(std::move(suffix)) {}
  std::string class_name() const override { return "f_comandoBD" + suffix_; }
  Dialect dialect() const { return dialect_; }

  // Days from date2 to date1 (date1 - date2) as a whole number.
  std::string getStringDifData(std::string_view date1, std::string_view date2) const;
  // The type of a numeric column of that length and decimals.
  std::string getStringCampoNumerico(int length, int decimals) const;
  // The condition that a logical field holds the value (a logical, or a text such as .T. / F).
  std::string getStringLogico(std::string_view field, const platform::Value& value) const;
  // A conditional expression; the counter is accepted for the callers' sake and changes nothing.
  std::string getStringIif(std::string_view condition, std::string_view then, std::string_view otherwise,
                           double counter = 0) const;
  // The expression, or the default when it is null.
  std::string getStringNvl(std::string_view expression, std::string_view fallback) const;

  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 private:
  Dialect dialect_;
  std::string suffix_;
};

}  // namespace keldora::database
