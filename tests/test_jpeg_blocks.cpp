// The inside of JPEG files: the structure read from the markers, every coded block walked by
// the viewer's own decoder, and the JPEG reference picture. The oracles are libjpeg itself
// (jpeg_read_coefficients, its quantisation tables) and cjpeg and djpeg, which make the
// fixtures at test time.

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/codec/codec.hpp"
#include "core/jpeg/jpeg_blocks.hpp"
#include "core/jpeg/jpeg_reference.hpp"
#include "core/jpeg/jpeg_structure.hpp"
#include "support.hpp"

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

namespace corvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
constexpr bool kHaveJpegTools = false;
#else
constexpr bool kHaveJpegTools = true;
#endif
constexpr const char* kNoJpegTools = "cjpeg and djpeg are not there on Windows";

// ---- libjpeg as the oracle ----

struct OracleError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void OracleExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<OracleError*>(cinfo->err)->jump, 1);
}

// What libjpeg reads of a file: each component's blocks in raster order and the quantisation
// tables it holds (natural order).
struct Oracle {
  std::vector<int> width_in_blocks;
  std::vector<std::vector<JpegCoefficients>> blocks;
  std::array<std::optional<JpegQuantTable>, 4> qtables;
};

struct OracleReader {
  OracleError error{};
  jpeg_decompress_struct cinfo{};
  ~OracleReader() { jpeg_destroy_decompress(&cinfo); }
};

bool RunOracle(OracleReader& r, const Bytes& file, Oracle& out) {
  r.cinfo.err = jpeg_std_error(&r.error.mgr);
  r.error.mgr.error_exit = OracleExit;
  r.error.mgr.emit_message = [](j_common_ptr, int) {};
  if (setjmp(r.error.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  jpeg_mem_src(&r.cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&r.cinfo);
  for (int c = 0; c < r.cinfo.num_components; ++c) {
    const jpeg_component_info& info = r.cinfo.comp_info[c];
    out.width_in_blocks.push_back(static_cast<int>(info.width_in_blocks));
    std::vector<JpegCoefficients>& blocks = out.blocks.emplace_back();
    for (JDIMENSION by = 0; by < info.height_in_blocks; ++by) {
      JBLOCKARRAY row = (*r.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&r.cinfo),
                                                           arrays[c], by, 1, FALSE);
      for (JDIMENSION bx = 0; bx < info.width_in_blocks; ++bx) {
        JpegCoefficients& k = blocks.emplace_back();
        for (int i = 0; i < 64; ++i) k[static_cast<std::size_t>(i)] = row[0][bx][i];
      }
    }
  }
  for (std::size_t t = 0; t < 4; ++t) {
    if (r.cinfo.quant_tbl_ptrs[t] == nullptr) continue;
    JpegQuantTable table{};
    for (std::size_t i = 0; i < 64; ++i) table[i] = r.cinfo.quant_tbl_ptrs[t]->quantval[i];
    out.qtables[t] = table;
  }
  return true;
}

Oracle LibjpegRead(const Bytes& file) {
  Oracle out;
  OracleReader reader;
  if (!RunOracle(reader, file, out)) ADD_FAILURE() << "libjpeg could not read the fixture";
  return out;
}

// ---- Fixtures ----

// The picture as a binary PPM, as cjpeg reads it.
Bytes Ppm(const Bitmap& picture) {
  const std::string header =
      "P6\n" + std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n255\n";
  Bytes out(header.begin(), header.end());
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint32_t rgb = test::Rgb(picture, x, y);
      out.push_back(static_cast<std::uint8_t>(rgb >> 16));
      out.push_back(static_cast<std::uint8_t>(rgb >> 8));
      out.push_back(static_cast<std::uint8_t>(rgb));
    }
  }
  return out;
}

// Noise on the left, smooth gradients on the right: blocks of many coefficients and of few.
// 71 x 41 leaves a dummy column of luminance blocks in 2x MCUs.
Bitmap FixturePicture(int width = 71, int height = 41) {
  const Bitmap noise = test::NoiseBitmap(width, height, 7);
  return test::MakeBitmap(width, height, [&](int x, int y) -> std::uint32_t {
    if (x < width / 2) return test::Rgb(noise, x, y);
    return static_cast<std::uint32_t>(((x * 5) & 0xFF) << 16 | ((y * 6) & 0xFF) << 8 |
                                      ((x + y) * 3 & 0xFF));
  });
}

