/*
 * Reads an INI-style text into a flat list of entries, each with section, key and value, and
 * answers lookups by scanning that list without regard to case. load_default() picks the file,
 * load() reads it and hands the text to parse(), which stores each pair through set(). Errors in
 * the text stop the parse and name the origin and the line. A readable file that exposes passwords
 * only adds a warning to the loaded settings.
 */
#include "platform/settings/settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/text/text.h"

namespace keldora::platform {
namespace {

std::string_view trim_ws(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The first two words match anywhere in the key, so "SenhaBanco" counts as secret; the last must
// be the whole key.
bool Settings::is_secret(std::string_view key) {
  auto k = text::lower(key);
  return k.find("senha") != std::string::npos || k.find("password") != std::string::npos ||
         k == "chaveprivada";
}

Result<Settings> Settings::parse(std::string_view utf8, std::string_view origin) {
  Settings s;
  std::string section;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first line.
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  // The last line needs no newline: for "a=1" the end is 3 and pos becomes 4, which stops the
  // loop. Text that ends in a newline yields one more empty line, which is skipped.
  while (pos <= utf8.size()) {
    auto end = utf8.find('\n', pos);
    if (end == std::string_view::npos) end = utf8.size();
    auto line = trim_ws(utf8.substr(pos, end - pos));
    ++line_no;
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    auto where = std::string(origin) + ", linha " + std::to_string(line_no);
    if (line[0] == '[') {
      if (line.back() != ']') return make_error(where + text::lit(": seção sem ']'"));
      // The line has at least two characters here, because a lone '[' fails the check above. "[]"
      // gives the empty section, the same one that holds keys placed before any heading.
      section = std::string(trim_ws(line.substr(1, line.size() - 2)));
      continue;
    }
    // Splits at the first '=', so a value may contain more of them. A ';' or '#' after the start
    // of the line belongs to the value.
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return make_error(where + ": falta '=' em \"" + std::string(line) + "\"");
    auto key = trim_ws(line.substr(0, eq));
    if (key.empty()) return make_error(where + ": chave vazia");
    auto value = text::from_utf8_exact(trim_ws(line.substr(eq + 1)));
    if (!value) return make_error(where + ": valor com caractere fora do Windows-1252");
    s.set(section, key, std::move(*value));
  }
  return s;
}

Result<Settings> Settings::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error(text::lit("Arquivo de configurações não encontrado: ") + file.string());
  std::stringstream buf;
  buf << in.rdbuf();
  auto parsed = parse(buf.str(), file.string());
  if (!parsed) return parsed.error();
  parsed->file_ = file;
  bool has_secret = false;
  for (const auto& e : parsed->entries_) has_secret = has_secret || (is_secret(e.key) && !e.value.empty());
  struct stat st{};
  // Mode 0644 has group and other read bits and warns; 0600 has neither. Empty secrets do not
  // count, and a failed stat() gives no warning.
  if (has_secret && stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)))
    parsed->warnings_.push_back(text::lit("O arquivo de configurações ") + file.string() +
                                text::lit(" guarda senhas e pode ser lido por outros usuários (use chmod 600)."));
  return parsed;
}

Result<Settings> Settings::load_default(const std::filesystem::path& start_folder) {
  // A file named by the variable must load, or its error is returned. Only the default file may be
  // absent, which gives empty settings.
  if (const char* env = std::getenv("KELDORA_CONFIG"); env && *env) return load(env);
  auto file = start_folder / "keldora.ini";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Settings{};
  return load(file);
}

std::optional<std::string> Settings::get(std::string_view section, std::string_view key) const {
  for (const auto& e : entries_)
    if (text::iequals(e.section, section) && text::iequals(e.key, key)) return e.value;
  return std::nullopt;
}

std::string Settings::get_or(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto v = get(section, key);
  return v ? *v : std::string(fallback);
}

// Keeps one entry per section and key: a repeated key replaces the value but holds its first
// position, which is also the order section() returns.
void Settings::set(std::string_view section, std::string_view key, std::string value) {
  for (auto& e : entries_)
    if (text::iequals(e.section, section) && text::iequals(e.key, key)) {
      e.value = std::move(value);
      return;
    }
  entries_.push_back({std::string(section), std::string(key), std::move(value)});
}

std::vector<std::pair<std::string, std::string>> Settings::section(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : entries_)
    if (text::iequals(e.section, section)) out.emplace_back(e.key, e.value);
  return out;
}

std::string windows_folder(const Settings& settings) {
  std::string folder;
  if (const char* env = std::getenv("WINDIR"); env && *env) folder = text::from_utf8(env).text;
  else folder = settings.get_or("versao", "pastaWindows", "C:\\WINDOWS\\");
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

}  // namespace keldora::platform
