#include "core/jpeg/jpeg_blocks.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"
#include "core/jpeg/libjpeg_coefficients.hpp"

namespace corvale {

namespace {

// ---- Huffman decoding ----

// Codes of up to kLookBits bits are decoded by one look-up of the next kLookBits bits.
constexpr int kLookBits = 9;

struct HuffmanDecoder {
  // Per value of the next kLookBits bits: (code length << 8) | symbol; 0 for a longer code.
  std::array<std::uint16_t, std::size_t{1} << kLookBits> fast{};
  // Per code length 1 to 16: the largest code of that length (-1 for none), and what to add to
  // a code of that length for its symbol's index.
  std::array<std::int32_t, 17> max_code{};
  std::array<std::int32_t, 17> value_offset{};
  std::array<std::uint8_t, 256> symbols{};
};

// Builds the decoder of a table, with libjpeg's checks: at most 256 symbols, codes that fit
// their lengths (no code of all 1 bits), DC symbols (difference sizes) of 15 at most. Returns
// false for an invalid table.
bool BuildDecoder(const JpegHuffmanTable& codes, bool dc, HuffmanDecoder& out) {
  std::size_t total = 0;
  for (const std::uint8_t n : codes.counts) total += n;
  if (total > 256 || total != codes.symbols.size()) return false;
  if (dc && std::any_of(codes.symbols.begin(), codes.symbols.end(),
                        [](std::uint8_t s) { return s > 15; })) {
    return false;
  }
  std::copy(codes.symbols.begin(), codes.symbols.end(), out.symbols.begin());
  std::uint32_t code = 0;
  std::size_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    const unsigned n = codes.counts[static_cast<std::size_t>(length - 1)];
    const auto l = static_cast<std::size_t>(length);
    out.max_code[l] = -1;
    if (n != 0) {
      out.value_offset[l] = static_cast<std::int32_t>(index) - static_cast<std::int32_t>(code);
      for (unsigned i = 0; i < n; ++i, ++code, ++index) {
        if (code >= (std::uint32_t{1} << length)) return false;
        if (length <= kLookBits) {
          const std::uint32_t first = code << (kLookBits - length);
          const std::uint32_t span = std::uint32_t{1} << (kLookBits - length);
          const auto entry = static_cast<std::uint16_t>((length << 8) | codes.symbols[index]);
          std::fill_n(out.fast.begin() + first, span, entry);
        }
      }
      out.max_code[l] = static_cast<std::int32_t>(code - 1);
    }
    if (code >= (std::uint32_t{1} << length)) return false;
    code <<= 1;
  }
  return true;
}

// Reads the entropy-coded bits of a scan, most significant first. A 0xFF byte followed by 0x00
// (after any further 0xFF bytes) is a data byte 0xFF; 0xFF followed by anything else is a
// marker, where the bits stop. Bits past the last one are read as zeros, so that a code can be
// looked up, but using any of them is the end of the data.
struct BitReader {
  const std::uint8_t* data = nullptr;
  std::size_t end = 0;       // the end of the scan's data
  std::size_t pos = 0;       // the next byte to take
  std::uint64_t buffer = 0;  // the bits not yet used, from bit 63 down; zeros after them
  int count = 0;             // how many bits of `buffer` are data
  bool stopped = false;      // a marker or the end of the data came before `pos`'s byte

