#include "qt/inspector_form.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/app/viewer_state.hpp"
#include "qt/controls.hpp"
#include "qt/platform.hpp"

namespace corvale::qt {

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A key as the inspector's table compares it: the keypad's arrows and Home count as the others.
QKeyCombination Combination(const QKeyEvent& event) {
  return QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
}

// A table of the core's keys as key combinations.
template <typename BoundKey, std::size_t N>
std::vector<BoundKey> KeyTableOf(const ui::InspectorKey (&table)[N]) {
  std::vector<BoundKey> keys;
  for (const ui::InspectorKey& key : table) {
    const QKeySequence sequence(Utf8(key.key), QKeySequence::PortableText);
    if (sequence.count() != 1) {
      throw std::logic_error("the inspector key " + std::string(key.key) + " is not a key");
    }
    keys.push_back({sequence[0], key.key, key.action});
  }
  return keys;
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

  const ControlHooks hooks{[this](std::string_view action) { run_(action); }, {}};
  for (const ui::ControlEntry& control : ui::InspectorControls()) {
    QWidget* widget = MakeControl(control, this, hooks);
    // The keys reach the window first, whichever control has the focus.
    widget->installEventFilter(this);
    controls_.emplace(std::string(control.name), widget);
  }
  installEventFilter(this);
  keys_ = KeyTableOf<BoundKey>(ui::kInspectorKeys);
  release_keys_ = KeyTableOf<BoundKey>(ui::kInspectorReleaseKeys);
  edit_keys_ = KeyTableOf<BoundKey>(ui::kKeysAnEditKeeps);
}

void TInspectorForm::Present(const Snapshot& state) {
  for (const InspectorText& entry : state.inspector) {
    auto* label = qobject_cast<QLabel*>(Control(entry.control));
    if (label == nullptr) continue;
    const QString text = Utf8(entry.text);
    label->setText(text);
    // A screen reader announces the name and, as its description, the figure it reads.
    if (!label->accessibleName().isEmpty()) label->setAccessibleDescription(text);
  }
  for (const ui::ControlEntry& control : ui::InspectorControls()) {
    if (control.kind == ui::ControlKind::kCheckBox) {
      if (const std::optional<bool> checked = ui::InspectorChecked(state, control.name)) {
        qobject_cast<QCheckBox*>(Control(control.name))->setChecked(*checked);
      }
    } else if (control.kind == ui::ControlKind::kChoice) {
      if (const std::optional<int> index = ui::InspectorChoiceIndex(state, control.name)) {
        qobject_cast<QComboBox*>(Control(control.name))->setCurrentIndex(*index);
      }
    }
  }
  for (const ui::ControlEntry& control : ui::InspectorControls()) {
    if (const std::optional<bool> enabled = ui::InspectorEnabled(state, control.name)) {
      Control(control.name)->setEnabled(*enabled);
    }
  }
  // The JPEG page and the planes page: their controls and the window's size follow whether
  // they show.
  if (const ui::InspectorPages pages = ui::ShownPages(state); pages != pages_) {
    pages_ = pages;
    for (const ui::ControlEntry& control : ui::InspectorControls()) {
      if (control.page != ui::ControlPage::kMain) {
        Control(control.name)->setVisible(ui::PageShown(pages_, control.page));
      }
    }
    const Size client = ui::InspectorClientSize(pages_);
    setFixedSize(client.width, client.height);
    if (placed_) KeepOnScreen();
  }
  const bool open = state.inspector_open;
  if (open && !isVisible()) {
    if (!placed_) PlaceBesideOwner();
    show();
    raise();
    activateWindow();
  } else if (!open && isVisible()) {
    hide();
  }
}

int TInspectorForm::ChoiceIndex(std::string_view name) const {
  const auto* choice = qobject_cast<const QComboBox*>(Control(name));
  if (choice == nullptr) {
    throw std::logic_error("the inspector has no choice " + std::string(name));
  }
  return std::max(0, choice->currentIndex());
}

std::string TInspectorForm::EditText(std::string_view name) const {
  const auto* edit = qobject_cast<const QLineEdit*>(Control(name));
  if (edit == nullptr) {
    throw std::logic_error("the inspector has no edit box " + std::string(name));
  }
  return edit->text().toStdString();
}

QWidget* TInspectorForm::Control(std::string_view name) const {
  const auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : found->second;
}

bool TInspectorForm::EditKeeps(const QKeyEvent& event) const {
  return qobject_cast<QLineEdit*>(focusWidget()) != nullptr && Find(edit_keys_, event) != nullptr;
}

const TInspectorForm::BoundKey* TInspectorForm::Find(const KeyTable& table, const QKeyEvent& event) {
  const QKeyCombination pressed = Combination(event);
  for (const BoundKey& key : table) {
    if (key.combination == pressed) return &key;
  }
  return nullptr;
}

const TInspectorForm::BoundKey* TInspectorForm::FindKey(const KeyTable& table, const QKeyEvent& event) {
  for (const BoundKey& key : table) {
    if (key.combination.key() == Qt::Key(event.key())) return &key;
  }
  return nullptr;
}

void TInspectorForm::ReleaseHeldKeys() {
  for (const std::string_view action : held_keys_.ReleaseAll()) run_(action);
}

bool TInspectorForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // The inspector's keys are its own, not a shortcut's or a control's, except those a
      // focused edit box types or moves with.
      auto* key = static_cast<QKeyEvent*>(event);
      if (EditKeeps(*key)) break;
      if (Find(keys_, *key) != nullptr || Find(release_keys_, *key) != nullptr) {
        key->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      // Taken before the focused control sees it: the space bar flips, it clicks no button.
      auto* key = static_cast<QKeyEvent*>(event);
      if (EditKeeps(*key)) break;
      const BoundKey* press = Find(keys_, *key);
      const BoundKey* held = Find(release_keys_, *key);
      if (press == nullptr && held == nullptr) break;
      // A held key's repeats run nothing more: it is down until its release.
      if (held != nullptr && !held_keys_.Press(held->key, key->isAutoRepeat())) return true;
      if (press != nullptr) run_(press->action);
      return true;
    }
    case QEvent::KeyRelease: {
      // The release of a held key, whatever modifiers were pressed meanwhile; a repeat's
      // release is not the key going up.
      auto* key = static_cast<QKeyEvent*>(event);
      const BoundKey* up = FindKey(release_keys_, *key);
      if (up == nullptr || !held_keys_.Held(up->key)) {
        // The releases of the inspector's other keys are not the controls' either.
        if (Find(keys_, *key) != nullptr) return true;
        break;
      }
      if (const auto action = held_keys_.Release(up->key, key->isAutoRepeat())) run_(*action);
      return true;
    }
    case QEvent::WindowDeactivate:
      // The releases go to another window now: the keys count as released, once the command
      // that may have moved the focus is done.
      if (watched == this && held_keys_.AnyHeld()) {
        QMetaObject::invokeMethod(
            this, [this] { ReleaseHeldKeys(); }, Qt::QueuedConnection);
      }
      break;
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
  move(OnScreen(QPoint(beside.right() + 1 + 8, beside.top()), owner->screen()));
}

void TInspectorForm::KeepOnScreen() {
  const QPoint at = OnScreen(pos(), screen());
  if (at != pos()) move(at);
}

QPoint TInspectorForm::OnScreen(QPoint at, const QScreen* on) const {
  if (on == nullptr) return at;
  const QRect area = on->availableGeometry();
  const QSize outer = frameGeometry().size().expandedTo(size());
  const ScreenPoint kept = corvale::KeepOnScreen({at.x(), at.y()}, {outer.width(), outer.height()},
                                                 {area.left(), area.top(), area.width(), area.height()});
  return QPoint(kept.x, kept.y);
}

}  // namespace corvale::qt
