/*
 * Reads the marker segments of a JPEG file into a JpegStructure and words that structure as text.
 * Parser steps from marker to marker, keeping the latest tables and restart interval; when a scan
 * header arrives it copies what is in force into that scan, then jumps over the entropy-coded data
 * without decoding it. Unreadable input before the first scan throws ImageError, while a segment
 * that fails to parse after it ends the reading with the scans found so far. Huffman tables the
 * file leaves out come from libjpeg's defaults, fetched once. The quality estimate compares the
 * file's quantisation tables with the standard ones scaled for each quality.
 */
#include "core/jpeg/jpeg_structure.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"
#include "core/image/bitmap.hpp"
#include "core/jpeg/libjpeg_glue.hpp"

namespace corvale {

namespace {

// Reads two bytes, high byte first, with no bounds check: the caller makes sure that p[1] exists.
unsigned Be16(const std::uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }

[[noreturn]] void Damaged(const char* what) {
  throw ImageError(std::string("the JPEG file's ") + what + " is damaged");
}

// The standard quantisation tables of the JPEG standard's annex K, in natural order, which
// libjpeg's jpeg_set_quality scales: luminance (table 0) and chrominance (table 1).
constexpr std::array<int, 64> kStandardLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kStandardChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// One value of a standard table scaled for quality q, as jpeg_set_quality scales it.
int ScaledValue(int base, int q, bool clamp_to_255) {
  // q must be at least 1, or the division fails; the callers here pass 1 to 100. Quality 75 gives
  // scale 50, so a base of 16 becomes (16 * 50 + 50) / 100 = 8; quality 25 gives scale 200 and 32.
  const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
  long value = (base * scale + 50) / 100;
  // At quality 100 the scale is 0 and each value comes out as 0, which is no valid divisor, so it
  // is raised to 1.
  value = std::clamp(value, 1L, 32767L);
  // Matters at low qualities: at quality 10 the scale is 500, so a base of 99 becomes 495 and is
  // cut to 255, the most an 8-bit table entry can hold.
  if (clamp_to_255) value = std::min(value, 255L);
  return static_cast<int>(value);
}

// Succeeds only when all 64 entries are equal; one differing entry rules the quality out. Both
// tables must be in natural order.
bool MatchesScaled(const JpegQuantTable& table, const std::array<int, 64>& base, int q,
                   bool clamp_to_255) {
  for (int i = 0; i < 64; ++i) {
    if (table[static_cast<std::size_t>(i)] !=
        ScaledValue(base[static_cast<std::size_t>(i)], q, clamp_to_255)) {
      return false;
    }
  }
  return true;
}

// The first byte at or after `pos` that ends a scan's entropy-coded data: the 0xFF of a marker
// other than a restart marker (fill bytes 0xFF before it included), or the end of the data.
// 0xFF followed by 0x00 (after any fill bytes) is a coded 0xFF byte.
std::size_t ScanDataEnd(std::span<const std::uint8_t> d, std::size_t pos) {
  const std::size_t n = d.size();
  while (pos < n) {
    const void* found = std::memchr(d.data() + pos, 0xFF, n - pos);
    if (found == nullptr) return n;
    const auto ff = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - d.data());
    std::size_t next = ff + 1;
    while (next < n && d[next] == 0xFF) ++next;
    // The data ends within a run of 0xFF, so no marker code follows; the whole run is left out of
    // the scan.
    if (next >= n) return ff;
    const std::uint8_t code = d[next];
    // A coded 0xFF byte or a restart marker (0xD0 to 0xD7) belongs to the scan, so the search goes
    // on after it. For FF 00 12 FF D9 the first 0xFF is passed and the result is 3, the offset of
    // the second.
    if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
      pos = next + 1;
      continue;
    }
    // Gives the first 0xFF rather than the code after it, so that Run finds the same marker again
    // when it goes on from here.
    return ff;
  }
  return n;
}

