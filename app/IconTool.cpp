// Build step: writes the program's icon at the given pixel sizes as PNG
// files, from the same drawing the windows use. Usage: dalvo-icons DIR SIZE...
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "artwork.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  for (int I = 2; I < argc; ++I) {
    const int Size = std::atoi(argv[I]);
    const QString Path = QString("%1/dalvo-%2.png").arg(argv[1]).arg(Size);
    if (Size <= 0 || !DalvoIconImage(Size).save(Path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(Path));
      return 1;
    }
  }
  return 0;
}
