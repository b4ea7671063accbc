/*
 * Turns the text of a field list into checked field descriptions. The list is cut into items at
 * its outer commas, and each item is read from left to right as a name, a type, an optional size
 * in parentheses and then options. Every item passes through normalized(), which settles length
 * and decimals by type, before it is compared with the fields already accepted. The first error
 * ends the work, so a caller gets the full list or none of it.
 */
#include "platform/tables/field.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

// Error 1 means a field was read but its definition is refused; text that cannot be read as a list
// gets 10.
Error field_error(std::string_view name, std::string_view why) {
  return make_error("Campo " + std::string(name) + ": " + std::string(why), 1);
}

// Type words of CREATE TABLE, by their first four letters as the runtime accepts them.
char type_letter(std::string_view word) {
  std::string w = text::upper(word);
  // A single letter is returned unchecked; normalized() refuses those that are no type.
  if (w.size() == 1) return w[0];
  struct Word { const char* prefix; char type; };
  static const Word kWords[] = {{"CHAR", 'C'}, {"NUME", 'N'}, {"FLOA", 'F'}, {"LOGI", 'L'}, {"DATE", 'D'},
                                {"DATETIME", 'T'}, {"INTE", 'I'}, {"CURR", 'Y'}, {"DOUB", 'B'},
                                {"MEMO", 'M'}, {"GENE", 'G'}, {"BLOB", 'W'}, {"VARC", 'V'}, {"VARB", 'Q'}};
  // Tested in full before the prefixes, since DATETIME also begins with DATE and would come out as
  // a plain date.
  if (w == "DATETIME") return 'T';
  for (const auto& k : kWords)
    if (w.rfind(k.prefix, 0) == 0) return k.type;
  return 0;
}

}  // namespace

Result<FieldSpec> normalized(FieldSpec f) {
  f.name = text::upper(text::trim(f.name));
  if (f.name.empty() || f.name.size() > 10) return field_error(f.name, text::lit("nome inválido"));
  f.type = text::to_upper(f.type);
  // Stays 0 for types whose length the caller chooses; otherwise it replaces whatever length was
  // given, so D(5) still becomes 8.
  int fixed = 0;
  switch (f.type) {
    case 'C': case 'V': case 'Q':
      if (f.length < 1 || f.length > 254) return field_error(f.name, text::lit("largura inválida"));
      break;
    case 'N': case 'F':
      // Decimals need room for the point and one digit before it: N(4,2) is accepted, N(3,2) is
      // refused because 2 exceeds 3 - 2.
      if (f.length < 1 || f.length > 20 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2))
        return field_error(f.name, text::lit("largura inválida"));
      break;
    case 'L': fixed = 1; break;
    case 'D': case 'T': case 'Y': case 'B': fixed = 8; break;
    case 'I': fixed = 4; break;
    case 'M': case 'G': case 'W': fixed = 4; break;
    default: return field_error(f.name, text::lit("tipo inválido"));
  }
  if (fixed) f.length = fixed;
  // Currency has 4 decimals whatever was asked, a double is clamped to 0-18, and types other than
  // N and F lose theirs, so that C(10,2) ends with 0.
  if (f.type == 'Y') f.decimals = 4;
  else if (f.type == 'B') f.decimals = std::min(std::max(f.decimals, 0), 18);
  else if (f.type != 'N' && f.type != 'F') f.decimals = 0;
  if (f.autoincrement && f.type != 'I') return field_error(f.name, text::lit("AUTOINC só em inteiro"));
  return f;
}

Result<std::vector<FieldSpec>> parse_field_list(std::string_view input) {
  std::string_view s = text::trim(input);
  if (!s.empty() && s.front() == '(') {
    if (s.back() != ')') return make_error("Lista de campos sem ')'", 10);
    s = text::trim(s.substr(1, s.size() - 2));
  }
  // Split on commas outside parentheses.
  std::vector<std::string_view> items;
  int depth = 0;
  std::size_t start = 0;
  // The end of the text counts as a last comma, hence `<=`. Empty input or a trailing comma thus
  // produces an empty item, which the next loop refuses. The depth keeps the comma of `N(10,3)`
  // inside its item.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || (s[i] == ',' && depth == 0)) {
      items.push_back(text::trim(s.substr(start, i - start)));
      start = i + 1;
    } else if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')') {
      --depth;
    }
  }
  std::vector<FieldSpec> fields;
  for (std::string_view item : items) {
    if (item.empty()) return make_error(text::lit("Lista de campos inválida"), 10);
    FieldSpec f;
    std::size_t p = 0;
    // Skips blanks and takes the next word, moving `p` past it. It returns an empty word at the
    // end or at any other character, which the callers use as their stop sign.
    auto word = [&] {
      while (p < item.size() && item[p] == ' ') ++p;
      std::size_t b = p;
      while (p < item.size() && (std::isalnum(static_cast<unsigned char>(item[p])) || item[p] == '_')) ++p;
      return item.substr(b, p - b);
    };
    f.name = std::string(word());
    std::string_view type = word();
    f.type = type_letter(type);
    if (f.name.empty() || f.type == 0) return make_error(text::lit("Lista de campos inválida: ") + std::string(item), 10);
    while (p < item.size() && item[p] == ' ') ++p;
    if (p < item.size() && item[p] == '(') {
      std::size_t close = item.find(')', p);
      if (close == std::string_view::npos) return make_error(text::lit("Lista de campos inválida: ") + std::string(item), 10);
      std::string_view args = item.substr(p + 1, close - p - 1);
      std::size_t comma = args.find(',');
      auto number = [](std::string_view t, int& out) {
        t = text::trim(t);
        auto r = std::from_chars(t.data(), t.data() + t.size(), out);
        // The whole argument has to be a number, so `14x` is refused instead of being read as 14.
        return r.ec == std::errc() && r.ptr == t.data() + t.size();
      };
      if (!number(args.substr(0, comma), f.length) ||
          (comma != std::string_view::npos && !number(args.substr(comma + 1), f.decimals)))
        return make_error(text::lit("Lista de campos inválida: ") + std::string(item), 10);
      // B(4) was read as length 4; the number moves to decimals here, and normalized() then sets
      // the length to 8.
      if (f.type == 'B' && comma == std::string_view::npos) f.decimals = f.length;  // B(d) gives decimals
      p = close + 1;
    }
    // Options may come in any order, and the later of NULL and NOT NULL wins.
    for (;;) {
      std::string w = text::upper(word());
      if (w.empty()) break;
      if (w == "NULL") f.nullable = true;
      else if (w == "NOT") { if (text::upper(word()) != "NULL") return make_error(text::lit("Lista de campos inválida"), 10); f.nullable = false; }
      else if (w == "NOCPTRANS") f.binary = true;
      else if (w == "AUTOINC") f.autoincrement = true;
      else return make_error(text::lit("Lista de campos inválida: ") + std::string(item), 10);
    }
    // The option loop also stops at a character that starts no word, so anything left over is an
    // error.
    if (p < item.size()) return make_error(text::lit("Lista de campos inválida: ") + std::string(item), 10);
    // Normalizing comes before the duplicate check because it upper-cases the name: `refer` and
    // `REFER` count as the same field.
    auto n = normalized(std::move(f));
    if (!n) return n.error();
    for (const auto& other : fields)
      if (other.name == n->name) return make_error("Campo repetido: " + n->name, 1);
    fields.push_back(std::move(*n));
  }
  if (fields.empty()) return make_error("Lista de campos vazia", 10);
  return fields;
}

}  // namespace keldora::platform::tables
