/*
 * Implements the small text helpers, most of them pure functions that build a new string from
 * their argument. A few need the session: for messages, for the empty date kept in a variable, or
 * to resolve a path before touching the disk. The helpers build on one another, as file-name
 * cleaning starts with accent removal and reversing a date uses the punctuation filter. Letters
 * are replaced byte by byte, which relies on one byte per character.
 */
#include "library/format/text.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
using platform::Value;

namespace {

bool is_memo_blank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// The 50 accented letters and their plain forms, in matching order.
const std::string& accented() {
  static const std::string s = text::lit("ÁÉÍÓÚáéíóúÀÈÌÒÙàèìòùÂÊÎÔÛâêîôûÄËÏÖÜäëïöüÃÕãõÇçÑñºª");
  return s;
}
// Paired with accented() by position, so both need the same length and order: É stands at index 1
// there and becomes the E at index 1 here.
constexpr std::string_view kPlain = "AEIOUaeiouAEIOUaeiouAEIOUaeiouAEIOUaeiouAOaoCcNnoa";

}  // namespace

std::string MASCARA(std::string_view xstring) {
  std::string out;
  // Works on the trimmed text and keeps what is not in the list, so "12.345-6/7" gives "1234567".
  for (char c : text::trim(xstring))
    if (std::string_view(".-/\\ ,:()").find(c) == std::string_view::npos) out += c;
  return out;
}

std::string REMOVE_ACENTO(std::string_view mtexto) {
  std::string out(text::trim(mtexto));
  const std::string& from = accented();
  for (char& c : out)
    if (auto p = from.find(c); p != std::string::npos) c = kPlain[p];
  return out;
}

std::string retornaNomeArquivoValido(platform::Session& session, std::string_view tsnomebase) {
  if (Value(tsnomebase).empty()) {
    session.message(platform::ui::information(text::lit("Parâmetro inválido para nome do arquivo.")));
    return {};
  }
  static const std::string forbidden = text::lit(" !@#$%&*()§£¢¹²³¬ªº[]=°/\\|<>");
  // Accents go first, so º and ª end as o and a instead of an underscore. "Relação 1/2" becomes
  // "Relacao_1_2".
  std::string out = REMOVE_ACENTO(tsnomebase);
  for (char& c : out)
    if (forbidden.find(c) != std::string::npos) c = '_';
  return out;
}

Value INVERTE(const Value& mdata) {
  std::string s;
  if (mdata.is_text()) {
    s = mdata.text();
  } else if (mdata.is_date()) {
    s = MASCARA(mdata.date().to_text());
  } else if (mdata.is_number()) {
    // Rounds to the nearest whole number before reversing, so 12.6 becomes "13" and then "31"; a
    // minus sign ends up last, as -12 gives "21-".
    s = std::to_string(std::llround(mdata.number()));
  } else {
    return mdata;
  }
  return Value(std::string(s.rbegin(), s.rend()));
}

// Subtracts the powers of two from 128 down and puts each new digit in front, which leaves the bit
// for 1 first: 6 gives "01100000". Only eight bits exist, so a value above 255 gives all ones and
// a negative one all zeros.
std::string DECTOBIN(double xvalor) {
  double v = std::trunc(xvalor);
  std::string out;
  for (int power = 128; power >= 1; power /= 2) {
    bool bit = v >= power;
    if (bit) v -= power;
    out.insert(out.begin(), bit ? '1' : '0');
  }
  return out;
}

// Callers add the length of each result to tam_passado to get the next line. With "casa grande"
// and width 7, the first call gives "casa " (5 characters) and the call with 5 passed gives
// "grande ". Once everything is passed, the result is a single blank, not an empty text.
std::string QUEBRADETEXTO(std::string_view texto, int tam_disponivel, int tam_passado) {
  std::string_view t = text::trim(texto);
  std::size_t skip = tam_passado > 0 ? static_cast<std::size_t>(tam_passado) : 0;
  std::string rest(skip < t.size() ? t.substr(skip) : std::string_view{});
  rest += ' ';
  std::size_t width = tam_disponivel > 0 ? static_cast<std::size_t>(tam_disponivel) : 0;
  // The search starts at width - 1 so that the blank itself fits in the width; the test for 0
  // keeps that subtraction from wrapping around.
  auto last = width ? rest.rfind(' ', width - 1) : std::string::npos;
  if (last != std::string::npos) return rest.substr(0, last + 1);
  // A first word wider than the line is cut at the width, so that a caller adding the length to
  // tam_passado always moves on.
  return rest.substr(0, width ? width : 1);
}

std::string lTrimMemo(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_memo_blank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string rTrimMemo(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && is_memo_blank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string trimAllMemo(std::string_view s) { return rTrimMemo(lTrimMemo(s)); }

bool vazio(platform::Session& session, const Value& v) {
  if (v.is_date() || v.is_datetime()) {
    // The variable may hold a date or a datetime, so the mixed pairs are compared by day, and
    // count as equal only when the datetime's milliseconds() is 0.
    if (const Value* empty_date = session.variables().value("pdDataVazia")) {
      if (*empty_date == v) return true;
      if (v.is_datetime() && empty_date->is_date() && v.datetime().date() == empty_date->date() &&
          v.datetime().milliseconds() == 0)
        return true;
      if (v.is_date() && empty_date->is_datetime() && empty_date->datetime().date() == v.date() &&
          empty_date->datetime().milliseconds() == 0)
        return true;
    }
  }
  return v.empty();
}

// Unlike vazio, this ignores pdDataVazia; a null is empty, and types outside the listed ones never
// are.
bool VazioSeta(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return true;
    case Value::Type::Text: case Value::Type::Number: case Value::Type::Date: case Value::Type::DateTime:
      return v.empty();
    default: return false;
  }
}

std::string leArquivoTxt(platform::Session& session, std::string_view tsarquivo, std::string_view tstitulo) {
  if (Value(tsarquivo).empty() || Value(tstitulo).empty()) return {};
  auto path = session.paths().resolve(tsarquivo);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return {};
  std::ifstream in(*path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string content = buf.str();
  const std::string key = text::upper(tstitulo);
  std::size_t pos = 0;
  while (pos < content.size()) {
    // Either character ends a line, so a CR LF pair yields an extra empty line, which cannot match
    // because the key is not empty.
    auto end = content.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    // The first line containing the key settles the result, even when it has no "=". For the key
    // "servidor", the line "Servidor = abc" gives "abc".
    if (text::upper(line).find(key) != std::string::npos) {
      auto eq = line.find('=');
      return eq == std::string_view::npos ? std::string{} : std::string(text::trim(line.substr(eq + 1)));
    }
    pos = end + 1;
  }
  return {};
}

std::string trataDiretorio(platform::Session& session, std::string_view tsdiretorio) {
  if (tsdiretorio.empty()) return {};
  if (auto path = session.paths().resolve(tsdiretorio)) {
    std::error_code ec;
    // The error code keeps a failure from throwing; the result is the same text whether or not the
    // folder could be made.
    std::filesystem::create_directories(*path, ec);
  }
  return std::string(tsdiretorio);
}

void LISTINDEX_ESC(platform::ui::ListControl& mobj) {
  if (mobj.list_index != 0) return;
  for (std::size_t i = 0; i < mobj.items.size(); ++i)
    if (text::equal_as_far(mobj.items[i], mobj.display_value)) {
      // Control positions count from 1, the vector from 0.
      mobj.list_index = static_cast<int>(i) + 1;
      return;
    }
  mobj.list_index = 1;
}

}  // namespace keldora::library
