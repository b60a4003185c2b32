#include "qt/icons.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace corvale::qt {
namespace {

// Draws a picture designed on a `design` x `design` grid at each of the given pixel sizes.
QIcon Draw(int design, std::initializer_list<int> sizes,
           const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (const int size : sizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(static_cast<qreal>(size) / design, static_cast<qreal>(size) / design);
    paint(painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon ProgramIcon() {
  return Draw(32, {16, 32, 48, 64}, [](QPainter& p) {
    // A 4 x 4 block of pixels in the colours of a test chart on a dark tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2B, 0x33, 0x3D));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 4, 4);
    static constexpr QRgb kCells[16] = {0xE53935, 0xFDD835, 0x43A047, 0x1E88E5, 0xFB8C00, 0xFFFFFF,
                                        0x808080, 0x8E24AA, 0x00ACC1, 0x000000, 0xC0C0C0, 0xD81B60,
                                        0x7CB342, 0x3949AB, 0xF4511E, 0x6D4C41};
    for (int i = 0; i < 16; ++i) {
      p.setBrush(QColor::fromRgb(kCells[i]));
      p.drawRect(QRectF(4 + (i % 4) * 5.0, 4 + (i / 4) * 5.0, 5, 5));
    }
    // The magnifier over the lower right cells.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xF5, 0xF5, 0xF5), 2.5));
    p.drawEllipse(QPointF(17, 17), 6.5, 6.5);
    p.setPen(QPen(QColor(0xF5, 0xF5, 0xF5), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(22, 22), QPointF(28, 28));
  });
}

QIcon OpenIcon() {
  return Draw(16, {16, 32}, [](QPainter& p) {
    p.setPen(QPen(QColor(0x8D, 0x6E, 0x18), 1));
    p.setBrush(QColor(0xE8, 0xC0, 0x4A));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(12.5, 5);
    back.lineTo(12.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    // The front flap, tilted open.
    p.setBrush(QColor(0xF7, 0xD8, 0x6F));
    QPainterPath flap;
    flap.moveTo(1.5, 13.5);
    flap.lineTo(4, 7.5);
    flap.lineTo(15, 7.5);
    flap.lineTo(12.5, 13.5);
    flap.closeSubpath();
    p.drawPath(flap);
  });
}

QIcon SaveIcon() {
  return Draw(16, {16, 32}, [](QPainter& p) {
    p.setPen(QPen(QColor(0x1A, 0x2E, 0x5A), 1));
    p.setBrush(QColor(0x2F, 0x55, 0xA4));
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12.5, 1.5);
    body.lineTo(14.5, 3.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    // Shutter with its window, and the label.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC9, 0xCF, 0xD8));
    p.drawRect(QRectF(4, 2, 7, 4.5));
    p.setBrush(QColor(0x2F, 0x55, 0xA4));
    p.drawRect(QRectF(8.5, 2.7, 1.6, 3));
    p.setBrush(QColor(0xFA, 0xFA, 0xFA));
    p.drawRect(QRectF(3.5, 8.5, 9, 5.5));
  });
}

}  // namespace corvale::qt
