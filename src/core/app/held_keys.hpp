#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The inspector's keys that act while they are held (ui::kInspectorReleaseKeys: the space bar
// shows B while it is down). Both front ends keep this one account of which are held and ask it
// what a press, a release or the loss of the keyboard means.
namespace corvale {

class HeldKeys {
 public:
  // A press of `key`, a key of ui::kInspectorReleaseKeys as the table names it. True when its
  // press action runs: the first press, not the repeats of a held key nor a press while it is
  // held. Either way the press is the inspector's (a focused button is not clicked by it).
  bool Press(std::string_view key, bool repeat);
  // A release of `key`: the action to run when the key was held (it is held no longer), none
  // otherwise. A repeat's release is not the key going up and changes nothing. A release of a
  // held key is the inspector's, whatever modifiers were pressed meanwhile.
  std::optional<std::string_view> Release(std::string_view key, bool repeat);
  // The keyboard went to another window, which gets the releases now: each held key counts as
  // released, its action once, in the order the keys went down.
  std::vector<std::string_view> ReleaseAll();
  bool Held(std::string_view key) const;
  bool AnyHeld() const { return !held_.empty(); }

 private:
  std::vector<std::string> held_;
};

}  // namespace corvale