// cjpeg's file for the picture with these options.
Bytes Cjpeg(const test::TempDir& dir, const Bitmap& picture, const std::string& options) {
  const std::string ppm = dir.File("in.ppm");
  test::WriteBytes(ppm, Ppm(picture));
  const auto out =
      test::RunCapture("cjpeg " + options + " " + test::ShellQuote(ppm) + " 2>/dev/null");
  if (!out || out->empty()) {
    ADD_FAILURE() << "cjpeg " << options << " failed";
    return {};
  }
  return *out;
}

// 8 x the entropy-coded bytes of every scan, without stuffed zero bytes and restart markers.
std::uint64_t EntropyCodedBits(const Bytes& f) {
  std::uint64_t bits = 0;
  std::size_t pos = 2;
  while (pos + 4 <= f.size()) {
    if (f[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const int marker = f[pos + 1];
    if (marker == 0xD9) break;
    const std::size_t length = std::size_t{f[pos + 2]} << 8 | f[pos + 3];
    pos += 2 + length;
    if (marker != 0xDA) continue;
    while (pos < f.size()) {
      if (f[pos] != 0xFF) {
        bits += 8;
        ++pos;
      } else if (f[pos + 1] == 0x00) {
        bits += 8;
        pos += 2;
      } else if (f[pos + 1] >= 0xD0 && f[pos + 1] <= 0xD7) {
        pos += 2;
      } else {
        break;
      }
    }
  }
  return bits;
}

// A block's nnz and last from its coefficients.
std::pair<int, int> NnzLast(const JpegCoefficients& k) {
  int nnz = 0;
  int last = -1;
  for (int z = 0; z < 64; ++z) {
    if (k[kJpegNaturalOrder[static_cast<std::size_t>(z)]] != 0) {
      ++nnz;
      last = z;
    }
  }
  return {nnz, last};
}

// Every block of every component: coefficients as libjpeg's, summary from them.
void ExpectBlocksMatchLibjpeg(const JpegBlocks& blocks, const Oracle& oracle) {
  const JpegStructure& s = blocks.Structure();
  ASSERT_EQ(s.components.size(), oracle.blocks.size());
  for (std::size_t c = 0; c < s.components.size(); ++c) {
    const JpegComponent& comp = s.components[c];
    ASSERT_EQ(comp.width_in_blocks, oracle.width_in_blocks[c]);
    ASSERT_EQ(static_cast<std::size_t>(comp.width_in_blocks * comp.height_in_blocks),
              oracle.blocks[c].size());
    std::vector<JpegCoefficients> row(static_cast<std::size_t>(comp.width_in_blocks));
    for (int by = 0; by < comp.height_in_blocks; ++by) {
      ASSERT_TRUE(blocks.RowCoefficients(static_cast<int>(c), by, row));
      for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
        const std::size_t i = static_cast<std::size_t>(by * comp.width_in_blocks + bx);
        SCOPED_TRACE("block " + std::to_string(c) + "," + std::to_string(bx) + "," +
                     std::to_string(by));
        const JpegCoefficients& want = oracle.blocks[c][i];
        const JpegBlockSummary& sum = blocks.Summaries(static_cast<int>(c))[i];
        ASSERT_TRUE(sum.decoded);
        ASSERT_EQ(row[static_cast<std::size_t>(bx)], want);
        EXPECT_EQ(sum.dc, want[0]);
        const auto [nnz, last] = NnzLast(want);
        EXPECT_EQ(sum.nnz, nnz);
        EXPECT_EQ(sum.last, last);
      }
    }
    // One block alone, as a press asks for it: the last one of the component.
    const JpegBlockPosition corner{static_cast<int>(c), comp.width_in_blocks - 1,
                                   comp.height_in_blocks - 1};
    const std::optional<JpegBlock> block = blocks.Block(corner);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->coefficients, oracle.blocks[c].back());
  }
}

struct FixtureCase {
  const char* name;
  const char* options;  // cjpeg's
  int quality;
  const char* process;
  const char* coding;
  bool grey;
};

