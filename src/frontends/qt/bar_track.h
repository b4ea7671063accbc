#pragma once
// The sunken track of the progress and message windows, with the blue bar painted inside it.
#include <QColor>
#include <QPainter>
#include <QWidget>
#include <qdrawutil.h>

namespace keldora::frontends::qt {

class BarTrack : public QWidget {
 public:
  explicit BarTrack(QWidget* window) : QWidget(window) {}
  QRect bar;  // in this widget's coordinates; empty: nothing painted

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    qDrawShadePanel(&p, rect(), palette(), true, 1);
    if (!bar.isEmpty()) p.fillRect(bar, QColor(0, 0, 255));
  }
};

}  // namespace keldora::frontends::qt
