#pragma once

#include <QWidget>
#include <functional>
#include <string_view>

#include "core/app/ui_layout.hpp"

class QAction;

namespace corvale::qt {

// What a control of a layout table needs from its window: how to run an action (a button, a
// check box when clicked, a choice when the user picks an item), and the action a tool button
// shows (its picture, text and tip).
struct ControlHooks {
  std::function<void(std::string_view action)> run;
  std::function<QAction*(std::string_view action)> action;
};

// The control of one entry of a layout table (the main window's or the inspector's), made in
// `parent` at its design place: labels in the read-outs' font, a check box with its caption
// left when the entry says so, a choice holding its items and showing its text, a text block in
// a fixed-pitch font, the hint as the tooltip and the accessible name for screen readers. The
// controls of the inspector's JPEG page start hidden.
QWidget* MakeControl(const ui::ControlEntry& entry, QWidget* parent, const ControlHooks& hooks);

}  // namespace corvale::qt
