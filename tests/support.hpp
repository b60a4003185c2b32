#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/codec/codec.hpp"
#include "core/view/view.hpp"

namespace corvale::test {

// The conformance corpus folder (holding MANIFEST.tsv), or empty when it is not on this machine.
std::string CorpusDir();
// One line of the corpus's MANIFEST.tsv.
struct CorpusEntry {
  std::string path;    // relative to the corpus folder
  std::string format;  // format of the content: bmp, jpeg, png, gif, tiff, ...
  std::string expect;  // "decode", "reject" or "either"
  std::string width;   // as listed; "-" when not known
  std::string height;
  std::string role;  // "input" (a file to open) or "reference" (an expected rendering)
  std::string note;
};
// The manifest's entries of one format and role, in its order; none when the corpus is not on
// this machine.
std::vector<CorpusEntry> CorpusEntries(const std::string& format,
                                       const std::string& role = "input");
// A file of the project's own test data (tests/data).
std::string TestData(const std::string& name);

// A bitmap whose pixel (x, y) is fill(x, y) as 0xRRGGBB.
Bitmap MakeBitmap(int width, int height, const std::function<std::uint32_t(int, int)>& fill);
// A bitmap of varied colours (a hash of x, y and seed), for round trips.
Bitmap NoiseBitmap(int width, int height, std::uint32_t seed = 1);
// Pixel (x, y) as 0xRRGGBB.
std::uint32_t Rgb(const Bitmap& bitmap, int x, int y);
// Every pixel as 0xRRGGBB, rows top-down.
std::vector<std::uint32_t> PixelsOf(const Bitmap& bitmap);

// The view the renderer paints, as the 24 bits Save and Copy take of it.
Bitmap RenderView24(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                    Size view);

// The message of the ImageError the call throws, or empty when it returns normally. Other
// exceptions pass through.
std::string ImageErrorOf(const std::function<void()>& call);

// One of the codec's decoders (DecodeBmp, DecodeJpeg, ...).
using Decoder = Bitmap (*)(std::span<const std::uint8_t>, const DecodeLimits&);
// Data a decoder must refuse, and the start of the reason it must give.
struct RefusalCase {
  const char* name;
  std::vector<std::uint8_t> data;
  DecodeLimits limits;
  const char* reason;
};
// Checks, case by case, that the decoder's error message starts with the case's reason.
void ExpectRefusals(Decoder decode, std::span<const RefusalCase> cases);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command and returns its standard output, or nothing when it exits non-zero.
std::optional<std::vector<std::uint8_t>> RunCapture(const std::string& command);

// Whether ImageMagick, the independent decoder of the comparisons below, is there: on Linux.
// The Windows build's tests run under Wine without it; there the corpus results are compared
// with the Linux build's instead (tests/windows).
#ifdef _WIN32
inline constexpr bool kHaveImageMagick = false;
#else
inline constexpr bool kHaveImageMagick = true;
#endif
inline constexpr const char* kNoImageMagick = "ImageMagick is not there on Windows";

// Decodes the first image of a file with ImageMagick (an independent decoder from the
// distribution), 8 bits a channel, alpha dropped. Nothing when it cannot.
std::optional<Bitmap> ReferenceDecode(const std::string& path);
// Parses a binary PPM (P6, maxval 255) into a bitmap.
std::optional<Bitmap> ParsePpm(const std::vector<std::uint8_t>& data);

// Number of pixels that differ, and the largest difference of one channel.
struct Difference {
  std::int64_t pixels = 0;
  int max_channel = 0;
};
Difference Compare(const Bitmap& a, const Bitmap& b);

// Shell quoting for a path in a command line.
std::string ShellQuote(const std::string& text);

}  // namespace corvale::test
