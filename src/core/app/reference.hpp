#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app/inspector.hpp"
#include "core/app/viewer_state.hpp"
#include "core/image/bitmap.hpp"
#include "core/stats/compare.hpp"
#include "core/view/diff_view.hpp"

// The reference picture (B) that the picture (A) is compared with: B itself, what the view
// shows of the two, the figures of the pressed pixel and block and of the whole picture, and
// the stepping through the differing blocks. The viewer owns one and renders what it says.
namespace corvale {

class Reference {
 public:
  const ReferenceState& State() const { return state_; }
  bool Loaded() const { return state_.loaded; }
  // Throws Error, saying that there is no B, when there is none.
  void RequireLoaded() const;
  // B, empty when there is none.
  const Bitmap& Picture() const { return picture_; }
  // What the view shows: A when there is no B.
  ShownPicture Shown() const { return state_.loaded ? state_.shown : ShownPicture::kA; }
  // Whether opening or pasting a new A dropped B (the inspector says so until B changes).
  bool DroppedByNewPicture() const { return dropped_by_new_picture_; }

  // Adopts `b` (from `path`, or pasted when `path` is empty), shown under `name`, to compare
  // with `a`: of another size than A it is refused with an Error naming both sizes, and
  // nothing changes. The whole picture's figures are made first. The view shows A again.
  void Adopt(const Bitmap& a, Bitmap b, const std::string& path, const std::string& name);
  // A new frame of A (and of B when `b` is given, else the B held): the whole picture's figures
  // are made again and the differing blocks found so far dropped; what is shown, the
  // amplification and the criterion stay. Nothing without B.
  void NewFrame(const Bitmap& a, std::optional<Bitmap> b);
  // Drops B, keeping the criterion (the inspector's setting). `by_new_picture`: a new A
  // replaced it.
  void Drop(bool by_new_picture);
  // A press or probe on source pixel `p` of `a` with blocks of `mb`: B and A - B there and the
  // block's figures. Nothing without B.
  void Press(const Bitmap& a, SourcePoint p, int mb);
  // Shows `shown` at `amp` (one of kAmplifications); anything but A needs B. Throws Error.
  void SetShown(ShownPicture shown, int amp);
  // The flip key down (shows B) or up (shows what was shown before it went down). True when
  // what is shown changed.
  bool Flip(bool down);
  // The criterion of a differing block; the differing blocks found so far stay when it is the
  // one in force.
  void SetCriterion(const BlockCriterion& criterion);
  // The next (previous) differing block after the pressed one for blocks of `mb` >= 1: its
  // number in raster order, counted in "n / N"; none when no block differs. Throws Error
  // without B.
  std::optional<std::int64_t> NextDiffering(const Bitmap& a, int mb, bool backwards);
  // The picture the main read-outs show: B while B is shown, else A.
  const Bitmap& ReadoutPicture(const Bitmap& a) const;
  // What the caption says after A's caption.
  std::string CaptionSuffix() const;

 private:
  Bitmap picture_;
  ReferenceState state_;
  bool dropped_by_new_picture_ = false;
  // What the view showed before the flip key went down, while it is held.
  std::optional<ShownPicture> flipped_from_;
};

}  // namespace corvale
