#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "core/image/bitmap32.hpp"
#include "core/view/view.hpp"

namespace corvale::qt {

// The view control: shows the viewer's picture one image pixel to one device pixel, whatever the
// display's scaling, and reports presses and releases of any button at the device pixel under
// the pointer, and the vertical wheel's whole notches there.
class ViewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ViewWidget(QWidget* parent = nullptr);

  // The control's size in device pixels. Its logical size is this divided by the device pixel
  // ratio, rounded up, so that every device pixel of the view lies inside it.
  void SetDeviceSize(Size size);
  Size DeviceSize() const { return device_size_; }

  // Takes a new picture, already in the format the screen is painted from: it is painted from
  // the core's buffer, without a copy, until the next picture is set.
  void SetPicture(const Bitmap32& picture);
  const QImage& Picture() const { return image_; }

  // The device pixel under a point in the control's logical coordinates.
  QPoint ToDevicePixel(QPointF logical) const;

 signals:
  void pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void released(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  // Whole notches of the vertical wheel (positive away from the user), at device pixel (x, y).
  void wheeled(int notches, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void ApplySize();

  Size device_size_;
  QImage image_;
  int wheel_eighths_ = 0;  // a high-resolution wheel's steps not yet a whole notch
};

}  // namespace corvale::qt