// Parses one file in one call of Run, which moves the result out, so an instance is not to be run
// twice. It views the bytes without owning them; they must outlive the call.
class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> data) : d_(data) {}

  JpegStructure Run() {
    if (d_.size() < 2 || d_[0] != 0xFF || d_[1] != 0xD8) {
      throw ImageError("not a JPEG file (bad signature)");
    }
    std::size_t pos = 2;
    for (;;) {
      // The next marker: any bytes up to a 0xFF, fill bytes, then a code other than 0x00.
      const void* found =
          pos < d_.size() ? std::memchr(d_.data() + pos, 0xFF, d_.size() - pos) : nullptr;
      if (found == nullptr) break;
      std::size_t at =
          static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - d_.data());
      while (at < d_.size() && d_[at] == 0xFF) ++at;
      if (at >= d_.size()) break;
      const unsigned code = d_[at];
      pos = at + 1;
      // These codes stand alone with no length field, so reading the next two bytes as a length
      // would skip real data.
      if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
      if (code == 0xD9) break;  // end of image
      if (code == 0xD8) throw ImageError("the JPEG file has a second start-of-image marker");
      // The file ends before the segment's length. Like the other breaks here this is no error in
      // itself: the check after the loop decides by whether a scan was found.
      if (pos + 2 > d_.size()) break;
      const unsigned length = Be16(d_.data() + pos);
      if (length < 2) {
        // As libjpeg skips a segment it does not read: nothing past its length bytes.
        if (Parsed(code)) Damaged("marker segment");
        pos += 2;
        continue;
      }
      // The length counts its own two bytes but not the marker. With pos at 100 and a length of
      // 67, the segment needs bytes 100 to 166, of which the last 65 are its contents.
      if (pos + length > d_.size()) break;
      const std::span<const std::uint8_t> segment = d_.subspan(pos + 2, length - 2);
      // Moved on before Segment is called, because for a scan header this is where the
      // entropy-coded data begins, and Scan records it.
      pos += length;
      // Once a scan has been read, a segment that cannot be read ends the structure, as the
      // end of the data does: what came before it can still be walked.
      if (!s_.scans.empty()) {
        try {
          pos = Segment(code, segment, pos);
        } catch (const ImageError&) {
          // Scan adds to s_.scans as its last step, so a scan whose header fails leaves no
          // half-read entry behind.
          break;
        }
      } else {
        pos = Segment(code, segment, pos);
      }
    }
    if (s_.scans.empty()) throw ImageError("the JPEG file ends before its first scan");
    // Tables no scan used keep their last definition.
    for (std::size_t k = 0; k < 4; ++k) {
      if (!s_.qtables[k]) s_.qtables[k] = defined_q_[k];
    }
    return std::move(s_);
  }

 private:
  // Reads one marker segment; returns where the next marker is looked for.
  std::size_t Segment(unsigned code, std::span<const std::uint8_t> segment, std::size_t pos) {
    // Most segments leave pos as it is; a scan header alone moves it, past its entropy-coded data.
    // The codes handled here must agree with Parsed, which decides whether a bad length is an
    // error.
    switch (code) {
      case 0xC0:
      case 0xC1:
      case 0xC2:
      case 0xC9:
      case 0xCA:
        Frame(code, segment);
        break;
      case 0xC3:
      case 0xC7:
      case 0xCB:
      case 0xCF:
        throw ImageError("lossless JPEG files are not supported");
      case 0xC5:
      case 0xC6:
      case 0xCD:
      case 0xCE:
        throw ImageError("hierarchical JPEG files are not supported");
      case 0xC4:
        HuffmanTables(segment);
        break;
      case 0xDB:
        QuantTables(segment);
        break;
      case 0xDD:
        if (segment.size() != 2) Damaged("restart interval segment");
        // Holds for the scans that follow until another such segment replaces it; a scan already
        // read keeps its own copy. Zero means no restarts.
        restart_interval_ = static_cast<int>(Be16(segment.data()));
        break;
      case 0xDA:
        return Scan(segment, pos);
      default:
        break;  // application data, comments and markers of no concern here
    }
    return pos;
  }

  // Whether the segment of the marker is read here (else it is skipped).
  static bool Parsed(unsigned code) {
    return (code >= 0xC0 && code <= 0xCF && code != 0xC8 && code != 0xCC) || code == 0xDB ||
           code == 0xDD || code == 0xDA;
  }

  void Frame(unsigned code, std::span<const std::uint8_t> seg) {
    // A second frame would add its components to those already in s_ and change the geometry under
    // scans already read.
    if (have_frame_) throw ImageError("the JPEG file has two frame headers");
    if (seg.size() < 6) Damaged("frame header");
    const int precision = seg[0];
    const int height = static_cast<int>(Be16(&seg[1]));
    const int width = static_cast<int>(Be16(&seg[3]));
    const int count = seg[5];
    // Six fixed bytes and three for each component: 15 for three components. Checking the exact
    // size here makes the indexing in the component loop valid.
    if (seg.size() != 6 + 3 * std::size_t(count)) Damaged("frame header");
    if (precision != 8) {
      throw ImageError(std::to_string(precision) +
                       "-bit JPEG files are not supported (only 8-bit)");
    }
    if (height == 0) {
      throw ImageError("the JPEG image has a height of 0 (DNL markers are not supported)");
    }
    if (width == 0) throw ImageError("the JPEG image has a width of 0");
    if (count < 1 || count > 4) {
      throw ImageError("JPEG files with " + std::to_string(count) +
                       " colour components are not supported");
    }
    CheckImageSize(width, height);
    // 0xC1 and 0xC9 are left for kExtended; 0xC9 and 0xCA are the arithmetic-coded forms of 0xC1
    // and 0xC2.
    s_.process = code == 0xC0                   ? JpegProcess::kBaseline
                 : code == 0xC2 || code == 0xCA ? JpegProcess::kProgressive
                                                : JpegProcess::kExtended;
    s_.coding = code >= 0xC9 ? JpegCoding::kArithmetic : JpegCoding::kHuffman;
    s_.precision = precision;
    s_.width = width;
    s_.height = height;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* p = &seg[6 + 3 * static_cast<std::size_t>(i)];
      JpegComponent c;
      c.id = p[0];
      // One byte holds both factors, the horizontal one in the high four bits: 0x21 means 2 across
      // and 1 down.
      c.h = p[1] >> 4;
      c.v = p[1] & 15;
      c.tq = p[2];
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) {
        throw ImageError("the JPEG frame header gives component " + std::to_string(c.id) +
                         " an invalid sampling factor");
      }
      if (c.tq > 3) {
        throw ImageError("the JPEG frame header gives component " + std::to_string(c.id) +
                         " an invalid quantisation table number");
      }
      // Scans refer to components by id, so a repeated id would make that lookup ambiguous.
      for (const JpegComponent& other : s_.components) {
        if (other.id == c.id) {
          throw ImageError("the JPEG frame header names component " + std::to_string(c.id) +
                           " twice");
        }
      }
      s_.max_h = std::max(s_.max_h, c.h);
      s_.max_v = std::max(s_.max_v, c.v);
      s_.components.push_back(c);
    }
    const std::int64_t w = width;
    const std::int64_t h = height;
    // Needs a second loop, since the block counts depend on the largest factors of all components.
    for (JpegComponent& c : s_.components) {
      // Rounds up to whole blocks, without the dummy blocks that fill an interleaved MCU. With a
      // width of 1001 and a largest factor of 2, a component with h = 2 gets (2002 + 15) / 16 =
      // 126 blocks and one with h = 1 gets (1001 + 15) / 16 = 63.
      c.width_in_blocks = static_cast<int>((w * c.h + 8 * s_.max_h - 1) / (8 * s_.max_h));
      c.height_in_blocks = static_cast<int>((h * c.v + 8 * s_.max_v - 1) / (8 * s_.max_v));
    }
    // A lone component is never interleaved, so its MCU is a single block whatever sampling
    // factors the header gives.
    if (count == 1) {
      s_.mcu_width = 8;
      s_.mcu_height = 8;
    } else {
      s_.mcu_width = 8 * s_.max_h;
      s_.mcu_height = 8 * s_.max_v;
    }
    // Rounds up, so a partly covered MCU at the edge counts: a width of 1001 with 16-pixel MCUs
    // gives 63.
    s_.mcus_across = (width + s_.mcu_width - 1) / s_.mcu_width;
    s_.mcus_down = (height + s_.mcu_height - 1) / s_.mcu_height;
    coded_.assign(s_.components.size(), false);
    have_frame_ = true;
  }

  // One segment may hold several tables back to back, each with a byte for kind and number, 16
  // counts of codes by length, and then the symbols. A later table of the same kind and number
  // replaces the earlier one.
  void HuffmanTables(std::span<const std::uint8_t> seg) {
    std::size_t at = 0;
    while (at < seg.size()) {
      if (seg.size() - at < 17) Damaged("Huffman table segment");
      const unsigned kind = seg[at] >> 4;
      const unsigned number = seg[at] & 15;
      if (kind > 1 || number > 3) Damaged("Huffman table segment");
      JpegHuffmanTable codes;
      std::size_t total = 0;
      for (std::size_t l = 0; l < 16; ++l) {
        codes.counts[l] = seg[at + 1 + l];
        total += codes.counts[l];
      }
      // The subtraction cannot wrap, because at least 17 bytes were found above. Counts adding up
      // to 12, say, need 12 symbol bytes after those 17.
      if (total > 256 || seg.size() - at - 17 < total) Damaged("Huffman table segment");
      codes.symbols.assign(seg.begin() + static_cast<std::ptrdiff_t>(at + 17),
                          seg.begin() + static_cast<std::ptrdiff_t>(at + 17 + total));
      (kind == 0 ? dc_ : ac_)[number] = std::move(codes);
      at += 17 + total;
    }
  }

  // Like the Huffman segment, this may hold several tables. They go into defined_q_ and not into
  // the result, since a file may redefine a number between scans and a scan needs the definition
  // in force at its start.
  void QuantTables(std::span<const std::uint8_t> seg) {
    std::size_t at = 0;
    while (at < seg.size()) {
      const unsigned precision = seg[at] >> 4;
      const unsigned number = seg[at] & 15;
      if (precision > 1 || number > 3) Damaged("quantisation table segment");
      const std::size_t bytes = precision == 0 ? 64 : 128;
      if (seg.size() - at - 1 < bytes) Damaged("quantisation table segment");
      JpegQuantTable table{};
      for (std::size_t k = 0; k < 64; ++k) {
        // precision + 1 is the size of one entry in bytes, so entry k starts k or 2k bytes after
        // the header byte.
        const std::uint8_t* p = &seg[at + 1 + k * (precision + 1)];
        // The file lists entries in zig-zag order; storing them in natural order lets them be
        // compared with the standard tables index by index.
        table[kJpegNaturalOrder[k]] = static_cast<std::uint16_t>(precision == 0 ? p[0] : Be16(p));
      }
      defined_q_[number] = table;
      at += 1 + bytes;
    }
  }

  // Reads a scan header and skips its entropy-coded data; returns where the next marker is.
  std::size_t Scan(std::span<const std::uint8_t> seg, std::size_t pos) {
    if (!have_frame_) throw ImageError("the JPEG file has a scan before its frame header");
    if (seg.empty()) Damaged("scan header");
    const int count = seg[0];
    // One byte for the count, two for each component and three for the parameters: 10 bytes for
    // three components.
    if (count < 1 || count > 4 || seg.size() != 4 + 2 * std::size_t(count)) Damaged("scan header");
    JpegScan scan;
    // Scans of other files get no Huffman tables here, and their components may appear in several
    // scans, as progressive coding requires.
    const bool sequential_huffman =
        s_.process != JpegProcess::kProgressive && s_.coding == JpegCoding::kHuffman;
    int mcu_blocks = 0;
    for (int i = 0; i < count; ++i) {
      const int id = seg[1 + 2 * static_cast<std::size_t>(i)];
      const int tables = seg[2 + 2 * static_cast<std::size_t>(i)];
      const auto it = std::find_if(s_.components.begin(), s_.components.end(),
                                   [&](const JpegComponent& c) { return c.id == id; });
      if (it == s_.components.end()) {
        throw ImageError("a JPEG scan names component " + std::to_string(id) +
                         ", which the frame does not have");
      }
      // From here on a component is known by its place in the frame, not by the id the file uses.
      const int index = static_cast<int>(it - s_.components.begin());
      if (std::find(scan.components.begin(), scan.components.end(), index) !=
          scan.components.end()) {
        throw ImageError("a JPEG scan names component " + std::to_string(id) + " twice");
      }
      scan.components.push_back(index);
      mcu_blocks += it->h * it->v;
      // Quantisation tables are taken as a component's first scan finds them.
      const auto tq = static_cast<std::size_t>(it->tq);
      if (!s_.qtables[tq]) {
        if (!defined_q_[tq]) {
          throw ImageError("JPEG component " + std::to_string(id) + " uses quantisation table " +
                           std::to_string(tq) + ", which the file does not define");
        }
        s_.qtables[tq] = defined_q_[tq];
      }
      if (sequential_huffman) {
        // A sequential scan codes its blocks completely, so a second scan of the same component
        // would give each block two sets of coefficients.
        if (coded_[static_cast<std::size_t>(index)]) {
          throw ImageError("JPEG component " + std::to_string(id) +
                           " is coded in two scans of a sequential file");
        }
        coded_[static_cast<std::size_t>(index)] = true;
        // The scan keeps its own copies, so tables redefined for a later scan do not change how
        // this one is decoded. The high four bits select the DC table, the low four the AC table.
        scan.dc_tables.push_back(Table(dc_, true, tables >> 4));
        scan.ac_tables.push_back(Table(ac_, false, tables & 15));
      }
    }
    // Factors 2x2, 1x1 and 1x1 give 4 + 1 + 1 = 6 blocks. A scan of one component is exempt, as
    // its MCU is one block even when h * v is 16.
    if (count > 1 && mcu_blocks > 10) {
      throw ImageError("a JPEG scan's MCU has more than 10 blocks");
    }
    const std::size_t params = 1 + 2 * static_cast<std::size_t>(count);
    scan.ss = seg[params];
    scan.se = seg[params + 1];
    scan.ah = seg[params + 2] >> 4;
    scan.al = seg[params + 2] & 15;
    scan.restart_interval = restart_interval_;
    // The data is the half-open range from data_begin to data_end, restart markers and stuffed
    // zero bytes included. It may be empty.
    scan.data_begin = pos;
    scan.data_end = ScanDataEnd(d_, pos);
    s_.scans.push_back(std::move(scan));
    return s_.scans.back().data_end;
  }

  // The number comes from four bits and can be up to 15, so it is checked before it is used as an
  // index.
  static JpegHuffmanTable Table(const std::array<std::optional<JpegHuffmanTable>, 4>& tables, bool dc,
                               int number) {
    if (number <= 3 && tables[static_cast<std::size_t>(number)]) {
      return *tables[static_cast<std::size_t>(number)];
    }
    // Some files, Motion JPEG frames among them, leave out the standard tables; numbers 0 and 1
    // therefore fall back to them, while 2 and 3 have no standard form.
    if (number <= 1) return StandardHuffmanTable(dc, number);
    throw ImageError("a JPEG scan uses Huffman table " + std::to_string(number) +
                     ", which the file does not define");
  }

  std::span<const std::uint8_t> d_;
  JpegStructure s_;
  bool have_frame_ = false;
  int restart_interval_ = 0;
  // One flag for each component in frame order, set once a sequential Huffman-coded scan has named
  // it.
  std::vector<bool> coded_;
  // The latest definition under each number, empty until the file gives one. The Huffman tables
  // below follow the same rule.
  std::array<std::optional<JpegQuantTable>, 4> defined_q_;
  std::array<std::optional<JpegHuffmanTable>, 4> dc_;
  std::array<std::optional<JpegHuffmanTable>, 4> ac_;
};

