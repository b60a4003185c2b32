#include "qt/inspector_form.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "qt/platform.hpp"

namespace corvale::qt {

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The choice's items are the channels in the order of MatrixChannel.
static_assert(std::size(kMatrixChannelNames) == static_cast<std::size_t>(MatrixChannel::kCr) + 1);

// A key as the inspector's table compares it: the keypad's arrows and Home count as the others.
QKeyCombination Combination(const QKeyEvent& event) {
  return QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
}

}  // namespace

TInspectorForm::TInspectorForm(QWidget* owner, std::function<void(std::string_view)> run,
                               std::function<void()> close_requested)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      run_(std::move(run)),
      close_requested_(std::move(close_requested)) {
  setObjectName(QStringLiteral("InspectorForm"));
  setWindowTitle(Utf8(ui::kInspectorCaption));
  // A window of its own takes neither the owner's font nor its colours by itself.
  setFont(UiFont(13));
  setPalette(owner->palette());
  // Design pixels (96 dpi) are the logical pixels the main window lays its controls out in.
  setFixedSize(ui::kInspectorClient.width, ui::kInspectorClient.height);

  for (const ui::InspectorControl& control : ui::InspectorControls()) {
    const QString text = Utf8(control.text);
    QWidget* widget = nullptr;
    switch (control.kind) {
      case ui::InspectorKind::kLabel: {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widget = label;
        break;
      }
      case ui::InspectorKind::kButton: {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this,
                [this, action = control.action] { run_(action); });
        widget = button;
        break;
      }
      case ui::InspectorKind::kChoice: {
        auto* choice = new QComboBox(this);
        for (const std::string_view name : kMatrixChannelNames) choice->addItem(Utf8(name));
        choice->setCurrentIndex(std::max(0, choice->findText(text)));
        if (control.name == ui::kMatrixChoiceControl) matrix_choice_ = choice;
        widget = choice;
        break;
      }
    }
    widget->setObjectName(Utf8(control.name));
    widget->setGeometry(control.left, control.top, control.width, control.height);
    if (!control.accessible.empty()) widget->setAccessibleName(Utf8(control.accessible));
    // The keys reach the window first, whichever control has the focus.
    widget->installEventFilter(this);
    controls_.emplace(control.name, widget);
  }
  if (matrix_choice_ == nullptr) {
    throw std::logic_error("the inspector's layout has no " +
                           std::string(ui::kMatrixChoiceControl));
  }
  installEventFilter(this);

  for (const ui::InspectorKey& key : ui::kInspectorKeys) {
    const QKeySequence sequence(Utf8(key.key), QKeySequence::PortableText);
    if (sequence.count() != 1) {
      throw std::logic_error("the inspector key " + std::string(key.key) + " is not a key");
    }
    keys_.emplace_back(sequence[0], key.action);
  }
}

void TInspectorForm::Present(bool open, const InspectorTexts& texts) {
  for (const InspectorText& entry : texts) {
    auto* label = qobject_cast<QLabel*>(Control(entry.control));
    if (label == nullptr) continue;
    const QString text = Utf8(entry.text);
    label->setText(text);
    // A screen reader announces the name and, as its description, the figure it reads.
    if (!label->accessibleName().isEmpty()) label->setAccessibleDescription(text);
  }
  if (open && !isVisible()) {
    if (!placed_) PlaceBesideOwner();
    show();
    raise();
    activateWindow();
  } else if (!open && isVisible()) {
    hide();
  }
}

MatrixChannel TInspectorForm::MatrixChoice() const {
  return static_cast<MatrixChannel>(std::max(0, matrix_choice_->currentIndex()));
}

QWidget* TInspectorForm::Control(std::string_view name) const {
  const auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : found->second;
}

std::string_view TInspectorForm::ActionOf(const QKeyEvent& event) const {
  const QKeyCombination pressed = Combination(event);
  for (const auto& [key, action] : keys_) {
    if (key == pressed) return action;
  }
  return {};
}

bool TInspectorForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // The inspector's keys are its own, not a shortcut's or a control's.
      auto* key = static_cast<QKeyEvent*>(event);
      if (!ActionOf(*key).empty()) {
        key->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      const std::string_view action = ActionOf(*static_cast<QKeyEvent*>(event));
      if (!action.empty()) {
        run_(action);
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TInspectorForm::closeEvent(QCloseEvent* event) {
  // The core decides: it closes the window through Present, unless long work is running.
  event->ignore();
  close_requested_();
}

void TInspectorForm::PlaceBesideOwner() {
  placed_ = true;
  const QWidget* owner = parentWidget();
  if (owner == nullptr) return;
  const QRect beside = owner->frameGeometry();
  QPoint at(beside.right() + 1 + 8, beside.top());
  if (const QScreen* screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    const QSize outer = frameGeometry().size().expandedTo(size());
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height())));
  }
  move(at);
}

}  // namespace corvale::qt
