#pragma once
// The progress window of the archive work: one bold message line above a sunken groove between
// the bold labels "0" and "100%", in which a blue bar grows. It sits in the middle of the window
// that owns it and cannot be moved or closed by the user. The bar never shrinks while the window
// is open: a smaller share leaves the longer bar in place.
#include <QFrame>
#include <QString>

class QLabel;

namespace keldora::frontends::qt {

class BarTrack;

class ProgressWindow : public QFrame {
 public:
  // `owner` null: a small frameless window of its own in the middle of the screen.
  explicit ProgressWindow(QWidget* owner);
  void draw(const QString& message, double filled);
  QString message() const;
  double filled() const { return filled_; }
  QString left_label() const;
  QString right_label() const;
  // Where the bar is painted and how wide it is now, in the window's coordinates.
  QRect groove_rect() const;
  QRect bar_rect() const;
  double column() const;  // the width of a text column, the unit of the window's layout

 private:
  void place();
  QLabel* message_;
  QLabel* zero_;
  QLabel* hundred_;
  BarTrack* groove_;
  double filled_ = 0;
};

}  // namespace keldora::frontends::qt