// The four standard tables, taken from libjpeg's compression defaults.
struct StandardTables {
  std::array<JpegHuffmanTable, 2> dc;
  std::array<JpegHuffmanTable, 2> ac;
};

struct Compressor {
  jpeg_glue::ErrorState error;
  jpeg_compress_struct cinfo;
  Compressor() : error(), cinfo() {}
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

// The compressor belongs to the caller, so a jump out of libjpeg back into this function skips no
// destructor and the caller still frees it.
bool CopyDefaults(Compressor& c, StandardTables& out) {
  jpeg_glue::InitErrorState(c.error);
  c.cinfo.err = &c.error.mgr;
  // Must come before the first libjpeg call that can fail, as a jump needs a place to land. It
  // returns 0 when set and non-zero when an error has jumped back.
  if (setjmp(c.error.jump)) return false;
  jpeg_create_compress(&c.cinfo);
  // jpeg_set_defaults chooses the file's colour space from this, so it has to be set first. The
  // same call installs the standard Huffman tables; no image is ever compressed.
  c.cinfo.in_color_space = JCS_YCbCr;
  c.cinfo.input_components = 3;
  jpeg_set_defaults(&c.cinfo);
  for (int n = 0; n < 2; ++n) {
    for (int kind = 0; kind < 2; ++kind) {
      const JHUFF_TBL* t = kind == 0 ? c.cinfo.dc_huff_tbl_ptrs[n] : c.cinfo.ac_huff_tbl_ptrs[n];
      JpegHuffmanTable& codes = (kind == 0 ? out.dc : out.ac)[static_cast<std::size_t>(n)];
      if (t == nullptr) return false;
      int total = 0;
      for (int l = 0; l < 16; ++l) {
        // libjpeg leaves bits[0] unused and keeps the count for code length n in bits[n], whereas
        // counts starts with length 1 at index 0.
        codes.counts[static_cast<std::size_t>(l)] = t->bits[l + 1];
        total += t->bits[l + 1];
      }
      codes.symbols.assign(t->huffval, t->huffval + std::min(total, 256));
    }
  }
  return true;
}

const StandardTables& Standard() {
  // Built on the first call and then shared; C++ makes this initialisation safe between threads.
  // If it throws, nothing is stored and the next call tries again.
  static const StandardTables tables = [] {
    StandardTables t;
    Compressor c;
    if (!CopyDefaults(c, t)) throw ImageError("libjpeg gave no standard Huffman tables");
    return t;
  }();
  return tables;
}

}  // namespace

