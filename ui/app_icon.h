#pragma once
// The program's icon: a yellow folder with a zipper down its middle. The
// windows carry it; the build paints the PNG sizes that are installed for the
// desktop from it too (app/desktop/ holds the same picture as SVG).

#include <QIcon>
#include <QImage>

namespace ui {

QIcon AppIcon();
// The icon painted at `size` × `size` pixels on a transparent ground.
QImage AppIconImage(int size);

}  // namespace ui
