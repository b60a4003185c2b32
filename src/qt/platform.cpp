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

#include "core/base/error.hpp"
#include "core/codec/formats.hpp"
#include "core/image/pixels.hpp"
#include "core/app/ui_layout.hpp"

namespace corvale::qt {
namespace {

// The extensions of the filter as patterns that match any letter case ("*.[bB][mM][pP]"),
// since the file system model compares names case-sensitively on this platform.
QStringList AnyCasePatterns(bool with_frames) {
  QStringList patterns;
  for (const char* ext : {"bmp", "jpg", "tif", "gif", "png", "y4m", "yuv"}) {
    if (!with_frames && (ext[0] == 'y')) continue;
    QString pattern = QStringLiteral("*.");
    for (const QChar c : QString::fromLatin1(ext)) {
      pattern += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    }
    patterns << pattern;
  }
  return patterns;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeImageFileDialog(QWidget* parent, bool save, bool with_frames) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // An Open name is not checked for existence: a missing file fails in the decoder, which
  // names it.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog->setDefaultSuffix(QString());
  const std::string_view filter = with_frames ? ui::kImageAndFrameFileFilter : ui::kImageFileFilter;
  dialog->setNameFilter(QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())));
  // The dialog shows the filter as written but lists files by case-insensitive patterns; it
  // sets the model's filters again whenever the filter is chosen, so they are replaced each time.
  if (auto* model = dialog->findChild<QFileSystemModel*>()) {
    model->setNameFilters(AnyCasePatterns(with_frames));
    QObject::connect(
        dialog.get(), &QFileDialog::filterSelected, model,
        [model, with_frames] { model->setNameFilters(AnyCasePatterns(with_frames)); },
        Qt::QueuedConnection);
  }
  return dialog;
}

std::optional<QString> Platform::OpenFileName(QWidget* parent, bool with_frames) {
  const auto dialog = MakeImageFileDialog(parent, false, with_frames);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog->selectedFiles().constFirst();
}

std::optional<QString> Platform::SaveFileName(QWidget* parent) {
  const auto dialog = MakeImageFileDialog(parent, true, false);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog->selectedFiles().constFirst();
}

void Platform::Confirm(const QString& text) {
  // A box of its own, owned by no window and not modal: the main window stays usable while it
  // is shown, and the command waits in the box's own loop until OK is pressed.
  QMessageBox box(
      QMessageBox::NoIcon,
      QString::fromUtf8(ui::kConfirmCaption.data(),
                        static_cast<qsizetype>(ui::kConfirmCaption.size())),
      text, QMessageBox::Ok, nullptr);
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
}

void Platform::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(
      QMessageBox::Critical,
      QString::fromUtf8(ui::kProgramName.data(), static_cast<qsizetype>(ui::kProgramName.size())),
      text, QMessageBox::Ok, parent);
  box.exec();
}

Size Platform::ScreenSize(const QWidget* window) {
  const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QSize logical = screen->geometry().size();
  const qreal dpr = screen->devicePixelRatio();
  return {qRound(logical.width() * dpr), qRound(logical.height() * dpr)};
}

double Platform::ScreenScale(const QWidget* window) {
  if (window != nullptr) return window->devicePixelRatioF();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

QRect Platform::AvailableGeometry(const QWidget* window) {
  const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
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
  BitmapToBgrx32(bitmap, target.bits(), target.bytesPerLine());
}

QImage ToQImage(const Bitmap& bitmap) {
  QImage image;
  ConvertInto(bitmap, image);
  return image;
}

Bitmap ToBitmap(const QImage& image) {
  if (image.isNull()) throw Error(std::string(ui::kInvalidClipboardFormat));
  CheckImageSize(image.width(), image.height());
  // Straight (not premultiplied) alpha keeps each pixel's stored colour; the alpha is then
  // ignored.
  const QImage source =
      image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (source.isNull()) throw Error("not enough memory for the picture");
  return BitmapFromBgrx32(source.constBits(), source.width(), source.height(),
                          source.bytesPerLine());
}

WaitCursor::WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace corvale::qt
