// corvale-render: the viewer's engine on the command line. It runs the viewer's own commands
// (Open, a drag for the pan, the zoom, presses, Save), so that what it prints and writes is
// what the window shows for the same steps.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#ifdef _WIN32
// windows.h comes first: the other Windows headers build on it.
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
// clang-format on
#endif

#include "core/app/plane_texts.hpp"
#include "core/frames/frame_file.hpp"
#include "core/frames/yuv_layout.hpp"
#include "core/stats/block_map.hpp"
#include "core/stats/block_grid.hpp"
#include "core/stats/block_stats.hpp"
#include "core/stats/compare.hpp"
#include "core/view/diff_view.hpp"
#include "core/view/probe_texts.hpp"
#include "core/app/choices.hpp"
#include "core/app/controller.hpp"
#include "core/base/error.hpp"
#include "core/codec/codec.hpp"
#include "core/codec/file_io.hpp"
#include "core/codec/formats.hpp"
#include "core/base/int_text.hpp"
#include "core/base/text.hpp"
#include "core/app/ui_layout.hpp"
#include "core/jpeg/jpeg_blocks.hpp"
#include "core/jpeg/jpeg_reference.hpp"
#include "core/jpeg/jpeg_structure.hpp"
#include "corvale_version.hpp"

namespace {

using namespace corvale;

// Goes to standard error after a usage error, from main and from Run, and to standard output at
// the head of --help. A new option needs a place here, in kHelpText, in Options and in
// ParseArguments.
constexpr const char* kUsage =
    "usage: corvale-render INPUT [OUTPUT] [--zoom PCT] [--pan DX,DY] [--grid MB]\n"
    "                      [--screen WxH] [--whole] [--probe X,Y]... [--mb MB] [--hex]\n"
    "                      [--stats] [--mb-stats FILE.csv] [--values] [--ref FILE]\n"
    "                      [--show b|diff:AMP|signed:AMP|ch:C|map:F[:LO:HI]] [--ramp]\n"
    "                      [--compare]\n"
    "                      [--ref-jpeg Q[:SUB]] [--jpeg-info] [--jpeg-blocks FILE.csv]\n"
    "                      [--frame N] [--yuv WxH:LAYOUT] [--matrix 601|709]\n"
    "                      [--range limited|full]\n";

// Printed with fputs, so its percent signs are plain text. Passed as a printf format, a piece such
// as "100 %" would be read as a conversion.
constexpr const char* kHelpText =
    "Opens INPUT as the viewer's Open does, sets the view as the viewer would, writes the view\n"
    "(or the whole image) to OUTPUT and prints what presses on the view read out.\n"
    "\n"
    "  INPUT          a .bmp, .jpg, .tif, .gif or .png file (the extension in any letter case)\n"
    "  OUTPUT         receives the view, or the whole image with --whole, in the format of its\n"
    "                 extension: exactly .bmp, .jpg, .tif, .gif or .png (lower case)\n"
    "  --zoom PCT     zoom in percent, 1 to 10000 (default 100)\n"
    "  --pan DX,DY    pan offsets in source pixels, as a drag at 100 % sets them (default 0,0)\n"
    "  --grid MB      shows the macroblock grid for blocks of MB pixels (default: no grid)\n"
    "  --screen WxH   the screen the view is sized for, in pixels (default 1920x1080); the view\n"
    "                 is the zoomed image cut to the screen less 200 pixels each way\n"
    "  --whole        OUTPUT receives the whole image instead of the view\n"
    "  --probe X,Y    prints what a press at view point (X,Y) reads out: the eight read-out\n"
    "                 texts and the swatch colour as RRGGBB, separated by tabs (repeatable)\n"
    "  --mb MB        the macroblock size of the presses' read-outs and of the statistics\n"
    "                 (default 8)\n"
    "  --hex          colour read-outs and --values in hexadecimal (default: decimal)\n"
    "  --stats        each probe line goes on with the statistics of the pressed macroblock,\n"
    "                 tab-separated in the columns of --mb-stats (N/A outside the image)\n"
    "  --mb-stats FILE.csv\n"
    "                 writes the statistics of every macroblock of the whole image (size --mb)\n"
    "                 to FILE.csv, one row per block in raster order after a header row:\n"
    "                 mbx,mby,mbn,x,y,width,height, then <c>_mean,<c>_sd,<c>_min,<c>_max for\n"
    "                 c = R, G, B, Y, Cb, Cr (Y, Cb, Cr as a JPEG encoder computes them), then\n"
    "                 edge_step,inner_step,blockiness; OUTPUT is optional with it. --stats and\n"
    "                 --mb-stats need --mb to be a positive integer\n"
    "  --values       draws each whole pixel's R, G and B in it (on a difference view, the levels\n"
    "                 it shows), as the viewer's values toggle does (from a zoom of 2400 %;\n"
    "                 default: off)\n"
    "  --ref FILE     opens FILE as the reference picture B, as INPUT is opened; it must have\n"
    "                 INPUT's width and height (another size is an error naming both sizes)\n"
    "  --show b|diff:AMP|signed:AMP\n"
    "                 with --ref, the view shows B, or |A - B| x AMP per channel saturating at\n"
    "                 255, or 128 + (A - B) x AMP clamped to 0..255 (AMP 1, 2, 4, 8, 16, 32 or\n"
    "                 64, default 1), through the same zoom, pan, grid and margins\n"
    "  --show ch:C    the view shows channel C of A (r, g, b, or y, cb, cr as a JPEG encoder\n"
    "                 computes them) as grey: each pixel (v, v, v) for the channel's value v,\n"
    "                 through the same zoom, pan, grid and margins; needs no --ref. --values\n"
    "                 then draws v, one line a pixel\n"
    "  --show map:F[:LO:HI]\n"
    "                 the view shows a block map of figure F, one of --mb-stats' figure columns\n"
    "                 (R_mean ... blockiness; with --ref, R_sad ... ndiff and Y_ssim as well):\n"
    "                 every pixel of a block of --mb pixels shows the level\n"
    "                 round(255 (F - LO) / (HI - LO)) clamped to 0..255, halves up, as grey;\n"
    "                 LO and HI are the smallest and largest finite F over the picture unless\n"
    "                 given (LO at most HI); with HI = LO every block is 0; a block without a\n"
    "                 value (psnr inf, Y_ssim N/A) is 255 for a psnr and 0 otherwise. --grid,\n"
    "                 when given, must be --mb's size. --values then draws the level\n"
    "  --ramp         false colour: the channel views, the block maps and |A - B| (by the\n"
    "                 largest of a pixel's three levels) are drawn through the 256 colours of\n"
    "                 the viridis table instead of grey (default: grey)\n"
    "  --compare      with --ref, prints the whole picture's difference figures as name=value\n"
    "                 pairs on one line: <c>_sad,<c>_mse,<c>_psnr,<c>_maxdiff for c = R, G, B, Y,\n"
    "                 then ndiff (pixels where R, G or B differs) and Y_ssim (SSIM of the lumas,\n"
    "                 six decimals, N/A when no 8x8 window fits); exit status 3 when they differ\n"
    "  --ref-jpeg Q[:SUB]\n"
    "                 makes B from INPUT: coded by libjpeg at quality Q (1 to 100, baseline) with\n"
    "                 chroma sampling SUB (444, 422 or 420; default 420) and decoded back as\n"
    "                 a JPEG file opens; B then serves as --ref's picture does (not with --ref)\n"
    "  --jpeg-info    prints the facts of the JPEG file INPUT (of B's file with --ref-jpeg) as\n"
    "                 name=value lines: process, coding, precision, width, height, components,\n"
    "                 component.I=ID:HxV:TQ, mcu=WxH, mcus=CxR, restart_interval, scans,\n"
    "                 qtable.K=v0,...,v63 (natural order), quality (q, or ~q when approximate)\n"
    "  --jpeg-blocks FILE.csv\n"
    "                 writes every coded block of the JPEG file (as --jpeg-info chooses it) to\n"
    "                 FILE.csv: comp,bx,by,dc,nnz,last,bits,c0,...,c63, one row per block,\n"
    "                 components in frame order, blocks in raster order; bits is empty for\n"
    "                 progressive and arithmetic-coded files. When the entropy-coded data is\n"
    "                 damaged, the blocks before it are written, the place is named on standard\n"
    "                 error and the exit status is 1\n"
    "  With B, each probe line goes on after A's nine fields with B's read-outs \" R:\",\n"
    "  \" G:\", \" B:\" and A - B as \" dR:\", \" dG:\", \" dB:\" (signed; hexadecimal with\n"
    "  --hex), and --stats and --mb-stats append the difference figures' columns.\n"
    "  --frame N      for a file of frames (.y4m, or raw .yuv), the frame shown, from 0\n"
    "                 (default 0); past the last frame an error naming the file and its count.\n"
    "                 With --ref of frames, B shows the same frame number\n"
    "  --yuv WxH:LAYOUT\n"
    "                 a raw .yuv file's size and layout (yuv420p, i420, yv12, nv12, nv21,\n"
    "                 yuv422p, yuv444p, gray, yuv420p10le, yuv422p10le, yuv444p10le,\n"
    "                 yuv420p12le, yuv420p16le, p010le, gray10le, gray16le) instead of its name's\n"
    "                 (a name such as clip_1920x1080_yuv420p.yuv gives both)\n"
    "  --matrix 601|709, --range limited|full\n"
    "                 how YUV samples are shown (default: BT.601; the range the file states,\n"
    "                 else limited for YUV and full for grey)\n"
    "  For a picture with sample planes (a file of frames), each probe line goes on after its\n"
    "  nine fields with each plane's sample \" y:\", \" u:\", \" v:\" (hexadecimal of as many\n"
    "  digits as the bit depth needs with --hex; N/A outside), then what --ref adds, then B's\n"
    "  samples and the signed differences \" dy:\", \" du:\", \" dv:\"; --stats and --mb-stats\n"
    "  append <p>_mean,<p>_sd,<p>_min,<p>_max per plane over the samples the block covers,\n"
    "  and with --ref <p>_sad,<p>_mse,<p>_psnr,<p>_maxdiff per plane (psnr against\n"
    "  (2^bits - 1)^2); --compare appends <p>_sad= ... <p>_maxdiff= for the whole frame\n"
    "  --help         prints this help and exits\n"
    "  --version      prints the version and exits\n"
    "\n"
    "Errors go to standard error naming the file and the reason, with exit status 1; usage\n"
    "errors exit with 2; with --compare, pictures that differ exit with 3 (identical: 0).\n";

// Carries the text of a usage error from the parsing functions up to main, which adds the
// program's name and kUsage and exits with 2. It has no base class, so the handlers for Error do
// not take it.
struct UsageError {
  std::string message;
};

// A press in view pixels, not source pixels: Run passes it to Image1MouseDown, and maps it back to
// the source through the zoom and pan where it needs samples.
struct Point {
  int x;
  int y;
};

// ParseArguments fills this in and Run reads it without changing it. Numbers the viewer takes from
// text fields (grid, macroblock size, map bounds) stay as text here, but they have been parsed
// once, so that Run can convert the macroblock size again without a handler for bad numbers.
struct Options {
  std::string input;
  std::optional<std::string> output;
  int zoom = 100;
  // Handed to the viewer as the release point of a drag that starts at (0,0), so either sign is
  // allowed. With both at 0 no drag is made.
  int dX = 0;
  int dY = 0;
  std::optional<std::string> grid_text;
  Size screen{1920, 1080};
  bool whole = false;
  std::vector<Point> probes;
  std::string mb_text = "8";
  bool hex = false;
  bool stats = false;
  std::optional<std::string> mb_stats;
  bool values = false;
  // The reference picture and what the view shows.
  std::optional<std::string> ref;
  // Together with channel this says what the view shows. The pair kA and kAll is the plain
  // picture; a channel view or a block map leaves show at kA and changes channel, so a test for
  // "something else is shown" must look at both.
  ShownPicture show = ShownPicture::kA;
  ViewChannel channel = ViewChannel::kAll;
  int amp = 1;
  // --show map:F[:LO:HI]: the figure's index in MapFigures() and the bounds' texts.
  int map_figure = 0;
  // Both bounds are set or both are empty, because ParseMap takes LO and HI together or not at
  // all.
  std::string map_low;
  std::string map_high;
  bool ramp = false;
  bool compare = false;
  // B made from INPUT by JPEG coding, and the inside of a JPEG file.
  std::optional<int> ref_jpeg_quality;
  // Has a meaning only when ref_jpeg_quality holds a value; that optional is what says --ref-jpeg
  // was given.
  JpegSampling ref_jpeg_sampling = JpegSampling::k420;
  bool jpeg_info = false;
  std::optional<std::string> jpeg_blocks;
  // Files of frames: the frame, a raw file's size and layout, and the display of YUV.
  std::int64_t frame = 0;
  // Kept unparsed until Run, which answers a text that ParseRawOption refuses with the usage text
  // and status 2, as for the errors found here.
  std::optional<std::string> yuv;
  // 0 for 601 and 1 for 709; it is passed on as the index of the viewer's own choice.
  int yuv_matrix_choice = 0;
  // 0 when --range was not given, 1 for limited, 2 for full. The separate 0 keeps "not given"
  // apart from an explicit choice.
  int yuv_range_choice = 0;
};


// Wraps StrToInt so that a bad number becomes a usage error naming the option. `what` is the
// option as the user typed it; range checks are left to the callers.
int ParseInt(std::string_view text, std::string_view what) {
  try {
    return StrToInt(text);
  } catch (const ConvertError&) {
    throw UsageError{std::string(what) + " needs an integer, not '" + std::string(text) + "'"};
  }
}

// Splits at the first separator, so a second one ends up in the text of the second number. For
// "640x480" with 'x' the parts are "640" and "480".
std::pair<int, int> ParsePair(std::string_view text, char separator, std::string_view what) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) {
    throw UsageError{std::string(what) + " needs two integers separated by '" + separator +
                     "', not '" + std::string(text) + "'"};
  }
  // A braced list is evaluated from left to right, so when both numbers are bad the message is
  // about the first.
  return {ParseInt(text.substr(0, at), what), ParseInt(text.substr(at + 1), what)};
}