constexpr FixtureCase kFixtures[] = {
    // Without -baseline, quality 10 needs 16-bit tables: an extended-process file.
    {"q10_420", "-quality 10", 10, "extended", "huffman", false},
    {"q50_444", "-quality 50 -sample 1x1", 50, "baseline", "huffman", false},
    {"q90_422", "-quality 90 -sample 2x1", 90, "baseline", "huffman", false},
    {"q100_420", "-quality 100", 100, "baseline", "huffman", false},
    {"grey_q75", "-quality 75 -grayscale", 75, "baseline", "huffman", true},
    {"restart_rows_420", "-quality 80 -restart 1", 80, "baseline", "huffman", false},
    {"restart_3_mcus_422", "-quality 60 -sample 2x1 -restart 3B", 60, "baseline", "huffman", false},
    {"restart_grey", "-quality 70 -grayscale -restart 5B", 70, "baseline", "huffman", true},
    {"optimised_420", "-quality 85 -optimize", 85, "baseline", "huffman", false},
    {"optimised_restart_444", "-quality 95 -optimize -sample 1x1 -restart 2B", 95, "baseline",
     "huffman", false},
    {"progressive_420", "-quality 85 -progressive", 85, "progressive", "huffman", false},
    {"progressive_grey", "-quality 40 -progressive -grayscale", 40, "progressive", "huffman", true},
    {"arithmetic_420", "-quality 85 -arithmetic", 85, "extended", "arithmetic", false},
    {"arithmetic_progressive", "-quality 65 -arithmetic -progressive", 65, "progressive",
     "arithmetic", false},
};

// The facts of the info text that the cases differ in.
std::string InfoValue(const std::string& info, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = info.find(key);
  while (at != std::string::npos && at != 0 && info[at - 1] != '\n') at = info.find(key, at + 1);
  if (at == std::string::npos) return "<missing>";
  const std::size_t end = info.find('\n', at);
  return info.substr(at + key.size(), end - at - key.size());
}

TEST(JpegBlocks, FixturesMatchLibjpeg) {
  if (!kHaveJpegTools) GTEST_SKIP() << kNoJpegTools;
  test::TempDir dir;
  const Bitmap picture = FixturePicture();
  for (const FixtureCase& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const Bytes file = Cjpeg(dir, picture, f.options);
    ASSERT_FALSE(file.empty());
    const Oracle oracle = LibjpegRead(file);
    const JpegBlocks blocks = JpegBlocks::Read(file);
    const JpegStructure& s = blocks.Structure();
    EXPECT_FALSE(blocks.WalkEnd().has_value());
    ExpectBlocksMatchLibjpeg(blocks, oracle);

    // The tables as libjpeg holds them, in natural order, and the quality cjpeg was given.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(s.qtables[k], oracle.qtables[k]) << k;
    const std::string info = JpegInfoText(s);
    EXPECT_EQ(InfoValue(info, "quality"), std::to_string(f.quality));
    EXPECT_EQ(InfoValue(info, "process"), f.process);
    EXPECT_EQ(InfoValue(info, "coding"), f.coding);
    EXPECT_EQ(InfoValue(info, "components"), f.grey ? "1" : "3");

    // Every bit of the entropy-coded data is a listed block's, a dummy block's or padding
    // before a marker (less than a byte each).
    const bool sequential_huffman =
        std::string(f.coding) == "huffman" && std::string(f.process) != "progressive";
    EXPECT_EQ(blocks.HasBits(), sequential_huffman);
    if (sequential_huffman) {
      std::uint64_t bits = 0;
      for (std::size_t c = 0; c < s.components.size(); ++c) {
        for (const JpegBlockSummary& sum : blocks.Summaries(static_cast<int>(c))) bits += sum.bits;
      }
      const JpegWalkStats& stats = blocks.Stats();
      EXPECT_EQ(bits + stats.dummy_block_bits + stats.padding_bits, EntropyCodedBits(file));
      EXPECT_LE(stats.padding_bits, 7 * stats.padded_ends);
      const int interval = s.RestartInterval();
      const std::uint64_t mcus = s.components.size() == 1
                                     ? std::uint64_t(s.components[0].width_in_blocks) *
                                           std::uint64_t(s.components[0].height_in_blocks)
                                     : std::uint64_t(s.mcus_across) * std::uint64_t(s.mcus_down);
      const std::uint64_t ends =
          interval == 0 ? 1 : (mcus + std::uint64_t(interval) - 1) / std::uint64_t(interval);
      EXPECT_EQ(stats.padded_ends, ends);
    }
  }
}

