#include "core/app/ui_layout.hpp"

#include <stdexcept>

namespace corvale::ui {

const ActionEntry& Action(std::string_view name) {
  for (const ActionEntry& a : kActions) {
    if (a.name == name) return a;
  }
  throw std::logic_error("no action " + std::string(name));
}

const ControlEntry& Control(std::string_view name) {
  for (const ControlEntry& c : kControls) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no control " + std::string(name));
}

}  // namespace corvale::ui
