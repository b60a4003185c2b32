// The comparison with a reference picture: the difference figures against hand-computed values
// and against a pass written pixel by pixel, the difference views against their literal rule,
// the differing-block search, and the commands as a front end meets them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/choices.hpp"
#include "core/app/controller.hpp"
#include "core/app/ui_layout.hpp"
#include "core/base/error.hpp"
#include "core/codec/codec.hpp"
#include "core/image/pixels.hpp"
#include "core/stats/compare.hpp"
#include "core/view/diff_view.hpp"
#include "recording_front_end.hpp"
#include "support.hpp"

namespace corvale {
namespace {

std::string Figures(const CompareFigures& f) {
  std::string out;
  AppendCompareFigures(out, f);
  return out;
}

// A 5 x 3 picture of (10, 20, 30) and copies of it with single pixels changed.
Bitmap Flat() {
  return test::MakeBitmap(5, 3, [](int, int) { return 0x0A141Eu; });
}
Bitmap Changed(std::initializer_list<std::pair<std::pair<int, int>, std::uint32_t>> pixels) {
  return test::MakeBitmap(5, 3, [&](int x, int y) {
    for (const auto& [at, rgb] : pixels) {
      if (at == std::pair{x, y}) return rgb;
    }
    return 0x0A141Eu;
  });
}

TEST(CompareFigures, BlocksAgainstHandComputedValues) {
  // (1, 2) has R 13 (Y 19 instead of 18); (4, 1) has B 0 (Y 15).
  const Bitmap one = Changed({{{1, 2}, 0x0D141E}});
  const Bitmap two = Changed({{{1, 2}, 0x0D141E}, {{4, 1}, 0x0A1400}});
  struct Case {
    const char* what;
    const Bitmap& b;
    int mb;
    int mbx, mby;
    const char* figures;  // R, G, B, Y: sad, mse, psnr, maxdiff; then ndiff, Y_ssim (no
                          // window fits in a 5 x 3 picture)
  };
  const Case cases[] = {
      {"identical, cut at the bottom", Flat(), 4, 0, 0,
       "0,0.000,inf,0,0,0.000,inf,0,0,0.000,inf,0,0,0.000,inf,0,0,N/A"},
      // n = 12: R mse 9 / 12, psnr 10 log10(65025 / 0.75); Y 1 / 12.
      {"one differing pixel", one, 4, 0, 0,
       "3,0.750,49.380,3,0,0.000,inf,0,0,0.000,inf,0,1,0.083,58.923,1,1,N/A"},
      // The 1 x 3 block cut by the right edge: B 900 / 3, Y 9 / 3.
      {"cut at the right", two, 4, 1, 0,
       "0,0.000,inf,0,0,0.000,inf,0,30,300.000,23.360,30,3,3.000,43.360,3,1,N/A"},
      {"1 x 1", two, 1, 4, 1,
       "0,0.000,inf,0,0,0.000,inf,0,30,900.000,18.588,30,3,9.000,38.588,3,1,N/A"},
      // n = 15; Y 10 / 15 = 0.6666...; below, Y 1 / 15 gives psnr 10 log10(65025 x 15).
      {"larger than the picture", two, 8, 0, 0,
       "3,0.600,50.349,3,0,0.000,inf,0,30,60.000,30.349,30,4,0.667,49.892,3,2,N/A"},
  };
  const Bitmap a = Flat();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Figures(CompareBlock(a, c.b, c.mb, c.mbx, c.mby)), c.figures);
    // A press on the block's last pixel, and the pass over every block, give the same.
    const int last_x = std::min((c.mbx + 1) * c.mb, a.Width()) - 1;
    const int last_y = std::min((c.mby + 1) * c.mb, a.Height()) - 1;
    const std::optional<CompareFigures> pressed = CompareBlockAt(a, c.b, c.mb, last_x, last_y);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(Figures(*pressed), c.figures);
    std::vector<std::string> rows;
    ForEachBlockCompare(
        a, c.b, c.mb, [&](const CompareFigures& f) { rows.push_back(Figures(f)); }, 0, -1, true);
    const int columns = (a.Width() + c.mb - 1) / c.mb;
    ASSERT_LT(static_cast<std::size_t>(c.mby * columns + c.mbx), rows.size());
    EXPECT_EQ(rows[static_cast<std::size_t>(c.mby * columns + c.mbx)], c.figures);
  }
  EXPECT_EQ(Figures(ComparePictures(a, two)), Figures(CompareBlock(a, two, 8, 0, 0)));
  EXPECT_EQ(CompareLine(ComparePictures(a, one)),
            "R_sad=3 R_mse=0.600 R_psnr=50.349 R_maxdiff=3 G_sad=0 G_mse=0.000 G_psnr=inf "
            "G_maxdiff=0 B_sad=0 B_mse=0.000 B_psnr=inf B_maxdiff=0 Y_sad=1 Y_mse=0.067 "
            "Y_psnr=59.892 Y_maxdiff=1 ndiff=1 Y_ssim=N/A");
  EXPECT_FALSE(CompareBlockAt(a, one, 0, 0, 0).has_value());
  EXPECT_FALSE(CompareBlockAt(a, one, 4, 5, 0).has_value());
  EXPECT_THROW(ComparePictures(a, test::NoiseBitmap(5, 4)), Error);
}

