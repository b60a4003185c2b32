/*
 * Runs libjpeg over a whole JPEG file once and keeps the decompressor alive, so that block rows
 * can be copied out of its arrays later. Read drives ReadAll, which arms the jump, reads the
 * header, sets the scan limit and loads the arrays, and then checks the block counts against the
 * parsed structure. While libjpeg works, its callbacks use the State behind cinfo->err to note the
 * first damaged row or to stop after too many scans. Failures return as false through longjmp, and
 * Read turns them into ImageError.
 */
#include "core/jpeg/libjpeg_coefficients.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/error.hpp"
#include "core/jpeg/libjpeg_glue.hpp"

// The message codes (JWRN_*); needs jpeglib.h first.
#include <jerror.h>

namespace corvale::jpeg_glue {

namespace {

// As Open's decoder allows: a file is refused once its scans exceed both kMinScanLimit and what
// kMaxBlockVisits allows for its size (capped at kMaxScanLimit), since every scan makes libjpeg
// walk a whole component's coefficients again.
constexpr int kMinScanLimit = 100;
constexpr int kMaxScanLimit = 1000;
constexpr std::uint64_t kMaxBlockVisits = std::uint64_t{1} << 28;
constexpr long kMaxLibjpegBytes = 1L << 30;

struct State {
  ErrorState error;  // first: cinfo->err points to the whole state
  jpeg_progress_mgr progress;
  int max_scans;
  int damaged_row;
  bool too_many_scans;
};

State* StateOf(j_common_ptr cinfo) { return reinterpret_cast<State*>(cinfo->err); }

// Warnings are where libjpeg says the entropy-coded data is damaged or ends early; the first
// such warning inside a scan marks its iMCU row.
void OnEmitMessage(j_common_ptr cinfo, int level) {
  // Levels of 0 and above are trace messages; warnings are negative, and a replacement handler has
  // to keep num_warnings itself.
  if (level >= 0) return;
  ++cinfo->err->num_warnings;
  State* state = StateOf(cinfo);
  const int code = cinfo->err->msg_code;
  const bool damage = code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
                      code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC ||
                      code == JWRN_JPEG_EOF;
  if (!damage || state->damaged_row >= 0 || !cinfo->is_decompressor) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  // Between scans the input row can already equal the total; a warning raised then marks no row.
  if (d->input_iMCU_row < d->total_iMCU_rows) {
    state->damaged_row = static_cast<int>(d->input_iMCU_row);
  }
}

void OnProgress(j_common_ptr cinfo) {
  State* state = StateOf(cinfo);
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > state->max_scans) {
    state->too_many_scans = true;
    // No message is formatted on this way out, so Read tests the flag before it asks for libjpeg's
    // text.
    std::longjmp(state->error.jump, 1);
  }
}

}  // namespace

struct LibjpegCoefficients::Reader {
  State state;
  jpeg_decompress_struct cinfo;
  jvirt_barray_ptr* arrays = nullptr;
  Reader() : state(), cinfo() {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // This also frees the coefficient arrays, which belong to cinfo's memory pools.
  ~Reader() { jpeg_destroy_decompress(&cinfo); }
};

namespace {

// Runs libjpeg up to the coefficients; returns false after a libjpeg error.
bool ReadAll(LibjpegCoefficients::Reader& r, std::span<const std::uint8_t> file) {
  InitErrorState(r.state.error);
  r.state.error.mgr.emit_message = OnEmitMessage;
  // Value-initialisation left 0 here, which would name the first row as damaged.
  r.state.damaged_row = -1;
  r.cinfo.err = &r.state.error.mgr;
  if (setjmp(r.state.error.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.state.max_scans = kMaxScanLimit;
  r.state.progress.progress_monitor = OnProgress;
  // Set only now because jpeg_create_decompress zeroes cinfo apart from err and client_data.
  r.cinfo.progress = &r.state.progress;
  jpeg_mem_src(&r.cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  r.cinfo.mem->max_memory_to_use = kMaxLibjpegBytes;
  const std::uint64_t blocks = ((std::uint64_t{r.cinfo.image_width} + 7) / 8) *
                               ((std::uint64_t{r.cinfo.image_height} + 7) / 8) *
                               static_cast<std::uint64_t>(std::max(r.cinfo.num_components, 1));
  // For 4000 x 3000 pixels and 3 components, blocks is 500 * 375 * 3 = 562,500, which allows 477
  // scans; at 10,000 x 10,000 the quotient is 57 and the minimum of 100 applies.
  r.state.max_scans = static_cast<int>(std::clamp<std::uint64_t>(
      kMaxBlockVisits / std::max<std::uint64_t>(blocks, 1), kMinScanLimit, kMaxScanLimit));
  r.arrays = jpeg_read_coefficients(&r.cinfo);
  return true;
}

bool CopyRow(LibjpegCoefficients::Reader& r, int comp, int by, JpegCoefficients* out,
             std::size_t count) {
  // Armed again because the jump set in ReadAll died when that function returned, and fetching a
  // row can still raise a libjpeg error.
  if (setjmp(r.state.error.jump)) return false;
  JBLOCKARRAY row =
      (*r.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&r.cinfo), r.arrays[comp],
                                         static_cast<JDIMENSION>(by), 1, FALSE);
  std::memcpy(out, row[0], count * sizeof(JpegCoefficients));
  return true;
}

}  // namespace

LibjpegCoefficients::LibjpegCoefficients(std::unique_ptr<Reader> reader)
    : reader_(std::move(reader)) {}

// Defined here because unique_ptr needs the complete Reader to delete it.
LibjpegCoefficients::~LibjpegCoefficients() = default;

std::unique_ptr<LibjpegCoefficients> LibjpegCoefficients::Read(std::span<const std::uint8_t> file,
                                                               const JpegStructure& structure) {
  static_assert(sizeof(JCOEF) == 2 && sizeof(JBLOCK) == sizeof(JpegCoefficients));
  auto reader = std::make_unique<Reader>();
  if (!ReadAll(*reader, file)) {
    if (reader->state.too_many_scans) {
      throw ImageError("the JPEG file has more scans than a real image needs");
    }
    throw ImageError("libjpeg could not read the coefficients (" + Message(reader->state.error) +
                     ")");
  }
  const jpeg_decompress_struct& cinfo = reader->cinfo;
  bool same = static_cast<std::size_t>(cinfo.num_components) == structure.components.size();
  // The component counts are compared first, so comp_info is never indexed past its end.
  for (std::size_t c = 0; same && c < structure.components.size(); ++c) {
    same = static_cast<int>(cinfo.comp_info[c].width_in_blocks) ==
               structure.components[c].width_in_blocks &&
           static_cast<int>(cinfo.comp_info[c].height_in_blocks) ==
               structure.components[c].height_in_blocks;
  }
  if (!same) throw ImageError("libjpeg counts other blocks than the file's frame header");
  return std::unique_ptr<LibjpegCoefficients>(new LibjpegCoefficients(std::move(reader)));
}

int LibjpegCoefficients::DamagedRow() const { return reader_->state.damaged_row; }

// Calls on one object share its jump buffer and libjpeg state despite the const, so they must not
// overlap.
bool LibjpegCoefficients::Row(int comp, int by, std::span<JpegCoefficients> out) const {
  return CopyRow(*reader_, comp, by, out.data(), out.size());
}

}  // namespace corvale::jpeg_glue
