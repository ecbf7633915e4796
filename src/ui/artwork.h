#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tumbler {

// Every picture of the desktop windows is drawn here, so the program ships no
// image files.

// A red die showing five: the tray icon and the windows' icon.
QIcon ProgramIcon();
QPixmap DiePixmap(int size);
// The key editor's backdrop: a dark map board with a faint hex grid.
QPixmap BoardPicture(QSize size);
// The about box's picture: the die and the program's name on the board.
QPixmap AboutPicture(QSize size);

enum class TGlyph { Add, Delete, Refresh, Help };
QIcon GlyphIcon(TGlyph glyph);

}  // namespace tumbler
