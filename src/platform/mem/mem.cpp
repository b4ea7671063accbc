/*
 * Saves a session's variables to a file and restores them, as a run of entries closed by the byte
 * 0x1A. Each entry is a 32-byte header, an optional long name and the value; an array's elements
 * follow it as entries of their own. Restoring goes from read_bytes through parse_contents and
 * Reader into the session, and saving goes from the visible variables through serialise to
 * write_file. Reader and the append functions must agree byte for byte on the layout. The two
 * directions also share the RestoredWidths kept in the session, which restore fills and save
 * consults.
 */
#include "platform/mem/mem.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::platform::mem {
namespace {

// Within the header, the name starts at byte 0, the type letter is byte 11 and bytes 16 and 17
// hold the length or the width and decimals.
constexpr std::size_t kHeader = 32;
// Longest name the header itself can hold; byte 10 stays NUL as its terminator.
constexpr std::size_t kShortName = 10;

Error damaged(const std::string& why) {
  return make_error(text::lit("Arquivo de variáveis danificado: ") + why, 1881);
}

// memcpy because p may fall at any offset in the file, where a direct double access could be
// misaligned.
double read_double(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);  // little-endian on every target we build for
  return d;
}

void put_double(std::string& out, double d) {
  char b[8];
  std::memcpy(b, &d, sizeof b);
  out.append(b, sizeof b);
}

// Finds the fewest decimals that make the scaled value whole. For 2.5, d = 0 gives 2.5 and fails,
// d = 1 gives 25 and returns 1. A value that is still fractional at eight decimals gets 9.
int decimals_of(double v) {
  for (int d = 0; d < 9; ++d) {
    double scaled = v * std::pow(10.0, d);
    if (scaled == static_cast<double>(static_cast<long long>(scaled))) return d;
  }
  return 9;
}

// Reads entries from `pos`; an entry whose value cannot be read is left out with a message in
// `unreadable` when its extent is known, and a file whose entries cannot be told apart is an
// error.
class Reader {
 public:
  Reader(std::string_view bytes, std::vector<std::string>& unreadable) : bytes_(bytes), unreadable_(unreadable) {}

  // The end mark stands where the next entry's name would begin, so this is meaningful only
  // between entries.
  bool at_end() const { return pos_ < bytes_.size() && bytes_[pos_] == '\x1A'; }
  bool exhausted() const { return pos_ >= bytes_.size(); }

