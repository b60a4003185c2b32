// The channel views and false colour: each view against the normal view of a picture made by
// the plain rule (the channel's value as the read-outs compute it, the viridis entry of a
// level), the values drawn on one line, and the viridis table against matplotlib's numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/choices.hpp"
#include "core/app/controller.hpp"
#include "core/app/ui_layout.hpp"
#include "core/image/pixels.hpp"
#include "core/stats/block_stats.hpp"
#include "core/view/channel_view.hpp"
#include "core/view/diff_view.hpp"
#include "core/view/false_colour.hpp"
#include "core/view/readouts.hpp"
#include "recording_front_end.hpp"
#include "support.hpp"

namespace corvale {
namespace {

constexpr ViewChannel kChannels[] = {ViewChannel::kR, ViewChannel::kG,  ViewChannel::kB,
                                     ViewChannel::kY, ViewChannel::kCb, ViewChannel::kCr};

// The channel's value of a pixel 0xRRGGBB as the read-outs compute it.
int ChannelValue(ViewChannel c, std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF);
  const int g = static_cast<int>(rgb >> 8 & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  const YCbCr ycc = RgbToYCbCr(r, g, b);
  switch (c) {
    case ViewChannel::kR:
      return r;
    case ViewChannel::kG:
      return g;
    case ViewChannel::kB:
      return b;
    case ViewChannel::kY:
      return ycc.y;
    case ViewChannel::kCb:
      return ycc.cb;
    case ViewChannel::kCr:
      return ycc.cr;
    case ViewChannel::kAll:
    case ViewChannel::kMap:
      break;
  }
  return -1;
}

std::uint32_t Grey(int v) { return static_cast<std::uint32_t>(v) * 0x010101u; }
std::uint32_t Viridis(int v) {
  const auto& e = kViridis[static_cast<std::size_t>(v)];
  return std::uint32_t{e[0]} << 16 | std::uint32_t{e[1]} << 8 | e[2];
}

// The picture whose pixels are the channel's values as grey, or through the viridis table.
Bitmap ChannelPicture(const Bitmap& a, ViewChannel c, bool false_colour) {
  return test::MakeBitmap(a.Width(), a.Height(), [&](int x, int y) {
    const int v = ChannelValue(c, test::Rgb(a, x, y));
    return false_colour ? Viridis(v) : Grey(v);
  });
}

std::vector<std::uint32_t> Pixels(const Bitmap32& view) {
  return {view.Row(0), view.Row(0) + static_cast<std::size_t>(view.Width()) * view.Height()};
}

const ViewTransform kTransforms[] = {{1, 0, 0},    {7, 2, 1},   {30, -3, 0},   {100, 0, 0},
                                     {100, -5, 3}, {150, 1, 0}, {300, -2, -1}, {800, 0, 0}};
const GridSettings kGrids[] = {{false, 8}, {true, 8}, {true, 3}};

// Also run with CORVALE_NO_SIMD and CORVALE_NO_AVX2 (ctest's render_* tests take Render.*).
TEST(Render, ChannelViewIsTheChannelsValueInEveryPixel) {
  const Bitmap a = test::NoiseBitmap(61, 37, 11);
  // At 100 % without the grid, each view pixel is the channel's value itself.
  for (const ViewChannel c : kChannels) {
    Bitmap32 view;
    view.Resize(a.Width(), a.Height());
    RenderChannelView(a, c, {}, {}, view);
    for (int y = 0; y < a.Height(); ++y) {
      for (int x = 0; x < a.Width(); ++x) {
        ASSERT_EQ(view.Row(y)[x], 0xFF000000u | Grey(ChannelValue(c, test::Rgb(a, x, y))))
            << "channel " << static_cast<int>(c) << " at " << x << "," << y;
      }
    }
  }
  // At every zoom, pan and grid it is the normal view of the picture of those values, grey or
  // through the viridis table; rows wider than the renderer takes at a time at 100 % too.
  const Bitmap wide = test::NoiseBitmap(700, 5, 4);
  int failures = 0;
  for (const Bitmap* picture : {&a, &wide}) {
    for (const ViewChannel c : kChannels) {
      for (const bool false_colour : {false, true}) {
        const Bitmap expected_picture = ChannelPicture(*picture, c, false_colour);
        for (const ViewTransform& t : kTransforms) {
          for (const GridSettings& g : kGrids) {
            Bitmap32 got;
            Bitmap32 want;
            got.Resize(picture->Width() + 22, 45);
            want.Resize(picture->Width() + 22, 45);
            RenderChannelView(*picture, c, t, g, got, {}, false_colour);
            RenderView(expected_picture, t, g, want);
            if (Pixels(got) != Pixels(want) && ++failures <= 5) {
              ADD_FAILURE() << "width " << picture->Width() << " channel " << static_cast<int>(c)
                            << " false colour " << false_colour << " zoom " << t.ratio << " pan "
                            << t.dX << "," << t.dY << " grid " << g.On() << "/" << g.mb;
            }
          }
        }
      }
    }
  }
  // Every channel is not a channel view: the picture itself, whatever false colour says.
  Bitmap32 got;
  Bitmap32 want;
  got.Resize(70, 40);
  want.Resize(70, 40);
  RenderChannelView(a, ViewChannel::kAll, {300, -1, 0}, {true, 8}, got, {}, true);
  RenderView(a, {300, -1, 0}, {true, 8}, want);
  EXPECT_EQ(Pixels(got), Pixels(want));
}

// |A - B| in false colour is the viridis entry of the largest of a pixel's three levels;
// 128 + (A - B) is not a grey view and stays as it is.
TEST(Render, DiffViewInFalseColourIsViridisOfTheLargestLevel) {
  const Bitmap a = test::NoiseBitmap(61, 37, 5);
  const Bitmap b = test::NoiseBitmap(61, 37, 6);
  int failures = 0;
  for (const int amp : {1, 4}) {
    const Bitmap expected_picture = test::MakeBitmap(a.Width(), a.Height(), [&](int x, int y) {
      int level = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(test::Rgb(a, x, y) >> shift & 0xFF) -
                      static_cast<int>(test::Rgb(b, x, y) >> shift & 0xFF);
        level = std::max(level, std::min(std::abs(d) * amp, 255));
      }
      return Viridis(level);
    });
    for (const ViewTransform& t : kTransforms) {
      for (const GridSettings& g : kGrids) {
        Bitmap32 got;
        Bitmap32 want;
        Bitmap32 signed_grey;
        Bitmap32 signed_colour;
        for (Bitmap32* v : {&got, &want, &signed_grey, &signed_colour}) v->Resize(83, 45);
        RenderDiffView(a, b, t, g, {ShownPicture::kDiff, amp}, got, {}, true);
        RenderView(expected_picture, t, g, want);
        RenderDiffView(a, b, t, g, {ShownPicture::kSigned, amp}, signed_grey);
        RenderDiffView(a, b, t, g, {ShownPicture::kSigned, amp}, signed_colour, {}, true);
        if ((Pixels(got) != Pixels(want) || Pixels(signed_grey) != Pixels(signed_colour)) &&
            ++failures <= 5) {
          ADD_FAILURE() << "x" << amp << " zoom " << t.ratio << " pan " << t.dX << "," << t.dY
                        << " grid " << g.On() << "/" << g.mb;
        }
      }
    }
  }
}

// A channel view's values are its one level, on one line: the middle line of the three that
// the normal view of the grey picture of those levels draws (the three are centred in the
// pixel as the one is), every other row as the view without values. Under false colour the
// digits are the same, in black or white by the luma of the colour shown; |A - B| in false
// colour keeps its three levels' digits.
TEST(Render, ChannelViewValuesAreOneLine) {
  const Bitmap a = test::NoiseBitmap(5, 4, 3);
  const Bitmap b = test::NoiseBitmap(5, 4, 9);
  // Zooms of whole hundreds: each source row's band of view rows is ratio / 100 high.
  const ViewTransform transforms[] = {{2400, 0, 0}, {3000, -1, 1}, {4800, 0, -2}, {7300, -2, 0}};
  const GridSettings grids[] = {{false, 8}, {true, 3}};
  for (const ViewTransform& t : transforms) {
    const int band = t.ratio / 100;
    const int scale = ValueGlyphScale(t.ratio);
    const int top = (band - 7 * scale) / 2;  // the line's first row in its band
    const Size size{band * 4 + 9, band * 3 + 5};
    for (const GridSettings& g : grids) {
      for (const bool hex : {false, true}) {
        for (const ViewChannel c : kChannels) {
          SCOPED_TRACE(testing::Message() << "channel " << static_cast<int>(c) << " zoom "
                                          << t.ratio << " grid " << g.On() << " hex " << hex);
          const Bitmap grey = ChannelPicture(a, c, false);
          Bitmap32 got, plain, three_lines, colour, colour_plain;
          for (Bitmap32* v : {&got, &plain, &three_lines, &colour, &colour_plain}) {
            v->Resize(size.width, size.height);
          }
          RenderChannelView(a, c, t, g, got, {true, hex});
          RenderChannelView(a, c, t, g, plain);
          RenderView(grey, t, g, three_lines, {true, hex});
          bool any_ink = false;
          for (int y = 0; y < size.height; ++y) {
            const int in_band = y % band;
            const bool line_row = in_band >= top && in_band < top + 7 * scale;
            const Bitmap32& expected = line_row ? three_lines : plain;
            ASSERT_TRUE(std::equal(got.Row(y), got.Row(y) + size.width, expected.Row(y)))
                << "view row " << y;
            any_ink = any_ink || !std::equal(got.Row(y), got.Row(y) + size.width, plain.Row(y));
          }
          EXPECT_TRUE(any_ink) << "no digits were drawn";
          // False colour: ink where the grey view has ink, black on a colour of luma 128 or
          // more, else white.
          RenderChannelView(a, c, t, g, colour, {true, hex}, true);
          RenderChannelView(a, c, t, g, colour_plain, {}, true);
          for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
              const std::uint32_t paper = colour_plain.Row(y)[x];
              const bool ink = got.Row(y)[x] != plain.Row(y)[x];
              const int luma =
                  RgbToYCbCr(static_cast<int>(paper >> 16 & 0xFF),
                             static_cast<int>(paper >> 8 & 0xFF), static_cast<int>(paper & 0xFF))
                      .y;
              const std::uint32_t want = !ink ? paper : (luma >= 128 ? 0xFF000000u : 0xFFFFFFFFu);
              ASSERT_EQ(colour.Row(y)[x], want) << "at " << x << "," << y;
            }
          }
        }
        // |A - B| in false colour: the digits of the three levels where the grey view has them.
        SCOPED_TRACE(testing::Message() << "|A-B| zoom " << t.ratio << " grid " << g.On());
        Bitmap32 grey_values, grey_plain, colour_values, colour_plain;
        for (Bitmap32* v : {&grey_values, &grey_plain, &colour_values, &colour_plain}) {
          v->Resize(size.width, size.height);
        }
        RenderDiffView(a, b, t, g, {ShownPicture::kDiff, 2}, grey_values, {true, hex});
        RenderDiffView(a, b, t, g, {ShownPicture::kDiff, 2}, grey_plain);
        RenderDiffView(a, b, t, g, {ShownPicture::kDiff, 2}, colour_values, {true, hex}, true);
        RenderDiffView(a, b, t, g, {ShownPicture::kDiff, 2}, colour_plain, {}, true);
        for (int y = 0; y < size.height; ++y) {
          for (int x = 0; x < size.width; ++x) {
            const bool grey_ink = grey_values.Row(y)[x] != grey_plain.Row(y)[x];
            const bool colour_ink = colour_values.Row(y)[x] != colour_plain.Row(y)[x];
            ASSERT_EQ(grey_ink, colour_ink) << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

// The inspector's choice of a channel: of A without B, of B while the flip key is held, in
// false colour when the box is ticked; the read-outs keep the pixel's R, G and B, and the
// choice shows the channel picked.
TEST(ChannelCommands, ChoiceFlipAndFalseColour) {
  test::RecordingFrontEnd f;
  Controller controller{f, "64"};
  const Bitmap a = test::NoiseBitmap(20, 12, 1);
  const Bitmap b = test::NoiseBitmap(20, 12, 2);
  f.clipboard = a;
  ASSERT_EQ(controller.Execute("Clipin"), Outcome::kDone);
  auto painted = [&] { return Pixels(controller.Snap().picture); };
  auto rendered = [&](const Bitmap& picture, ViewChannel c, bool false_colour) {
    const Snapshot s = controller.Snap();
    Bitmap32 view;
    view.Resize(s.view_size.width, s.view_size.height);
    RenderChannelView(picture, c, {s.ratio, s.dX, s.dY}, {false, 8}, view, {}, false_colour);
    return Pixels(view);
  };
  const ShownView y_view{ShownPicture::kA, ViewChannel::kY};
  f.controls.shown_choice = *ui::ChoiceIndex(ui::kShownChoices, y_view);
  ASSERT_EQ(controller.Execute("SetShown"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(a, ViewChannel::kY, false));
  EXPECT_EQ(ui::InspectorChoiceIndex(controller.Snap(), ui::kShownChoiceControl),
            f.controls.shown_choice);
  ASSERT_EQ(controller.Image1MouseDown(3, 2), Outcome::kDone);
  ASSERT_EQ(controller.Image1MouseUp(3, 2), Outcome::kDone);
  EXPECT_EQ(controller.Snap().readouts, PressReadouts(a, {100, 0, 0}, 3, 2, 8, false));
  ASSERT_EQ(controller.Execute("ToggleFalseColour"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(a, ViewChannel::kY, true));
  EXPECT_EQ(ui::InspectorChecked(controller.Snap(), ui::kFalseColourControl), true);
  ASSERT_EQ(controller.Execute("ToggleFalseColour"), Outcome::kDone);
  // With B, the flip key shows B's channel, and the channel of A again when it goes up.
  f.clipboard = b;
  ASSERT_EQ(controller.Execute("PasteReference"), Outcome::kDone);
  f.controls.shown_choice =
      *ui::ChoiceIndex(ui::kShownChoices, ShownView{ShownPicture::kA, ViewChannel::kCr});
  ASSERT_EQ(controller.Execute("SetShown"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(a, ViewChannel::kCr, false));
  ASSERT_EQ(controller.Execute("FlipToB"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(b, ViewChannel::kCr, false));
  ASSERT_EQ(controller.Execute("FlipBack"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(a, ViewChannel::kCr, false));
  // Back to A: the picture itself.
  f.controls.shown_choice = 0;
  ASSERT_EQ(controller.Execute("SetShown"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(a, ViewChannel::kAll, false));
}

// The table against matplotlib's own numbers, every entry.
TEST(FalseColour, ViridisTableIsMatplotlibs) {
  std::ifstream file(test::TestData("viridis.txt"));
  ASSERT_TRUE(file) << test::TestData("viridis.txt");
  std::vector<std::array<int, 3>> entries;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::array<int, 3> e{};
    ASSERT_TRUE(in >> e[0] >> e[1] >> e[2]) << line;
    entries.push_back(e);
  }
  ASSERT_EQ(entries.size(), kViridis.size());
  for (std::size_t i = 0; i < kViridis.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(kViridis[i][k], entries[i][k]) << "entry " << i << " component " << k;
    }
  }
}

}  // namespace
}  // namespace corvale
