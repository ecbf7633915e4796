/*
 * Paints pictures with QPainter at run time: a five-pip die, a dark board with a hex grid and a
 * glow, an about picture built on that board, and small button glyphs. Two helpers, DrawDie and
 * DrawHexGrid, do the geometry. The public functions create a pixmap, turn on antialiasing and
 * call them. Icons are built from several square pixmap sizes, so Qt can pick the closest one for
 * each use.
 */
#include "ui/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbler {

namespace {

// Transparent, so the corners outside the rounded die or a glyph stay see-through.
QPixmap Blank(QSize size) {
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  return pm;
}

// Sizes everything from the rect's width alone, so it expects a square. For example, s = 32 gives
// a 1.92 px inset, a 1.6 px outline and 5.44 px pips.
void DrawDie(QPainter &p, const QRectF &r) {
  const qreal s = r.width();
  const QRectF face = r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06);
  QLinearGradient fill(face.topLeft(), face.bottomRight());
  fill.setColorAt(0, QColor(0xe8, 0x4a, 0x3c));
  fill.setColorAt(1, QColor(0x9c, 0x1c, 0x16));
  // The outline is at least 1 px, so at 16 px, where s/20 is 0.8, it does not vanish.
  p.setPen(QPen(QColor(0x4a, 0x08, 0x06), std::max<qreal>(1, s / 20)));
  p.setBrush(fill);
  p.drawRoundedRect(face, s * 0.2, s * 0.2);

  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const qreal pip = s * 0.17;
  // Pip centres sit 27% in from each face edge or on the centre. The five points below are the
  // four corners plus the middle.
  const qreal a = face.left() + face.width() * 0.27, b = face.center().x(),
              c = face.right() - face.width() * 0.27;
  const qreal top = face.top() + face.height() * 0.27, mid = face.center().y(),
              bottom = face.bottom() - face.height() * 0.27;
  for (const QPointF &at :
       {QPointF(a, top), QPointF(c, top), QPointF(b, mid), QPointF(a, bottom), QPointF(c, bottom)})
    p.drawEllipse(at, pip / 2, pip / 2);
}

// Tiles flat-topped hexagons of the given corner radius over the whole size. It starts one column
// and one row outside the picture, so cells at the edges are cut off rather than missing.
void DrawHexGrid(QPainter &p, QSize size, qreal radius) {
  // Columns are 1.5 r apart and rows r·√3 apart; for r = 18 that is 27 px and about 31.18 px.
  const qreal w = radius * 1.5, h = radius * std::sqrt(3.0);
  p.setBrush(Qt::NoBrush);
  for (int col = -1; col * w < size.width() + radius; ++col) {
    const qreal x = col * w;
    // Odd columns drop by half a row so neighbours interlock; col = -1 counts as odd because -1 %
    // 2 is -1.
    const qreal shift = (col % 2 != 0) ? h / 2 : 0;
    for (qreal y = -h + shift; y < size.height() + h; y += h) {
      QPolygonF hex;
      for (int k = 0; k < 6; ++k) {
        // Corners at multiples of 60°, starting at 0°, put vertices at the far left and right,
        // which leaves flat edges on top and bottom.
        const qreal angle = std::numbers::pi / 3 * k;
        hex << QPointF(x + radius * std::cos(angle), y + radius * std::sin(angle));
      }
      p.drawPolygon(hex);
    }
  }
}

}  // namespace

QPixmap DiePixmap(int size) {
  QPixmap pm = Blank(QSize(size, size));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  DrawDie(p, QRectF(0, 0, size, size));
  return pm;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(DiePixmap(size));
  return icon;
}

