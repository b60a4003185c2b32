/*
 * Supplies the tests with input pictures, access to files and a second opinion on decoded images.
 * Pictures are either computed from coordinates or found through the corpus manifest, and pixels
 * pass between helpers as 0xRRGGBB while bitmaps store blue, green, red. For a reference, a path
 * is quoted for the shell, an external converter is run, its PPM output is parsed into a bitmap,
 * and the comparison then counts the differing pixels. The functions keep no state between calls;
 * only the temporary folder has a lifetime, which ends with its object.
 */
#include "support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/image/bitmap32.hpp"
#include "core/base/error.hpp"
#include "core/image/pixels.hpp"

namespace corvale::test {

// Returns the first candidate folder that holds a MANIFEST.tsv, so the environment variable wins
// over the built-in paths when it names a usable corpus. The result is empty when none does.
std::string CorpusDir() {
  const char* candidates[] = {std::getenv("CORVALE_CORPUS_DIR"), CORVALE_CORPUS_DIR,
                              "/work/shared/corpus"};
  for (const char* candidate : candidates) {
    // getenv gives null for an unset variable, so the pointer is tested before a path is built
    // from it.
    if (candidate && std::filesystem::exists(std::filesystem::path(candidate) / "MANIFEST.tsv")) {
      return candidate;
    }
  }
  return {};
}

// Lists the manifest rows whose second column is the format and whose sixth is the role, in file
// order. Without a corpus the list is empty, which callers cannot tell from a corpus without
// matches.
std::vector<CorpusEntry> CorpusEntries(const std::string& format, const std::string& role) {
  std::vector<CorpusEntry> out;
  const std::string corpus = CorpusDir();
  if (corpus.empty()) return out;
  std::ifstream in(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // The count is checked first, as it guards the two indexed columns and the six copied below.
    if (cols.size() < 6 || cols[1] != format || cols[5] != role) continue;
    // getline yields no field after a trailing tab, so a row whose ninth column is empty may have
    // only eight; it then gets an empty string.
    out.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], cols[5],
                   cols.size() > 8 ? cols[8] : std::string()});
  }
  return out;
}

std::string TestData(const std::string& name) {
  return std::string(CORVALE_TEST_DATA_DIR) + "/" + name;
}

// Calls fill once per pixel, row by row from y = 0, and takes its result as 0xRRGGBB; the top
// eight bits are dropped.
Bitmap MakeBitmap(int width, int height, const std::function<std::uint32_t(int, int)>& fill) {
  Bitmap b(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.Row(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = fill(x, y);
      // Stored blue first: 0x0A141E becomes the bytes 1E, 14, 0A.
      row[3 * x] = static_cast<std::uint8_t>(c);
      row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  return b;
}

// Each pixel is a hash of its place and the seed, so equal arguments give an equal picture. Tests
// rely on this when they build the expected image a second time.
Bitmap NoiseBitmap(int width, int height, std::uint32_t seed) {
  return MakeBitmap(width, height, [seed](int x, int y) {
    // The casts make the products wrap modulo 2^32, where signed overflow would be undefined.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                      static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0xFFFFFF;
  });
}

// Reverses the byte order MakeBitmap writes. x and y are not checked and must lie inside the
// bitmap.
std::uint32_t Rgb(const Bitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.Row(y) + 3 * x;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

std::vector<std::uint32_t> PixelsOf(const Bitmap& bitmap) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) out.push_back(Rgb(bitmap, x, y));
  }
  return out;
}

Bitmap RenderView24(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                    Size view) {
  Bitmap32 painted;
  // RenderView is given no size of its own, so the target must have the view's size beforehand.
  painted.Resize(view.width, view.height);
  RenderView(source, t, grid, painted);
  return To24Bit(painted);
}

// Gives the message of an ImageError, or an empty string when the call succeeds. Exceptions of
// other types pass through to the test.
std::string ImageErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ImageError& e) {
    return e.what();
  }
  return {};
}

