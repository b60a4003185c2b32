/*
 * Draws the program's icons at run time from lists of shapes. Each picture is painted anew for
 * each pixel size, with the painter scaled so that shapes keep their design coordinates, and
 * std::visit picks the ShapePainter overload for a shape. The pixmaps end up in one QIcon, which
 * Qt chooses from by size.
 */
#include "qt/icons.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <initializer_list>
#include <variant>

#include "core/app/icons.hpp"

namespace corvale::qt {
namespace {

QColor ColourOf(const ui::Colour& c) { return QColor(c.r, c.g, c.b); }

// Paints one shape of a picture in design units.
struct ShapePainter {
  // One painter serves all shapes of a picture, so each overload sets both pen and brush rather
  // than inherit the last shape's.
  QPainter& p;
  // Needs at least one corner, for front() and subspan(1).
  void operator()(const ui::Polygon& polygon) const {
    p.setPen(QPen(ColourOf(polygon.outline), 1));
    p.setBrush(ColourOf(polygon.fill));
    QPainterPath path;
    path.moveTo(polygon.corners.front().x, polygon.corners.front().y);
    for (const ui::GridPoint& corner : polygon.corners.subspan(1)) path.lineTo(corner.x, corner.y);
    path.closeSubpath();
    p.drawPath(path);
  }
  void operator()(const ui::Box& box) const {
    p.setPen(Qt::NoPen);
    p.setBrush(ColourOf(box.fill));
    const QRectF r(box.left, box.top, box.width, box.height);
    if (box.corner_radius > 0) {
      p.drawRoundedRect(r, box.corner_radius, box.corner_radius);
    } else {
      p.drawRect(r);
    }
  }
  void operator()(const ui::Ring& ring) const {
    p.setBrush(Qt::NoBrush);
    // The stroke is centred on the circle: radius 5 and width 2 cover 4 to 6 units from the
    // centre.
    p.setPen(QPen(ColourOf(ring.colour), ring.width));
    p.drawEllipse(QPointF(ring.centre.x, ring.centre.y), ring.radius, ring.radius);
  }
  void operator()(const ui::Line& line) const {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ColourOf(line.colour), line.width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(line.from.x, line.from.y), QPointF(line.to.x, line.to.y));
  }
};

// Draws the picture at each of the given pixel sizes.
QIcon Draw(const ui::Picture& picture, std::initializer_list<int> sizes) {
  QIcon icon;
  for (const int size : sizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Divided as qreal to keep fractions: on a grid of 32, size 48 gives 1.5. Pen widths scale
    // too.
    const qreal scale = static_cast<qreal>(size) / picture.grid;
    painter.scale(scale, scale);
    for (const ui::Shape& shape : picture.shapes) std::visit(ShapePainter{painter}, shape);
    // Ended before the icon copies the pixmap, which must not still be painted on.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon ProgramIcon() { return Draw(ui::kProgramPicture, {16, 32, 48, 64}); }
QIcon OpenIcon() { return Draw(ui::kOpenPicture, {16, 32}); }
QIcon SaveIcon() { return Draw(ui::kSavePicture, {16, 32}); }

}  // namespace corvale::qt
