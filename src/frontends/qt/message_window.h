#pragma once
// The message window: a small modeless window with a bold text above a sunken track in which a
// blue bar slides from left to right while the caller works. It sits in the middle of the window
// that owns it, or of the screen.
#include <QFrame>
#include <QString>

class QLabel;

namespace keldora::frontends::qt {

class BarTrack;

class MessageWindow : public QFrame {
 public:
  explicit MessageWindow(QWidget* owner);
  void set_text(const QString& text);
  // The bar's left edge in the track's units (see platform::ui::kMessageBarWidth).
  void move_bar(double bar_left);
  QString text() const;
  double bar_left() const { return bar_left_; }
  // The track and the part of the bar painted inside it, in the window's coordinates.
  QRect track_rect() const;
  QRect bar_rect() const;

 private:
  void place();
  QLabel* text_;
  BarTrack* track_;
  double bar_left_ = 0;
};

}  // namespace keldora::frontends::qt