void ExpectRefusals(Decoder decode, std::span<const RefusalCase> cases) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A decoder that accepts the data leaves this empty, which fails against a non-empty reason.
    const std::string error = ImageErrorOf([&] { decode(c.data, c.limits); });
    // Only the start has to match, so a reason may leave out details that follow it; the full
    // message is printed on failure.
    EXPECT_EQ(error.substr(0, std::string(c.reason).size()), c.reason) << error;
  }
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  // Binary mode keeps line endings untranslated on Windows, where text mode would change the
  // bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when creating it makes a new folder.
  std::random_device random;
  // create_directory returns false when the folder exists already, so another name is drawn, up to
  // 100 times.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("corvale-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) path_ = candidate.generic_string();
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
  // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
  // holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvale-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // The overload with an error code does not throw on a failed removal; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Wraps the text in single quotes, inside which a POSIX shell interprets nothing. A quote in the
// text closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Collects the standard output of a shell command. A command that ends with a non-zero status
// gives no result, even if it printed something.
std::optional<std::vector<std::uint8_t>> RunCapture(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Reads a binary PPM (P6) with a maximum value of 255; other variants, broken headers and short
// data give no result. Bytes after the last pixel are ignored.
std::optional<Bitmap> ParsePpm(const std::vector<std::uint8_t>& data) {
  std::size_t pos = 0;
  // Skips white space and # comments, then reads one decimal number, moving pos past it. Without a
  // digit there it returns nothing.
  auto token = [&]() -> std::optional<long> {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(data[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    long v = 0;
    bool any = false;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
      v = v * 10 + (data[pos++] - '0');
      any = true;
    }
    if (!any) return std::nullopt;
    return v;
  };
  if (data.size() < 2 || data[0] != 'P' || data[1] != '6') return std::nullopt;
  pos = 2;
  // The declarators are evaluated from left to right, which matches the order of the numbers in
  // the header.
  const auto w = token(), h = token(), maxval = token();
  if (!w || !h || !maxval || *maxval != 255) return std::nullopt;
  // Exactly one white-space byte separates header and pixels. Skipping more would swallow pixel
  // values that happen to equal a space or line feed.
  ++pos;
  if (data.size() < pos + static_cast<std::size_t>(*w * *h * 3)) return std::nullopt;
  Bitmap b(static_cast<int>(*w), static_cast<int>(*h));
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.Row(y);
    for (int x = 0; x < b.Width(); ++x, pos += 3) {
      // PPM stores red first and the bitmap blue first, so the outer two bytes change places.
      row[3 * x] = data[pos + 2];
      row[3 * x + 1] = data[pos + 1];
      row[3 * x + 2] = data[pos];
    }
  }
  return b;
}

// The suffix [0] picks the first frame of a file with several, and the alpha channel is dropped.
// No result means that the converter is absent, failed or wrote something ParsePpm rejects.
std::optional<Bitmap> ReferenceDecode(const std::string& path) {
  const auto out =
      RunCapture("convert " + ShellQuote(path + "[0]") + " -alpha off -depth 8 ppm:- 2>/dev/null");
  if (!out) return std::nullopt;
  return ParsePpm(*out);
}

// Counts differing pixels and keeps the largest difference of one channel. If the only change is
// (10, 20, 30) against (10, 22, 29), that is 1 pixel and a maximum of 2. Bitmaps of unequal size
// give -1 pixels.
Difference Compare(const Bitmap& a, const Bitmap& b) {
  Difference d;
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    d.pixels = -1;
    return d;
  }
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      // Set per pixel, so one that differs in all three channels still counts once.
      bool differs = false;
      for (int k = 0; k < 3; ++k) {
        const int diff = std::abs(a.Row(y)[3 * x + k] - b.Row(y)[3 * x + k]);
        if (diff > 0) differs = true;
        if (diff > d.max_channel) d.max_channel = diff;
      }
      if (differs) ++d.pixels;
    }
  }
  return d;
}

}  // namespace corvale::test