// B: A with channels moved by amounts of both signs, large and small, and most pixels equal.
Bitmap Perturbed(const Bitmap& a, std::uint32_t seed) {
  return test::MakeBitmap(a.Width(), a.Height(), [&](int x, int y) {
    std::uint32_t v = test::Rgb(a, x, y);
    const std::uint32_t h = (static_cast<std::uint32_t>(x) * 2654435761u) ^
                            (static_cast<std::uint32_t>(y) * 40503u) ^ seed;
    if (h % 3 == 0) {
      const int shift = static_cast<int>(8 * (h % 7 % 3));
      const int channel = static_cast<int>(v >> shift & 0xFF);
      const int moved = std::clamp(channel + static_cast<int>(h >> 8) % 511 - 255, 0, 255);
      v = (v & ~(0xFFu << shift)) | static_cast<std::uint32_t>(moved) << shift;
    }
    return v;
  });
}

TEST(CompareFigures, PassMatchesBlockByBlock) {
  // Wider than a chunk of columns and higher than a band of rows, with blocks cut both ways.
  const Bitmap a = test::NoiseBitmap(1100, 70, 3);
  const Bitmap b = Perturbed(a, 9);
  for (const int mb : {1, 3, 8, 16, 64, 100, 600, 2000}) {
    SCOPED_TRACE(mb);
    std::vector<std::string> rows;
    // With each block's SSIM from the pass over its block row.
    ForEachBlockCompare(
        a, b, mb,
        [&](const CompareFigures& f) {
          EXPECT_EQ(Figures(f), Figures(CompareBlock(a, b, mb, f.mbx, f.mby)));
          rows.push_back(std::to_string(f.mbn));
        },
        0, -1, true);
    const std::size_t columns = (1100 + mb - 1) / mb, block_rows = (70 + mb - 1) / mb;
    ASSERT_EQ(rows.size(), columns * block_rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], std::to_string(i));
  }
  EXPECT_EQ(Figures(ComparePictures(a, b)), Figures(CompareBlock(a, b, 1100, 0, 0)));
}

// A row whose squared differences add up past 32 bits.
TEST(CompareFigures, WholePictureOfWideRows) {
  const Bitmap black(70000, 2);
  const Bitmap white = test::MakeBitmap(70000, 2, [](int, int) { return 0xFFFFFFu; });
  EXPECT_EQ(Figures(ComparePictures(black, white)), Figures(CompareBlock(black, white, 70000, 0, 0)));
}

TEST(ComparePixel, ValuesAndSignedTexts) {
  const Bitmap a =
      test::MakeBitmap(2, 1, [](int x, int) { return x == 0 ? 0x00FF10u : 0x010203u; });
  const Bitmap b =
      test::MakeBitmap(2, 1, [](int x, int) { return x == 0 ? 0xFF0010u : 0x010203u; });
  EXPECT_EQ(ComparePixel(a, b, 0, 0), (PixelCompare{{0, 255, 16}, {255, 0, 16}, {-255, 255, 0}}));
  EXPECT_EQ(ComparePixel(a, b, 1, 0), (PixelCompare{{1, 2, 3}, {1, 2, 3}, {0, 0, 0}}));
  EXPECT_FALSE(ComparePixel(a, b, 2, 0).has_value());
  EXPECT_FALSE(ComparePixel(a, b, 0, -1).has_value());
  const std::pair<int, const char*> decimal[] = {{-255, "-255"}, {0, "0"}, {12, "12"}};
  for (const auto& [v, text] : decimal) EXPECT_EQ(SignedText(v, false), text);
  const std::pair<int, const char*> hex[] = {{-255, "-FF"}, {-3, "-03"}, {0, "00"}, {200, "C8"}};
  for (const auto& [v, text] : hex) EXPECT_EQ(SignedText(v, true), text);
}

