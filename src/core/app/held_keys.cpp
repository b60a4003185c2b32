/*
 * Keeps the list of keys now down, in the order they were pressed, and maps each to its release
 * action through the table. Press adds a key, and Release or ReleaseAll removes it, so one press
 * yields at most one release action.
 */
#include "core/app/held_keys.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/app/ui_layout.hpp"

namespace corvale {

namespace {

std::string_view ReleaseAction(std::string_view key) {
  for (const ui::InspectorKey& entry : ui::kInspectorReleaseKeys) {
    if (entry.key == key) return entry.action;
  }
  throw std::logic_error("the key " + std::string(key) + " has no release action");
}

}  // namespace

bool HeldKeys::Held(std::string_view key) const {
  return std::find(held_.begin(), held_.end(), key) != held_.end();
}

bool HeldKeys::Press(std::string_view key, bool repeat) {
  ReleaseAction(key);  // only the table's keys are held
  // A repeat is refused even for a key not in the list: after ReleaseAll, a key still down must be
  // pressed afresh to act.
  if (repeat || Held(key)) return false;
  held_.emplace_back(key);
  return true;
}

std::optional<std::string_view> HeldKeys::Release(std::string_view key, bool repeat) {
  const auto held = std::find(held_.begin(), held_.end(), key);
  if (repeat || held == held_.end()) return std::nullopt;
  held_.erase(held);
  return ReleaseAction(key);
}

std::vector<std::string_view> HeldKeys::ReleaseAll() {
  std::vector<std::string_view> actions;
  for (const std::string& key : held_) actions.push_back(ReleaseAction(key));
  held_.clear();
  return actions;
}

}  // namespace corvale