// Every JPEG of the corpus that Open decodes: each block the walk lists has libjpeg's
// coefficients, damaged and unusual files included (libjpeg decodes alike up to the damage).
TEST(JpegBlocks, CorpusMatchesLibjpeg) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  int compared = 0;
  for (const test::CorpusEntry& entry : test::CorpusEntries("jpeg")) {
    SCOPED_TRACE(entry.path);
    const Bytes file = test::ReadBytes(corpus + "/" + entry.path);
    try {
      DecodeJpeg(file);
    } catch (const ImageError&) {
      continue;
    }
    const JpegBlocks blocks = JpegBlocks::Read(file);
    const Oracle oracle = LibjpegRead(file);
    const JpegStructure& s = blocks.Structure();
    ASSERT_EQ(s.components.size(), oracle.blocks.size());
    for (std::size_t c = 0; c < s.components.size(); ++c) {
      const JpegComponent& comp = s.components[c];
      std::vector<JpegCoefficients> row(static_cast<std::size_t>(comp.width_in_blocks));
      for (int by = 0; by < comp.height_in_blocks; ++by) {
        blocks.RowCoefficients(static_cast<int>(c), by, row);
        for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
          const std::size_t i = static_cast<std::size_t>(by * comp.width_in_blocks + bx);
          if (!blocks.Summaries(static_cast<int>(c))[i].decoded) continue;
          ASSERT_EQ(row[static_cast<std::size_t>(bx)], oracle.blocks[c][i])
              << "block " << c << "," << bx << "," << by;
        }
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      if (s.qtables[k] && oracle.qtables[k]) {
        EXPECT_EQ(s.qtables[k], oracle.qtables[k]) << k;
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

// A sequential file whose components come in scans of their own: luminance alone, then the
// two chroma components interleaved.
TEST(JpegBlocks, NonInterleavedScansMatchLibjpeg) {
  if (!kHaveJpegTools) GTEST_SKIP() << kNoJpegTools;
  test::TempDir dir;
  const std::string script = dir.File("scans.txt");
  const std::string text = "0;\n1 2;\n";
  test::WriteBytes(script, Bytes(text.begin(), text.end()));
  const Bytes file = Cjpeg(dir, FixturePicture(), "-quality 70 -restart 2B -scans " + script);
  ASSERT_FALSE(file.empty());
  const JpegBlocks blocks = JpegBlocks::Read(file);
  ASSERT_EQ(blocks.Structure().scans.size(), 2u);
  EXPECT_FALSE(blocks.WalkEnd().has_value());
  ExpectBlocksMatchLibjpeg(blocks, LibjpegRead(file));
  std::uint64_t bits = 0;
  for (int c = 0; c < 3; ++c) {
    for (const JpegBlockSummary& sum : blocks.Summaries(c)) bits += sum.bits;
  }
  const JpegWalkStats& stats = blocks.Stats();
  EXPECT_EQ(bits + stats.dummy_block_bits + stats.padding_bits, EntropyCodedBits(file));
}

// The facts of a 4:2:0 file: the frame, its blocks and MCUs, the sampling's name, and the
// blocks that cover a pixel.
TEST(JpegStructure, FactsOfA420File) {
  if (!kHaveJpegTools) GTEST_SKIP() << kNoJpegTools;
  test::TempDir dir;
  const Bytes file = Cjpeg(dir, FixturePicture(), "-quality 75 -restart 3B");
  const JpegStructure s = ReadJpegStructure(file);
  const std::string info = JpegInfoText(s);
  const std::string want_head =
      "process=baseline\ncoding=huffman\nprecision=8\nwidth=71\nheight=41\ncomponents=3\n"
      "component.0=1:2x2:0\ncomponent.1=2:1x1:1\ncomponent.2=3:1x1:1\nmcu=16x16\nmcus=5x3\n"
      "restart_interval=3\nscans=1\nqtable.0=8,6,5,8,12,20,26,31,6,6,7,10,";
  EXPECT_EQ(info.substr(0, want_head.size()), want_head);
  EXPECT_EQ(info.substr(info.size() - 12), "\nquality=75\n");
  EXPECT_EQ(JpegSamplingName(s), "4:2:0 (2x2, 1x1, 1x1)");
  EXPECT_EQ(s.components[0].width_in_blocks, 9);   // ceil(71 / 8)
  EXPECT_EQ(s.components[0].height_in_blocks, 6);  // ceil(41 / 8)
  EXPECT_EQ(s.components[1].width_in_blocks, 5);   // ceil(ceil(71 / 2) / 8)
  EXPECT_EQ(s.components[1].height_in_blocks, 3);  // ceil(ceil(41 / 2) / 8)

  const JpegBlocks blocks = JpegBlocks::Read(file);
  struct Case {
    int comp, x, y, bx, by;
  };
  for (const Case& c : {Case{0, 70, 40, 8, 5}, Case{1, 70, 40, 4, 2}, Case{2, 15, 16, 0, 1},
                        Case{0, 15, 16, 1, 2}, Case{1, 16, 15, 1, 0}}) {
    EXPECT_EQ(blocks.BlockAt(c.comp, c.x, c.y), (JpegBlockPosition{c.comp, c.bx, c.by}))
        << c.comp << " at " << c.x << "," << c.y;
  }
  EXPECT_FALSE(blocks.BlockAt(0, 71, 0).has_value());
  EXPECT_FALSE(blocks.BlockAt(3, 0, 0).has_value());
}

TEST(JpegStructure, SamplingNames) {
  JpegStructure s;
  auto with = [&](std::vector<std::pair<int, int>> factors) {
    s.components.clear();
    for (const auto& [h, v] : factors) s.components.push_back({1, h, v, 0, 1, 1});
    return JpegSamplingName(s);
  };
  EXPECT_EQ(with({{1, 1}, {1, 1}, {1, 1}}), "4:4:4 (1x1, 1x1, 1x1)");
  EXPECT_EQ(with({{2, 1}, {1, 1}, {1, 1}}), "4:2:2 (2x1, 1x1, 1x1)");
  EXPECT_EQ(with({{1, 2}, {1, 1}, {1, 1}}), "4:4:0 (1x2, 1x1, 1x1)");
  EXPECT_EQ(with({{4, 1}, {1, 1}, {1, 1}}), "4:1:1 (4x1, 1x1, 1x1)");
  EXPECT_EQ(with({{2, 2}, {1, 2}, {1, 1}}), "2x2, 1x2, 1x1");
  EXPECT_EQ(with({{3, 1}, {1, 1}, {1, 1}}), "3x1, 1x1, 1x1");
  EXPECT_EQ(with({{1, 1}}), "greyscale (1x1)");
  EXPECT_EQ(with({{1, 1}, {1, 1}, {1, 1}, {1, 1}}), "1x1, 1x1, 1x1, 1x1");
}

// cjpeg -quality q for q across the range, with and without the clamp to 255 (-baseline): the
// estimate is q exactly. A table changed by one step is no longer exact: "~q".
TEST(JpegStructure, QualityEstimate) {
  if (!kHaveJpegTools) GTEST_SKIP() << kNoJpegTools;
  test::TempDir dir;
  const Bitmap picture = FixturePicture(16, 16);
  for (const int q : {1, 2, 5, 12, 25, 49, 50, 51, 74, 98, 99, 100}) {
    for (const char* baseline : {"", "-baseline "}) {
      const Bytes file =
          Cjpeg(dir, picture, std::string(baseline) + "-quality " + std::to_string(q));
      EXPECT_EQ(JpegQualityEstimate(ReadJpegStructure(file)), std::to_string(q)) << baseline << q;
    }
  }
  // The first value of table 0 (one byte after the DQT segment's table byte) one higher.
  Bytes file = Cjpeg(dir, picture, "-quality 75 -grayscale");
  std::size_t dqt = 2;
  while (!(file[dqt] == 0xFF && file[dqt + 1] == 0xDB)) ++dqt;
  ASSERT_EQ(file[dqt + 4], 0x00);  // 8-bit table 0
  ++file[dqt + 5];
  EXPECT_EQ(JpegQualityEstimate(ReadJpegStructure(file)), "~75");
}

// A flat picture: every block holds only its DC. A cosine of frequency (u, v) lands at
// c(8v + u): u across, v down, not transposed.
TEST(JpegBlocks, FlatAndCosineBlocks) {
  if (!kHaveJpegTools) GTEST_SKIP() << kNoJpegTools;
  test::TempDir dir;
  const Bytes flat =
      Cjpeg(dir, test::MakeBitmap(24, 16, [](int, int) { return 0x646464u; }), "-grayscale");
  const JpegBlocks flat_blocks = JpegBlocks::Read(flat);
  for (const JpegBlockSummary& sum : flat_blocks.Summaries(0)) {
    EXPECT_EQ(sum.nnz, 1);
    EXPECT_EQ(sum.last, 0);
    EXPECT_NE(sum.dc, 0);
  }
  for (const auto& frequency :
       {std::pair{3, 0}, std::pair{0, 2}, std::pair{1, 5}, std::pair{6, 2}}) {
    const int u = frequency.first;
    const int v = frequency.second;
    const double pi = std::acos(-1.0);
    const Bitmap cosine = test::MakeBitmap(8, 8, [&](int x, int y) {
      const double value =
          128 + 80 * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
      const auto g = static_cast<std::uint32_t>(std::lround(value));
      return g << 16 | g << 8 | g;
    });
    const JpegBlocks blocks = JpegBlocks::Read(Cjpeg(dir, cosine, "-grayscale -quality 100"));
    const std::optional<JpegBlock> block = blocks.Block({0, 0, 0});
    ASSERT_TRUE(block.has_value());
    std::size_t largest = 1;
    for (std::size_t i = 1; i < 64; ++i) {
      if (std::abs(block->coefficients[i]) > std::abs(block->coefficients[largest])) largest = i;
    }
    EXPECT_EQ(largest, static_cast<std::size_t>(8 * v + u)) << "u " << u << " v " << v;
  }
}

// Damage: the walk keeps the MCUs decoded whole before it, with libjpeg's coefficients, lists
// nothing after it and says where it stopped; it never reads past the data.
TEST(JpegBlocks, DamagedData) {
  if (!kHaveJpegTools) GTEST_SKIP() << kNoJpegTools;
  test::TempDir dir;
  const Bitmap picture = FixturePicture();
  const Bytes whole = Cjpeg(dir, picture, "-quality 80 -restart 2B");
  const Oracle oracle = LibjpegRead(whole);
  // Where the entropy-coded data starts: after the scan header.
  std::size_t sos = 2;
  while (!(whole[sos] == 0xFF && whole[sos + 1] == 0xDA)) ++sos;
  const std::size_t data = sos + 2 + (std::size_t{whole[sos + 2]} << 8 | whole[sos + 3]);

  // Each decoded block as libjpeg decodes the same damaged file (it decodes alike up to the
  // damage, then recovers); returns how many MCUs were decoded whole.
  auto check_prefix = [&](const JpegBlocks& blocks, const Bytes& file) {
    const Oracle same = LibjpegRead(file);
    const JpegStructure& s = blocks.Structure();
    std::vector<JpegCoefficients> row;
    for (int c = 0; c < 3; ++c) {
      const JpegComponent& comp = s.components[static_cast<std::size_t>(c)];
      row.assign(static_cast<std::size_t>(comp.width_in_blocks), JpegCoefficients{});
      for (int by = 0; by < comp.height_in_blocks; ++by) {
        blocks.RowCoefficients(c, by, row);
        for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
          const std::size_t i = static_cast<std::size_t>(by * comp.width_in_blocks + bx);
          if (!blocks.Summaries(c)[i].decoded) continue;
          EXPECT_EQ(row[static_cast<std::size_t>(bx)], same.blocks[static_cast<std::size_t>(c)][i])
              << "block " << c << "," << bx << "," << by;
        }
      }
    }
    // Chroma block (bx, by) is MCU (bx, by) of 4:2:0.
    int mcus = 0;
    for (const JpegBlockSummary& sum : blocks.Summaries(1)) mcus += sum.decoded ? 1 : 0;
    return mcus;
  };

  // Cut short at every few bytes: fewer MCUs for less data, and never a failure.
  int previous = 0;
  // (The last two bytes are the end-of-image marker, which the walk does not need.)
  for (std::size_t cut = data; cut < whole.size() - 2; cut += 97) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const JpegBlocks blocks = JpegBlocks::Read(file);
    ASSERT_TRUE(blocks.WalkEnd().has_value());
    const int mcus = check_prefix(blocks, file);
    EXPECT_GE(mcus, previous);
    EXPECT_LT(mcus, 15);
    // The end is the first block of the first MCU not decoded: in raster order of MCUs.
    EXPECT_EQ(*blocks.WalkEnd(), (JpegBlockPosition{0, 2 * (mcus % 5), 2 * (mcus / 5)}));
    EXPECT_EQ(JpegWalkEndText(blocks), "entropy data ends at block 0," +
                                           std::to_string(2 * (mcus % 5)) + "," +
                                           std::to_string(2 * (mcus / 5)));
    previous = mcus;
  }

  // A wrong restart marker: the walk stops exactly at the interval it begins (2 MCUs each).
  for (const int broken : {0, 2, 5}) {
    Bytes file = whole;
    int seen = 0;
    for (std::size_t p = data; p + 1 < file.size(); ++p) {
      if (file[p] == 0xFF && file[p + 1] >= 0xD0 && file[p + 1] <= 0xD7 && seen++ == broken) {
        file[p + 1] = static_cast<std::uint8_t>(0xD0 + (file[p + 1] - 0xD0 + 3) % 8);
        break;
      }
    }
    const JpegBlocks blocks = JpegBlocks::Read(file);
    EXPECT_EQ(check_prefix(blocks, file), 2 * (broken + 1)) << "restart marker " << broken;
  }

  // Garbage in the data: whatever the walk makes of it, it is what libjpeg makes of it.
  for (const int junk : {0xFE, 0x00, 0xFF, 0x5A}) {
    Bytes garbage = whole;
    for (std::size_t p = data + 40; p < data + 80; ++p)
      garbage[p] = static_cast<std::uint8_t>(junk);
    check_prefix(JpegBlocks::Read(garbage), garbage);
  }

  // A progressive file cut short: libjpeg's coefficients of the rows before the damage.
  const Bytes progressive = Cjpeg(dir, picture, "-quality 80 -progressive");
  const JpegBlocks cut = JpegBlocks::Read(
      Bytes(progressive.begin(),
            progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() * 2 / 3)));
  ASSERT_TRUE(cut.WalkEnd().has_value());
  EXPECT_EQ(cut.WalkEnd()->bx, 0);
}

