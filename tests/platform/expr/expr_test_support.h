#pragma once
// Evaluates a text in a test session and shows the outcome as one text: the value as `?` shows
// it, or "error <code>: <message>".
#include <string>

#include "platform/expr/expr.h"
#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::testing {

inline std::string outcome(platform::Session& session, std::string_view source_utf8) {
  auto v = platform::expr::evaluate_text(session, platform::text::lit(source_utf8));
  if (!v) return "error " + std::to_string(v.error().code) + ": " + platform::text::to_utf8(v.error().message);
  return platform::text::to_utf8(platform::expr::display(*v));
}

struct Case {
  const char* source;
  const char* expected;
};

}  // namespace keldora::testing
