/*
 * Paints the button icons as stroked paths on a transparent 24 by 24 pixmap; QPixmap needs the GUI
 * application to exist first.
 */
#include "frontends/qt/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace keldora::frontends::qt {

namespace {

QIcon drawn(const QColor& colour, double width, const QPainterPath& path) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  // The painter must let go of the pixmap before the icon takes it.
  p.end();
  return QIcon(pixmap);
}

}  // namespace

QIcon check_mark() {
  QPainterPath path;
  path.moveTo(4, 13);
  path.lineTo(10, 19);
  path.lineTo(20, 5);
  return drawn(QColor(0, 140, 0), 3.5, path);
}

QIcon return_arrow() {
  QPainterPath path;
  path.moveTo(19, 4);
  path.lineTo(19, 14);
  path.lineTo(6, 14);
  // A second subpath makes the arrow head, with its tip at (5, 14).
  path.moveTo(10, 9);
  path.lineTo(5, 14);
  path.lineTo(10, 19);
  return drawn(QColor(0, 70, 160), 3, path);
}

}  // namespace keldora::frontends::qt