// --show's channel values: ch:r ... ch:cr.
struct ChannelName {
  std::string_view name;
  ViewChannel channel;
};
// The names include the "ch:" prefix, because ParseShow compares them with the whole value of
// --show and does not split it first.
constexpr ChannelName kChannelNames[] = {
    {"ch:r", ViewChannel::kR},  {"ch:g", ViewChannel::kG},   {"ch:b", ViewChannel::kB},
    {"ch:y", ViewChannel::kY},  {"ch:cb", ViewChannel::kCb}, {"ch:cr", ViewChannel::kCr},
};

// A bound of --show map: a decimal number.
double ParseBound(std::string_view text) {
  // The result is tested as an optional and not as a number, so a bound of 0 is accepted and not
  // mistaken for a failed conversion.
  const std::optional<double> value = ParseDecimal(text);
  if (!value) {
    throw UsageError{"--show map:F:LO:HI needs decimal numbers for LO and HI, not '" +
                     std::string(text) + "'"};
  }
  return *value;
}

// --show map:F or map:F:LO:HI.
void ParseMap(std::string_view text, Options& o) {
  // These are views into the argument's text, valid as long as it is; what must last longer is
  // copied into the Options below.
  std::vector<std::string_view> parts;
  // Cuts the text at every colon: "Y_mean:10:200" gives "Y_mean", "10" and "200". At least one
  // part is pushed, even for an empty text, so parts[0] exists below.
  for (std::size_t at = 0;;) {
    const std::size_t colon = text.find(':', at);
    // For the last part colon is npos, and the length colon - at is then larger than what remains;
    // substr cuts it to the end of the text.
    parts.push_back(text.substr(at, colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  const std::optional<int> figure = MapFigureIndex(parts[0]);
  // One part is a figure alone and three are a figure with both bounds. Two parts, a LO without
  // its HI, are refused like an unknown figure.
  if (!figure || (parts.size() != 1 && parts.size() != 3)) {
    std::string names;
    for (const MapFigure& f : MapFigures()) names += (names.empty() ? "" : ", ") + f.name;
    throw UsageError{"--show map:F[:LO:HI] needs F to be one of " + names + ", not 'map:" +
                     std::string(text) + "'"};
  }
  // A map counts as a view of A, even for a figure that needs B. This also undoes a kDiff or kB
  // left by an earlier --show.
  o.show = ShownPicture::kA;
  o.channel = ViewChannel::kMap;
  o.map_figure = *figure;
  if (parts.size() == 3) {
    // The bounds are compared as numbers, since as texts "9" would come after "10". Equal bounds
    // pass.
    if (ParseBound(parts[1]) > ParseBound(parts[2])) {
      throw UsageError{"--show map:F:LO:HI needs LO at most HI, not 'map:" + std::string(text) +
                       "'"};
    }
    // The texts themselves are stored, not the parsed values, because ShowPicture puts them into
    // the viewer's text fields for the bounds.
    o.map_low = parts[1];
    o.map_high = parts[2];
  }
}

// --show's value: a, b, diff[:AMP], signed[:AMP], ch:C or map:F[:LO:HI].
void ParseShow(std::string_view text, Options& o) {
  // When --show is repeated the last one counts: without this reset, "--show ch:r --show b" would
  // leave the red channel selected.
  o.channel = ViewChannel::kAll;
  if (text.starts_with("map:")) {
    ParseMap(text.substr(4), o);
    return;
  }
  // Tried before the split at the colon below, because in "ch:r" the colon is part of the name and
  // no amplification follows it.
  for (const ChannelName& c : kChannelNames) {
    if (text == c.name) {
      o.show = ShownPicture::kA;
      o.channel = c.channel;
      return;
    }
  }
  // Without a colon, find gives npos and kind is the whole text, so the sizes are equal and
  // has_amp is false. For "diff:4", kind is "diff" and the amplification's text starts one
  // character after it, at "4".
  const std::string_view kind = text.substr(0, text.find(':'));
  const bool has_amp = kind.size() < text.size();
  if (kind == "a" || kind == "b") {
    o.show = kind == "a" ? ShownPicture::kA : ShownPicture::kB;
    // With an amplification, as in "b:2", control falls through to the error at the end: only
    // differences can be amplified.
    if (!has_amp) return;
  } else if (kind == "diff" || kind == "signed") {
    o.show = kind == "diff" ? ShownPicture::kDiff : ShownPicture::kSigned;
    o.amp = has_amp ? ParseInt(text.substr(kind.size() + 1), "--show") : 1;
    // Another number, such as 3, falls through to the same error. The Options have been changed by
    // then, but the exception abandons them.
    if (IsAmplification(o.amp)) return;
  }
  throw UsageError{"--show needs b, diff:AMP or signed:AMP with AMP 1, 2, 4, 8, 16, 32 or 64, "
                   "or ch:r, ch:g, ch:b, ch:y, ch:cb or ch:cr, or map:F[:LO:HI], not '" +
                   std::string(text) + "'"};
}

// --ref-jpeg's value: Q or Q:SUB.
void ParseRefJpeg(std::string_view text, Options& o) {
  const std::size_t colon = text.find(':');
  const std::string_view quality = text.substr(0, colon);
  // Starts at the default for a value without a colon. It is empty only when a suffix was given
  // and ParseSubsampling did not know it, which the check below turns into the error.
  std::optional<JpegSampling> sampling = JpegSampling::k420;
  if (colon != std::string_view::npos) sampling = ParseSubsampling(text.substr(colon + 1));
  // 0 stands for "not a number": it lies outside 1 to 100, so a failed conversion meets the same
  // error as a bad range, with a message that describes the whole value.
  int q = 0;
  try {
    q = StrToInt(quality);
  } catch (const ConvertError&) {
    q = 0;
  }
  // The first character must be a digit, so "+90" or " 90" is refused whatever StrToInt makes of
  // it. The test for an empty text stands before quality[0] is read. "90:444" passes with q = 90
  // and the suffix's sampling.
  if (q < 1 || q > 100 || !sampling || quality.empty() || quality[0] < '0' || quality[0] > '9') {
    throw UsageError{"--ref-jpeg needs a quality from 1 to 100, optionally followed by :444, "
                     ":422 or :420, not '" + std::string(text) + "'"};
  }
  o.ref_jpeg_quality = q;
  o.ref_jpeg_sampling = *sampling;
}

// Set by ParseArguments when the program is to print something and stop. main must test it before
// it uses the Options, which are then incomplete.
enum class Early { kNone, kHelp, kVersion };

// Reads the arguments in one pass, then checks the rules that link several options. Those checks
// wait for the end because options may come in any order: --show diff may stand before its --ref.
// --help and --version return at once, so they need no INPUT, though an error to the left of them
// is still reported.
Options ParseArguments(const std::vector<std::string>& args, Early& early) {
  Options o;
  std::vector<std::string> positional;
  // args[0] is the program's name. An empty list is allowed too: the loop does not run and the
  // missing INPUT is reported.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Takes the next argument as the option's value and moves the loop's own index past it. The
    // value is taken whatever it begins with, so "--pan -3,4" works and -3,4 is not looked at as
    // an option. Call it once per value.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw UsageError{std::string(arg) + " needs a value"};
      return args[++i];
    };
    if (arg == "--zoom") {
      o.zoom = ParseInt(value(), "--zoom");
      if (o.zoom < 1 || o.zoom > 10000) throw UsageError{"--zoom must be between 1 and 10000"};
    } else if (arg == "--pan") {
      std::tie(o.dX, o.dY) = ParsePair(value(), ',', "--pan");
    } else if (arg == "--grid") {
      o.grid_text = std::string(value());
      // Called for its check alone; the number is dropped and the text kept. Zero and negative
      // numbers pass here.
      ParseInt(*o.grid_text, "--grid");
    } else if (arg == "--screen") {
      const auto [w, h] = ParsePair(value(), 'x', "--screen");
      if (w < 1 || h < 1) throw UsageError{"--screen needs a positive width and height"};
      o.screen = {w, h};
    } else if (arg == "--whole") {
      o.whole = true;
    } else if (arg == "--probe") {
      const auto [x, y] = ParsePair(value(), ',', "--probe");
      o.probes.push_back({x, y});
    } else if (arg == "--mb") {
      o.mb_text = std::string(value());
      // Sizes below 1 pass here as well. Whether one is acceptable depends on --stats, --mb-stats
      // and --show map, which may still follow.
      ParseInt(o.mb_text, "--mb");
    } else if (arg == "--hex") {
      o.hex = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--mb-stats") {
      o.mb_stats = std::string(value());
    } else if (arg == "--values") {
      o.values = true;
    } else if (arg == "--frame") {
      const int n = ParseInt(value(), "--frame");
      if (n < 0) throw UsageError{"--frame needs a frame number from 0"};
      o.frame = n;
    } else if (arg == "--yuv") {
      o.yuv = std::string(value());
    } else if (arg == "--matrix") {
      const std::string_view m = value();
      if (m != "601" && m != "709") throw UsageError{"--matrix needs 601 or 709"};
      // The index in the order the viewer's choice has, which Run copies without translation.
      o.yuv_matrix_choice = m == "601" ? 0 : 1;
    } else if (arg == "--range") {
      const std::string_view r = value();
      if (r != "limited" && r != "full") throw UsageError{"--range needs limited or full"};
      o.yuv_range_choice = r == "limited" ? 1 : 2;
    } else if (arg == "--ref") {
      o.ref = std::string(value());
    } else if (arg == "--show") {
      ParseShow(value(), o);
    } else if (arg == "--ramp") {
      o.ramp = true;
    } else if (arg == "--compare") {
      o.compare = true;
    } else if (arg == "--ref-jpeg") {
      ParseRefJpeg(value(), o);
    } else if (arg == "--jpeg-info") {
      o.jpeg_info = true;
    } else if (arg == "--jpeg-blocks") {
      o.jpeg_blocks = std::string(value());
    } else if (arg == "--help" || arg == "-h") {
      early = Early::kHelp;
      return o;
    } else if (arg == "--version") {
      early = Early::kVersion;
      return o;
    } else if (arg.size() > 1 && arg[0] == '-' && arg.substr(0, 2) == "--") {
      // This is for arguments that begin with two dashes; one with a single dash, apart from -h,
      // is taken as a file name below.
      throw UsageError{"unknown option " + std::string(arg)};
    } else {
      positional.emplace_back(arg);
    }
  }
  // StrToInt cannot fail here: the text is either the default "8" or has passed ParseInt in the
  // loop.
  if ((o.stats || o.mb_stats) && StrToInt(o.mb_text) < 1) {
    throw UsageError{"--stats and --mb-stats need --mb to be a positive integer, not '" +
                     o.mb_text + "'"};
  }
  if (o.ref && o.ref_jpeg_quality) throw UsageError{"--ref and --ref-jpeg exclude each other"};
  // Channel views and maps do not trip this check, since they leave show at kA. A map figure that
  // needs B is caught further down.
  if (!o.ref && !o.ref_jpeg_quality && (o.compare || o.show != ShownPicture::kA)) {
    throw UsageError{"--show and --compare need --ref or --ref-jpeg"};
  }
  if (o.channel == ViewChannel::kMap) {
    // The index came from MapFigureIndex when --show was read, so it is within the table.
    const MapFigure& figure = MapFigures()[static_cast<std::size_t>(o.map_figure)];
    if (figure.needs_reference && !o.ref && !o.ref_jpeg_quality) {
      throw UsageError{"--show map:" + figure.name + " compares A with B: it needs --ref or "
                       "--ref-jpeg"};
    }
    // The map's blocks are --mb's; a grid drawn over it shows the same blocks.
    if (StrToInt(o.mb_text) < 1) {
      throw UsageError{"--show map needs --mb to be a positive integer, not '" + o.mb_text + "'"};
    }
    // Compared as numbers and not as texts, so that two spellings of one size are not refused.
    if (o.grid_text && StrToInt(*o.grid_text) != StrToInt(o.mb_text)) {
      throw UsageError{"--show map draws blocks of --mb's size (" + o.mb_text +
                       "): --grid must give the same size, not " + *o.grid_text};
    }
  }
  // Comes after the checks on options, so a wrong combination is reported before a missing INPUT.
  if (positional.empty()) throw UsageError{"no INPUT given"};
  if (positional.size() > 2) throw UsageError{"too many file names"};
  o.input = positional[0];
  if (positional.size() == 2) o.output = positional[1];
  return o;
}

// The viewer's front end without a window: the dialogs answer with the file names given,
// boxes and errors go to standard error, the screen is the one asked for.
class HeadlessFrontEnd : public FrontEnd {
 public:
  // The size is fixed for the whole run; the Controller asks for it through ScreenSize.
  explicit HeadlessFrontEnd(Size screen) : screen_(screen) {}

  // Run writes into this directly, and the Controller receives a copy whenever it calls Controls.
  // A setting must therefore be in place before the command that is to see it.
  ControlSettings controls;
  // Also the answer of both the open and the save dialog, so it must be set before any command
  // that opens or saves. Left unchanged after opening INPUT, a save would be given INPUT's own
  // name.
  std::string current_file;  // the file the running command works on, for messages

  ControlSettings Controls() override { return controls; }
  Size ScreenSize() override { return screen_; }
  std::optional<std::string> ChooseOpenFile(OpenList) override { return current_file; }
  std::optional<std::string> ChooseSaveFile() override { return current_file; }
  // Prints the text and returns at once, so no command waits for a user. The length is passed with
  // the text because a string_view need not end in a null.
  void Confirm(std::string_view text) override {
    std::fprintf(stderr, "%s: %.*s\n", current_file.c_str(), static_cast<int>(text.size()),
                 text.data());
  }
  void ShowError(std::string_view message) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  }
  // There is no clipboard here, so a paste fails with the message for a clipboard that holds no
  // picture. The other clipboard calls do nothing.
  Bitmap ClipboardGet() override { throw Error(std::string(ui::kInvalidClipboardFormat)); }
  void ClipboardPut(const Bitmap&) override {}
  void ClipboardPutText(std::string_view) override {}
  void ShowAbout(const AboutTexts&) override {}
  void Close() override {}
  // Nothing is drawn as the state changes; Run takes a snapshot at the points where it needs one.
  void Present(const Snapshot&, const Changes&) override {}

 private:
  Size screen_;
};