  // One entry; nullopt (with a message kept) when its value is unreadable. Elements of an array
  // are entries too, without arrays of their own.
  Result<std::optional<Entry>> entry(bool element) {
    // The subtraction cannot wrap: pos_ moves forward only after a check that the bytes are there,
    // so it never passes the end.
    if (bytes_.size() - pos_ < kHeader) return damaged(text::lit("cabeçalho truncado"));
    const char* h = bytes_.data() + pos_;
    pos_ += kHeader;
    char type = h[11];
    // A lower-case type letter says that the full name follows the header, after a two-byte
    // length.
    bool long_name = type >= 'a' && type <= 'z';
    Entry e;
    // Looks at 11 bytes, so a name that fills all of them without a NUL comes out longer than 10
    // and is rejected.
    e.name.assign(h, strnlen(h, kShortName + 1));
    if (e.name.size() > kShortName) return damaged(text::lit("nome sem terminação"));
    if (long_name) {
      if (!need(2)) return damaged(text::lit("nome longo truncado"));
      std::size_t n = u16(pos_);
      pos_ += 2;
      if (!need(n)) return damaged(text::lit("nome longo truncado"));
      e.name = std::string(bytes_.substr(pos_, n));
      pos_ += n;
      type = text::to_upper(type);
    }
    // Elements may be nameless, since the array stores them by position.
    if (e.name.empty() && !element) return damaged(text::lit("variável sem nome"));
    auto b16 = static_cast<unsigned char>(h[16]), b17 = static_cast<unsigned char>(h[17]);
    std::optional<std::string> problem;  // the value cannot be read, its bytes are skipped
    switch (type) {
      case 'C': {
        // Low byte first: 0x2D and 0x01 make 301, a text of 300 characters and its NUL. Zero is
        // damage, because even an empty text has length 1.
        std::size_t len = b16 | static_cast<std::size_t>(b17) << 8;
        if (len == 0 || !need(len)) return damaged(text::lit("texto truncado em ") + e.name);
        e.value = Value(std::string(bytes_.substr(pos_, len - 1)));  // the length counts the final NUL
        pos_ += len;
        break;
      }
      case 'N': {
        if (!need(8)) return damaged(text::lit("número truncado em ") + e.name);
        double v = read_double(bytes_.data() + pos_);
        pos_ += 8;
        // The eight bytes are already consumed, so the number can be dropped and reading can go on
        // with the next entry.
        if (!std::isfinite(v)) problem = text::lit("número inválido");
        e.value = Value(v);
        e.width = b16;
        e.decimals = b17;
        break;
      }
      case 'D': case 'T': {
        if (!need(8)) return damaged(text::lit("data truncada em ") + e.name);
        double v = read_double(bytes_.data() + pos_);
        pos_ += 8;
        // The whole part is the day and the fraction the time. Values that are not finite go on
        // unchanged to the calendar check.
        double day = std::isfinite(v) ? std::floor(v) : v;
        auto date = Date::from_stored_julian(day);
        if (!date) {
          problem = text::lit("data fora do calendário");
        } else if (type == 'D') {
          e.value = Value(*date);
        } else {
          // A fraction of 0.75 gives 64800000 ms, which is 18:00. The cap matters just before
          // midnight, where rounding could reach 86400000, a time that belongs to the next day.
          auto ms = static_cast<std::int32_t>(std::llround((v - day) * 86400000.0));
          e.value = Value(DateTime(*date, std::min(ms, 86399999)));
        }
        break;
      }
      case 'L':
        if (!need(1)) return damaged(text::lit("lógico truncado em ") + e.name);
        e.value = Value(bytes_[pos_] != 0);
        pos_ += 1;
        break;
      case '0':
        // A null has no value bytes after its header.
        e.value = Value::null();
        break;
      case 'A': {
        if (element) return damaged(text::lit("matriz dentro de matriz em ") + e.name);
        if (!need(4)) return damaged(text::lit("matriz truncada em ") + e.name);
        // append_array writes 0 columns for a one-dimensional array, so only a row count of 0 is
        // damage.
        std::size_t rows = u16(pos_), cols = u16(pos_ + 2);
        pos_ += 4;
        if (rows == 0) return damaged(text::lit("matriz vazia em ") + e.name);
        Array array(rows, cols);
        for (std::size_t i = 0; i < array.size(); ++i) {
          // The recursive call moves pos_ past one element. Passing true refuses a nested array,
          // which also limits the recursion to one level.
          auto element_entry = entry(true);
          if (!element_entry) return element_entry.error();
          if (!*element_entry) {
            // Reading continues after a bad element so that pos_ ends up behind the whole array
            // and the next variable can still be found. With several bad elements, the last one is
            // named.
            problem = text::lit("elemento ") + std::to_string(i + 1) + text::lit(" ilegível");
            unreadable_.pop_back();  // the array is named instead of its element
            continue;
          }
          // Elements are stored row by row and indexes start at 1: with 3 columns, i = 4 goes to
          // row 2, column 2.
          array.at(i / array.cols() + 1, i % array.cols() + 1) = std::move((*element_entry)->value);
        }
        e.array = std::move(array);
        break;
      }
      default:
        // an unknown kind has no known length: what follows cannot be found
        return damaged(std::string("tipo '") + type + text::lit("' não suportado em ") + e.name);
    }
    if (problem) {
      unreadable_.push_back(text::lit("Variável ") + (e.name.empty() ? std::string("?") : e.name) + text::lit(" não pôde ser lida: ") +
                            *problem);
      // An empty optional is not an error: it tells the caller that the entry was skipped and a
      // message was added.
      return std::optional<Entry>();
    }
    return std::optional<Entry>(std::move(e));
  }

 private:
  bool need(std::size_t n) const { return bytes_.size() - pos_ >= n; }
  // Two bytes, low one first. The caller must have checked with need that both exist.
  std::size_t u16(std::size_t at) const {
    return static_cast<unsigned char>(bytes_[at]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes_[at + 1])) << 8;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::vector<std::string>& unreadable_;
};

}  // namespace

// Returns the readable entries together with messages for the skipped ones, and fails only when
// the structure itself is broken. Anything after the end mark is ignored.
Result<Contents> parse_contents(std::string_view bytes) {
  Contents out;
  Reader reader(bytes, out.unreadable);
  while (true) {
    // Tested before at_end: running out of bytes without the mark means the file was cut short.
    if (reader.exhausted()) return damaged(text::lit("fim inesperado (falta a marca final)"));
    if (reader.at_end()) break;
    auto e = reader.entry(false);
    if (!e) return e.error();
    if (*e) out.entries.push_back(std::move(**e));
  }
  return out;
}

// The strict form: a single unreadable variable fails the whole parse with that variable's
// message, where restore keeps the rest.
Result<std::vector<Entry>> parse(std::string_view bytes) {
  auto contents = parse_contents(bytes);
  if (!contents) return contents.error();
  if (!contents->unreadable.empty()) return make_error(contents->unreadable.front(), 1881);
  return std::move(contents->entries);
}

