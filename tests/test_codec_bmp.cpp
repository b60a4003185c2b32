#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/codec.hpp"
#include "core/error.hpp"
#include "support.hpp"

namespace corvale {
namespace {

[[maybe_unused]] std::string ErrorOf(std::span<const std::uint8_t> data, const DecodeLimits& limits = {}) {
  try {
    DecodeBmp(data, limits);
  } catch (const ImageError& e) {
    return e.what();
  }
  return {};
}

// Corpus inputs of the BMP format that are not marked "reject".
std::vector<std::string> CorpusBmpInputs(const std::string& corpus) {
  std::ifstream in(corpus + "/MANIFEST.tsv");
  std::vector<std::string> out;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() >= 6 && cols[1] == "bmp" && cols[5] == "input" && cols[2] != "reject") {
      out.push_back(cols[0]);
    }
  }
  return out;
}

// Every corpus file both decoders read must give ImageMagick's pixels exactly.
TEST(Bmp, MatchesReferenceDecoderOnCorpus) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  int compared = 0;
  for (const std::string& path : CorpusBmpInputs(corpus)) {
    SCOPED_TRACE(path);
    const std::string full = corpus + "/" + path;
    Bitmap ours;
    try {
      ours = DecodeBmp(test::ReadBytes(full));
    } catch (const ImageError&) {
      continue;
    }
    const auto reference = test::ReferenceDecode(full);
    if (!reference) continue;
    const auto diff = test::Compare(ours, *reference);
    EXPECT_EQ(diff.pixels, 0) << "largest channel difference " << diff.max_channel;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace corvale
