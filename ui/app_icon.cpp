/*
 * Paints the program's icon with QPainter into a transparent square, scaling a 16-unit design by
 * size / 16. AppIcon gathers seven painted sizes, from 16 to 256 pixels, into one QIcon.
 */
#include "ui/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace ui {

// On a 16-unit grid, shape for shape as app/desktop/org.tarvo.Tarvo.svg.
QImage AppIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // One grid unit: at size 32, u = 2, so the body is a 28 × 22 pixel rectangle at (2, 6).
  const double u = size / 16.0;
  painter.setPen(QPen(QColor(120, 90, 20), u * 0.6));
  painter.setBrush(QColor(240, 196, 64));
  painter.drawRoundedRect(QRectF(1 * u, 3 * u, 14 * u, 11 * u), u, u);
  painter.setBrush(QColor(250, 216, 100));
  painter.drawRoundedRect(QRectF(1 * u, 2 * u, 6 * u, 3 * u), u * 0.8, u * 0.8);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(60, 60, 70));
  // Five dark teeth alternate between x = 7 and x = 8 units, stepping 1.6 units down from y = 4,
  // so the last starts at 10.4.
  for (int i = 0; i < 5; ++i) {
    painter.drawRect(QRectF((i % 2 ? 8.0 : 7.0) * u, (4.0 + i * 1.6) * u, u, u * 0.9));
  }
  painter.setBrush(QColor(170, 170, 185));
  painter.drawRoundedRect(QRectF(6.6 * u, 11.6 * u, 2.8 * u, 2.0 * u), u * 0.4, u * 0.4);
  painter.end();
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

}  // namespace ui