  void Refill() {
    while (count <= 56) {
      if (pos >= end) {
        stopped = true;
        return;
      }
      const std::uint8_t byte = data[pos];
      if (byte == 0xFF) {
        std::size_t next = pos + 1;
        while (next < end && data[next] == 0xFF) ++next;
        if (next >= end || data[next] != 0x00) {
          stopped = true;
          return;
        }
        pos = next + 1;
      } else {
        ++pos;
      }
      buffer |= std::uint64_t{byte} << (56 - count);
      count += 8;
    }
  }
};

// The next symbol of the table, its code's length added to `bits`; -1 when no code matches or
// the code runs past the data. The reader holds at least 16 bits or has stopped.
inline int DecodeSymbol(BitReader& r, const HuffmanDecoder& t, unsigned& bits) {
  const std::uint16_t entry = t.fast[static_cast<std::size_t>(r.buffer >> (64 - kLookBits))];
  int length = entry >> 8;
  int symbol = entry & 0xFF;
  if (entry == 0) {
    const auto code16 = static_cast<std::int32_t>(r.buffer >> 48);
    length = kLookBits + 1;
    std::int32_t code = code16 >> (16 - length);
    while (code > t.max_code[static_cast<std::size_t>(length)]) {
      if (++length > 16) return -1;
      code = code16 >> (16 - length);
    }
    symbol = t.symbols[static_cast<std::size_t>(
        (t.value_offset[static_cast<std::size_t>(length)] + code) & 0xFF)];
  }
  if (length > r.count) return -1;
  r.buffer <<= length;
  r.count -= length;
  bits += static_cast<unsigned>(length);
  return symbol;
}

// The next `size` bits (1 to 15) as the signed value they code; false past the data.
inline bool Receive(BitReader& r, int size, std::int32_t& value) {
  if (size > r.count) return false;
  const auto raw = static_cast<std::int32_t>(r.buffer >> (64 - size));
  r.buffer <<= size;
  r.count -= size;
  value = raw < (std::int32_t{1} << (size - 1)) ? raw - ((std::int32_t{1} << size) - 1) : raw;
  return true;
}

// Decodes one block as libjpeg's sequential Huffman decoder does, with its coefficients when
// kStore. False when the data is damaged or ends: no code matches, the data ends inside the
// block, or a coefficient falls past the 64th.
template <bool kStore>
bool DecodeBlock(BitReader& r, const HuffmanDecoder& dc, const HuffmanDecoder& ac,
                 std::uint32_t& predictor, JpegBlockSummary& summary, std::int16_t* coefficients) {
  unsigned bits = 0;
  if (r.count < 32) r.Refill();
  const int size = DecodeSymbol(r, dc, bits);
  if (size < 0) return false;
  std::int32_t diff = 0;
  if (size != 0) {
    if (!Receive(r, size, diff)) return false;
    bits += static_cast<unsigned>(size);
  }
  // The predictor wraps as libjpeg's int does on the machines it runs on; the coefficient is
  // its low 16 bits, as libjpeg stores it.
  predictor += static_cast<std::uint32_t>(diff);
  const auto dc_value = static_cast<std::int16_t>(predictor);
  if constexpr (kStore) {
    std::fill_n(coefficients, 64, std::int16_t{0});
    coefficients[0] = dc_value;
  }
  int nnz = dc_value != 0 ? 1 : 0;
  int last = dc_value != 0 ? 0 : -1;
  for (int k = 1; k < 64; ++k) {
    if (r.count < 32) r.Refill();
    const int symbol = DecodeSymbol(r, ac, bits);
    if (symbol < 0) return false;
    const int run = symbol >> 4;
    const int ac_size = symbol & 15;
    if (ac_size != 0) {
      k += run;
      if (k > 63) return false;
      std::int32_t value = 0;
      if (!Receive(r, ac_size, value)) return false;
      bits += static_cast<unsigned>(ac_size);
      if constexpr (kStore) {
        coefficients[kJpegNaturalOrder[static_cast<std::size_t>(k)]] =
            static_cast<std::int16_t>(value);
      }
      ++nnz;
      last = k;
    } else {
      if (run != 15) break;  // end of block (libjpeg ends the block at any other run too)
      k += 15;               // sixteen zeros
    }
  }
  summary.dc = dc_value;
  summary.bits = static_cast<std::uint16_t>(bits);
  summary.nnz = static_cast<std::uint8_t>(nnz);
  summary.last = static_cast<std::int8_t>(last);
  summary.decoded = true;
  return true;
}

// Bits of entropy-coded data in [from, to): 8 a data byte (0xFF 0x00 is one), none for
// restart markers and fill bytes.
std::uint64_t DataBits(const std::uint8_t* d, std::size_t from, std::size_t to) {
  std::uint64_t bits = 0;
  while (from < to) {
    if (d[from] != 0xFF) {
      bits += 8;
      ++from;
    } else if (from + 1 < to && d[from + 1] == 0x00) {
      bits += 8;
      from += 2;
    } else if (from + 1 < to && d[from + 1] != 0xFF) {
      from += 2;  // a marker
    } else {
      ++from;  // a fill byte
    }
  }
  return bits;
}

constexpr int kMaxMcuBlocks = 10;

}  // namespace