// `stats` is any further text for the line, not statistics alone. It is appended as it stands, so
// it must bring its own leading tab or be empty.
void PrintReadouts(const Readouts& r, const std::string& stats) {
  std::printf("%s%s\n", ProbeLine(r).c_str(), stats.c_str());
}

// The pressed block's statistics as the probe line's further fields: a tab before each, and
// N/A in every column for a press outside the image.
std::string PressedBlockFields(const Snapshot& state, int mb) {
  // The press is taken from the snapshot in view pixels and mapped back through the same zoom and
  // pan, so the snapshot must be one made after the press. BlockStatsAt gives no value for a point
  // outside the image.
  const ViewTransform t{state.ratio, state.dX, state.dY};
  const std::optional<BlockStats> stats =
      BlockStatsAt(state.bmp0, mb, ViewToSourceX(state.sX, t), ViewToSourceY(state.sY, t));
  std::string fields = "\t";
  // With B loaded, the difference columns follow, so that a line has the same columns whether or
  // not the press hit the image.
  fields += BlockFieldsText(stats, state.reference.loaded, state.reference.pressed_block);
  return fields;
}

// The planes' columns of the pressed block (PlaneStatsHeader's), a tab before each: N/A in every
// one for a press outside the picture.
std::string PressedPlaneFields(const Snapshot& state, int mb) {
  const SamplePlanes* planes = state.frames.planes;
  // A picture without sample planes has no such columns at all, not even N/A.
  if (planes == nullptr) return "";
  const ViewTransform t{state.ratio, state.dX, state.dY};
  const std::optional<BlockStats> block =
      BlockStatsAt(state.bmp0, mb, ViewToSourceX(state.sX, t), ViewToSourceY(state.sY, t));
  const SamplePlanes* reference = state.frames.reference_planes;
  if (block) {
    // Uses the rectangle of the block found in the bitmap, so the plane figures cover the same
    // pixels as the columns before them.
    return PlaneStatsRow(*planes, reference,
                         PixelBlock{block->x, block->y, block->width, block->height}, '\t');
  }
  std::string fields;
  // The header has one tab before each column name, so putting one N/A per tab gives the right
  // count: "\ty_mean\ty_sd" becomes "\tN/A\tN/A". The count follows the header by itself when
  // columns are added.
  const std::string header = PlaneStatsHeader(*planes, reference != nullptr, '\t');
  for (const char c : header) {
    if (c == '\t') fields += std::string("\t") + kNotAvailable;
  }
  return fields;
}