// Files whose structure cannot be read are refused with the reason.
TEST(JpegStructure, Refusals) {
  const Bytes soi = {0xFF, 0xD8};
  auto with = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes out = soi;
    out.insert(out.end(), tail);
    return out;
  };
  // A frame header of 8x8, one component, table 0.
  const std::initializer_list<std::uint8_t> sof = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  const struct {
    const char* name;
    Bytes data;
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a JPEG file"},
      {"png", {0x89, 'P', 'N', 'G'}, "not a JPEG file"},
      {"no scan", soi, "the JPEG file ends before its first scan"},
      {"lossless", with({0xFF, 0xC3, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0}), "lossless JPEG"},
      {"12-bit", with({0xFF, 0xC1, 0, 11, 12, 0, 8, 0, 8, 1, 1, 0x11, 0}), "12-bit JPEG files"},
      {"height 0", with({0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 8, 1, 1, 0x11, 0}),
       "the JPEG image has a height of 0"},
      {"sampling 5", with({0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x51, 0}),
       "the JPEG frame header gives component 1 an invalid sampling factor"},
      {"scan before frame", with({0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0}),
       "the JPEG file has a scan before its frame header"},
  };
  for (const auto& c : cases) {
    const std::string error = test::ImageErrorOf([&] { ReadJpegStructure(c.data); });
    EXPECT_EQ(error.substr(0, std::strlen(c.reason)), c.reason) << c.name << ": " << error;
  }
  // A Huffman table whose codes overflow their lengths (three codes of 1 bit) is refused by
  // the walk, before any block.
  Bytes bad = with(sof);
  const Bytes dqt = {0xFF, 0xDB, 0, 67, 0x00};
  bad.insert(bad.end(), dqt.begin(), dqt.end());
  bad.insert(bad.end(), 64, 1);
  Bytes dht = {0xFF, 0xC4, 0, 22, 0x00, 3};  // DC table 0: three codes of length 1
  dht.insert(dht.end(), 15, 0);
  dht.insert(dht.end(), {0, 1, 2});
  bad.insert(bad.end(), dht.begin(), dht.end());
  const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
  bad.insert(bad.end(), sos.begin(), sos.end());
  EXPECT_EQ(test::ImageErrorOf([&] { JpegBlocks::Read(bad); }),
            "a Huffman table of the JPEG file is invalid");

  // After a scan, a segment that cannot be read (here a table of precision 5) ends the
  // structure instead: the scan before it is still walked.
  Bytes later = bad;
  later.resize(later.size() - 2);  // without the end-of-image marker
  later.insert(later.end(), {0xFF, 0xDB, 0, 3, 0x50, 0xFF, 0xD9});
  const auto dht_at = static_cast<std::ptrdiff_t>(bad.size() - sos.size() - dht.size());
  later.erase(later.begin() + dht_at,
              later.begin() + dht_at + static_cast<std::ptrdiff_t>(dht.size()));
  const JpegStructure s = ReadJpegStructure(later);
  EXPECT_EQ(s.scans.size(), 1u);
  EXPECT_EQ(JpegBlocks::Read(later).Summaries(0).size(), 1u);
}

