/*
 * Holds the reference picture B and keeps the figures, the view choice and the stepping consistent
 * with it. Adopt() loads B, and Press(), SetShown(), Flip() and NextDiffering() then work on it
 * until Drop() clears all but the criterion. A itself is not stored: it is passed in on each call
 * that compares, so callers must pass the A that B was adopted for or last given to NewFrame().
 * The list of differing blocks is made on demand and dropped when the frame or the criterion
 * changes.
 */
#include "core/app/reference.hpp"

#include <memory>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"

namespace corvale {

namespace {

std::string SizeText(const Bitmap& b) { return IntToStr(b.Width()) + "x" + IntToStr(b.Height()); }

constexpr const char* kNoReference = "there is no reference picture: open or paste one first";

}  // namespace

void Reference::RequireLoaded() const {
  if (!state_.loaded) throw Error(kNoReference);
}

void Reference::Adopt(const Bitmap& a, Bitmap b, const std::string& path,
                      const std::string& name) {
  const std::string source = path.empty() ? name : path;
  if (a.Empty()) throw Error(source + ": there is no picture to compare it with");
  if (b.Width() != a.Width() || b.Height() != a.Height()) {
    throw Error(source + ": the reference picture is " + SizeText(b) + ", the picture is " +
                SizeText(a) + "; they must be the same size");
  }
  // The figures come first: nothing changes unless they are made.
  const CompareFigures whole = ComparePictures(a, b);
  // Clears what belonged to the previous B, such as the pressed figures and a held flip, and the
  // note that a new picture dropped it.
  Drop(false);
  picture_ = std::move(b);
  state_.loaded = true;
  state_.name = name;
  state_.size = {picture_.Width(), picture_.Height()};
  state_.whole = whole;
}

void Reference::NewFrame(const Bitmap& a, std::optional<Bitmap> b) {
  if (!state_.loaded) return;
  // Compared before anything is stored, so an exception leaves the old frame's state whole.
  const CompareFigures whole = ComparePictures(a, b ? *b : picture_);
  if (b) picture_ = std::move(*b);
  state_.whole = whole;
  state_.pressed.reset();
  state_.pressed_pixel.reset();
  state_.pressed_block.reset();
  state_.differing.reset();
  state_.step_n = state_.step_total = 0;
}

void Reference::Drop(bool by_new_picture) {
  // Must be worked out before state_ is reset below, which clears `loaded`.
  dropped_by_new_picture_ = by_new_picture && state_.loaded;
  picture_ = Bitmap();
  flipped_from_.reset();
  // The criterion is the inspector's setting and outlives any one B.
  const BlockCriterion criterion = state_.criterion;
  state_ = ReferenceState{};
  state_.criterion = criterion;
}

void Reference::Press(const Bitmap& a, SourcePoint p, int mb) {
  if (!state_.loaded) return;
  state_.pressed_pixel = ComparePixel(a, picture_, p.x, p.y);
  state_.pressed_block = CompareBlockAt(a, picture_, mb, p.x, p.y);
  state_.pressed.reset();
  // Stored only if the pixel comparison gave a result; otherwise NextDiffering() has no starting
  // block.
  if (state_.pressed_pixel) state_.pressed = std::array<std::int64_t, 2>{p.x, p.y};
}

void Reference::SetShown(ShownPicture shown, int amp) {
  if (!IsAmplification(amp)) {
    throw Error("the amplification must be 1, 2, 4, 8, 16, 32 or 64, not " + IntToStr(amp));
  }
  // The amplification is checked first, so a bad one throws even for A. Asking for A without B is
  // accepted and changes nothing.
  if (shown != ShownPicture::kA) RequireLoaded();
  if (!state_.loaded) return;
  state_.shown = shown;
  state_.amp = amp;
}

bool Reference::Flip(bool down) {
  if (!state_.loaded) return false;
  // A repeated key-down while the key is held finds flipped_from_ set and falls through to false,
  // so the remembered view is not overwritten by B.
  if (down && !flipped_from_) {
    flipped_from_ = state_.shown;
    state_.shown = ShownPicture::kB;
    return *flipped_from_ != ShownPicture::kB;
  }
  if (!down && flipped_from_) {
    // Takes the remembered view and empties flipped_from_ in one step, so the next key-down starts
    // afresh.
    const ShownPicture before = std::exchange(flipped_from_, std::nullopt).value();
    const bool changed = before != state_.shown;
    state_.shown = before;
    return changed;
  }
  return false;
}

void Reference::SetCriterion(const BlockCriterion& criterion) {
  if (criterion == state_.criterion) return;
  state_.criterion = criterion;
  state_.differing.reset();
}

std::optional<std::int64_t> Reference::NextDiffering(const Bitmap& a, int mb, bool backwards) {
  RequireLoaded();
  // The list is kept for one block size; another `mb` makes it anew.
  if (!state_.differing || state_.differing->mb != mb) {
    state_.differing = std::make_shared<const DifferingBlocks>(
        FindDifferingBlocks(a, picture_, mb, state_.criterion));
  }
  const DifferingBlocks& differing = *state_.differing;
  std::optional<std::int64_t> from;
  if (state_.pressed) {
    const auto [px, py] = *state_.pressed;
    // Without a pressed pixel `from` stays empty, and NextDifferingBlock() picks the start itself.
    from = MacroblockAt(px, py, mb, a.Width()).number;
  }
  const std::optional<std::int64_t> next = NextDifferingBlock(differing, from, backwards);
  state_.step_total = differing.count;
  // The rank for "n / N"; 0 when no block was found.
  state_.step_n = next ? DifferingBlockRank(differing, *next) : 0;
  return next;
}

const Bitmap& Reference::ReadoutPicture(const Bitmap& a) const {
  return Shown() == ShownPicture::kB ? picture_ : a;
}

std::string Reference::CaptionSuffix() const {
  switch (Shown()) {
    case ShownPicture::kA:
      break;
    case ShownPicture::kB:
      return " [B: " + state_.name + "]";
    case ShownPicture::kDiff:
      return " [|A-B| x" + IntToStr(state_.amp) + "]";
    case ShownPicture::kSigned:
      return " [128+(A-B) x" + IntToStr(state_.amp) + "]";
  }
  return "";
}

}  // namespace corvale