// The CSV text of a picture with planes goes on with the planes' columns: the header with their
// names, every block's row (in raster order) with its figures.
class PlaneColumns {
 public:
  // Keeps a reference to the planes and a pointer to the reference's, so both must outlive this
  // object. Of the image only the size and the block grid are kept. `out` receives the finished
  // text.
  PlaneColumns(const SamplePlanes& planes, const SamplePlanes* reference, const Bitmap& image,
               int mb, CsvOut out)
      : planes_(planes), reference_(reference), grid_(BlockGrid::Of(image, mb)),
        size_{image.Width(), image.Height()}, out_(std::move(out)) {}
  // Takes the CSV text in pieces that may break anywhere, even inside a number, and adds the plane
  // columns just before each line end. After "a,b\n1," the first line is complete and "1," waits
  // in line_; the next piece "2\n" completes "1,2" and its columns follow. This relies on one
  // header line and then one line per block in raster order.
  void Write(std::string_view piece) {
    for (std::size_t start = 0; start < piece.size();) {
      const std::size_t end = piece.find('\n', start);
      if (end == std::string_view::npos) {
        line_ += piece.substr(start);
        break;
      }
      line_ += piece.substr(start, end - start);
      // row_ is -1 for the header line and afterwards the index of the block whose line has just
      // ended, so it must be raised after the columns are made, not before.
      line_ += row_ < 0 ? PlaneStatsHeader(planes_, reference_ != nullptr, ',') : Row();
      line_ += '\n';
      ++row_;
      start = end + 1;
      // Tested right after a line end, so what goes out here consists of whole lines. Collecting
      // them avoids one write per row.
      if (line_.size() >= kCsvPieceBytes) Flush();
    }
  }
  // Must be called once more after the last Write, or the lines still below kCsvPieceBytes are
  // lost.
  void Flush() {
    if (!line_.empty()) out_(line_);
    line_.clear();
  }

