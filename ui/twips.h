#pragma once
// Layouts are designed in twips (1/1440 inch); the screen works in pixels.
// Conversions use the primary screen's logical DPI, so a window keeps its
// designed proportions at any scaling.

#include <QRect>

namespace ui {

inline constexpr int kTwipsPerInch = 1440;

// Logical DPI of the primary screen; 96 when there is no screen.
double LogicalDpi();

// Nearest whole pixel for a length in twips.
int TwipsToPixels(double twips);
// Twips for a length in pixels.
double PixelsToTwips(int pixels);

// A rectangle given as left, top, width, height in twips.
QRect TwipsRect(double left, double top, double width, double height);

}  // namespace ui
