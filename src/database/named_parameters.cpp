#include "database/named_parameters.h"

#include "platform/text/text.h"

namespace keldora::database {

namespace {
bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// The end of a quoted run that starts at `i` with `quote`; a doubled quote stays inside, and so
// does a quote after a backslash in the server's E'...' texts.
std::size_t skip_quoted(std::string_view s, std::size_t i, char quote, bool backslashes) {
  for (++i; i < s.size(); ++i) {
    if (backslashes && s[i] == '\\') { ++i; continue; }
    if (s[i] != quote) continue;
    if (i + 1 < s.size() && s[i + 1] == quote) { ++i; continue; }
    return i + 1;
  }
  return s.size();
}

// The end of the server's dollar-quoted text ($$...$$, $tag$...$tag$) that starts at `i`, or
// npos when `i` starts none.
std::size_t skip_dollar_quoted(std::string_view s, std::size_t i) {
  std::size_t tag_end = i + 1;
  while (tag_end < s.size() && name_char(s[tag_end])) ++tag_end;
  if (tag_end >= s.size() || s[tag_end] != '$' || (tag_end > i + 1 && !name_start(s[i + 1])))
    return std::string_view::npos;
  std::string_view tag = s.substr(i, tag_end - i + 1);
  std::size_t close = s.find(tag, tag_end + 1);
  return close == std::string_view::npos ? s.size() : close + tag.size();
}
}  // namespace

PreparedText prepare_named_parameters(std::string_view s, char marker) {
  PreparedText out;
  out.text.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    std::size_t end = i + 1;
    const bool after_name = i > 0 && name_char(s[i - 1]);
    if (c == '\'' || c == '"') {
      bool escapes = c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') && !(i > 1 && name_char(s[i - 2]));
      end = skip_quoted(s, i, c, escapes);
    } else if (c == '$' && !after_name && skip_dollar_quoted(s, i) != std::string_view::npos) {
      end = skip_dollar_quoted(s, i);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      end = s.find('\n', i);
      end = end == std::string_view::npos ? s.size() : end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      end = s.find("*/", i + 2);
      end = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '?' && i + 1 < s.size() && name_start(s[i + 1])) {
      std::size_t start = i + 1;
      // `m.` names the memory variable explicitly.
      if (s.size() > start + 2 && (s[start] == 'm' || s[start] == 'M') && s[start + 1] == '.' &&
          name_start(s[start + 2]))
        start += 2;
      end = start;
      while (end < s.size() && name_char(s[end])) ++end;
      std::string name(s.substr(start, end - start));
      std::size_t index = 0;
      while (index < out.names.size() && !platform::text::iequals(out.names[index], name)) ++index;
      if (index == out.names.size()) out.names.push_back(name);
      out.text += marker;
      out.text += std::to_string(index + 1);
      i = end;
      continue;
    }
    out.text.append(s.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace keldora::database
