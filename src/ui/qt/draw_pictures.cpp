// Draws the program's pictures: the seven link-button marks and the application icon. They are
// plain geometric shapes and stroked letters, drawn from code so they can be redrawn at any
// size and look the same on every machine (no fonts involved). Run once after a change and
// commit the PNG files:
//   cmake --build <build> --target halvane_draw_pictures
//   <build>/src/ui/qt/halvane_draw_pictures src/ui/res packaging/desktop/icons
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The fill of every mark and of the app icon's arrow.
const QColor kShape(0x2A, 0x6F, 0x7F);
// The stroke colour of the letters on the marks.
const QColor kLetter(0xFF, 0xFF, 0xFF);

using ShapeFn = std::function<QPainterPath(const QRectF&)>;
using LetterFn = std::function<QPainterPath(const QRectF&)>;

// The side points are at mid-height and the top and bottom edges are inset by a quarter of the
// width. For a 64-wide image the bounds are 62 wide, so dx is 15.5 and the top edge runs from x
// 16.5 to 47.5.
QPainterPath Hexagon(const QRectF& r) {
  const double dx = r.width() / 4;
  QPainterPath path;
  path.addPolygon(QPolygonF{{r.left() + dx, r.top()},
                            {r.right() - dx, r.top()},
                            {r.right(), r.center().y()},
                            {r.right() - dx, r.bottom()},
                            {r.left() + dx, r.bottom()},
                            {r.left(), r.center().y()}});
  path.closeSubpath();
  return path;
}

// A box that is not square gives an ellipse.
QPainterPath Circle(const QRectF& r) {
  QPainterPath path;
  path.addEllipse(r);
  return path;
}

// The corner radius is a fifth of the height: a 45-high image has bounds 43 high, so the radius is
// 8.6.
QPainterPath RoundedBox(const QRectF& r) {
  QPainterPath path;
  path.addRoundedRect(r, r.height() / 5, r.height() / 5);
  return path;
}

// The corners sit at the midpoints of the box's sides.
QPainterPath Diamond(const QRectF& r) {
  QPainterPath path;
  path.addPolygon(QPolygonF{{r.center().x(), r.top()},
                            {r.right(), r.center().y()},
                            {r.center().x(), r.bottom()},
                            {r.left(), r.center().y()}});
  path.closeSubpath();
  return path;
}

// The cut is taken from the width and used on both axes, so in a box taller than wide the vertical
// sides are the longer ones.
QPainterPath Octagon(const QRectF& r) {
  const double c = r.width() * 0.29;
  QPainterPath path;
  path.addPolygon(QPolygonF{{r.left() + c, r.top()},
                            {r.right() - c, r.top()},
                            {r.right(), r.top() + c},
                            {r.right(), r.bottom() - c},
                            {r.right() - c, r.bottom()},
                            {r.left() + c, r.bottom()},
                            {r.left(), r.bottom() - c},
                            {r.left(), r.top() + c}});
  path.closeSubpath();
  return path;
}

// Letters are drawn as centre lines in a box; the caller strokes them.
QPainterPath LetterH(const QRectF& b) {
  QPainterPath p;
  p.moveTo(b.topLeft());
  p.lineTo(b.bottomLeft());
  p.moveTo(b.topRight());
  p.lineTo(b.bottomRight());
  p.moveTo(b.left(), b.center().y());
  p.lineTo(b.right(), b.center().y());
  return p;
}

// The stem and top bar are one stroke, so the round join shapes the corner. The middle bar stops a
// quarter of the width short of the right edge.
QPainterPath LetterF(const QRectF& b) {
  QPainterPath p;
  p.moveTo(b.bottomLeft());
  p.lineTo(b.topLeft());
  p.lineTo(b.topRight());
  p.moveTo(b.left(), b.center().y());
  p.lineTo(b.right() - b.width() * 0.25, b.center().y());
  return p;
}

// Both arms meet at the centre, and the stem runs from there to the bottom.
QPainterPath LetterY(const QRectF& b) {
  QPainterPath p;
  p.moveTo(b.topLeft());
  p.lineTo(b.center());
  p.lineTo(b.topRight());
  p.moveTo(b.center());
  p.lineTo(b.center().x(), b.bottom());
  return p;
}

QPainterPath LetterT(const QRectF& b) {
  QPainterPath p;
  p.moveTo(b.topLeft());
  p.lineTo(b.topRight());
  p.moveTo(b.center().x(), b.top());
  p.lineTo(b.center().x(), b.bottom());
  return p;
}

// The bars reach 0.3 of the width on each side of the centre, so they span 60% of the box.
QPainterPath LetterI(const QRectF& b) {
  const double w = b.width() * 0.3;
  QPainterPath p;
  p.moveTo(b.center().x() - w, b.top());
  p.lineTo(b.center().x() + w, b.top());
  p.moveTo(b.center().x(), b.top());
  p.lineTo(b.center().x(), b.bottom());
  p.moveTo(b.center().x() - w, b.bottom());
  p.lineTo(b.center().x() + w, b.bottom());
  return p;
}

