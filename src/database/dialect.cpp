/*
 * Builds fragments of SQL text for the dialect chosen when the object was made; nothing here runs
 * a command. The date difference and the logical condition are spelled differently for PostgreSQL
 * and SQLite, while the other fragments have one form for both. call() is the way in by method
 * name: it turns the arguments into strings and numbers and hands them to the typed methods, which
 * splice them in as they stand, without quoting.
 */
#include "database/dialect.h"

#include "platform/text/text.h"

namespace keldora::database {

using platform::Value;
namespace text = platform::text;

std::string f_comandoBD::getStringDifData(std::string_view d1, std::string_view d2) const {
  std::string a(d1), b(d2);
  if (dialect_ == Dialect::PostgreSQL) return "(CAST(" + a + " AS DATE) - CAST(" + b + " AS DATE))";
  // julianday() gives fractional days, so the cast cuts a difference of 1.75 to 1.
  return "CAST(julianday(" + a + ") - julianday(" + b + ") AS INTEGER)";
}

std::string f_comandoBD::getStringCampoNumerico(int length, int decimals) const {
  return "NUMERIC(" + std::to_string(length) + "," + std::to_string(decimals) + ")";
}

std::string f_comandoBD::getStringLogico(std::string_view field, const Value& value) const {
  // A value that is neither logical, text nor number counts as false.
  bool on = value.is_logical() ? value.logical() : false;
  if (value.is_text()) {
    auto t = text::upper(text::trim(value.text()));
    // Any text outside this list means false; trimming and upper case come first, so " s " is
    // true.
    on = t == ".T." || t == "T" || t == "S" || t == "TRUE" || t == "1";
  } else if (value.is_number()) {
    on = value.number() != 0;
  }
  std::string f(field);
  if (dialect_ == Dialect::PostgreSQL) return f + (on ? " = TRUE" : " = FALSE");
  return f + (on ? " = 1" : " = 0");
}

std::string f_comandoBD::getStringIif(std::string_view c, std::string_view a, std::string_view b, double) const {
  return "CASE WHEN " + std::string(c) + " THEN " + std::string(a) + " ELSE " + std::string(b) + " END";
}

std::string f_comandoBD::getStringNvl(std::string_view e, std::string_view d) const {
  return "COALESCE(" + std::string(e) + ", " + std::string(d) + ")";
}

namespace {
// An argument that callers may give as a number (a default of 0) is spliced as its digits.
std::string piece(const platform::Arguments& a, std::size_t i) {
  if (a[i].is_number()) {
    // to_string writes six decimals: 2.5 comes as "2.500000" and is cut to "2.5". The loop ends
    // once the point is gone, so 10 keeps its zero.
    auto s = std::to_string(a[i].number());
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) s.pop_back();
    return s;
  }
  return a.text(i);
}
}  // namespace

std::optional<Value> f_comandoBD::call(platform::Session&, std::string_view m, platform::Arguments& a) {
  if (text::iequals(m, "getStringDifData")) return Value(getStringDifData(a.text(0), a.text(1)));
  if (text::iequals(m, "getStringCampoNumerico"))
    return Value(getStringCampoNumerico(static_cast<int>(a.number(0)), static_cast<int>(a.number(1))));
  if (text::iequals(m, "getStringLogico")) return Value(getStringLogico(a.text(0), a[1]));
  if (text::iequals(m, "getStringIif")) return Value(getStringIif(a.text(0), piece(a, 1), piece(a, 2), a.number(3)));
  if (text::iequals(m, "getStringNvl")) return Value(getStringNvl(a.text(0), piece(a, 1)));
  // An empty result tells the caller that the name matched no method here.
  return std::nullopt;
}

}  // namespace keldora::database
