#include "qt/view_widget.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "qt/platform.hpp"

namespace corvale::qt {
namespace {

int LogicalExtent(int device, qreal dpr) {
  return device <= 0 ? 0 : static_cast<int>(std::ceil(device / dpr - 1e-9));
}

}  // namespace

ViewWidget::ViewWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ViewWidget::SetDeviceSize(Size size) {
  device_size_ = size;
  ApplySize();
}

void ViewWidget::ApplySize() {
  const qreal dpr = devicePixelRatioF();
  resize(LogicalExtent(device_size_.width, dpr), LogicalExtent(device_size_.height, dpr));
}

void ViewWidget::SetPicture(const Bitmap& picture) {
  image_ = ToQImage(picture);
  image_.setDevicePixelRatio(devicePixelRatioF());
  update();
}

QPoint ViewWidget::ToDevicePixel(QPointF logical) const {
  const qreal dpr = devicePixelRatioF();
  return {static_cast<int>(std::floor(logical.x() * dpr)),
          static_cast<int>(std::floor(logical.y() * dpr))};
}

void ViewWidget::paintEvent(QPaintEvent* /*event*/) {
  if (image_.isNull()) return;
  const qreal dpr = devicePixelRatioF();
  // Only the ratio is changed here (no pixel is copied), so each pixel of the picture lands on
  // one device pixel.
  if (image_.devicePixelRatio() != dpr) image_.setDevicePixelRatio(dpr);
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), image_);
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = ToDevicePixel(event->position());
  emit pressed(event->button(), event->modifiers(), p.x(), p.y());
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = ToDevicePixel(event->position());
  emit released(event->button(), event->modifiers(), p.x(), p.y());
}

void ViewWidget::changeEvent(QEvent* event) {
  // Moving to a screen of another scale keeps the control at its size in device pixels.
  if (event->type() == QEvent::ScreenChangeInternal) ApplySize();
  QWidget::changeEvent(event);
}

}  // namespace corvale::qt