namespace {

Result<std::string> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error(text::lit("Arquivo não encontrado: ") + file.string(), 1);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace

Result<std::vector<Entry>> read_file(const std::filesystem::path& file) {
  auto bytes = read_bytes(file);
  if (!bytes) return bytes.error();
  return parse(*bytes);
}

namespace {

// One entry's header (and long name); false when the value is of a kind not saved (objects).
Result<bool> append_entry(std::string& out, const std::string& name, const Value& v, int width, int decimals) {
  // Header fields and value bytes are gathered separately and reach `out` only at the end, so an
  // error or an unsaved kind leaves it unchanged.
  std::string value;
  char type;
  int length = 0;
  switch (v.type()) {
    case Value::Type::Text:
      // The length, counting the final NUL, must fit the header's two bytes, so the longest text
      // is 65534 characters.
      if (v.text().size() + 1 > 65535) return make_error(text::lit("Texto longo demais para salvar: ") + name);
      type = 'C';
      length = static_cast<int>(v.text().size() + 1);
      value = v.text() + '\0';
      break;
    case Value::Type::Number:
      type = 'N';
      // A width of 0 means none is known, as for array elements and new numbers: 20 is used and
      // the decimals come from the value.
      if (width <= 0) {
        width = 20;
        decimals = decimals_of(v.number());
      }
      length = width;
      put_double(value, v.number());
      break;
    case Value::Type::Date:
      type = 'D';
      length = 8;
      put_double(value, v.date().julian());
      break;
    case Value::Type::DateTime:
      type = 'T';
      length = 8;
      // The time becomes a fraction of the day, which Reader turns back into milliseconds: noon is
      // 43200000 / 86400000 = 0.5. An empty datetime is written as 0.0.
      put_double(value, v.datetime().empty() ? 0.0 : v.datetime().date().julian() + v.datetime().milliseconds() / 86400000.0);
      break;
    case Value::Type::Logical:
      type = 'L';
      length = 1;
      value = v.logical() ? std::string(1, '\1') : std::string(1, '\0');
      break;
    case Value::Type::Null:
      type = '0';
      break;
    default:
      return false;  // objects are not saved
  }
  std::string header(kHeader, '\0');
  // At most 10 bytes go into the zero-filled header, so the terminator Reader looks for is in
  // place. A longer name appears here cut off and again in full after the header.
  std::memcpy(header.data(), name.data(), std::min(name.size(), kShortName));
  bool long_name = name.size() > kShortName;
  header[11] = long_name ? text::to_lower(type) : type;
  header[16] = static_cast<char>(length & 0xFF);
  // Only a text uses this byte for the upper half of its length; the other kinds put the decimals
  // here.
  header[17] = static_cast<char>(type == 'C' ? (length >> 8) & 0xFF : decimals);
  out += header;
  if (long_name) {
    out += static_cast<char>(name.size() & 0xFF);
    out += static_cast<char>((name.size() >> 8) & 0xFF);
    out += name;
  }
  out += value;
  return true;
}

Result<void> append_array(std::string& out, const std::string& name, const Array& a) {
  // Each dimension has two bytes in the file, so a larger one could not be written without losing
  // its upper part.
  if (a.rows() > 65535 || a.cols() > 65535) return make_error(text::lit("Matriz grande demais para salvar: ") + name);
  std::string header(kHeader, '\0');
  std::memcpy(header.data(), name.data(), std::min(name.size(), kShortName));
  bool long_name = name.size() > kShortName;
  header[11] = long_name ? 'a' : 'A';
  out += header;
  if (long_name) {
    out += static_cast<char>(name.size() & 0xFF);
    out += static_cast<char>((name.size() >> 8) & 0xFF);
    out += name;
  }
  // Writing 0 keeps a one-dimensional array distinct from a two-dimensional one with a single
  // column.
  std::size_t cols = a.two_dimensional() ? a.cols() : 0;
  for (std::size_t n : {a.rows(), cols}) {
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8 & 0xFF);
  }
  // Cutting the name to 10 characters keeps each element in the short form, without repeating a
  // long name for every one.
  std::string short_name = name.substr(0, kShortName);
  for (std::size_t r = 1; r <= a.rows(); ++r)
    for (std::size_t c = 1; c <= a.cols(); ++c) {
      auto written = append_entry(out, short_name, a.at(r, c), 0, 0);
      if (!written) return written.error();
      // Reader expects exactly rows times columns elements, so one left out would shift all that
      // follows. The refused call wrote nothing, and value() is sound here because a logical is
      // always accepted.
      if (!*written) append_entry(out, short_name, Value(false), 0, 0).value();  // an object element saves as .F.
    }
  return {};
}

}  // namespace

