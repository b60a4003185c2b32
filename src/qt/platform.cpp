#include "qt/platform.hpp"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <cstdint>

#include "core/error.hpp"

namespace corvale::qt {
namespace {

// The five extensions of the filter as patterns that match any letter case ("*.[bB][mM][pP]"),
// since the file system model compares names case-sensitively on this platform.
QStringList AnyCasePatterns() {
  QStringList patterns;
  for (const char* ext : {"bmp", "jpg", "tif", "gif", "png"}) {
    QString pattern = QStringLiteral("*.");
    for (const QChar c : QString::fromLatin1(ext)) {
      pattern += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    }
    patterns << pattern;
  }
  return patterns;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeImageFileDialog(QWidget* parent, bool save) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // An Open name is not checked for existence: a missing file fails in the decoder, which
  // names it.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog->setDefaultSuffix(QString());
  dialog->setNameFilter(QString::fromUtf8(kImageFileFilter));
  // The dialog shows the filter as written but lists files by case-insensitive patterns; it
  // sets the model's filters again whenever the filter is chosen, so they are replaced each time.
  if (auto* model = dialog->findChild<QFileSystemModel*>()) {
    model->setNameFilters(AnyCasePatterns());
    QObject::connect(
        dialog.get(), &QFileDialog::filterSelected, model,
        [model] { model->setNameFilters(AnyCasePatterns()); }, Qt::QueuedConnection);
  }
  return dialog;
}

std::optional<QString> Platform::OpenFileName(QWidget* parent) {
  const auto dialog = MakeImageFileDialog(parent, false);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog->selectedFiles().constFirst();
}

std::optional<QString> Platform::SaveFileName(QWidget* parent) {
  const auto dialog = MakeImageFileDialog(parent, true);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog->selectedFiles().constFirst();
}

void Platform::Confirm(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("確認"), text, QMessageBox::Ok, nullptr);
  box.exec();
}

void Platform::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvale"), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

Size Platform::ScreenSize(const QWidget* window) {
  const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QSize logical = screen->geometry().size();
  const qreal dpr = screen->devicePixelRatio();
  return {qRound(logical.width() * dpr), qRound(logical.height() * dpr)};
}

QFont UiFont(int pixel_size) {
  QFont font;
  font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                    QStringLiteral("IPAexGothic"), QStringLiteral("IPAGothic"),
                    QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  return font;
}

QImage ToQImage(const Bitmap& bitmap, QImage::Format format) {
  if (bitmap.Empty()) return {};
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  if (image.isNull()) throw Error("not enough memory for the picture");
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* s = bitmap.Row(y);
    auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x, s += 3) {
      d[x] = 0xFF000000u | (QRgb{s[2]} << 16) | (QRgb{s[1]} << 8) | QRgb{s[0]};
    }
  }
  if (format != QImage::Format_RGB32) image.convertTo(format);
  return image;
}

Bitmap ToBitmap(const QImage& image) {
  if (image.isNull()) throw Error("Invalid clipboard format");
  CheckImageSize(image.width(), image.height());
  // Straight (not premultiplied) alpha keeps each pixel's stored colour; the alpha is then
  // ignored.
  const QImage source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                        : QImage::Format_RGB32);
  if (source.isNull()) throw Error("not enough memory for the picture");
  Bitmap bitmap(source.width(), source.height());
  for (int y = 0; y < source.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    std::uint8_t* d = bitmap.Row(y);
    for (int x = 0; x < source.width(); ++x, d += 3) {
      d[0] = static_cast<std::uint8_t>(qBlue(s[x]));
      d[1] = static_cast<std::uint8_t>(qGreen(s[x]));
      d[2] = static_cast<std::uint8_t>(qRed(s[x]));
    }
  }
  return bitmap;
}

WaitCursor::WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace corvale::qt
