#include "qt/platform.hpp"

#include <QEventLoop>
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
  // A box of its own, owned by no window and not modal: the main window stays usable while it
  // is shown, and the command waits in the box's own loop until OK is pressed.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("確認"), text, QMessageBox::Ok, nullptr);
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
}

void Platform::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvale"), text, QMessageBox::Ok, parent);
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

namespace {

// Four bytes as a little-endian word; compilers make this one load.
std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// One row of 24-bit BGR pixels as 32-bit 0xFFRRGGBB values. Four pixels (12 bytes) are read as
// three 32-bit words and rearranged, which is several times faster than byte by byte.
void ConvertRow(const std::uint8_t* source, QRgb* target, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4, source += 12, target += 4) {
    const std::uint32_t w[3] = {LoadLe32(source), LoadLe32(source + 4), LoadLe32(source + 8)};
    target[0] = 0xFF000000u | (w[0] & 0xFFFFFFu);
    target[1] = 0xFF000000u | (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8);
    target[2] = 0xFF000000u | (w[1] >> 16) | ((w[2] & 0xFFu) << 16);
    target[3] = 0xFF000000u | (w[2] >> 8);
  }
  for (; x < width; ++x, source += 3, ++target) {
    *target = 0xFF000000u | (QRgb{source[2]} << 16) | (QRgb{source[1]} << 8) | QRgb{source[0]};
  }
}

}  // namespace

void ConvertInto(const Bitmap& bitmap, QImage& target) {
  if (bitmap.Empty()) {
    target = QImage();
    return;
  }
  const QSize size(bitmap.Width(), bitmap.Height());
  // The old buffer is written over when it fits and nobody else holds it.
  if (target.size() != size || target.format() != QImage::Format_RGB32 || !target.isDetached()) {
    target = QImage(size, QImage::Format_RGB32);
    if (target.isNull()) throw Error("not enough memory for the picture");
  }
  for (int y = 0; y < bitmap.Height(); ++y) {
    ConvertRow(bitmap.Row(y), reinterpret_cast<QRgb*>(target.scanLine(y)), bitmap.Width());
  }
}

QImage ToQImage(const Bitmap& bitmap) {
  QImage image;
  ConvertInto(bitmap, image);
  return image;
}

Bitmap ToBitmap(const QImage& image) {
  if (image.isNull()) throw Error("Invalid clipboard format");
  CheckImageSize(image.width(), image.height());
  // Straight (not premultiplied) alpha keeps each pixel's stored colour; the alpha is then
  // ignored.
  const QImage source =
      image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (source.isNull()) throw Error("not enough memory for the picture");
  Bitmap bitmap(source.width(), source.height());
  const int width = source.width();
  for (int y = 0; y < source.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    std::uint8_t* d = bitmap.Row(y);
    for (int x = 0; x < width; ++x, d += 3) {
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
