#pragma once
// The program's window icon, shared by the main and the destination window.

#include <QIcon>

namespace ui {

QIcon AppIcon();

}  // namespace ui