// ---- A scan's plan: its MCUs, their blocks and its decoders ----

struct JpegScanPlan {
  struct Unit {
    int scan_comp = 0;  // index into the scan's components
    int comp = 0;       // index into the frame's components
    int dx = 0;         // block offset inside the MCU
    int dy = 0;
  };
  int mcus_across = 0;
  int mcus_down = 0;
  std::vector<Unit> units;  // the blocks of one MCU in coding order
  int comps_in_scan = 0;
  std::array<int, 4> comp{};
  std::array<int, 4> mcu_h{};  // blocks of each scan component across and down an MCU
  std::array<int, 4> mcu_v{};
  std::array<HuffmanDecoder, 4> dc;
  std::array<HuffmanDecoder, 4> ac;
  int restart_interval = 0;
  std::size_t data_begin = 0;
  std::size_t data_end = 0;
};

struct JpegBlocks::Plans {
  std::vector<std::unique_ptr<JpegScanPlan>> scans;
};

namespace {

std::unique_ptr<JpegScanPlan> MakePlan(const JpegStructure& s, const JpegScan& scan) {
  auto plan = std::make_unique<JpegScanPlan>();
  const bool interleaved = scan.components.size() > 1;
  if (interleaved) {
    plan->mcus_across = s.mcus_across;
    plan->mcus_down = s.mcus_down;
  } else {
    const JpegComponent& c = s.components[static_cast<std::size_t>(scan.components[0])];
    plan->mcus_across = c.width_in_blocks;
    plan->mcus_down = c.height_in_blocks;
  }
  for (std::size_t i = 0; i < scan.components.size(); ++i) {
    const int comp = scan.components[i];
    const JpegComponent& c = s.components[static_cast<std::size_t>(comp)];
    plan->comp[i] = comp;
    plan->mcu_h[i] = interleaved ? c.h : 1;
    plan->mcu_v[i] = interleaved ? c.v : 1;
    for (int dy = 0; dy < plan->mcu_v[i]; ++dy) {
      for (int dx = 0; dx < plan->mcu_h[i]; ++dx) {
        plan->units.push_back({static_cast<int>(i), comp, dx, dy});
      }
    }
    if (!BuildDecoder(scan.dc_tables[i], true, plan->dc[i]) ||
        !BuildDecoder(scan.ac_tables[i], false, plan->ac[i])) {
      throw ImageError("a Huffman table of the JPEG file is invalid");
    }
  }
  plan->comps_in_scan = static_cast<int>(scan.components.size());
  plan->restart_interval = scan.restart_interval;
  plan->data_begin = scan.data_begin;
  plan->data_end = scan.data_end;
  return plan;
}

// Walks a scan MCU by MCU from a resume point.
class ScanWalker {
 public:
  ScanWalker(const std::uint8_t* data, const JpegScanPlan& plan, const JpegBlocks::ResumePoint& at)
      : plan_(plan) {
    reader_.data = data;
    reader_.end = plan.data_end;
    reader_.pos = at.pos;
    reader_.buffer = at.buffer;
    reader_.count = at.count;
    reader_.stopped = at.stopped;
    predictors_ = at.predictors;
    restarts_to_go_ = at.restarts_to_go;
    next_restart_ = at.next_restart;
  }

  static JpegBlocks::ResumePoint Start(const JpegScanPlan& plan) {
    JpegBlocks::ResumePoint at;
    at.pos = plan.data_begin;
    at.restarts_to_go = plan.restart_interval;
    return at;
  }

  JpegBlocks::ResumePoint State() const {
    JpegBlocks::ResumePoint at;
    at.pos = reader_.pos;
    at.buffer = reader_.buffer;
    at.count = reader_.count;
    at.stopped = reader_.stopped;
    at.predictors = predictors_;
    at.restarts_to_go = restarts_to_go_;
    at.next_restart = next_restart_;
    return at;
  }