const JpegHuffmanTable& StandardHuffmanTable(bool dc, int number) {
  const StandardTables& t = Standard();
  // Any number other than 0 gives table 1; Table asks for 0 and 1 alone.
  return (dc ? t.dc : t.ac)[number == 0 ? 0 : 1];
}

JpegStructure ReadJpegStructure(std::span<const std::uint8_t> file) { return Parser(file).Run(); }

// Gives "75" when the tables are exactly those of quality 75, "~75" when that is merely the
// nearest, and an empty string when table 0 is absent.
std::string JpegQualityEstimate(const JpegStructure& s) {
  if (!s.qtables[0]) return {};
  const JpegQuantTable& luma = *s.qtables[0];
  const bool uses_table_1 = std::any_of(s.components.begin(), s.components.end(),
                                        [](const JpegComponent& c) { return c.tq == 1; });
  // Runs downwards, so the highest quality wins if several would give the same tables. Both clamp
  // settings are tried because low qualities differ between 8-bit and 16-bit tables.
  for (int q = 100; q >= 1; --q) {
    for (const bool clamp : {true, false}) {
      if (!MatchesScaled(luma, kStandardLuminance, q, clamp)) continue;
      // The chrominance table counts only if a component uses it, and then it must fit the same
      // quality and clamping as the luminance table.
      if (uses_table_1 &&
          (!s.qtables[1] || !MatchesScaled(*s.qtables[1], kStandardChrominance, q, clamp))) {
        continue;
      }
      return std::to_string(q);
    }
  }
  // No exact match, so the table comes from another encoder or a custom set. The nearest quality
  // is the one with the smallest sum of absolute differences over the luminance table alone.
  int best_q = 100;
  long best = std::numeric_limits<long>::max();
  for (int q = 100; q >= 1; --q) {
    long sum = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      sum += std::labs(long{luma[i]} - ScaledValue(kStandardLuminance[i], q, true));
    }
    // Strictly less, so on a tie the higher quality, tried first, stays.
    if (sum < best) {
      best = sum;
      best_q = q;
    }
  }
  std::string text = "~";
  text += std::to_string(best_q);
  return text;
}

