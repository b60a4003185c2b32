/*
 * Builds the About box at a fixed size from the design table ui::kAboutBox. The constructor
 * creates the labels empty; their texts must be set before each show, because showEvent then fits
 * the labels, centres the box and gives OK the focus. Design lengths pass through Scaled, which
 * reads the screen's resolution at the moment of the call.
 */
#include "qt/about.hpp"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "core/app/ui_layout.hpp"
#include "qt/platform.hpp"

namespace corvale::qt {

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QString::fromUtf8(ui::kAboutCaption.data(),
                                   static_cast<qsizetype>(ui::kAboutCaption.size())));
  const ui::AboutLayout& design = ui::kAboutBox;
  setFont(UiFont(Scaled(design.font_pixels)));
  // The texts stay black whatever the desktop's colours are: WindowText covers the labels,
  // ButtonText the button.
  QPalette text_palette = palette();
  text_palette.setColor(QPalette::WindowText, Qt::black);
  text_palette.setColor(QPalette::ButtonText, Qt::black);
  setPalette(text_palette);
  setFixedSize(Scaled(design.client.width), Scaled(design.client.height));
  const auto place = [this](QWidget* widget, const ui::DesignRect& r) {
    widget->setGeometry(Scaled(r.left), Scaled(r.top), Scaled(r.width), Scaled(r.height));
  };

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  place(Panel1, design.panel);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  place(OKButton, design.ok);
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  // accept() hides the box without deleting it, so it can be shown again.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  // The picture area stays empty.
  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  // The picture and the labels are children of Panel1, so their design places count from the
  // panel's corner, not the box's.
  place(ProgramIcon, design.picture);

  auto make_label = [this](const char* name, const ui::DesignPoint& at) {
    auto* label = new QLabel(Panel1);
    label->setObjectName(QString::fromLatin1(name));
    label->move(Scaled(at.x), Scaled(at.y));
    return label;
  };
  ProductName = make_label("ProductName", design.product_name);
  Version = make_label("Version", design.version);
  Copyright = make_label("Copyright", design.copyright);
  Comments = make_label("Comments", design.comments);
  Comments->setWordWrap(true);
  Comments->resize(Scaled(design.comments_width), Comments->height());
}

int TAboutBox::Scaled(int design) const {
  const QScreen* s = screen();
  const qreal dpi = s != nullptr ? s->logicalDotsPerInchY() : 96.0;
  // On a screen of one and a half times design_dpi, 15 units are 22.5 and round to 23.
  return qRound(design * dpi / ui::kAboutBox.design_dpi);
}

void TAboutBox::FitLabels() {
  for (QLabel* label : {ProductName, Version, Copyright}) label->adjustSize();
  // The comment wraps at blanks within its design width, which grows to its longest word.
  const QFontMetrics metrics(Comments->font());
  // Starting from the design width each time lets the label shrink again after a long word: with
  // 200, a word of 230 gives 231 and a word of 90 leaves 200.
  int width = Scaled(ui::kAboutBox.comments_width);
  for (const QString& word : Comments->text().split(QLatin1Char(' '))) {
    width = std::max(width, metrics.horizontalAdvance(word) + 1);
  }
  Comments->resize(width, Comments->heightForWidth(width));
}

void TAboutBox::showEvent(QShowEvent* event) {
  FitLabels();
  if (const QScreen* s = screen()) {
    // The move comes before QDialog::showEvent, which would otherwise choose a place itself for a
    // box not yet moved.
    move(s->geometry().center() - QPoint(width() / 2, height() / 2));
  }
  OKButton->setFocus();
  QDialog::showEvent(event);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // No button cancels the box, so Esc leaves it open.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // QDialog would answer a plain Esc with reject() and close the box.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace corvale::qt