TEST(DifferingBlocks, NextWrapsAroundBothWays) {
  DifferingBlocks blocks;
  blocks.marks = {false, true, false, false, true, false};
  blocks.count = 2;
  struct Case {
    std::optional<std::int64_t> from;
    bool backwards;
    std::optional<std::int64_t> next;
  };
  const Case cases[] = {
      {std::nullopt, false, 1},
      {std::nullopt, true, 4},
      {0, false, 1},
      {1, false, 4},
      {4, false, 1},
      {5, false, 1},
      {1, true, 4},
      {4, true, 1},
      {2, true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextDifferingBlock(blocks, c.from, c.backwards), c.next)
        << "from " << c.from.value_or(-1) << (c.backwards ? " backwards" : "");
  }
  EXPECT_EQ(DifferingBlockRank(blocks, 1), 1);
  EXPECT_EQ(DifferingBlockRank(blocks, 4), 2);
  // One differing block is found from itself; none is found when nothing differs.
  blocks.marks = {false, true, false};
  blocks.count = 1;
  EXPECT_EQ(NextDifferingBlock(blocks, 1, false), 1);
  EXPECT_EQ(NextDifferingBlock(blocks, 1, true), 1);
  blocks.marks = {false, false};
  blocks.count = 0;
  EXPECT_EQ(NextDifferingBlock(blocks, std::nullopt, false), std::nullopt);
}

// The difference view as stated, pixel by pixel, as 0xFFRRGGBB words.
std::vector<std::uint32_t> LiteralDiffView(const Bitmap& a, const Bitmap& b, const ViewTransform& t,
                                           const GridSettings& g, ShownPicture kind, int amp,
                                           Size view) {
  auto grid_line = [&](std::int64_t s) { return g.On() && s % g.mb == g.mb - 1; };
  std::vector<std::uint32_t> out;
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      const std::int64_t sx = std::int64_t{x} * 100 / t.ratio - t.dX;
      const std::int64_t sy = std::int64_t{y} * 100 / t.ratio - t.dY;
      if (sx < 0 || sy < 0 || sx >= a.Width() || sy >= a.Height()) {
        out.push_back(0xFF808080u);
        continue;
      }
      const std::uint32_t pa = test::Rgb(a, static_cast<int>(sx), static_cast<int>(sy));
      const std::uint32_t pb = test::Rgb(b, static_cast<int>(sx), static_cast<int>(sy));
      std::uint32_t v = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(pa >> shift & 0xFF) - static_cast<int>(pb >> shift & 0xFF);
        int c = kind == ShownPicture::kDiff ? std::min(std::abs(d) * amp, 255)
                                            : std::clamp(128 + d * amp, 0, 255);
        if (grid_line(sx) || grid_line(sy)) c = (c + 128) >> 1;
        v |= static_cast<std::uint32_t>(c) << shift;
      }
      out.push_back(v);
    }
  }
  return out;
}

// The picture of a difference view's levels: per channel |a - b| x amp saturating at 255, or
// 128 + (a - b) x amp clamped to 0..255.
Bitmap Levels(const Bitmap& a, const Bitmap& b, ShownPicture kind, int amp) {
  return test::MakeBitmap(a.Width(), a.Height(), [&](int x, int y) {
    const std::uint32_t pa = test::Rgb(a, x, y);
    const std::uint32_t pb = test::Rgb(b, x, y);
    std::uint32_t v = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>(pa >> shift & 0xFF) - static_cast<int>(pb >> shift & 0xFF);
      const int c = kind == ShownPicture::kDiff ? std::min(std::abs(d) * amp, 255)
                                                : std::clamp(128 + d * amp, 0, 255);
      v |= static_cast<std::uint32_t>(c) << shift;
    }
    return v;
  });
}