std::string JpegSamplingName(const JpegStructure& s) {
  std::string factors;
  for (const JpegComponent& c : s.components) {
    if (!factors.empty()) factors += ", ";
    factors += std::to_string(c.h) + "x" + std::to_string(c.v);
  }
  if (s.components.size() == 1) return "greyscale (" + factors + ")";
  if (s.components.size() == 3) {
    const JpegComponent& y = s.components[0];
    const JpegComponent& cb = s.components[1];
    const JpegComponent& cr = s.components[2];
    // The J:a:b form fits only when both chroma components share their factors and these divide
    // the first component's evenly.
    if (cb.h == cr.h && cb.v == cr.v && y.h % cb.h == 0 && y.v % cb.v == 0) {
      const int across = y.h / cb.h;
      const int down = y.v / cb.v;
      if ((across == 1 || across == 2 || across == 4) && (down == 1 || down == 2)) {
        // Factors 2x2, 1x1, 1x1 give across 2 and down 2, so a = 2 and b = 0: "4:2:0 (2x2, 1x1,
        // 1x1)". With 2x1 first, down is 1 and b = a, giving 4:2:2; 1x2 gives 4:4:0 and 4x1 gives
        // 4:1:1.
        const int a = 4 / across;
        const int b = down == 1 ? a : 0;
        return "4:" + std::to_string(a) + ":" + std::to_string(b) + " (" + factors + ")";
      }
    }
  }
  // Reached by two or four components and by ratios without such a name; the bare factors are
  // given.
  return factors;
}