Result<std::string> serialise(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    // The upper limit is what the two-byte length of a long name can hold.
    if (e.name.empty() || e.name.size() > 65535) return make_error(text::lit("Nome de variável inválido"));
    if (e.array) {
      if (auto r = append_array(out, e.name, *e.array); !r) return r.error();
      continue;
    }
    // Only an error stops the save. A false result, for an object, adds no bytes and the loop
    // moves on.
    if (auto r = append_entry(out, e.name, e.value, e.width, e.decimals); !r) return r.error();
  }
  out += '\x1A';
  return out;
}

Result<void> write_file(const std::filesystem::path& file, const std::vector<Entry>& entries) {
  auto bytes = serialise(entries);
  if (!bytes) return bytes.error();
  // The new contents are written beside the target, so a failed write leaves the old file as it
  // was. The process id keeps two processes from sharing one temporary file.
  auto temp = file;
  temp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    out.flush();
    // Tested after the flush, since buffered output may fail only then. A stream that never opened
    // is caught here as well.
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return make_error(text::lit("Não foi possível gravar ") + file.string(), 1105);
    }
  }
  std::error_code ec;
  // Runs after the block above has closed the stream. Both names are in one folder, so the rename
  // replaces the target in a single step.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return make_error(text::lit("Não foi possível gravar ") + file.string(), 1105);
  }
  return {};
}

namespace {

// The width and decimals each restored number was saved with, so that saving it again unchanged
// keeps them.
struct RestoredWidths {
  struct Width {
    // The number as restored. save applies the width only while the variable still equals it.
    double value;
    int width, decimals;
  };
  std::map<std::string, Width> by_name;  // upper-case names
};

}  // namespace

// Nothing in the session changes until the whole file has been parsed, so a missing or
// structurally damaged file leaves every variable alone. Variables that the file does not name are
// kept.
Result<void> restore(Session& session, std::string_view file) {
  auto path = session.paths().resolve(file);
  if (!path) return path.error();
  auto bytes = read_bytes(*path);
  if (!bytes) return bytes.error();
  auto contents = parse_contents(*bytes);
  if (!contents) return contents.error();
  auto& vars = session.variables();
  auto& widths = session.extension<RestoredWidths>().by_name;
  for (auto& e : contents->entries) {
    // Must come before the assignment below, which moves the value out of the entry.
    if (e.value.is_number() && e.width > 0) widths[text::upper(e.name)] = {e.value.number(), e.width, e.decimals};
    if (e.array) {
      // The variable is first dimensioned to the saved shape, then its contents are replaced by
      // the parsed array.
      Array& a = vars.dimension(e.name, e.array->rows(), e.array->two_dimensional() ? e.array->cols() : 1);
      a = std::move(*e.array);
    } else {
      vars.assign(e.name, std::move(e.value));
    }
  }
  // The readable variables are in place by now, so error 1881 from here can mean a partial
  // restore; the message lists each one that was skipped.
  if (contents->unreadable.empty()) return {};
  std::string message = contents->unreadable.front();
  for (std::size_t i = 1; i < contents->unreadable.size(); ++i) message += "; " + contents->unreadable[i];
  return make_error(message, 1881);
}

// An empty pattern saves every visible variable. The entries are copies, so the file is written
// after the walk over the variables has ended.
Result<void> save(Session& session, std::string_view file, std::string_view like_pattern) {
  auto path = session.paths().resolve(file);
  if (!path) return path.error();
  std::vector<Entry> entries;
  const auto& widths = session.extension<RestoredWidths>().by_name;
  session.variables().for_each_visible([&](const std::string& name, const Variable& v) {
    if (!like_pattern.empty() && !text::wildcard_match(like_pattern, name)) return;
    if (const Value* value = std::get_if<Value>(&v)) {
      // A variable holding an object is left out entirely, while an object inside an array is
      // written as false.
      if (value->is_object()) return;
      entries.emplace_back(name, *value);
      auto w = widths.find(text::upper(name));
      // A number restored as 2.5 with width 6 and 2 decimals is saved that way again while it is
      // still 2.5. Once changed to 3.75 it is written with width 20 and the decimals worked out
      // from the value.
      if (value->is_number() && w != widths.end() && w->second.value == value->number()) {
        entries.back().width = w->second.width;
        entries.back().decimals = w->second.decimals;
      }
      return;
    }
    entries.emplace_back(name, Value());
    entries.back().array.emplace(std::get<Array>(v));
  });
  return write_file(*path, entries);
}

}  // namespace keldora::platform::mem