 private:
  std::string Row() const {
    const int mb = grid_.mb;
    // Turns the row number into a block position. With 4 columns and blocks of 8, row 6 is bx = 2,
    // by = 1, so x = 16, y = 8. Blocks at the right and bottom edges are cut to the picture: in a
    // width of 30, the block at x = 24 is 6 pixels wide.
    const std::int64_t bx = row_ % grid_.columns, by = row_ / grid_.columns;
    const int x = static_cast<int>(bx * mb), y = static_cast<int>(by * mb);
    return PlaneStatsRow(planes_, reference_,
                         PixelBlock{x, y, std::min(mb, size_.width - x),
                                    std::min(mb, size_.height - y)},
                         ',');
  }
  const SamplePlanes& planes_;
  const SamplePlanes* reference_;
  BlockGrid grid_;
  Size size_;
  CsvOut out_;
  // Holds finished lines not yet passed on, followed by the start of the line still being
  // received.
  std::string line_;
  std::int64_t row_ = -1;  // the header first
};

// Every block's statistics to `path`, replaced in one step as Save replaces a picture; with a
// reference picture, each row goes on with the difference figures.
bool WriteMbStats(const std::string& path, const Bitmap& image, const Bitmap* reference, int mb,
                  const FrameState& frames) {
  try {
    WriteFileReplacing(path, [&](ByteSink& sink) {
      // The rows go to the file a piece at a time, as they are made.
      CsvOut write = [&](std::string_view piece) {
        // A refused write is turned into an exception, which stops the making of further rows and
        // is reported below.
        if (!sink.Write(piece)) sink.ThrowIfFailed();
      };
      std::optional<PlaneColumns> planes;
      if (frames.planes != nullptr) {
        // The order matters: the object gets its own copy of `write` while that still leads to the
        // file. Only then is `write` turned towards the object; the other way round it would feed
        // itself without end. The reference's planes are passed only along with a reference
        // picture, so both sets of difference columns appear together.
        planes.emplace(*frames.planes, reference != nullptr ? frames.reference_planes : nullptr,
                       image, mb, write);
        // Captures `planes` by reference; it lives to the end of this lambda, which is as long as
        // the rows are being made.
        write = [&](std::string_view piece) { planes->Write(piece); };
      }
      if (reference != nullptr) {
        WriteBlockStatsCsvWithReference(image, *reference, mb, write);
      } else {
        WriteBlockStatsCsv(image, mb, write);
      }
      // Writes the rows still held back, while the sink is open.
      if (planes) planes->Flush();
    });
    return true;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is not one of this program's errors, so it has its own handler and a message
    // that names the file.
    std::fprintf(stderr, "%s: there is not enough memory for the statistics\n", path.c_str());
  }
  return false;
}