// B made from A: the pixels of cjpeg -baseline -quality Q -sample ... then djpeg, for three
// pictures and the three samplings.
TEST(JpegReference, EqualsCjpegThenDjpeg) {
  if (!kHaveJpegTools) GTEST_SKIP() << kNoJpegTools;
  test::TempDir dir;
  const Bitmap pictures[] = {
      FixturePicture(), test::NoiseBitmap(33, 17, 3), test::MakeBitmap(64, 48, [](int x, int y) {
        return static_cast<std::uint32_t>((x * 4) << 16 | (y * 5) << 8 | (255 - x - y));
      })};
  const struct {
    JpegSampling sampling;
    const char* factors;
  } samplings[] = {
      {JpegSampling::k444, "1x1"}, {JpegSampling::k422, "2x1"}, {JpegSampling::k420, "2x2"}};
  int quality = 30;
  for (const Bitmap& a : pictures) {
    for (const auto& s : samplings) {
      quality += 17;
      const int q = quality % 100 + 1;
      SCOPED_TRACE("quality " + std::to_string(q) + " sampling " + s.factors);
      const Bytes file =
          Cjpeg(dir, a, "-baseline -quality " + std::to_string(q) + " -sample " + s.factors);
      const std::string jpg = dir.File("ref.jpg");
      test::WriteBytes(jpg, file);
      const auto ppm = test::RunCapture("djpeg -ppm " + test::ShellQuote(jpg));
      ASSERT_TRUE(ppm.has_value());
      const std::optional<Bitmap> want = test::ParsePpm(*ppm);
      ASSERT_TRUE(want.has_value());
      const Bitmap b = MakeJpegReference(a, q, s.sampling);
      EXPECT_EQ(test::Compare(b, *want).pixels, 0);
      // The coded file is the one the facts describe.
      const JpegStructure structure = ReadJpegStructure(EncodeJpegReference(a, q, s.sampling));
      EXPECT_EQ(structure.process, JpegProcess::kBaseline);
      EXPECT_EQ(JpegQualityEstimate(structure), std::to_string(q));
    }
  }
  EXPECT_EQ(JpegReferenceName(75, JpegSampling::k422), "JPEG q75 422");
  EXPECT_EQ(ParseSubsampling("420"), JpegSampling::k420);
  EXPECT_FALSE(ParseSubsampling("411").has_value());
}

}  // namespace
}  // namespace corvale