// Also run with CORVALE_NO_SIMD and CORVALE_NO_AVX2 (ctest's render_* tests take Render.*).
TEST(Render, DiffViewMatchesLiteralRule) {
  const Bitmap a = test::NoiseBitmap(61, 37, 5);
  const Bitmap b = Perturbed(a, 2);
  const Size view{83, 45};
  const ViewTransform transforms[] = {{1, 0, 0},      {7, 2, 1},       {20, 0, 0},
                                      {24, -7, 3},    {30, -3, 0},     {90, 0, -5},
                                      {100, 0, 0},    {100, -20, 10},  {110, 5, -3},
                                      {250, 0, 0},    {800, -40, -20}, {5000, -11, -7}};
  const GridSettings grids[] = {{false, 8}, {true, 8}, {true, 3}};
  int failures = 0;
  for (const ViewTransform& t : transforms) {
    for (const GridSettings& g : grids) {
      for (const ShownPicture kind : {ShownPicture::kDiff, ShownPicture::kSigned}) {
        for (const int amp : kAmplifications) {
          Bitmap32 painted;
          painted.Resize(view.width, view.height);
          RenderDiffView(a, b, t, g, {kind, amp}, painted);
          const std::vector<std::uint32_t> want = LiteralDiffView(a, b, t, g, kind, amp, view);
          const std::vector<std::uint32_t> got(painted.Row(0), painted.Row(0) + want.size());
          if (got != want && ++failures <= 5) {
            ADD_FAILURE() << "zoom " << t.ratio << " pan " << t.dX << "," << t.dY << " grid "
                          << g.On() << "/" << g.mb
                          << (kind == ShownPicture::kDiff ? " diff" : " signed") << " x" << amp;
          }
        }
      }
    }
  }
  // Rows wider than the renderer takes at a time at 100 %, cut at both sides by the pan.
  const Bitmap wide_a = test::NoiseBitmap(700, 6, 4);
  const Bitmap wide_b = Perturbed(wide_a, 3);
  for (const ViewTransform& t : {ViewTransform{100, 0, 0}, ViewTransform{100, -5, 1},
                                 ViewTransform{100, 9, 0}, ViewTransform{101, -3, 0}}) {
    for (const GridSettings& g : grids) {
      Bitmap32 painted;
      painted.Resize(650, 7);
      RenderDiffView(wide_a, wide_b, t, g, {ShownPicture::kSigned, 2}, painted);
      const std::vector<std::uint32_t> want =
          LiteralDiffView(wide_a, wide_b, t, g, ShownPicture::kSigned, 2, {650, 7});
      EXPECT_EQ(std::vector<std::uint32_t>(painted.Row(0), painted.Row(0) + want.size()), want)
          << "wide rows: zoom " << t.ratio << " pan " << t.dX << "," << t.dY << " grid "
          << g.On() << "/" << g.mb;
    }
  }
  Bitmap32 painted;
  painted.Resize(4, 4);
  EXPECT_THROW(RenderDiffView(a, test::NoiseBitmap(60, 37), {}, {}, {}, painted), Error);
  EXPECT_THROW(RenderDiffView(a, b, {}, {}, {ShownPicture::kDiff, 3}, painted), Error);
  EXPECT_THROW(RenderDiffView(a, b, {}, {}, {ShownPicture::kB, 1}, painted), Error);
}

// With values shown, a difference view is the normal view of the picture of its levels, pixel
// for pixel: the digits are each channel's level before a grid line's blend, in ink chosen by
// the colour shown, by the normal view's own rule. B is a picture unrelated to A, so that many
// levels saturate or clamp.
TEST(Render, DiffViewValuesAreTheLevelsShown) {
  const Bitmap a = test::NoiseBitmap(7, 5, 3);
  const Bitmap b = test::NoiseBitmap(7, 5, 8);
  const ViewTransform transforms[] = {{2400, 0, 0}, {2450, 1, -1}, {4800, -2, 0}, {10000, -3, -2}};
  const GridSettings grids[] = {{false, 8}, {true, 3}};
  Bitmap32 painted;
  Bitmap32 plain;
  Bitmap32 expected;
  for (const auto& [kind, amp] :
       {std::pair{ShownPicture::kDiff, 1}, std::pair{ShownPicture::kDiff, 8},
        std::pair{ShownPicture::kSigned, 1}, std::pair{ShownPicture::kSigned, 4}}) {
    const Bitmap levels = Levels(a, b, kind, amp);
    for (const ViewTransform& t : transforms) {
      for (const GridSettings& g : grids) {
        for (const bool hex : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << (kind == ShownPicture::kDiff ? "diff" : "signed") << " x" << amp
                       << " zoom " << t.ratio << " pan " << t.dX << "," << t.dY << " grid "
                       << g.On() << " hex " << hex);
          // A view that cuts the last pixels it shows, so that some get no digits.
          const Size size{t.ratio * 4 / 100 + 11, t.ratio * 3 / 100 + 5};
          for (Bitmap32* v : {&painted, &plain, &expected}) v->Resize(size.width, size.height);
          RenderDiffView(a, b, t, g, {kind, amp}, painted, {true, hex});
          RenderDiffView(a, b, t, g, {kind, amp}, plain);
          RenderView(levels, t, g, expected, {true, hex});
          EXPECT_TRUE(To24Bit(painted) == To24Bit(expected));
          EXPECT_FALSE(To24Bit(painted) == To24Bit(plain)) << "no digits were drawn";
        }
      }
    }
  }
}

