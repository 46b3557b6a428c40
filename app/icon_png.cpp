// Build tool: writes the program's icon at one size as PNG, for the hicolor
// icon theme. Usage: tarvo_icon_png SIZE OUT.png

#include <QString>
#include <cstdio>
#include <cstdlib>

#include "ui/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: tarvo_icon_png SIZE OUT.png\n");
    return 2;
  }
  // Shapes on a QImage need neither a display nor an application object.
  if (!ui::AppIconImage(std::atoi(argv[1])).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "tarvo_icon_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
