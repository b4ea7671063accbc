/*
 * Turns the texts of the [sessao] settings into typed public variables of the session. For each
 * key the kind is worked out from the name, the text is read as that kind, and only then is the
 * variable declared and assigned. The first value that cannot be read ends the run with an error,
 * while variables set from earlier keys stay set.
 */
#include <cctype>
#include <charconv>
#include <optional>

#include "library/registry/register.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace {

using platform::Value;

// The order matters: the enumerator's number indexes kKindNames in apply_session_values, so a new
// kind needs its name there at the same position.
enum class Kind { Text, Logical, Number, Date };

// Session values whose names do not carry their kind.
Kind known_kind(std::string_view name) {
  // Names here must be in capitals, because the key is raised to capitals before the comparison.
  static const std::pair<std::string_view, Kind> kKnown[] = {
      {"PCOMERCIO_INDUSTRIA", Kind::Number},
      {"PDATAATUAL", Kind::Date},
  };
  std::string upper = platform::text::upper(name);
  for (auto [known, kind] : kKnown)
    if (upper == known) return kind;
  // p + type letter + a capital: psBancoDados, pbManterPadrao, pnValor, pdDataVazia
  if (name.size() >= 3 && (name[0] == 'p' || name[0] == 'P') && std::isupper(static_cast<unsigned char>(name[2]))) {
    // The type letter counts only in lower case: PDATAATUAL has a capital D, so without the list
    // above it would be a text.
    switch (name[1]) {
      case 'b': return Kind::Logical;
      case 'n':
      case 'i': return Kind::Number;
      case 'd': return Kind::Date;
      default: break;
    }
  }
  return Kind::Text;
}

std::optional<Value> read_as(Kind kind, std::string_view raw) {
  std::string_view v = platform::text::trim(raw);
  switch (kind) {
    // A text keeps its outer blanks; the other kinds are read from the trimmed value.
    case Kind::Text: return Value(std::string(raw));
    case Kind::Logical: {
      std::string u = platform::text::upper(v);
      if (u == ".T." || u == "S" || u == "SIM" || u == "TRUE" || u == "1") return Value(true);
      if (u == ".F." || u == "N" || u == platform::text::lit("NÃO") || u == "NAO" || u == "FALSE" || u == "0" || u.empty())
        return Value(false);
      return std::nullopt;
    }
    case Kind::Number: {
      double n = 0;
      auto r = std::from_chars(v.data(), v.data() + v.size(), n);
      if (v.empty()) return Value(0);
      // The whole text must be a number: 12.5 passes, but 12,5 stops at the comma and is refused.
      if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
      return Value(n);
    }
    case Kind::Date: {
      auto d = platform::Date::parse_day_first(v);
      if (!d) return std::nullopt;
      return Value(*d);
    }
  }
  return std::nullopt;
}

}  // namespace

platform::Result<void> apply_session_values(platform::Session& session) {
  static const char* const kKindNames[] = {"texto", "lógico (S ou N)", "número", "data (dd/mm/aaaa)"};
  auto& vars = session.variables();
  for (const auto& [key, raw] : session.settings().section("sessao")) {
    Kind kind = known_kind(key);
    auto value = read_as(kind, raw);
    if (!value)
      return platform::make_error(platform::text::lit("Configuração [sessao] ") + key +
                                      platform::text::lit(": o valor deve ser ") +
                                      platform::text::lit(kKindNames[static_cast<int>(kind)]),
                                  11);
    vars.declare_public(key);
    vars.assign(key, std::move(*value));
  }
  return {};
}

}  // namespace keldora::library
