#include "platform/expr/expr.h"
#include "platform/expr/lexer.h"
#include "platform/session/session.h"

namespace keldora::platform::expr {

bool has_macro(std::string_view line) { return line.find('&') != std::string_view::npos; }

std::string splice(Session& session, std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '&') {  // a comment marker, not a macro
      out.append("&&");
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < line.size() && is_name_char(line[j])) ++j;
    std::string_view name = line.substr(i + 1, j - i - 1);
    const Value* value = name.empty() || !is_name_start(name[0]) ? nullptr : session.variables().value(name);
    if (!value || !value->is_text()) {
      out.append(line.substr(i, j - i));
      i = j;
      continue;
    }
    out += value->text();
    i = j;
    if (i < line.size() && line[i] == '.') ++i;  // &name. ends the name
  }
  return out;
}

}  // namespace keldora::platform::expr
