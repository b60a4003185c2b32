/*
 * Drives the program's windows against a fake platform. SetUp builds them afresh for each test,
 * and the helpers then act through the same actions a user would trigger, with dialog answers
 * queued beforehand. The clipboard is shared by the whole process, so it is cleared before and
 * after each test.
 */
#include "gui_support.hpp"

#include <QFile>
#include <QMimeData>
#include <QTest>
#include <cmath>

#include "qt/platform.hpp"

namespace corvale::test {

void WindowTest::SetUp() {
  auto fake = std::make_unique<FakePlatform>();
  // The plain pointer is taken before the move, because AppWindows then owns the platform; it is
  // usable only while windows_ lives.
  fake_ = fake.get();
  windows_ = std::make_unique<qt::AppWindows>(std::move(fake));
  QGuiApplication::clipboard()->clear();
}

void WindowTest::TearDown() {
  windows_.reset();
  QGuiApplication::clipboard()->clear();
}

QString WindowTest::Text(const char* label_name) {
  const auto* label = W().findChild<QLabel*>(QString::fromLatin1(label_name));
  if (label == nullptr) {
    ADD_FAILURE() << "no label " << label_name;
    return {};
  }
  return label->text();
}

void WindowTest::Open(const std::string& path) {
  // The answer must be queued before the trigger, as an empty queue counts as a cancelled dialog.
  Fake().open_names.push_back(QFile::decodeName(path.c_str()));
  W().FileOpen1->trigger();
}

void WindowTest::Paste(const Bitmap& bitmap) {
  QGuiApplication::clipboard()->setImage(ToImage(bitmap));
  W().Clipin->trigger();
}

Bitmap WindowTest::ViewPicture() { return FromImage(W().Image1->Picture()); }

Size WindowTest::OuterSize() {
  const qreal dpr = W().devicePixelRatioF();
  const QSize outer = W().frameGeometry().size();
  // Qt reports the frame in logical pixels, so the ratio converts it.
  return {static_cast<int>(std::lround(outer.width() * dpr)),
          static_cast<int>(std::lround(outer.height() * dpr))};
}

void WindowTest::ShowActive() {
  W().show();
  W().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W()));
}

QImage ToImage(const Bitmap& bitmap) { return qt::ToQImage(bitmap); }

Bitmap FromImage(const QImage& image) {
  if (image.isNull()) return {};
  return qt::ToBitmap(image);
}

}  // namespace corvale::test
