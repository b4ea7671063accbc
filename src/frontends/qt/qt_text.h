#pragma once
// The one crossing between the program's Windows-1252 text and Qt's strings.
#include <QString>
#include <string>
#include <string_view>

namespace keldora::frontends::qt {

QString to_qt(std::string_view cp1252);
std::string from_qt(const QString& text);  // a character the code page lacks becomes '?'
// A UTF-8 source literal.
inline QString lit_qt(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace keldora::frontends::qt
