/*
 * Builds a small message panel and slides a bar along its track. The constructor creates the label
 * and the track and places the window once, measuring in columns and rows of its font. After that
 * callers change only the text and the bar: move_bar turns track units into a pixel rectangle that
 * the track paints at its next update.
 */
#include "frontends/qt/message_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "frontends/qt/bar_track.h"
#include "platform/ui/ui.h"

namespace keldora::frontends::qt {

namespace ui = platform::ui;

namespace {
// The window's measures in text columns and rows of its font.
constexpr double kWidthColumns = 44, kHeightRows = 4;
constexpr double kTrackLeft = 2, kTrackRight = 42, kTrackTop = 2.2, kTrackBottom = 3.2;
}  // namespace


// Without an owner this is a frameless tool window kept on top; with one it is a plain child
// inside the owner.
MessageWindow::MessageWindow(QWidget* owner)
    : QFrame(owner, owner ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      text_(new QLabel(this)), track_(new BarTrack(this)) {
  setObjectName(QStringLiteral("FORMMENSAGEM"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  setAutoFillBackground(true);
  QFont bold = font();
  bold.setBold(true);
  text_->setFont(bold);
  text_->setAlignment(Qt::AlignCenter);
  place();
}

void MessageWindow::place() {
  QFontMetricsF fm(font());
  const double col = fm.averageCharWidth(), row = fm.height();
  auto x = [col](double c) { return static_cast<int>(std::lround(c * col)); };
  auto y = [row](double r) { return static_cast<int>(std::lround(r * row)); };
  resize(x(kWidthColumns), y(kHeightRows));
  text_->setGeometry(x(1), y(0.5), x(kWidthColumns - 2), y(1.2));
  // The size is the difference of rounded edges, so both edges stay on the column grid: a 7 pixel
  // column gives 14 to 294, 280 wide.
  track_->setGeometry(x(kTrackLeft), y(kTrackTop), x(kTrackRight) - x(kTrackLeft), y(kTrackBottom) - y(kTrackTop));
  if (QWidget* owner = parentWidget()) {
    move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void MessageWindow::set_text(const QString& text) { text_->setText(text); }

void MessageWindow::move_bar(double bar_left) {
  bar_left_ = bar_left;
  // Inside the track's frame; what lies beyond either end is not painted.
  const QRect inner = track_->rect().adjusted(1, 1, -1, -1);
  auto at = [&](double units) {
    const double share = std::clamp(units / ui::kMessageTrackWidth, 0.0, 1.0);
    return inner.left() + static_cast<int>(std::lround(share * inner.width()));
  };
  // Each end is clamped separately, so a bar partly outside is cut at the edge and one wholly
  // outside becomes an empty rectangle. If the track were 100 units over 200 pixels, a 20 unit bar
  // at 90 would cover the last 20 pixels.
  const int from = at(bar_left), to = at(bar_left + ui::kMessageBarWidth);
  track_->bar = to > from ? QRect(from, inner.top(), to - from, inner.height()) : QRect();
  track_->update();
}

QString MessageWindow::text() const { return text_->text(); }
QRect MessageWindow::track_rect() const { return track_->geometry(); }
// The bar is held in the track's own coordinates, hence the shift.
QRect MessageWindow::bar_rect() const { return track_->bar.translated(track_->pos()); }

}  // namespace keldora::frontends::qt
