/*
 * Builds the Qt widget for one layout entry. A switch on the kind creates and wires the widget,
 * then the shared lines after it set the name, place, tips and first visibility. User input leaves
 * through hooks.run with the entry's action, while a tool button takes a whole QAction from
 * hooks.action. The parent given owns the result.
 */
#include "qt/controls.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <string>

#include "qt/platform.hpp"

namespace corvale::qt {

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The read-outs' characters are 13 pixels high; the grids of figures take 10-pixel fixed-pitch
// characters, so that eight columns fit.
constexpr int kLabelPixels = 13;
constexpr int kGridPixels = 10;

}  // namespace

QWidget* MakeControl(const ui::ControlEntry& entry, QWidget* parent, const ControlHooks& hooks) {
  const QString text = Utf8(entry.text);
  // The lambdas below copy this view, not its characters, so the entry's action text must outlive
  // the widget.
  const std::string_view action = entry.action;
  // Each case must set this, since the lines after the switch use it unchecked; a new kind needs a
  // case of its own.
  QWidget* widget = nullptr;
  switch (entry.kind) {
    case ui::ControlKind::kToolButton: {
      auto* tool = new QToolButton(parent);
      // The one use of hooks.action: a window whose table has no tool buttons may leave that hook
      // empty, as the inspector does.
      tool->setDefaultAction(hooks.action(action));
      tool->setAutoRaise(true);
      tool->setFocusPolicy(Qt::NoFocus);
      tool->setIconSize(QSize(16, 16));
      widget = tool;
      break;
    }
    case ui::ControlKind::kButton: {
      auto* button = new QPushButton(text, parent);
      // `run` is copied because the caller's hooks may be a local that is gone by the first click.
      QObject::connect(button, &QPushButton::clicked, button, [run = hooks.run, action] { run(action); });
      widget = button;
      break;
    }
    case ui::ControlKind::kLabel: {
      auto* label = new QLabel(text, parent);
      label->setFont(UiFont(kLabelPixels));
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      widget = label;
      break;
    }
    case ui::ControlKind::kText: {
      auto* block = new QLabel(text, parent);
      QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      fixed.setPixelSize(kGridPixels);
      block->setFont(fixed);
      // Without this QLabel guesses the format, and text taken for rich text would lose the runs
      // of spaces that align the columns.
      block->setTextFormat(Qt::PlainText);
      block->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = block;
      break;
    }
    case ui::ControlKind::kCheckBox: {
      auto* check = new QCheckBox(text, parent);
      if (entry.caption_left) check->setLayoutDirection(Qt::RightToLeft);
      // A click toggles the tick, then the action; a snapshot sets the tick the core keeps.
      if (!action.empty()) {
        QObject::connect(check, &QCheckBox::clicked, check, [run = hooks.run, action] { run(action); });
      }
      widget = check;
      break;
    }
    case ui::ControlKind::kEdit:
      widget = new QLineEdit(text, parent);
      break;
    case ui::ControlKind::kChoice: {
      auto* choice = new QComboBox(parent);
      for (const std::string_view item : entry.items) choice->addItem(Utf8(item));
      // findText gives -1 for a text that is no item; the first item is chosen then.
      choice->setCurrentIndex(std::max(0, choice->findText(text)));
      // Only the user's pick runs the action (activated), not the selection a snapshot sets.
      if (!action.empty()) {
        QObject::connect(choice, &QComboBox::activated, choice, [run = hooks.run, action] { run(action); });
      }
      widget = choice;
      break;
    }
  }
  widget->setObjectName(Utf8(entry.name));
  // A width of 0 asks for the natural width, so this runs after the text and font are set, as the
  // size hint depends on them. The height is taken as it stands.
  widget->setGeometry(entry.left, entry.top,
                      entry.width != 0 ? entry.width : widget->sizeHint().width(), entry.height);
  if (!entry.hint.empty()) widget->setToolTip(Utf8(entry.hint));
  if (!entry.accessible.empty()) widget->setAccessibleName(Utf8(entry.accessible));
  // An explicit hide survives the parent's show(), so these controls stay out of sight until the
  // window makes their page visible.
  if (entry.page != ui::ControlPage::kMain) widget->hide();
  return widget;
}

}  // namespace corvale::qt