// The control points lie 0.2 of the width past the right edge. At its widest (t = 0.5) the curve
// reaches 0.125·0.35 + 0.75·1.2 + 0.125·0.35 ≈ 0.99 of the width, just inside the box.
// closeSubpath draws the bottom edge back to the start.
QPainterPath LetterD(const QRectF& b) {
  const double w = b.width();
  QPainterPath p;
  p.moveTo(b.left(), b.bottom());
  p.lineTo(b.topLeft());
  p.lineTo(b.left() + w * 0.35, b.top());
  p.cubicTo(b.right() + w * 0.2, b.top(), b.right() + w * 0.2, b.bottom(), b.left() + w * 0.35,
            b.bottom());
  p.closeSubpath();
  return p;
}

// Qt angles run counter-clockwise from three o'clock: the arc starts at 40° and sweeps 280° to
// 320°, leaving the right-hand opening. The two lines then draw the inward bar at mid-height.
QPainterPath LetterG(const QRectF& b) {
  QPainterPath p;
  p.arcMoveTo(b, 40);
  p.arcTo(b, 40, 280);
  p.lineTo(b.right(), b.center().y());
  p.lineTo(b.center().x() + b.width() * 0.05, b.center().y());
  return p;
}

// The letter box is 0.42 of the smaller side tall and 0.8 of that wide, centred on the mark. For
// 64×45 that is 18.9 tall and 15.12 wide, with a pen of max(2, 4.5) = 4.5.
QImage DrawMark(int width, int height, const ShapeFn& shape, const LetterFn& letter) {
  QImage image(width, height, QImage::Format_ARGB32);
  // The pixels of a new QImage are not initialised, so the corners outside the shape would
  // otherwise be garbage.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The one-pixel inset keeps the antialiased edge of the shape inside the image.
  const QRectF bounds = QRectF(0, 0, width, height).adjusted(1, 1, -1, -1);
  painter.fillPath(shape(bounds), kShape);
  const double size = std::min(width, height) * 0.42;
  const QRectF box(bounds.center().x() - size * 0.4, bounds.center().y() - size / 2, size * 0.8,
                   size);
  QPen pen(kLetter, std::max(2.0, std::min(width, height) * 0.1));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawPath(letter(box));
  return image;
}

// A keycap with an arrow pointing up out of it: updating a keyboard's firmware.
QImage DrawAppIcon(int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // All drawing below is in a 256-unit square, so one set of numbers serves every size asked for
  // in main.
  painter.scale(side / 256.0, side / 256.0);

  QPainterPath background;
  background.addRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
  painter.fillPath(background, QColor(0x2E, 0x34, 0x40));

  QPainterPath capSide;
  capSide.addRoundedRect(QRectF(40, 60, 176, 160), 28, 28);
  painter.fillPath(capSide, QColor(0xB8, 0xC2, 0xCC));
  QPainterPath capTop;
  capTop.addRoundedRect(QRectF(56, 64, 144, 128), 20, 20);
  painter.fillPath(capTop, QColor(0xEC, 0xEF, 0xF4));

  QPainterPath arrow;
  arrow.addPolygon(
      QPolygonF{{128, 78}, {172, 126}, {146, 126}, {146, 176}, {110, 176}, {110, 126}, {84, 126}});
  arrow.closeSubpath();
  painter.fillPath(arrow, kShape);
  return image;
}

bool Save(const QImage& image, const QString& path) {
  // Creates any missing folders of the target path. A failure to do so shows up as the save
  // failing.
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <resource dir> <icon theme dir>\n", argv[0]);
    // Exit status 2 for a usage error, kept apart from 1, which means a file could not be written.
    return 2;
  }
  // The arguments come in the local 8-bit encoding.
  const QString res = QString::fromLocal8Bit(argv[1]);
  const QString icons = QString::fromLocal8Bit(argv[2]);
  struct Mark {
    const char* file;
    int height;
    ShapeFn shape;
    LetterFn letter;
  };
  // Every mark is 64 wide, and only its height is given here.
  const Mark marks[] = {
      {"link_home.png", 57, Hexagon, LetterH},       {"link_facebook.png", 64, Circle, LetterF},
      {"link_youtube.png", 45, RoundedBox, LetterY}, {"link_twitter.png", 52, Diamond, LetterT},
      {"link_instagram.png", 64, Octagon, LetterI},  {"link_discord.png", 49, Circle, LetterD},
      {"link_github.png", 64, RoundedBox, LetterG},
  };
  bool ok = true;
  for (const Mark& mark : marks)
    ok &= Save(DrawMark(64, mark.height, mark.shape, mark.letter), res + "/" + mark.file);
  ok &= Save(DrawAppIcon(256), res + "/app_icon.png");
  for (int side : {128, 256}) {
    // The icon theme's layout: a folder per size named NxN, with the icon under apps.
    ok &= Save(DrawAppIcon(side),
               QStringLiteral("%1/hicolor/%2x%2/apps/halvane-updater.png").arg(icons).arg(side));
  }
  return ok ? 0 : 1;
}
