#include "qt/about.hpp"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "core/ui_layout.hpp"
#include "qt/platform.hpp"

namespace corvale::qt {

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QString::fromUtf8(ui::kAboutCaption.data(),
                                   static_cast<qsizetype>(ui::kAboutCaption.size())));
  setFont(UiFont(Scaled(14)));
  QPalette text_palette = palette();
  text_palette.setColor(QPalette::WindowText, Qt::black);
  text_palette.setColor(QPalette::ButtonText, Qt::black);
  setPalette(text_palette);
  setFixedSize(Scaled(367), Scaled(268));

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setGeometry(Scaled(10), Scaled(10), Scaled(346), Scaled(198));

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(Scaled(148), Scaled(219), Scaled(80), Scaled(41));
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  // The picture area stays empty.
  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(Scaled(10), Scaled(10), Scaled(80), Scaled(70));

  auto make_label = [this](const char* name, int left, int top) {
    auto* label = new QLabel(Panel1);
    label->setObjectName(QString::fromLatin1(name));
    label->move(Scaled(left), Scaled(top));
    return label;
  };
  ProductName = make_label("ProductName", 108, 20);
  Version = make_label("Version", 108, 49);
  Copyright = make_label("Copyright", 10, 98);
  Comments = make_label("Comments", 10, 128);
  Comments->setWordWrap(true);
  Comments->resize(Scaled(64), Comments->height());
}

int TAboutBox::Scaled(int design) const {
  const QScreen* s = screen();
  const qreal dpi = s != nullptr ? s->logicalDotsPerInchY() : 96.0;
  return qRound(design * dpi / 120.0);
}

void TAboutBox::FitLabels() {
  for (QLabel* label : {ProductName, Version, Copyright}) label->adjustSize();
  // The comment wraps at blanks within its design width, which grows to its longest word.
  const QFontMetrics metrics(Comments->font());
  int width = Scaled(64);
  for (const QString& word : Comments->text().split(QLatin1Char(' '))) {
    width = std::max(width, metrics.horizontalAdvance(word) + 1);
  }
  Comments->resize(width, Comments->heightForWidth(width));
}

void TAboutBox::showEvent(QShowEvent* event) {
  FitLabels();
  if (const QScreen* s = screen()) {
    move(s->geometry().center() - QPoint(width() / 2, height() / 2));
  }
  OKButton->setFocus();
  QDialog::showEvent(event);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // No button cancels the box, so Esc leaves it open.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace corvale::qt
