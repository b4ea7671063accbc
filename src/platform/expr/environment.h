#pragma once
// The number marks of the session: the decimal point and the digit grouping mark that TRANSFORM
// writes and VAL reads (settings [ambiente] ponto and separador; "." and "," by default).
namespace keldora::platform {
class Session;
}

namespace keldora::platform::expr {

struct NumberMarks {
  char point = '.';
  char separator = ',';
  bool loaded = false;
};

NumberMarks& number_marks(Session& session);

}  // namespace keldora::platform::expr
