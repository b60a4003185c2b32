// corvale-render: the viewer's engine on the command line. Opens an image as the viewer's Open
// does, renders the view at a given zoom, pan and grid, writes the view or the whole image, and
// prints what presses on the view would read out.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/codec.hpp"
#include "core/error.hpp"
#include "core/formats.hpp"
#include "core/readouts.hpp"
#include "core/rtl.hpp"
#include "core/view.hpp"

namespace {

using namespace corvale;

constexpr const char* kUsage =
    "usage: corvale-render INPUT [OUTPUT] [--zoom PCT] [--pan DX,DY] [--grid MB]\n"
    "                      [--screen WxH] [--whole] [--probe X,Y]... [--mb MB] [--hex]\n";

struct UsageError {
  std::string message;
};

struct Point {
  int x;
  int y;
};

struct Options {
  std::string input;
  std::optional<std::string> output;
  int zoom = 100;
  int dX = 0;
  int dY = 0;
  std::optional<std::string> grid_text;
  Size screen{1920, 1080};
  bool whole = false;
  std::vector<Point> probes;
  std::string mb_text = "8";
  bool hex = false;
};

int ParseInt(std::string_view text, std::string_view what) {
  try {
    return StrToInt(text);
  } catch (const ConvertError&) {
    throw UsageError{std::string(what) + " needs an integer, not '" + std::string(text) + "'"};
  }
}

std::pair<int, int> ParsePair(std::string_view text, char separator, std::string_view what) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) {
    throw UsageError{std::string(what) + " needs two integers separated by '" + separator +
                     "', not '" + std::string(text) + "'"};
  }
  return {ParseInt(text.substr(0, at), what), ParseInt(text.substr(at + 1), what)};
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) throw UsageError{std::string(arg) + " needs a value"};
      return argv[++i];
    };
    if (arg == "--zoom") {
      o.zoom = ParseInt(value(), "--zoom");
      if (o.zoom < 1 || o.zoom > 10000) throw UsageError{"--zoom must be between 1 and 10000"};
    } else if (arg == "--pan") {
      std::tie(o.dX, o.dY) = ParsePair(value(), ',', "--pan");
    } else if (arg == "--grid") {
      o.grid_text = std::string(value());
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
    } else if (arg == "--hex") {
      o.hex = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-' && arg.substr(0, 2) == "--") {
      throw UsageError{"unknown option " + std::string(arg)};
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty()) throw UsageError{"no INPUT given"};
  if (positional.size() > 2) throw UsageError{"too many file names"};
  o.input = positional[0];
  if (positional.size() == 2) o.output = positional[1];
  return o;
}

int Run(const Options& o) {
  const FormatCode open_code = OpenFormatCode(o.input);
  if (open_code == FormatCode::kNone) {
    std::fprintf(stderr, "%s: %s\n", o.input.c_str(), std::string(kOpenExtensionMessage).c_str());
    return 1;
  }
  FormatCode save_code = FormatCode::kNone;
  if (o.output) {
    save_code = SaveFormatCode(*o.output);
    if (save_code == FormatCode::kNone) {
      std::fprintf(stderr, "%s: %s\n", o.output->c_str(),
                   std::string(kSaveExtensionMessage).c_str());
      return 1;
    }
  }
  // The macroblock sizes are converted as the viewer converts them, before any work is done.
  const GridSettings grid{o.grid_text.has_value(), o.grid_text ? StrToInt(*o.grid_text) : 0};
  const int probe_mb = o.probes.empty() ? 0 : StrToInt(o.mb_text);

  const Bitmap image = DecodeFile(o.input, open_code);
  const ViewTransform transform{o.zoom, o.dX, o.dY};

  for (const Point& p : o.probes) {
    const Readouts r = PressReadouts(image, transform, p.x, p.y, probe_mb, o.hex);
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%02X%02X%02X\n", r.x.c_str(), r.y.c_str(),
                r.r.c_str(), r.g.c_str(), r.b.c_str(), r.mbx.c_str(), r.mby.c_str(), r.mbn.c_str(),
                r.swatch & 0xFF, (r.swatch >> 8) & 0xFF, (r.swatch >> 16) & 0xFF);
  }

  if (o.output && o.whole) {
    EncodeFile(*o.output, save_code, image);
    return 0;
  }
  const ViewAndWindowSize sizes =
      SizeViewAndWindow({image.Width(), image.Height()}, o.zoom, o.screen);
  const Bitmap view = RenderView(image, transform, grid, sizes.view);
  if (o.output) EncodeFile(*o.output, save_code, view);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "corvale-render: %s\n%s", e.message.c_str(), kUsage);
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
