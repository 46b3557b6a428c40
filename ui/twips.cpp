#include "ui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace ui {

double LogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInch() : 96.0;
}

int TwipsToPixels(double twips) {
  return static_cast<int>(std::lround(twips * LogicalDpi() / kTwipsPerInch));
}

double PixelsToTwips(int pixels) { return pixels * kTwipsPerInch / LogicalDpi(); }

QRect TwipsRect(double left, double top, double width, double height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
               TwipsToPixels(height));
}

}  // namespace ui