// Writes one name=value line for each fact, in a fixed order, each ended by a newline.
std::string JpegInfoText(const JpegStructure& s) {
  static constexpr const char* kProcess[] = {"baseline", "extended", "progressive"};
  std::string out;
  auto line = [&](const std::string& name, const std::string& value) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
  };
  // The enumerator's value is the index, so the names above must stay in the order of JpegProcess.
  line("process", kProcess[static_cast<int>(s.process)]);
  line("coding", s.coding == JpegCoding::kHuffman ? "huffman" : "arithmetic");
  line("precision", std::to_string(s.precision));
  line("width", std::to_string(s.width));
  line("height", std::to_string(s.height));
  line("components", std::to_string(s.components.size()));
  for (std::size_t i = 0; i < s.components.size(); ++i) {
    const JpegComponent& c = s.components[i];
    // Reads id:HxV:table, so a component with id 1, factors 2x2 and table 0 gives
    // "component.0=1:2x2:0".
    line("component." + std::to_string(i), std::to_string(c.id) + ":" + std::to_string(c.h) + "x" +
                                               std::to_string(c.v) + ":" + std::to_string(c.tq));
  }
  line("mcu", std::to_string(s.mcu_width) + "x" + std::to_string(s.mcu_height));
  line("mcus", std::to_string(s.mcus_across) + "x" + std::to_string(s.mcus_down));
  line("restart_interval", std::to_string(s.RestartInterval()));
  line("scans", std::to_string(s.scans.size()));
  for (std::size_t k = 0; k < 4; ++k) {
    // A number the file never defined gets no line. The others list 64 values in natural order,
    // not the file's zig-zag order.
    if (!s.qtables[k]) continue;
    std::string values;
    for (std::size_t i = 0; i < 64; ++i) {
      if (i != 0) values += ',';
      values += std::to_string((*s.qtables[k])[i]);
    }
    line("qtable." + std::to_string(k), values);
  }
  // The line is written even without table 0; its value is then empty.
  line("quality", JpegQualityEstimate(s));
  return out;
}

}  // namespace corvale
