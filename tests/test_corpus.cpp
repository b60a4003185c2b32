// Every input image of the conformance corpus, through the decoder of the format its content
// is in: files the corpus marks "decode" must decode to the listed size, "reject" files must
// fail with an ImageError, and "either" files may do either, but nothing may crash or hang.
// Opening each file (DecodeFile) must give the same picture as decoding its bytes, or refuse it
// too, with a message that names the file and gives a reason. A decoder's documented limits are listed in data/corpus-exceptions-<format>.tsv.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// path -> reason, for "decode" files this decoder is allowed to refuse.
std::map<std::string, std::string> Exceptions(const std::string& format) {
  std::map<std::string, std::string> out;
  std::ifstream in(test::TestData("corpus-exceptions-" + format + ".tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    out[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return out;
}

FormatCode CodeOf(const std::string& format) {
  if (format == "bmp") return FormatCode::kBmp;
  if (format == "jpeg") return FormatCode::kJpeg;
  if (format == "png") return FormatCode::kPng;
  if (format == "gif") return FormatCode::kGif;
  return FormatCode::kTiff;
}

void CheckFormat(const std::string& format) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  const auto entries = test::CorpusEntries(format);
  ASSERT_FALSE(entries.empty());
  const auto exceptions = Exceptions(format);
  int decoded = 0;
  for (const test::CorpusEntry& e : entries) {
    SCOPED_TRACE(e.path + " (" + e.expect + ")");
    const auto data = test::ReadBytes(corpus + "/" + e.path);
    std::string error;
    Bitmap image;
    try {
      image = DecodeImage(data, CodeOf(format));
    } catch (const ImageError& err) {
      error = err.what();
      EXPECT_FALSE(error.empty());
    }
    // Opening the file gives the same: it is then read as its decoder asks for bytes. The
    // wording of a refusal is the library's and is not compared.
    const std::string path = corpus + "/" + e.path;
    try {
      EXPECT_TRUE(DecodeFile(path, CodeOf(format)) == image) << "the file decodes otherwise";
      EXPECT_EQ(error, "") << "only the bytes in memory were refused";
    } catch (const ImageError& err) {
      const std::string message = err.what();
      EXPECT_NE(error, "") << "only the file was refused: " << message;
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_GT(message.size(), path.size() + 2) << "no reason: " << message;
    }
    const bool excused = exceptions.count(e.path) != 0;
    if (e.expect == "decode" && !excused) {
      EXPECT_EQ(error, "") << "a valid file was refused";
      if (error.empty() && e.width != "-") {
        EXPECT_EQ(std::to_string(image.Width()) + "x" + std::to_string(image.Height()),
                  e.width + "x" + e.height);
      }
    } else if (e.expect == "reject") {
      EXPECT_NE(error, "") << "an invalid file was accepted";
    }
    if (error.empty()) ++decoded;
  }
  EXPECT_GT(decoded, 0);
}

TEST(Corpus, Bmp) { CheckFormat("bmp"); }
TEST(Corpus, Jpeg) { CheckFormat("jpeg"); }
TEST(Corpus, Png) { CheckFormat("png"); }
TEST(Corpus, Gif) { CheckFormat("gif"); }
TEST(Corpus, Tiff) { CheckFormat("tiff"); }

}  // namespace
}  // namespace corvale