// Every coded block to `path`, replaced in one step as Save replaces a picture.
bool WriteJpegBlocks(const std::string& path, const JpegBlocks& blocks) {
  // Running out of memory is not handled here; it passes on to DescribeJpeg, which calls this
  // inside its own try and reports it.
  try {
    WriteFileReplacing(path, [&](ByteSink& sink) {
      WriteJpegBlocksCsv(blocks, [&](std::string_view piece) {
        if (!sink.Write(piece)) sink.ThrowIfFailed();
      });
    });
    return true;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
  }
  return false;
}

// Whether the file begins as a JPEG file does; nothing when it cannot be read (Open then says
// why).
std::optional<bool> StartsAsJpeg(const std::string& path) {
  try {
    InputFile file(path);
    std::uint8_t head[3] = {};
    // A file shorter than three bytes gives a smaller n, and just those n bytes are looked at. A
    // negative n is a read error and leaves the question open.
    const std::ptrdiff_t n = file.ReadAt(0, head, sizeof head);
    if (n < 0) return std::nullopt;
    return SniffFormat({head, static_cast<std::size_t>(n)}) == FormatCode::kJpeg;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// kFailed makes Run stop with status 1 at once. kWalkEnded lets the remaining work go on and turns
// into status 1 at the end.
enum class Described { kDone, kFailed, kWalkEnded };

// --jpeg-info and --jpeg-blocks on the JPEG file `bytes`, named `name` in messages. A walk of
// the blocks that ended early is no failure: the CSV holds the blocks before the end.
Described DescribeJpeg(const Options& o, const std::string& name,
                       std::vector<std::uint8_t> bytes) {
  try {
    // Without --jpeg-blocks the structure is enough, so the coefficients are not read and damage
    // in the coded data is not looked for.
    if (!o.jpeg_blocks) {
      std::fputs(JpegInfoText(ReadJpegStructure(bytes)).c_str(), stdout);
      return Described::kDone;
    }
    // The bytes are moved in, so `bytes` must not be used after this; the structure is taken from
    // `blocks` from here on.
    const JpegBlocks blocks = JpegBlocks::Read(std::move(bytes));
    if (o.jpeg_info) std::fputs(JpegInfoText(blocks.Structure()).c_str(), stdout);
    // WriteJpegBlocks has already printed the reason, so nothing is added here.
    if (!WriteJpegBlocks(*o.jpeg_blocks, blocks)) return Described::kFailed;
    // Checked after the CSV is written, so that the blocks before the damage are in the file when
    // the message appears.
    if (blocks.WalkEnd()) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), JpegWalkEndText(blocks).c_str());
      return Described::kWalkEnded;
    }
    return Described::kDone;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: there is not enough memory for the JPEG blocks\n", name.c_str());
  }
  return Described::kFailed;
}

// The whole file, for --jpeg-info and --jpeg-blocks.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  try {
    InputFile file(path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    std::size_t got = 0;
    // ReadAt may deliver less than was asked, so the loop continues from where it got to. 0 bytes
    // before the end means the file shrank after its size was taken; without that case the loop
    // would not end.
    while (got < bytes.size()) {
      const std::ptrdiff_t n = file.ReadAt(got, bytes.data() + got, bytes.size() - got);
      if (n <= 0) throw ImageError(n < 0 ? file.ErrorReason() : "the file became shorter");
      got += static_cast<std::size_t>(n);
    }
    return bytes;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: there is not enough memory to read the file\n", path.c_str());
  }
  return std::nullopt;
}

// Whether the view shows anything but A itself.
bool ShowsOther(const Options& o) {
  // Both parts are needed: --show ch:y leaves show at kA, and --show diff leaves channel at kAll.
  return o.show != ShownPicture::kA || o.channel != ViewChannel::kAll;
}

// --show as the inspector's choices of the shown picture and its amplification (both checked
// when the arguments were read).
Outcome ShowPicture(HeadlessFrontEnd& front_end, Controller& viewer, const Options& o) {
  // The choice is dereferenced without a test, so a view that ParseShow accepts must also be in
  // kShownChoices; the same holds for the amplifications. Extend the lists together.
  front_end.controls.shown_choice =
      *ui::ChoiceIndex(ui::kShownChoices, ShownView{o.show, o.channel});
  front_end.controls.amp_choice = *ui::ChoiceIndex(ui::kAmpChoices, o.amp);
  front_end.controls.map_figure_choice = o.map_figure;
  front_end.controls.map_low_text = o.map_low;
  front_end.controls.map_high_text = o.map_high;
  // Comes last because the command reads the settings through Controls. A figure or difference
  // that needs B also requires B to be loaded before this function is called.
  return viewer.Execute("SetShown");
}

