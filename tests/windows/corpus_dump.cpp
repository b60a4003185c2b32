// Prints what this build makes of every input image of the conformance corpus, one line a file:
//   <path> TAB <width>x<height> TAB <pixels> TAB <bmp> <jpeg> <png> <gif> <tiff>
// with 64-bit FNV-1a hashes (hexadecimal) of the decoded pixels and of the five writers' output
// for that picture, or
//   <path> TAB error: <reason>
// when the decoder refuses the file's bytes. The Linux and the Windows build must print the same
// lines: the same libraries at the same versions decode and encode alike on both.
//
// With --files each line ends in TAB <file> as well: what opening the file (DecodeFile, which
// reads it as the decoder asks for bytes) gives beside that, "file: same" for the same picture,
// or a refusal too whose message names the file and gives a reason (its wording is the
// library's); otherwise what differs. (For a build whose core tests leave the corpus out.)

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "support.hpp"

namespace corvale {
namespace {

class Fnv1a {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      hash_ = (hash_ ^ b) * 0x100000001b3u;
    }
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

std::string HashOf(std::span<const std::uint8_t> bytes) {
  Fnv1a h;
  h.Add(bytes);
  return h.Hex();
}

FormatCode CodeOf(const std::string& format) {
  if (format == "bmp") return FormatCode::kBmp;
  if (format == "jpeg") return FormatCode::kJpeg;
  if (format == "png") return FormatCode::kPng;
  if (format == "gif") return FormatCode::kGif;
  return FormatCode::kTiff;
}

// What opening the file gives beside decoding its bytes (`image`, or null when they were
// refused).
std::string FileResult(const std::string& path, FormatCode code, const Bitmap* image) {
  std::string message;
  try {
    const Bitmap opened = DecodeFile(path, code);
    if (image == nullptr) return "file: decodes, its bytes do not";
    return opened == *image ? "file: same" : "file: decodes otherwise";
  } catch (const ImageError& error) {
    message = error.what();
  }
  std::string result;
  const std::string named = path + ": ";
  if (image != nullptr) {
    result = "file: refused, its bytes decode: ";
  } else if (message.rfind(named, 0) != 0 || message.size() == named.size()) {
    result = "file: refused without its name and a reason: ";
  } else {
    return "file: same";
  }
  result += message;
  return result;
}

std::string Describe(const std::string& corpus, const test::CorpusEntry& entry, bool files) {
  const std::string path = corpus + "/" + entry.path;
  Bitmap image;
  try {
    image = DecodeImage(test::ReadBytes(path), CodeOf(entry.format));
  } catch (const ImageError& error) {
    std::string line = std::string("error: ") + error.what();
    if (files) {
      line += '\t';
      line += FileResult(path, CodeOf(entry.format), nullptr);
    }
    return line;
  }
  Fnv1a pixels;
  for (int y = 0; y < image.Height(); ++y) {
    pixels.Add({image.Row(y), static_cast<std::size_t>(image.Width()) * 3});
  }
  std::string line = std::to_string(image.Width()) + "x" + std::to_string(image.Height()) +
                     "\t" + pixels.Hex() + "\t";
  for (FormatCode code : {FormatCode::kBmp, FormatCode::kJpeg, FormatCode::kPng, FormatCode::kGif,
                          FormatCode::kTiff}) {
    try {
      line += HashOf(EncodeImage(image, code));
    } catch (const ImageError& error) {
      line += std::string("(") + error.what() + ")";
    }
    line += code == FormatCode::kTiff ? "" : " ";
  }
  if (files) {
    line += '\t';
    line += FileResult(path, CodeOf(entry.format), &image);
  }
  return line;
}

}  // namespace
}  // namespace corvale

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" line ends, as on Linux
#endif
  const std::string corpus = corvale::test::CorpusDir();
  if (corpus.empty()) {
    std::fprintf(stderr, "corpus_dump: the image corpus is not on this machine\n");
    return 1;
  }
  const bool files = argc > 1 && std::string(argv[1]) == "--files";
  int count = 0;
  for (const char* format : {"bmp", "jpeg", "png", "gif", "tiff"}) {
    for (const auto& entry : corvale::test::CorpusEntries(format)) {
      std::printf("%s\t%s\n", entry.path.c_str(), corvale::Describe(corpus, entry, files).c_str());
      ++count;
    }
  }
  std::fprintf(stderr, "corpus_dump: %d files\n", count);
  return count > 0 ? 0 : 1;
}