// ---- The commands ----

std::vector<std::uint32_t> Painted(const Snapshot& s) {
  return {s.picture.Row(0),
          s.picture.Row(0) + std::size_t{1} * s.picture.Width() * s.picture.Height()};
}
std::vector<std::uint32_t> Rendered(const Bitmap& source, const Snapshot& s, int mb = 8) {
  Bitmap32 view;
  view.Resize(s.view_size.width, s.view_size.height);
  RenderView(source, {s.ratio, s.dX, s.dY}, {false, mb}, view);
  return {view.Row(0), view.Row(0) + std::size_t{1} * view.Width() * view.Height()};
}

// What decides a differing block, set in the inspector's choices and threshold.
void Judge(test::RecordingFrontEnd& f, CompareFigure figure, int channel,
           std::string threshold = "0") {
  f.controls.criterion_choice = *ui::ChoiceIndex(ui::kCriterionChoices, figure);
  f.controls.criterion_channel_choice =
      *ui::ChoiceIndex(ui::kCriterionChannelChoices, channel);
  f.controls.threshold_text = std::move(threshold);
}

struct Loaded {
  test::RecordingFrontEnd front_end;
  Controller controller{front_end, "64"};
  Bitmap a = test::NoiseBitmap(20, 12, 1);
  Bitmap b = Perturbed(a, 4);
  Loaded() {
    front_end.clipboard = a;
    EXPECT_EQ(controller.Execute("Clipin"), Outcome::kDone);
    front_end.clipboard = b;
    EXPECT_EQ(controller.Execute("PasteReference"), Outcome::kDone);
  }
};

// What the view shows, picked in the inspector's choices.
Outcome Show(Loaded& l, ShownPicture shown, int amp = 1) {
  l.front_end.controls.shown_choice = *ui::ChoiceIndex(ui::kShownChoices, ShownView{shown, ViewChannel::kAll});
  l.front_end.controls.amp_choice = *ui::ChoiceIndex(ui::kAmpChoices, amp);
  return l.controller.Execute("SetShown");
}
// B from the file the Open dialog answers with.
Outcome OpenReference(Loaded& l, const std::string& path) {
  l.front_end.names.push_back(path);
  return l.controller.Execute("OpenReference");
}