  // Decodes the next MCU: a summary per unit of the plan, and the coefficients when kStore.
  // False when the data is damaged or ends before the MCU is whole.
  template <bool kStore>
  bool Mcu(JpegBlockSummary* summaries, JpegCoefficients* coefficients, JpegWalkStats* stats) {
    if (plan_.restart_interval != 0) {
      if (restarts_to_go_ == 0 && !Restart(stats)) return false;
      --restarts_to_go_;
    }
    const std::size_t n = plan_.units.size();
    for (std::size_t u = 0; u < n; ++u) {
      const auto sc = static_cast<std::size_t>(plan_.units[u].scan_comp);
      if (!DecodeBlock<kStore>(reader_, plan_.dc[sc], plan_.ac[sc], predictors_[sc], summaries[u],
                               kStore ? coefficients[u].data() : nullptr)) {
        return false;
      }
    }
    return true;
  }

  // After the scan's last MCU: what is left before the marker is padding.
  void Finish(JpegWalkStats& stats) const {
    stats.padding_bits += static_cast<std::uint64_t>(reader_.count) +
                          DataBits(reader_.data, reader_.pos, reader_.end);
    ++stats.padded_ends;
  }

 private:
  // The restart marker due before the next MCU: the bits left are padding, the next marker must
  // be the restart marker of the expected number, and the predictors start again from 0.
  bool Restart(JpegWalkStats* stats) {
    std::uint64_t padding = static_cast<std::uint64_t>(reader_.count);
    const std::uint8_t* d = reader_.data;
    std::size_t pos = reader_.pos;
    const std::size_t end = reader_.end;
    for (;;) {
      if (pos >= end) return false;
      if (d[pos] != 0xFF) {
        padding += 8;
        ++pos;
        continue;
      }
      std::size_t next = pos + 1;
      while (next < end && d[next] == 0xFF) ++next;
      if (next >= end) return false;
      if (d[next] == 0x00) {
        padding += 8;
        pos = next + 1;
        continue;
      }
      if (d[next] != 0xD0 + next_restart_) return false;
      pos = next + 1;
      break;
    }
    if (stats != nullptr) {
      stats->padding_bits += padding;
      ++stats->padded_ends;
    }
    reader_.pos = pos;
    reader_.buffer = 0;
    reader_.count = 0;
    reader_.stopped = false;
    predictors_ = {};
    restarts_to_go_ = plan_.restart_interval;
    next_restart_ = (next_restart_ + 1) & 7;
    return true;
  }