// Carries out the steps in a fixed order: open A, make or open B, choose what is shown, pan,
// toggles, zoom, probes, statistics, comparison, save. A viewer command that does not end in kDone
// stops the run with status 1. Status 2 is returned for the usage errors that can only be found
// here, by looking at the file or at --yuv.
int Run(const Options& o) {
  const bool describe_jpeg = o.jpeg_info || o.jpeg_blocks.has_value();
  // The comparison with false matters: an empty result, for a file that cannot be read, is not
  // equal to false, so the run goes on and Open reports the reason. With --ref-jpeg the test is
  // skipped, since the JPEG file described is then B's and INPUT may have any format.
  if (describe_jpeg && !o.ref_jpeg_quality && StartsAsJpeg(o.input) == false) {
    std::fprintf(stderr, "corvale-render: %s is not a JPEG file (--jpeg-info and --jpeg-blocks "
                 "need one)\n%s", o.input.c_str(), kUsage);
    return 2;
  }
  // The output's extension is checked before any work is done.
  if (o.output && SaveFormatCode(*o.output) == FormatCode::kNone) {
    std::fprintf(stderr, "%s: %s\n", o.output->c_str(), std::string(ui::kSaveExtensionMessage).c_str());
    return 1;
  }
  HeadlessFrontEnd front_end(o.screen);
  Controller viewer(front_end, std::string(ui::BuildTag()));
  // A raw file's size and layout from --yuv, for INPUT and B alike.
  FrameOpenOptions frame_options;
  if (o.yuv) {
    try {
      frame_options.raw = ParseRawOption(*o.yuv, kMaxPixels);
    } catch (const Error& e) {
      std::fprintf(stderr, "corvale-render: --yuv %s: %s\n%s", o.yuv->c_str(), e.what(), kUsage);
      return 2;
    }
  }

  // Open, the pan as a drag at 100 % (where a view pixel is a source pixel), the values
  // toggle, then the zoom, all rendered with the grid setting (and the values in the base of
  // --hex).
  // The grid's size; a block map's blocks are --mb's (checked to be the grid's when both are
  // given).
  front_end.controls.macroblock_text =
      o.grid_text.value_or(o.channel == ViewChannel::kMap ? o.mb_text : "8");
  // The macroblock size is set in either case, but the grid is drawn only when --grid was given.
  front_end.controls.grid = o.grid_text.has_value();
  front_end.controls.hex = o.hex;
  front_end.current_file = o.input;
  front_end.controls.yuv_matrix_choice = o.yuv_matrix_choice;
  front_end.controls.yuv_range_choice = o.yuv_range_choice;
  // Done before the file is opened, so that its first conversion to RGB already uses the chosen
  // matrix and range.
  if (viewer.Execute("SetYuvDisplay") != Outcome::kDone) return 1;
  // Files of frames have their own call because they need a frame number and perhaps a raw layout,
  // which the open dialog's answer cannot carry.
  if (IsFrameFileName(o.input)) {
    if (viewer.OpenFrames(o.input, frame_options, o.frame) != Outcome::kDone) return 1;
  } else if (viewer.Execute("FileOpen1") != Outcome::kDone) {
    return 1;
  }
  // With --ref-jpeg, the JPEG facts and blocks are those of B's file; else of INPUT's.
  std::vector<std::uint8_t> jpeg_file;
  std::string jpeg_name = o.input;
  if (o.ref_jpeg_quality) {
    jpeg_name = JpegReferenceName(*o.ref_jpeg_quality, o.ref_jpeg_sampling);
    JpegReference b;
    try {
      // B is coded from A's bitmap as opened, before any view is chosen, so zoom, pan and --show
      // have no influence on it.
      b = CodeJpegReference(viewer.Snap().bmp0, *o.ref_jpeg_quality, o.ref_jpeg_sampling);
    } catch (const Error& e) {
      std::fprintf(stderr, "%s: %s\n", jpeg_name.c_str(), e.what());
      return 1;
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "%s: there is not enough memory for B\n", jpeg_name.c_str());
      return 1;
    }
    // The coded file is kept for DescribeJpeg, while the decoded picture goes to the viewer. They
    // are separate members, so each can be moved on its own.
    jpeg_file = std::move(b.file);
    if (viewer.AdoptReference(std::move(b.picture), jpeg_name) != Outcome::kDone) return 1;
    if (ShowsOther(o) && ShowPicture(front_end, viewer, o) != Outcome::kDone) return 1;
  } else if (describe_jpeg) {
    // INPUT is read again as raw bytes, since the opened bitmap no longer holds the JPEG's tables
    // and coefficients.
    std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(o.input);
    if (!bytes) return 1;
    jpeg_file = std::move(*bytes);
  }
  // Status 1 once the rest is done, when the walk of the JPEG blocks ended early.
  int jpeg_status = 0;
  if (describe_jpeg) {
    // jpeg_file is given away here. It is filled on both paths that lead to this point: from B's
    // coded file, or from INPUT.
    const Described described = DescribeJpeg(o, jpeg_name, std::move(jpeg_file));
    if (described == Described::kFailed) return 1;
    if (described == Described::kWalkEnded) jpeg_status = 1;
  }
  if (o.ref) {
    // The answer the open dialog will give to OpenReference, and the name in messages about B.
    front_end.current_file = *o.ref;
    if (IsFrameFileName(*o.ref)) {
      if (viewer.OpenReferenceFrames(*o.ref, frame_options) != Outcome::kDone) return 1;
    } else if (viewer.Execute("OpenReference") != Outcome::kDone) {
      return 1;
    }
    // Must follow the opening of B, which a difference view or a comparing map figure is made
    // from.
    if (ShowsOther(o) && ShowPicture(front_end, viewer, o) != Outcome::kDone) return 1;
  }
  // A channel view needs no B.
  if (!o.ref && !o.ref_jpeg_quality && ShowsOther(o) &&
      ShowPicture(front_end, viewer, o) != Outcome::kDone) {
    return 1;
  }
  if (o.dX != 0 || o.dY != 0) {
    // Has to come before SetZoom: at another zoom the same drag would cover a different number of
    // source pixels. "--pan 30,-10" is a press at (0,0) and a release at (30,-10).
    if (viewer.Image1MouseDown(0, 0) != Outcome::kDone) return 1;
    if (viewer.Image1MouseUp(o.dX, o.dY) != Outcome::kDone) return 1;
  }
  // This and the next command are toggles, so each is run once and only when asked for; running
  // one twice would undo it.
  if (o.values && viewer.Execute("ToggleValues") != Outcome::kDone) return 1;
  if (o.ramp && viewer.Execute("ToggleFalseColour") != Outcome::kDone) return 1;
  if (o.zoom != 100 && viewer.SetZoom(o.zoom) != Outcome::kDone) return 1;

  // The presses read out with their own macroblock size and colour base.
  ControlSettings press = front_end.controls;
  press.macroblock_text = o.mb_text;
  press.hex = o.hex;
  // Puts the probes' settings in force and leaves the view's in `press`; the second swap after the
  // loop restores them. With "--grid 16 --mb 8" the view keeps its grid of 16 while the presses
  // read out blocks of 8. Without the second swap the saved view could take on the probes' size.
  std::swap(front_end.controls, press);
  for (const Point& p : o.probes) {
    if (viewer.Image1MouseDown(p.x, p.y) != Outcome::kDone) return 1;
    // Taken after the press, so it holds this probe's read-outs and pressed block; a snapshot from
    // an earlier round would describe another point.
    const Snapshot state = viewer.Snap();
    // A picture's own planes: A's samples after the nine fields; with B, B's samples and the
    // differences after B's fields; their block columns after the statistics.
    std::string planes_a, planes_b;
    if (const SamplePlanes* planes = state.frames.planes) {
      const ViewTransform t{state.ratio, state.dX, state.dY};
      // The same mapping as for the block statistics, so samples and statistics belong to the same
      // source pixel.
      const std::int64_t sx = ViewToSourceX(p.x, t), sy = ViewToSourceY(p.y, t);
      planes_a = PlaneSampleFields(*planes, sx, sy, o.hex);
      if (const SamplePlanes* b = state.frames.reference_planes) {
        planes_b = PlaneSampleFields(*b, sx, sy, o.hex);
        planes_b += PlaneDifferenceFields(*planes, *b, sx, sy, o.hex);
      }
    }
    const std::string stats =
        o.stats ? PressedBlockFields(state, StrToInt(o.mb_text)) +
                      PressedPlaneFields(state, StrToInt(o.mb_text))
                : std::string();
    if (o.ref || o.ref_jpeg_quality) {
      // A's read-outs whatever the view shows, then B's and A - B.
      const Readouts a = PressReadouts(state.bmp0, {state.ratio, state.dX, state.dY}, p.x, p.y,
                                       StrToInt(o.mb_text), o.hex);
      // The order of the fields is part of the output format: A's nine fields, A's samples, B's
      // read-outs and differences, B's samples and differences, then the statistics. Scripts that
      // split the line at tabs depend on it.
      PrintReadouts(a, planes_a + ReferenceFieldsText(state.reference.pressed_pixel, o.hex) +
                           planes_b + stats);
      continue;
    }
    PrintReadouts(state.readouts, planes_a + stats);
  }
  std::swap(front_end.controls, press);

  if (o.mb_stats) {
    const Snapshot state = viewer.Snap();
    // Points into `state`, which must stay alive until the file is written. Null means no B, and
    // the CSV then has no difference columns.
    const Bitmap* reference =
        o.ref || o.ref_jpeg_quality ? &state.reference_picture : nullptr;
    if (!WriteMbStats(*o.mb_stats, state.bmp0, reference, StrToInt(o.mb_text), state.frames)) {
      return 1;
    }
  }
  // Exit status 3 tells a script that the pictures differ, once everything asked is done.
  const int done = jpeg_status != 0                                        ? jpeg_status
                   : o.compare && !Identical(viewer.Snap().reference.whole) ? 3
                                                                             : 0;
  // The exit status has been settled above: damaged JPEG data gives 1 even if the pictures also
  // differ. The line is printed in either case, with the planes' figures added when both pictures
  // have planes to compare.
  if (o.compare) {
    const Snapshot state = viewer.Snap();
    std::string line = CompareLine(state.reference.whole);
    if (state.frames.whole_differences != nullptr) {
      line += PlaneCompareLine(*state.frames.planes, *state.frames.whole_differences);
    }
    std::printf("%s\n", line.c_str());
  }

  // Without OUTPUT the work ends here, with the status of the comparison or of the JPEG walk.
  if (!o.output) return done;
  front_end.controls.save_view = !o.whole;
  const Snapshot state = viewer.Snap();
  if (!o.whole && (state.view_size.width == 0 || state.view_size.height == 0)) {
    // Reported before the save command is run. With "--screen 200x900", for example, no width is
    // left for the view. --whole is exempt, since it does not save the view.
    std::fprintf(stderr,
                 "%s: the view is empty at a %dx%d screen (the view leaves 200 pixels of the "
                 "screen free each way)\n",
                 o.output->c_str(), o.screen.width, o.screen.height);
    return 1;
  }
  front_end.current_file = *o.output;
  // A successful save does not hide an earlier finding: the status is still 3 for pictures that
  // differ or 1 for damaged JPEG data.
  return viewer.Execute("FileSave1") == Outcome::kDone ? done : 1;
}

