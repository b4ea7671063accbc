#include "platform/mem/mem.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::platform::mem {
namespace {

constexpr std::size_t kHeader = 32;
constexpr std::size_t kShortName = 10;

Error damaged(const std::string& why) {
  return make_error(text::lit("Arquivo de variáveis danificado: ") + why, 1881);
}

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

int decimals_of(double v) {
  for (int d = 0; d < 9; ++d) {
    double scaled = v * std::pow(10.0, d);
    if (scaled == static_cast<double>(static_cast<long long>(scaled))) return d;
  }
  return 9;
}

}  // namespace

Result<std::vector<Entry>> parse(std::string_view bytes) {
  std::vector<Entry> out;
  std::size_t pos = 0;
  while (true) {
    if (pos >= bytes.size()) return damaged(text::lit("fim inesperado (falta a marca final)"));
    if (bytes[pos] == '\x1A') break;
    if (bytes.size() - pos < kHeader) return damaged(text::lit("cabeçalho truncado"));
    const char* h = bytes.data() + pos;
    pos += kHeader;
    char type = h[11];
    bool long_name = type >= 'a' && type <= 'z';
    std::string name(h, strnlen(h, kShortName + 1));
    if (name.size() > kShortName) return damaged(text::lit("nome sem terminação"));
    if (long_name) {
      if (bytes.size() - pos < 2) return damaged(text::lit("nome longo truncado"));
      std::size_t n = static_cast<unsigned char>(bytes[pos]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[pos + 1])) << 8;
      pos += 2;
      if (bytes.size() - pos < n) return damaged(text::lit("nome longo truncado"));
      name = std::string(bytes.substr(pos, n));
      pos += n;
      type = text::to_upper(type);
    }
    if (name.empty()) return damaged(text::lit("variável sem nome"));
    auto need = [&](std::size_t n) { return bytes.size() - pos >= n; };
    Value value;
    switch (type) {
      case 'C': {
        std::size_t len = static_cast<unsigned char>(h[16]) | static_cast<std::size_t>(static_cast<unsigned char>(h[17])) << 8;
        if (len == 0 || !need(len)) return damaged(text::lit("texto truncado em ") + name);
        value = Value(std::string(bytes.substr(pos, len - 1)));  // the length counts the final NUL
        pos += len;
        break;
      }
      case 'N':
        if (!need(8)) return damaged(text::lit("número truncado em ") + name);
        value = Value(read_double(bytes.data() + pos));
        pos += 8;
        break;
      case 'D': {
        if (!need(8)) return damaged(text::lit("data truncada em ") + name);
        auto date = Date::from_stored_julian(read_double(bytes.data() + pos));
        if (!date) return damaged(text::lit("data fora do calendário em ") + name);
        value = Value(*date);
        pos += 8;
        break;
      }
      case 'L':
        if (!need(1)) return damaged(text::lit("lógico truncado em ") + name);
        value = Value(bytes[pos] != 0);
        pos += 1;
        break;
      default:
        return damaged(std::string("tipo '") + type + text::lit("' não suportado em ") + name);
    }
    out.push_back({std::move(name), std::move(value)});
  }
  return out;
}

Result<std::vector<Entry>> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error(text::lit("Arquivo não encontrado: ") + file.string(), 1);
  std::stringstream buf;
  buf << in.rdbuf();
  return parse(buf.str());
}

Result<std::string> serialise(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.size() > 65535) return make_error(text::lit("Nome de variável inválido"));
    std::string header(kHeader, '\0');
    std::memcpy(header.data(), e.name.data(), std::min(e.name.size(), kShortName));
    bool long_name = e.name.size() > kShortName;
    std::string value;
    char type;
    int length = 0, decimals = 0;
    switch (e.value.type()) {
      case Value::Type::Text:
        if (e.value.text().size() + 1 > 65535) return make_error(text::lit("Texto longo demais para salvar: ") + e.name);
        type = 'C';
        length = static_cast<int>(e.value.text().size() + 1);
        value = e.value.text() + '\0';
        break;
      case Value::Type::Number:
        type = 'N';
        decimals = decimals_of(e.value.number());
        length = 20;
        put_double(value, e.value.number());
        break;
      case Value::Type::Date:
        type = 'D';
        length = 8;
        put_double(value, e.value.date().julian());
        break;
      case Value::Type::Logical:
        type = 'L';
        length = 1;
        value = e.value.logical() ? std::string(1, '\1') : std::string(1, '\0');
        break;
      default:
        continue;  // null, datetime and objects are not saved
    }
    header[11] = long_name ? text::to_lower(type) : type;
    header[16] = static_cast<char>(length & 0xFF);
    header[17] = static_cast<char>(type == 'C' ? (length >> 8) & 0xFF : decimals);
    out += header;
    if (long_name) {
      out += static_cast<char>(e.name.size() & 0xFF);
      out += static_cast<char>((e.name.size() >> 8) & 0xFF);
      out += e.name;
    }
    out += value;
  }
  out += '\x1A';
  return out;
}

Result<void> write_file(const std::filesystem::path& file, const std::vector<Entry>& entries) {
  auto bytes = serialise(entries);
  if (!bytes) return bytes.error();
  auto temp = file;
  temp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return make_error(text::lit("Não foi possível gravar ") + file.string(), 1105);
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return make_error(text::lit("Não foi possível gravar ") + file.string(), 1105);
  }
  return {};
}

Result<void> restore(Session& session, std::string_view file) {
  auto path = session.paths().resolve(file);
  if (!path) return path.error();
  auto entries = read_file(*path);
  if (!entries) return entries.error();
  for (auto& e : *entries) session.variables().assign(e.name, std::move(e.value));
  return {};
}

Result<void> save(Session& session, std::string_view file, std::string_view like_pattern) {
  auto path = session.paths().resolve(file);
  if (!path) return path.error();
  std::vector<Entry> entries;
  session.variables().for_each_visible([&](const std::string& name, const Variable& v) {
    const Value* value = std::get_if<Value>(&v);
    if (!value) return;
    if (!like_pattern.empty() && !text::wildcard_match(like_pattern, name)) return;
    entries.push_back({name, *value});
  });
  return write_file(*path, entries);
}

}  // namespace keldora::platform::mem
