#pragma once
// The text of a script given to `keldora executar`, as the program's Windows-1252.
#include <string>
#include <string_view>

#include "platform/value/result.h"

namespace keldora::apps {

// Scripts written on Linux are UTF-8; those the suite keeps are Windows-1252. A text that is
// valid UTF-8 is read as UTF-8: a character Windows-1252 lacks is dropped where it cannot matter
// (a comment: `*` or NOTE lines, after `&&`) and is an error naming its line anywhere else (a
// string literal, say), since the program would otherwise run with another text. A text that is
// not valid UTF-8 is taken as Windows-1252 bytes.
platform::Result<std::string> script_text(std::string_view bytes);

}  // namespace keldora::apps
