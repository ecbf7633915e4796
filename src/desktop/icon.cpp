// Renders the program's die into the icon theme's folders at build time,
// so the packages ship the same picture the tray shows:
//   tumbler-icon DIR  ->  DIR/hicolor/SIZExSIZE/apps/tumbler.png
#include <QDir>
#include <QGuiApplication>
#include <iostream>

#include "ui/artwork.h"

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: tumbler-icon DIR\n";
    return 2;
  }
  for (int size : {48, 128, 256}) {
    const QString folder = QString("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!QDir().mkpath(folder) || !tumbler::DiePixmap(size).save(folder + "/tumbler.png", "PNG")) {
      std::cerr << "tumbler-icon: cannot write " << folder.toStdString() << "/tumbler.png\n";
      return 1;
    }
  }
  return 0;
}