TEST(ReferenceCommands, ANewPictureDropsB) {
  test::TempDir dir;
  const Bitmap other = test::NoiseBitmap(20, 12, 7);
  EncodeFile(dir.File("new.bmp"), FormatCode::kBmp, other);
  struct Case {
    const char* what;
    std::function<Outcome(Loaded&)> open;
    std::string caption;
  };
  const Case cases[] = {
      {"Open", [&](Loaded& l) { return l.controller.OpenFile(dir.File("new.bmp")); },
       ui::Caption("64", "new.bmp")},
      {"Paste",
       [&](Loaded& l) {
         l.front_end.clipboard = other;
         return l.controller.Execute("Clipin");
       },
       ui::Caption("64", ui::kClipboardSource)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    ASSERT_EQ(Show(l, ShownPicture::kSigned, 4), Outcome::kDone);
    ASSERT_TRUE(l.controller.Snap().reference.loaded);
    ASSERT_EQ(c.open(l), Outcome::kDone);
    const Snapshot s = l.controller.Snap();
    EXPECT_FALSE(s.reference.loaded);
    EXPECT_TRUE(s.reference_picture.Empty());
    EXPECT_EQ(s.caption, c.caption);
    EXPECT_EQ(Painted(s), Rendered(other, s));
    EXPECT_EQ(Show(l, ShownPicture::kB), Outcome::kFailed);
  }
}

TEST(ReferenceCommands, AnotherSizeIsRefusedAndNothingChanges) {
  Loaded l;
  ASSERT_EQ(Show(l, ShownPicture::kDiff, 2), Outcome::kDone);
  const std::string caption = l.controller.Snap().caption;
  const std::vector<std::uint32_t> painted = Painted(l.controller.Snap());
  l.front_end.clipboard = test::NoiseBitmap(21, 12);
  EXPECT_EQ(l.controller.Execute("PasteReference"), Outcome::kFailed);
  EXPECT_EQ(l.front_end.Boxes(),
            std::vector<std::string>{"error: Clipboard: the reference picture is 21x12, the "
                                     "picture is 20x12; they must be the same size"});
  const Snapshot s = l.controller.Snap();
  EXPECT_TRUE(s.reference.loaded);
  EXPECT_EQ(s.reference.shown, ShownPicture::kDiff);
  EXPECT_EQ(s.reference_picture.Width(), 20);
  EXPECT_EQ(test::PixelsOf(s.reference_picture), test::PixelsOf(l.b));
  EXPECT_EQ(s.caption, caption);
  EXPECT_EQ(Painted(s), painted);
  // A file of another size names the file; an unknown extension gets Open's box.
  test::TempDir dir;
  EncodeFile(dir.File("small.png"), FormatCode::kPng, test::NoiseBitmap(3, 2));
  EXPECT_EQ(OpenReference(l, dir.File("small.png")), Outcome::kFailed);
  EXPECT_EQ(l.front_end.Boxes().back(), "error: " + dir.File("small.png") +
                                            ": the reference picture is 3x2, the picture is "
                                            "20x12; they must be the same size");
  EXPECT_EQ(OpenReference(l, dir.File("b.jpeg")), Outcome::kRefused);
  EXPECT_EQ(l.front_end.Boxes().back(), "確認: " + std::string(ui::kOpenExtensionMessage));
  EXPECT_EQ(Painted(l.controller.Snap()), painted);
}

TEST(ReferenceCommands, ShownPictureCaptionReadoutsAndCopy) {
  Loaded l;
  const std::string caption_a = ui::Caption("64", ui::kClipboardSource);
  l.front_end.controls.save_view = true;
  struct Case {
    ShownPicture shown;
    int amp;
    std::string caption;
    const Bitmap* readout_picture;  // whose values the main read-outs show
  };
  const Case cases[] = {
      {ShownPicture::kB, 1, caption_a + " [B: Clipboard]", &l.b},
      {ShownPicture::kDiff, 16, caption_a + " [|A-B| x16]", &l.a},
      {ShownPicture::kSigned, 64, caption_a + " [128+(A-B) x64]", &l.a},
      {ShownPicture::kA, 1, caption_a, &l.a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ASSERT_EQ(Show(l, c.shown, c.amp), Outcome::kDone);
    ASSERT_EQ(l.controller.Image1MouseDown(3, 2), Outcome::kDone);
    ASSERT_EQ(l.controller.Image1MouseUp(3, 2), Outcome::kDone);
    const Snapshot s = l.controller.Snap();
    EXPECT_EQ(s.caption, c.caption);
    std::vector<std::uint32_t> want;
    if (c.shown == ShownPicture::kA || c.shown == ShownPicture::kB) {
      want = Rendered(c.shown == ShownPicture::kA ? l.a : l.b, s);
    } else {
      Bitmap32 view;
      view.Resize(s.view_size.width, s.view_size.height);
      RenderDiffView(l.a, l.b, {s.ratio, s.dX, s.dY}, {}, {c.shown, c.amp}, view);
      want.assign(view.Row(0), view.Row(0) + std::size_t{1} * view.Width() * view.Height());
    }
    EXPECT_EQ(Painted(s), want);
    EXPECT_EQ(s.readouts, PressReadouts(*c.readout_picture, {100, 0, 0}, 3, 2, 8, false));
    EXPECT_EQ(s.reference.pressed_pixel, ComparePixel(l.a, l.b, 3, 2));
    ASSERT_TRUE(s.reference.pressed_block.has_value());
    EXPECT_EQ(Figures(*s.reference.pressed_block), Figures(CompareBlock(l.a, l.b, 8, 0, 0)));
    // Copy of the view takes what is shown; Copy of the whole image takes A.
    ASSERT_EQ(l.controller.Execute("Clipout"), Outcome::kDone);
    EXPECT_EQ(test::PixelsOf(*l.front_end.put), test::PixelsOf(To24Bit(s.picture)));
    l.front_end.controls.save_view = false;
    ASSERT_EQ(l.controller.Execute("Clipout"), Outcome::kDone);
    EXPECT_EQ(test::PixelsOf(*l.front_end.put), test::PixelsOf(l.a));
    l.front_end.controls.save_view = true;
  }
  EXPECT_EQ(Figures(l.controller.Snap().reference.whole), Figures(ComparePictures(l.a, l.b)));
  // Clearing B while it is shown shows A again, with A's caption.
  ASSERT_EQ(Show(l, ShownPicture::kB), Outcome::kDone);
  ASSERT_EQ(l.controller.Execute("ClearReference"), Outcome::kDone);
  const Snapshot s = l.controller.Snap();
  EXPECT_FALSE(s.reference.loaded);
  EXPECT_EQ(s.caption, caption_a);
  EXPECT_EQ(Painted(s), Rendered(l.a, s));
}

// With the values toggle on, a difference view shows the digits of its own levels: it is the
// normal view, values included, of the picture of those levels.
TEST(ReferenceCommands, DifferenceViewsShowTheValuesOfTheirLevels) {
  Loaded l;
  ASSERT_EQ(l.controller.SetZoom(2400), Outcome::kDone);
  ASSERT_EQ(l.controller.Execute("ToggleValues"), Outcome::kDone);
  for (const auto& [kind, amp] : {std::pair{ShownPicture::kDiff, 8},
                                  std::pair{ShownPicture::kSigned, 1}}) {
    SCOPED_TRACE(kind == ShownPicture::kDiff ? "diff" : "signed");
    ASSERT_EQ(Show(l, kind, amp), Outcome::kDone);
    const Snapshot s = l.controller.Snap();
    Bitmap32 want;
    want.Resize(s.view_size.width, s.view_size.height);
    RenderView(Levels(l.a, l.b, kind, amp), {s.ratio, s.dX, s.dY}, {false, 8}, want, {true});
    EXPECT_EQ(Painted(s), std::vector<std::uint32_t>(
                              want.Row(0), want.Row(0) + std::size_t{1} * want.Width() *
                                                             want.Height()));
  }
}

TEST(ReferenceCommands, NextDifferingBlockPansAndPresses) {
  test::RecordingFrontEnd front_end;
  Controller controller(front_end, "64");
  // 20 x 12 in blocks of 4: 5 columns, 3 rows; blocks 2, 7 and 13 differ.
  const Bitmap a = test::NoiseBitmap(20, 12, 1);
  Bitmap b = a;
  for (const auto& [x, y] : {std::pair{9, 3}, std::pair{10, 5}, std::pair{14, 10}}) {
    b.Row(y)[3 * x + 1] ^= 1;
  }
  front_end.clipboard = a;
  ASSERT_EQ(controller.Execute("Clipin"), Outcome::kDone);
  front_end.clipboard = b;
  ASSERT_EQ(controller.Execute("PasteReference"), Outcome::kDone);
  front_end.controls.macroblock_text = "4";
  ASSERT_EQ(controller.SetZoom(400), Outcome::kDone);
  struct Step {
    bool backwards;
    int x, y;  // the block's top-left pixel, pressed at view (0, 0)
    std::int64_t n;
  };
  const Step steps[] = {{false, 8, 0, 1}, {false, 8, 4, 2}, {false, 12, 8, 3},
                        {false, 8, 0, 1}, {true, 12, 8, 3}, {true, 8, 4, 2}};
  for (const Step& step : steps) {
    ASSERT_EQ(controller.Execute(step.backwards ? "PrevDiff" : "NextDiff"), Outcome::kDone);
    const Snapshot s = controller.Snap();
    EXPECT_EQ(s.dX, -step.x);
    EXPECT_EQ(s.dY, -step.y);
    EXPECT_EQ(s.ratio, 400);
    EXPECT_EQ(s.readouts, PressReadouts(a, {400, -step.x, -step.y}, 0, 0, 4, false));
    EXPECT_EQ(s.readouts.x, " X:" + std::to_string(step.x));
    EXPECT_EQ(Painted(s), Rendered(a, s, 4));
    EXPECT_EQ(s.reference.step_n, step.n);
    EXPECT_EQ(s.reference.step_total, 3);
  }
  // A press elsewhere starts the search there: pixel (16, 9) of the last block, which wraps.
  ASSERT_EQ(controller.Image1MouseDown(32, 20), Outcome::kDone);
  ASSERT_EQ(controller.Image1MouseUp(32, 20), Outcome::kDone);
  ASSERT_EQ(controller.Execute("NextDiff"), Outcome::kDone);
  EXPECT_EQ(controller.Snap().reference.step_n, 1);
  EXPECT_EQ(controller.Snap().dY, 0);
  // Judged by R's maxdiff, no block differs (only G was changed): nothing moves, 0 of 0; a new
  // B keeps the criterion.
  const Snapshot before = controller.Snap();
  const int dX = before.dX, dY = before.dY;
  Judge(front_end, CompareFigure::kMaxdiff, 0);
  ASSERT_EQ(controller.Execute("NextDiff"), Outcome::kDone);
  EXPECT_EQ(controller.Snap().reference.step_n, 0);
  EXPECT_EQ(controller.Snap().reference.step_total, 0);
  EXPECT_EQ(controller.Snap().dX, dX);
  EXPECT_EQ(controller.Snap().dY, dY);
  Judge(front_end, CompareFigure::kMaxdiff, 1);
  ASSERT_EQ(controller.Execute("PasteReference"), Outcome::kDone);
  ASSERT_EQ(controller.Execute("NextDiff"), Outcome::kDone);
  EXPECT_EQ(controller.Snap().reference.criterion, (BlockCriterion{CompareFigure::kMaxdiff, 1, 0}));
  EXPECT_EQ(controller.Snap().reference.step_total, 3);
  // Without a block size there is nothing to step through; without B neither.
  front_end.controls.macroblock_text = "0";
  EXPECT_EQ(controller.Execute("NextDiff"), Outcome::kFailed);
  ASSERT_EQ(controller.Execute("ClearReference"), Outcome::kDone);
  front_end.controls.macroblock_text = "4";
  EXPECT_EQ(controller.Execute("NextDiff"), Outcome::kFailed);
}

// The differing blocks are found once and kept while B, the macroblock size and the criterion
// stay; N and Shift+N during a drag do nothing, as the probe's keys.
TEST(ReferenceCommands, DifferingBlocksAreKeptAndADragStopsTheSteps) {
  Loaded l;
  Controller& c = l.controller;
  test::RecordingFrontEnd& f = l.front_end;
  f.controls.macroblock_text = "4";
  ASSERT_EQ(c.Execute("NextDiff"), Outcome::kDone);
  // Held here, the first set cannot be freed: a set made again is another object.
  const std::shared_ptr<const DifferingBlocks> first = c.Snap().reference.differing;
  ASSERT_NE(first, nullptr);
  for (const char* step : {"NextDiff", "PrevDiff", "NextDiff"}) {
    ASSERT_EQ(c.Execute(step), Outcome::kDone);
    EXPECT_EQ(c.Snap().reference.differing, first) << step;
  }
  // The same threshold written otherwise is the same criterion.
  f.controls.threshold_text = "0.0";
  ASSERT_EQ(c.Execute("NextDiff"), Outcome::kDone);
  EXPECT_EQ(c.Snap().reference.differing, first);
  struct Change {
    const char* what;
    std::function<void()> change;
  };
  const Change changes[] = {
      {"criterion", [&] { Judge(f, CompareFigure::kSad, 1, "3"); }},
      {"block size", [&] { f.controls.macroblock_text = std::string(1, '5'); }},
      {"B", [&] { ASSERT_EQ(c.Execute("PasteReference"), Outcome::kDone); }},
  };
  std::shared_ptr<const DifferingBlocks> before = first;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.change();
    ASSERT_EQ(c.Execute("NextDiff"), Outcome::kDone);
    EXPECT_NE(c.Snap().reference.differing, before);
    before = c.Snap().reference.differing;
  }
  // A drag in progress: neither key moves the view or presses.
  ASSERT_EQ(c.Image1MouseDown(3, 3), Outcome::kDone);
  const Snapshot pressed = c.Snap();
  const int dX = pressed.dX, dY = pressed.dY;
  const std::int64_t n = pressed.reference.step_n;
  const Readouts readouts = pressed.readouts;
  for (const char* step : {"NextDiff", "PrevDiff"}) {
    EXPECT_EQ(c.Execute(step), Outcome::kDone) << step;
    const Snapshot s = c.Snap();
    EXPECT_EQ(s.dX, dX) << step;
    EXPECT_EQ(s.dY, dY) << step;
    EXPECT_EQ(s.reference.step_n, n) << step;
    EXPECT_EQ(s.readouts, readouts) << step;
    EXPECT_TRUE(s.mouse_down) << step;
  }
}

}  // namespace
}  // namespace corvale