QPixmap BoardPicture(QSize size) {
  QPixmap pm(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, size.width(), size.height());
  sky.setColorAt(0, QColor(0x22, 0x33, 0x44));
  sky.setColorAt(1, QColor(0x10, 0x18, 0x24));
  p.fillRect(pm.rect(), sky);
  p.setPen(QPen(QColor(255, 255, 255, 28), 1));
  // Drawn with the faint white pen set just above and no brush, so only the outlines show.
  DrawHexGrid(p, size, 18);
  // A soft glow so the labels in the upper left stand out.
  QRadialGradient glow(QPointF(size.width() * 0.2, size.height() * 0.1), size.width() * 0.6);
  glow.setColorAt(0, QColor(0x50, 0x78, 0xa0, 70));
  glow.setColorAt(1, QColor(0x50, 0x78, 0xa0, 0));
  p.fillRect(pm.rect(), glow);
  return pm;
}

QPixmap AboutPicture(QSize size) {
  QPixmap pm = BoardPicture(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The die is half the shorter side. For the about box's 294 × 250 picture that is 125 px,
  // centred across and 25 px from the top.
  const int die = std::min(size.width(), size.height()) / 2;
  DrawDie(p, QRectF((size.width() - die) / 2.0, size.height() * 0.1, die, die));
  QFont title = p.font();
  // Font sizes follow the picture height, with floors of 12 and 10 px; a height of 250 gives 27
  // and 15 px.
  title.setPixelSize(std::max(12, size.height() / 9));
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  // The text goes in the space left under the die: the title at its top and the version line at
  // its bottom.
  const QRectF text(0, size.height() * 0.1 + die, size.width(), size.height() * 0.9 - die);
  p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Kiv's Tumbler"));
  QFont version = p.font();
  version.setPixelSize(std::max(10, size.height() / 16));
  version.setBold(false);
  p.setFont(version);
  p.setPen(QColor(0xc8, 0xd4, 0xe0));
  p.drawText(text, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("V. 2.7"));
  return pm;
}

QIcon GlyphIcon(TGlyph glyph) {
  QIcon icon;
  for (int size : {16, 24, 32}) {
    QPixmap pm = Blank(QSize(size, size));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin m is 18% of the side and the stroke is the side divided by 6.5; at 16 px that is
    // about 2.9 and 2.5 px.
    const qreal s = size, m = s * 0.18, pen = s / 6.5;
    switch (glyph) {
      case TGlyph::Add:
        p.setPen(QPen(QColor(0x1e, 0x8c, 0x32), pen, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, m), QPointF(s / 2, s - m));
        p.drawLine(QPointF(m, s / 2), QPointF(s - m, s / 2));
        break;
      case TGlyph::Delete:
        p.setPen(QPen(QColor(0xc8, 0x20, 0x20), pen, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(m, m), QPointF(s - m, s - m));
        p.drawLine(QPointF(s - m, m), QPointF(m, s - m));
        break;
      case TGlyph::Refresh: {
        const QColor blue(0x20, 0x5c, 0xc0);
        p.setPen(QPen(blue, pen, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(m, m, s - 2 * m, s - 2 * m);
        // Qt arc angles are in sixteenths of a degree. The arc starts at 12 o'clock and sweeps
        // 270° counter-clockwise, leaving the upper right quarter open.
        p.drawArc(ring, 90 * 16, 270 * 16);
        // Arrow head at the open end of the ring, pointing along it.
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        const QPointF tip(ring.center().x() + s * 0.02, ring.top());
        QPolygonF head;
        // The point lies 0.24 s to the right of the tip spot, and the base straddles the ring 0.17
        // s above and below it.
        head << QPointF(tip.x() + s * 0.24, tip.y())
             << QPointF(tip.x() - s * 0.02, tip.y() - s * 0.17)
             << QPointF(tip.x() - s * 0.02, tip.y() + s * 0.17);
        p.drawPolygon(head);
        break;
      }
      case TGlyph::Help: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x5c, 0xc0));
        p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
        QFont f = p.font();
        f.setPixelSize(static_cast<int>(s * 0.75));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
        break;
      }
    }
    // Ends painting before the pixmap is handed to the icon; otherwise the painter would still be
    // active on it until this loop pass ends.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace tumbler
