#pragma once
// TRANSFORM(): a value as text, through a picture "@functions template" or without one.
#include <string>
#include <string_view>

#include "platform/expr/environment.h"
#include "platform/value/value.h"

namespace keldora::platform::expr {

// Without a picture: texts as they are, numbers in their shortest form with the session's
// decimal point, dates dd/mm/yyyy, datetimes in the runtime's form, logicals .T./.F.
std::string plain_text(const Value& value, const NumberMarks& marks);

// Functions (after @, up to the first blank): Z blank when zero, R the template's other
// characters are inserted (not written over the text), ! upper case, B numbers left-aligned,
// L leading zeros, T surrounding blanks removed from a text first, E a number in the European
// marks (decimal comma, grouping point) whatever the session's. Template: 9 and # digits
// (any character for texts), X A N any character, ! upper case, `.` the decimal point and `,` the
// digit grouping (both written in the session's marks); other characters are copied.
// A number wider than its template gives asterisks.
std::string transform(const Value& value, std::string_view picture, const NumberMarks& marks);

}  // namespace keldora::platform::expr
