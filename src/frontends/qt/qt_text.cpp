/*
 * Converts text both ways with UTF-8 as the middle step, since the platform's text functions and
 * QString both speak it.
 */
#include "frontends/qt/qt_text.h"

#include "platform/text/text.h"

namespace keldora::frontends::qt {

QString to_qt(std::string_view cp1252) {
  auto utf8 = platform::text::to_utf8(cp1252);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string from_qt(const QString& text) { return platform::text::from_utf8(text.toUtf8().toStdString()).text; }

}  // namespace keldora::frontends::qt
