/*
 * Turns date literals in braces into quoted text that a server or SQLite accepts. One function
 * strips braces and carets from a single literal, unless the session works on local tables; the
 * other walks a whole command, copying quoted texts and comments untouched.
 */
#include "database/literals.h"

#include "platform/session/session_values.h"

namespace keldora::database {

std::string back_end_date_literal(platform::Session& session, std::string_view literal) {
  std::string out(literal);
  if (platform::SessionValues(session.variables()).pbManterPadrao()) return out;
  std::string server;
  server.reserve(out.size());
  for (char c : out) {
    if (c == '{' || c == '}') server += '\'';
    else if (c != '^') server += c;
  }
  return server;
}

std::string sqlite_date_literals(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      std::size_t end = i + 1;
      while (end < s.size()) {
        if (s[end] != c) { ++end; continue; }
        if (end + 1 < s.size() && s[end + 1] == c) { end += 2; continue; }  // a doubled quote
        ++end;
        break;
      }
      out.append(s.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      std::size_t end = s.find('\n', i);
      end = end == std::string_view::npos ? s.size() : end;
      out.append(s.substr(i, end - i));
      i = end;
    } else if (c == '{') {
      std::size_t close = s.find('}', i);
      std::string_view inner = close == std::string_view::npos ? std::string_view() : s.substr(i + 1, close - i - 1);
      // Blanks, slashes and colons alone count as the empty date, so { / / } gives '' just as {}
      // does. Braces without a caret or without an end are not dates: the opening brace is copied
      // alone and the scan goes on right after it.
      bool empty = close != std::string_view::npos && inner.find_first_not_of(" /:") == std::string_view::npos;
      bool caret = !inner.empty() && inner[0] == '^' && inner.find_first_of("'{") == std::string_view::npos;
      if (empty) out += "''";
      else if (caret) out += "'" + std::string(inner.substr(1)) + "'";
      else { out += c; ++i; continue; }
      i = close + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace keldora::database
