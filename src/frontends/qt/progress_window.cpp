/*
 * Shows how far a long job has come, as a message over a bar that only grows. The constructor sets
 * up the labels and the groove, and each draw stores the larger share, works out the bar in
 * pixels, lays the window out again and asks for a repaint. All positions come from font columns
 * and rows, so layout and bar must use the same rounding. The repaint itself waits until the
 * caller lets events run.
 */
#include "frontends/qt/progress_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "frontends/qt/bar_track.h"

namespace keldora::frontends::qt {

namespace {
// The window's measures in text columns and rows of its font, as the runtime laid it out.
constexpr double kWidthColumns = 75.6, kHeightRows = 4.769;
constexpr double kGrooveLeft = 5.2, kGrooveRight = 65.4, kGrooveTop = 2.692, kGrooveBottom = 3.692;
constexpr double kBarLeft = 5.8, kBarColumns = 58.8, kBarTop = 2.846, kBarBottom = 3.538;
constexpr double kMessageLeft = 2.5, kMessageColumns = 59;
}  // namespace


ProgressWindow::ProgressWindow(QWidget* owner)
    : QFrame(owner, owner ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      message_(new QLabel(this)), zero_(new QLabel(QStringLiteral("0"), this)),
      hundred_(new QLabel(QStringLiteral("100%"), this)), groove_(new BarTrack(this)) {
  setObjectName(QStringLiteral("TERMOMETRO"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  QPalette grey = palette();
  // The background fill uses the palette's Window colour, so both this and setAutoFillBackground
  // are needed for the grey.
  grey.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(grey);
  setAutoFillBackground(true);
  QFont bold = font();
  bold.setBold(true);
  for (QLabel* label : {message_, zero_, hundred_}) label->setFont(bold);
  message_->setAlignment(Qt::AlignCenter);
  zero_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  hundred_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  place();
}

void ProgressWindow::place() {
  QFontMetricsF fm(font());
  const double col = fm.averageCharWidth(), row = fm.height();
  auto x = [col](double c) { return static_cast<int>(std::lround(c * col)); };
  auto y = [row](double r) { return static_cast<int>(std::lround(r * row)); };
  resize(x(kWidthColumns), y(kHeightRows));
  message_->setGeometry(x(kMessageLeft), y(0.8), x(kMessageColumns), y(1.2));
  groove_->setGeometry(x(kGrooveLeft), y(kGrooveTop), x(kGrooveRight) - x(kGrooveLeft),
                       y(kGrooveBottom) - y(kGrooveTop));
  // The right-aligned "0" ends at column 4.8, 0.4 before the groove. Both labels reach 0.2 of a
  // row above and below the groove, which centres their text on it.
  zero_->setGeometry(x(0.5), groove_->y() - y(0.2), x(kGrooveLeft - 0.9), groove_->height() + y(0.4));
  hundred_->setGeometry(x(kGrooveRight + 0.6), groove_->y() - y(0.2), x(kWidthColumns - kGrooveRight - 1.2),
                        groove_->height() + y(0.4));
  if (QWidget* owner = parentWidget()) {
    move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void ProgressWindow::draw(const QString& message, double filled) {
  message_->setText(message);
  // The share is a percentage held to 0 to 100. After 40, a call with 25 still draws 40.
  filled_ = std::max(filled_, std::clamp(filled, 0.0, 100.0));
  QFontMetricsF fm(font());
  const double col = fm.averageCharWidth(), row = fm.height();
  const int left = static_cast<int>(std::lround(kBarLeft * col)) - groove_->x();
  const int top = static_cast<int>(std::lround(kBarTop * row)) - groove_->y();
  const int bottom = static_cast<int>(std::lround(kBarBottom * row)) - groove_->y();
  // Start and end are rounded as window positions and then subtracted, so the left edge stays put
  // while the bar grows. With a 7 pixel column and 50 percent the edges are 41 and 246, a width of
  // 205.
  const int width = static_cast<int>(std::lround((kBarLeft + kBarColumns * filled_ / 100) * col)) -
                    static_cast<int>(std::lround(kBarLeft * col));
  groove_->bar = filled_ > 0 ? QRect(left, top, width, bottom - top) : QRect();
  // Placing again on each draw keeps the window centred when the owner has changed size.
  place();
  if (!isVisible()) show();
  raise();
  groove_->update();
}

double ProgressWindow::column() const { return QFontMetricsF(font()).averageCharWidth(); }

QString ProgressWindow::message() const { return message_->text(); }
QString ProgressWindow::left_label() const { return zero_->text(); }
QString ProgressWindow::right_label() const { return hundred_->text(); }
QRect ProgressWindow::groove_rect() const { return groove_->geometry(); }
QRect ProgressWindow::bar_rect() const { return groove_->bar.translated(groove_->pos()); }

}  // namespace keldora::frontends::qt