// The arguments as UTF-8, whatever the system's code page.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int count = 0;
  // The command line is fetched again as UTF-16, because argv comes in the system's code page and
  // may have lost characters. On failure the result is null, the loop is skipped and the empty
  // list leads to the usage error for a missing INPUT.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    // With a length of -1 the count includes the closing null: "abc" gives n = 4 and a string of
    // 3. A result of 0 is a failed conversion and becomes an empty argument, so the positions of
    // the others are kept.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    // Writes all n bytes; the last is the null, which falls on the string's own terminator. For n
    // = 1 there is nothing to convert.
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  // The pointers and the texts are one allocation, so a single call frees them; a null pointer is
  // allowed.
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

// Parses the arguments, answers --help and --version itself, and leaves the rest to Run, whose
// result becomes the exit status.
int main(int argc, char** argv) {
#ifdef _WIN32
  // The read-outs are written byte for byte, with the same line ends as everywhere.
  _setmode(_fileno(stdout), _O_BINARY);
  // In text mode Windows would write each "\n" as two characters. Both streams must be switched
  // before anything is printed.
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  Options options;
  Early early = Early::kNone;
  try {
    // A UsageError can come only from this call, so the handler does not have to cover Run.
    options = ParseArguments(Arguments(argc, argv), early);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "corvale-render: %s\n%s", e.message.c_str(), kUsage);
    return 2;
  }
  if (early == Early::kHelp) {
    // Help that was asked for goes to standard output with status 0, unlike the same usage text
    // after an error.
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelpText, stdout);
    return 0;
  }
  if (early == Early::kVersion) {
    std::printf("corvale-render %s\n", std::string(kReleaseVersion).c_str());
    return 0;
  }
  return Run(options);
}