  const JpegScanPlan& plan_;
  BitReader reader_;
  std::array<std::uint32_t, 4> predictors_{};
  int restarts_to_go_ = 0;
  int next_restart_ = 0;
};

// The block position of a plan's unit in MCU (mx, my).
JpegBlockPosition UnitBlock(const JpegScanPlan& plan, const JpegScanPlan::Unit& unit, int mx,
                            int my) {
  const auto sc = static_cast<std::size_t>(unit.scan_comp);
  return {unit.comp, mx * plan.mcu_h[sc] + unit.dx, my * plan.mcu_v[sc] + unit.dy};
}

void AppendInt(std::string& out, std::int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

}  // namespace

JpegBlocks::JpegBlocks() = default;
JpegBlocks::JpegBlocks(JpegBlocks&&) noexcept = default;
JpegBlocks& JpegBlocks::operator=(JpegBlocks&&) noexcept = default;
JpegBlocks::~JpegBlocks() = default;

JpegBlocks JpegBlocks::Read(std::vector<std::uint8_t> file) {
  JpegBlocks blocks;
  blocks.file_ = std::move(file);
  blocks.structure_ = ReadJpegStructure(blocks.file_);
  const JpegStructure& s = blocks.structure_;
  blocks.summaries_.resize(s.components.size());
  for (std::size_t c = 0; c < s.components.size(); ++c) {
    blocks.summaries_[c].resize(static_cast<std::size_t>(s.components[c].width_in_blocks) *
                                static_cast<std::size_t>(s.components[c].height_in_blocks));
  }
  if (s.process != JpegProcess::kProgressive && s.coding == JpegCoding::kHuffman) {
    blocks.Walk();
  } else {
    blocks.ReadThroughLibjpeg();
  }
  blocks.FindWalkEnd();
  return blocks;
}

JpegBlocks JpegBlocks::ReadFile(const std::string& path) {
  InputFile file(path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::ptrdiff_t n = file.ReadAt(got, bytes.data() + got, bytes.size() - got);
    if (n < 0) throw ImageError(file.ErrorReason());
    if (n == 0) throw ImageError("the file became shorter while it was read");
    got += static_cast<std::size_t>(n);
  }
  return Read(std::move(bytes));
}

void JpegBlocks::Walk() {
  walked_ = true;
  const JpegStructure& s = structure_;
  plans_ = std::make_unique<Plans>();
  resume_.resize(s.scans.size());
  scan_of_.assign(s.components.size(), -1);
  std::array<JpegBlockSummary, kMaxMcuBlocks> mcu{};
  for (std::size_t si = 0; si < s.scans.size(); ++si) {
    plans_->scans.push_back(MakePlan(s, s.scans[si]));
    const JpegScanPlan& plan = *plans_->scans.back();
    for (std::size_t i = 0; i < s.scans[si].components.size(); ++i) {
      scan_of_[static_cast<std::size_t>(plan.comp[i])] = static_cast<int>(si);
    }
    ScanWalker walker(file_.data(), plan, ScanWalker::Start(plan));
    std::vector<ResumePoint>& rows = resume_[si];
    rows.reserve(static_cast<std::size_t>(plan.mcus_down));
    for (int my = 0; my < plan.mcus_down; ++my) {
      rows.push_back(walker.State());
      for (int mx = 0; mx < plan.mcus_across; ++mx) {
        if (!walker.Mcu<false>(mcu.data(), nullptr, &stats_)) return;  // the walk ends here
        for (std::size_t u = 0; u < plan.units.size(); ++u) {
          const JpegBlockPosition at = UnitBlock(plan, plan.units[u], mx, my);
          const JpegComponent& c = s.components[static_cast<std::size_t>(at.comp)];
          if (at.bx >= c.width_in_blocks || at.by >= c.height_in_blocks) {
            stats_.dummy_block_bits += mcu[u].bits;
            continue;
          }
          summaries_[static_cast<std::size_t>(at.comp)]
                    [static_cast<std::size_t>(at.by) * static_cast<std::size_t>(c.width_in_blocks) +
                     static_cast<std::size_t>(at.bx)] = mcu[u];
        }
      }
    }
    walker.Finish(stats_);
  }
}

void JpegBlocks::ReadThroughLibjpeg() {
  libjpeg_ = jpeg_glue::LibjpegCoefficients::Read(file_, structure_);
  const int damaged_row = libjpeg_->DamagedRow();
  const JpegStructure& s = structure_;
  std::vector<JpegCoefficients> row;
  for (std::size_t c = 0; c < s.components.size(); ++c) {
    const JpegComponent& comp = s.components[c];
    // Rows from the damaged iMCU row on are not listed: in every component, since the scans
    // after the damage are missing too.
    const std::int64_t rows =
        damaged_row < 0
            ? comp.height_in_blocks
            : std::min<std::int64_t>(comp.height_in_blocks, std::int64_t{damaged_row} * comp.v);
    const auto width = static_cast<std::size_t>(comp.width_in_blocks);
    row.resize(width);
    for (std::int64_t by = 0; by < rows; ++by) {
      if (!libjpeg_->Row(static_cast<int>(c), static_cast<int>(by), row)) {
        throw ImageError("libjpeg could not give the coefficients back");
      }
      for (std::size_t bx = 0; bx < width; ++bx) {
        const JpegCoefficients& k = row[bx];
        JpegBlockSummary& sum = summaries_[c][static_cast<std::size_t>(by) * width + bx];
        sum.dc = k[0];
        int nnz = 0;
        int last = -1;
        for (int z = 0; z < 64; ++z) {
          if (k[kJpegNaturalOrder[static_cast<std::size_t>(z)]] != 0) {
            ++nnz;
            last = z;
          }
        }
        sum.nnz = static_cast<std::uint8_t>(nnz);
        sum.last = static_cast<std::int8_t>(last);
        sum.decoded = true;
      }
    }
  }
}

void JpegBlocks::FindWalkEnd() {
  for (std::size_t c = 0; c < summaries_.size(); ++c) {
    const auto& sums = summaries_[c];
    const auto it = std::find_if(sums.begin(), sums.end(),
                                 [](const JpegBlockSummary& s) { return !s.decoded; });
    if (it == sums.end()) continue;
    const auto index = static_cast<std::size_t>(it - sums.begin());
    const auto width = static_cast<std::size_t>(structure_.components[c].width_in_blocks);
    walk_end_ = JpegBlockPosition{static_cast<int>(c), static_cast<int>(index % width),
                                  static_cast<int>(index / width)};
    return;
  }
}

std::span<const JpegBlockSummary> JpegBlocks::Summaries(int comp) const {
  return summaries_.at(static_cast<std::size_t>(comp));
}

const JpegBlockSummary& JpegBlocks::Summary(const JpegBlockPosition& at) const {
  const JpegComponent& c = structure_.components.at(static_cast<std::size_t>(at.comp));
  if (at.bx < 0 || at.by < 0 || at.bx >= c.width_in_blocks || at.by >= c.height_in_blocks) {
    throw std::out_of_range("no such JPEG block");
  }
  return summaries_[static_cast<std::size_t>(at.comp)]
                   [static_cast<std::size_t>(at.by) * static_cast<std::size_t>(c.width_in_blocks) +
                    static_cast<std::size_t>(at.bx)];
}

bool JpegBlocks::RowCoefficients(int comp, int by, std::span<JpegCoefficients> out) const {
  if (comp < 0 || static_cast<std::size_t>(comp) >= structure_.components.size()) return false;
  const JpegComponent& c = structure_.components[static_cast<std::size_t>(comp)];
  if (by < 0 || by >= c.height_in_blocks) return false;
  const auto width = static_cast<std::size_t>(c.width_in_blocks);
  const std::size_t count = std::min(width, out.size());
  if (!walked_) {
    // Blocks not decoded keep what `out` held.
    const std::span<const JpegBlockSummary> sums = Summaries(comp);
    std::vector<JpegCoefficients> row(count);
    if (!libjpeg_->Row(comp, by, row)) return false;
    for (std::size_t bx = 0; bx < count; ++bx) {
      if (sums[static_cast<std::size_t>(by) * width + bx].decoded) out[bx] = row[bx];
    }
    return true;
  }
  const int si = scan_of_[static_cast<std::size_t>(comp)];
  if (si < 0) return true;
  const JpegScanPlan& plan = *plans_->scans[static_cast<std::size_t>(si)];
  const std::vector<ResumePoint>& rows = resume_[static_cast<std::size_t>(si)];
  // The scan component and its MCU row.
  const auto sc = static_cast<std::size_t>(
      std::find(plan.comp.begin(), plan.comp.begin() + plan.comps_in_scan, comp) -
      plan.comp.begin());
  const int my = by / plan.mcu_v[sc];
  if (static_cast<std::size_t>(my) >= rows.size()) return true;
  ScanWalker walker(file_.data(), plan, rows[static_cast<std::size_t>(my)]);
  std::array<JpegBlockSummary, kMaxMcuBlocks> sums{};
  std::array<JpegCoefficients, kMaxMcuBlocks> blocks{};
  const int last_mcu = static_cast<int>((count + static_cast<std::size_t>(plan.mcu_h[sc]) - 1) /
                                        static_cast<std::size_t>(plan.mcu_h[sc]));
  for (int mx = 0; mx < last_mcu; ++mx) {
    if (!walker.Mcu<true>(sums.data(), blocks.data(), nullptr)) break;
    for (std::size_t u = 0; u < plan.units.size(); ++u) {
      const JpegBlockPosition at = UnitBlock(plan, plan.units[u], mx, my);
      if (at.comp != comp || at.by != by || at.bx < 0 || static_cast<std::size_t>(at.bx) >= count) {
        continue;
      }
      out[static_cast<std::size_t>(at.bx)] = blocks[u];
    }
  }
  return true;
}

std::optional<JpegBlock> JpegBlocks::Block(const JpegBlockPosition& at) const {
  if (at.comp < 0 || static_cast<std::size_t>(at.comp) >= structure_.components.size()) {
    return std::nullopt;
  }
  const JpegComponent& c = structure_.components[static_cast<std::size_t>(at.comp)];
  if (at.bx < 0 || at.by < 0 || at.bx >= c.width_in_blocks || at.by >= c.height_in_blocks) {
    return std::nullopt;
  }
  JpegBlock block;
  block.summary = Summary(at);
  if (!block.summary.decoded) return std::nullopt;
  // The row up to the block: the walk stops after the block's MCU.
  std::vector<JpegCoefficients> row(static_cast<std::size_t>(at.bx) + 1);
  RowCoefficients(at.comp, at.by, row);
  block.coefficients = row.back();
  return block;
}

std::optional<JpegBlockPosition> JpegBlocks::BlockAt(int comp, int x, int y) const {
  const JpegStructure& s = structure_;
  if (comp < 0 || static_cast<std::size_t>(comp) >= s.components.size()) return std::nullopt;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return std::nullopt;
  const JpegComponent& c = s.components[static_cast<std::size_t>(comp)];
  // Component samples per image pixel: h / Hmax across, v / Vmax down.
  const std::int64_t sx = std::int64_t{x} * c.h / s.max_h;
  const std::int64_t sy = std::int64_t{y} * c.v / s.max_v;
  return JpegBlockPosition{comp, static_cast<int>(sx / 8), static_cast<int>(sy / 8)};
}

void WriteJpegBlocksCsv(const JpegBlocks& blocks,
                        const std::function<void(std::string_view piece)>& write) {
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  const JpegStructure& s = blocks.Structure();
  std::string out = "comp,bx,by,dc,nnz,last,bits";
  for (int i = 0; i < 64; ++i) {
    out += ",c";
    AppendInt(out, i);
  }
  out += '\n';
  // A row takes at most 7 + 4 * 7 + 64 * 7 characters.
  out.reserve(kPiece + 512);
  std::vector<JpegCoefficients> row;
  for (std::size_t c = 0; c < s.components.size(); ++c) {
    const JpegComponent& comp = s.components[c];
    const std::span<const JpegBlockSummary> sums = blocks.Summaries(static_cast<int>(c));
    row.assign(static_cast<std::size_t>(comp.width_in_blocks), JpegCoefficients{});
    const auto width = static_cast<std::size_t>(comp.width_in_blocks);
    for (int by = 0; by < comp.height_in_blocks; ++by) {
      const auto first =
          sums.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(by) * width);
      if (std::none_of(first, first + static_cast<std::ptrdiff_t>(width),
                       [](const JpegBlockSummary& x) { return x.decoded; })) {
        continue;
      }
      blocks.RowCoefficients(static_cast<int>(c), by, row);
      for (std::size_t bx = 0; bx < width; ++bx) {
        const JpegBlockSummary& sum = first[static_cast<std::ptrdiff_t>(bx)];
        if (!sum.decoded) continue;
        AppendInt(out, static_cast<std::int64_t>(c));
        out += ',';
        AppendInt(out, static_cast<std::int64_t>(bx));
        out += ',';
        AppendInt(out, by);
        out += ',';
        AppendInt(out, sum.dc);
        out += ',';
        AppendInt(out, sum.nnz);
        out += ',';
        AppendInt(out, sum.last);
        out += ',';
        if (blocks.HasBits()) AppendInt(out, sum.bits);
        for (const std::int16_t k : row[bx]) {
          out += ',';
          AppendInt(out, k);
        }
        out += '\n';
        if (out.size() >= kPiece) {
          write(out);
          out.clear();
        }
      }
    }
  }
  if (!out.empty()) write(out);
}

std::string JpegWalkEndText(const JpegBlocks& blocks) {
  const std::optional<JpegBlockPosition> end = blocks.WalkEnd();
  if (!end) return {};
  return "entropy data ends at block " + std::to_string(end->comp) + "," + std::to_string(end->bx) +
         "," + std::to_string(end->by);
}

}  // namespace corvale
