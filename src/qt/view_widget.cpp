#include "qt/view_widget.hpp"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "qt/platform.hpp"

namespace corvale::qt {
namespace {

int LogicalExtent(int device, qreal dpr) {
  return device <= 0 ? 0 : static_cast<int>(std::ceil(device / dpr - 1e-9));
}

}  // namespace

ViewWidget::ViewWidget(QWidget* parent) : QWidget(parent) {
  // Every paint covers the whole control, so nothing beneath it needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void ViewWidget::SetDeviceSize(Size size) {
  device_size_ = size;
  ApplySize();
}

void ViewWidget::ApplySize() {
  const qreal dpr = devicePixelRatioF();
  resize(LogicalExtent(device_size_.width, dpr), LogicalExtent(device_size_.height, dpr));
}

void ViewWidget::SetPicture(const Bitmap32& picture) {
  if (picture.Empty()) {
    image_ = QImage();
  } else {
    // A read-only image over the core's pixels: nothing is converted or copied.
    image_ = QImage(picture.Bytes(), picture.Width(), picture.Height(),
                    static_cast<qsizetype>(picture.Stride()), QImage::Format_RGB32);
  }
  image_.setDevicePixelRatio(devicePixelRatioF());
  update();
}

QPoint ViewWidget::ToDevicePixel(QPointF logical) const {
  const qreal dpr = devicePixelRatioF();
  return {static_cast<int>(std::floor(logical.x() * dpr)),
          static_cast<int>(std::floor(logical.y() * dpr))};
}

void ViewWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QRegion uncovered = event->region();
  if (!image_.isNull()) {
    const qreal dpr = devicePixelRatioF();
    // Only the ratio is changed here (no pixel is copied), so each pixel of the picture lands
    // on one device pixel.
    if (image_.devicePixelRatio() != dpr) image_.setDevicePixelRatio(dpr);
    // The painter is clipped to the exposed region, so only that part is copied.
    painter.drawImage(QPointF(0, 0), image_);
    uncovered -= QRect(QPoint(0, 0), image_.deviceIndependentSize().toSize());
  }
  // Where there is no picture (none yet, or the part of a device pixel beyond an odd-sized
  // picture) the control shows the window's face colour.
  for (const QRect& rect : uncovered) painter.fillRect(rect, palette().color(QPalette::Window));
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = ToDevicePixel(event->position());
  emit pressed(event->button(), event->modifiers(), p.x(), p.y());
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = ToDevicePixel(event->position());
  emit released(event->button(), event->modifiers(), p.x(), p.y());
}

void ViewWidget::wheelEvent(QWheelEvent* event) {
  // Only the vertical wheel zooms; a horizontal one goes on to the window, as before.
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  event->accept();
  // A notch is 120 eighths of a degree; a high-resolution wheel's smaller steps add up to it,
  // and a turn back starts the count again.
  if ((wheel_eighths_ > 0 && delta < 0) || (wheel_eighths_ < 0 && delta > 0)) wheel_eighths_ = 0;
  wheel_eighths_ += delta;
  const int notches = wheel_eighths_ / 120;
  if (notches == 0) return;
  wheel_eighths_ -= notches * 120;
  const QPoint p = ToDevicePixel(event->position());
  emit wheeled(notches, p.x(), p.y());
}

void ViewWidget::changeEvent(QEvent* event) {
  // Moving to a screen of another scale keeps the control at its size in device pixels.
  if (event->type() == QEvent::ScreenChangeInternal) ApplySize();
  QWidget::changeEvent(event);
}

}  // namespace corvale::qt
