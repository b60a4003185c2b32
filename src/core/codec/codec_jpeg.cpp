// JPEG reading and writing over libjpeg (libjpeg-turbo's 8-bit API). Reading takes the bytes
// from memory or from the open file through a ByteStream, as libjpeg asks for them; writing
// passes them to a sink as libjpeg makes them.
//
// libjpeg reports errors through a callback that must not return. Ours records the message and
// longjmps back into the function that armed the jump; each such function holds only plain C
// data, so no destructor is skipped. The C++ objects (bitmap, row tables) live in the callers,
// and ImageError is thrown only after libjpeg has returned.

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>
// The message codes (JERR_*); needs jpeglib.h first.
#include <jerror.h>

namespace corvale {

namespace {

// A progressive file may hold any number of scans, and every scan makes libjpeg walk the
// coefficients of a whole component again, even when the scan's data is a few bytes. Real
// encoders write a few dozen scans at most. A file is refused once its scans exceed both
// kMinScanLimit and what kMaxBlockVisits allows for its size (capped at kMaxScanLimit), so that
// no file keeps the viewer busy for minutes.
constexpr int kMinScanLimit = 100;
constexpr int kMaxScanLimit = 1000;
constexpr std::uint64_t kMaxBlockVisits = std::uint64_t{1} << 28;

// Memory libjpeg may take. A single-scan file needs only a few rows of blocks; a progressive
// (or otherwise multi-scan) file needs the coefficients of the whole image, 2 bytes a sample,
// before any row comes out, which this caps: a 2^28-pixel picture with 4:2:0 chroma fits.
constexpr long kMaxLibjpegBytes = 1L << 30;

// JPEG stores each side in 16 bits, and libjpeg refuses sides above this.
constexpr int kMaxJpegSide = JPEG_MAX_DIMENSION;

// The error manager comes first so that the pointer libjpeg hands to the callbacks (cinfo->err)
// is also a pointer to the whole state.
struct ErrorState {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  // Set when the reason is ours (message holds it) rather than a libjpeg message code.
  bool own_reason;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

// Warnings (corrupt data, premature end) are not printed: the image is still shown.
void OnOutputMessage(j_common_ptr) {}

[[noreturn]] void FailWith(j_common_ptr cinfo, const char* reason) {
  auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
  state->own_reason = true;
  std::snprintf(state->message, sizeof state->message, "%s", reason);
  std::longjmp(state->jump, 1);
}

// The progress manager comes first so that cinfo->progress also points to the limit.
struct ScanLimit {
  jpeg_progress_mgr mgr;
  int max_scans;
  char reason[96];
  // Where libjpeg's progress goes, as rows of the image (when set), and whether it cancelled.
  corvale::Progress* report;
  std::uint64_t rows;
  bool cancelled;
};

// libjpeg's progress monitor: called as it works through each pass. It stops decoding a file
// of too many scans, reports the passes done as the matching share of the image's rows, and
// leaves by the error path (it may not throw through libjpeg) when the user cancels.
void OnProgress(j_common_ptr cinfo) {
  auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > limit->max_scans) {
    FailWith(cinfo, limit->reason);
  }
  if (limit->report == nullptr) return;
  const jpeg_progress_mgr& m = limit->mgr;
  const auto pass_limit = static_cast<std::uint64_t>(std::max(m.pass_limit, 1L));
  const auto passes = static_cast<std::uint64_t>(std::max(m.total_passes, 1));
  const std::uint64_t done_units =
      static_cast<std::uint64_t>(std::max(m.completed_passes, 0)) * pass_limit +
      static_cast<std::uint64_t>(std::max(m.pass_counter, 0L));
  const std::uint64_t done =
      std::min(limit->rows * done_units / (passes * pass_limit), limit->rows);
  limit->report->Report(done, limit->rows);
  if (limit->report->Cancelled()) {
    limit->cancelled = true;
    FailWith(cinfo, "cancelled");
  }
}

void SetScanLimit(ScanLimit& limit, int max_scans) {
  limit.max_scans = max_scans;
  std::snprintf(limit.reason, sizeof limit.reason,
                "the JPEG file has more scans than a real image needs (over %d)", max_scans);
}

// The number of scans allowed for an image of this size and component count.
int ScanLimitFor(const jpeg_decompress_struct& cinfo) {
  const std::uint64_t blocks = ((std::uint64_t{cinfo.image_width} + 7) / 8) *
                               ((std::uint64_t{cinfo.image_height} + 7) / 8) *
                               static_cast<std::uint64_t>(cinfo.num_components);
  const std::uint64_t affordable = kMaxBlockVisits / std::max<std::uint64_t>(blocks, 1);
  return static_cast<int>(std::clamp<std::uint64_t>(affordable, kMinScanLimit, kMaxScanLimit));
}

void InitErrorState(ErrorState& state) {
  jpeg_std_error(&state.mgr);
  state.mgr.error_exit = OnError;
  state.mgr.output_message = OnOutputMessage;
  state.own_reason = false;
  state.message[0] = '\0';
}

// The reason for a failure, as a user reads it.
std::string Reason(const ErrorState& state, const char* task) {
  if (state.own_reason) return state.message;
  const int code = state.mgr.msg_code;
  const int param = state.mgr.msg_parm.i[0];
  switch (code) {
    case JERR_NO_SOI:
      return "not a JPEG file (bad signature)";
    case JERR_INPUT_EMPTY:
      return "the file is empty";
    case JERR_NO_IMAGE:
      return "the JPEG file holds no image";
    case JERR_BAD_PRECISION:
      return std::to_string(param) + "-bit JPEG files are not supported (only 8-bit)";
    case JERR_SOF_UNSUPPORTED:
      if (param == 0xC3 || param == 0xC7 || param == 0xCB || param == 0xCF) {
        return "lossless JPEG files are not supported";
      }
      return "hierarchical JPEG files are not supported";
    case JERR_IMAGE_TOO_BIG:
      return "the JPEG image is larger than 65500 pixels on a side";
    case JERR_EMPTY_IMAGE:
      return "the JPEG image has a height of 0 (DNL markers are not supported)";
    case JERR_OUT_OF_MEMORY:
      return std::string("there is not enough memory to ") + task + " the image";
    case JERR_NO_BACKING_STORE:
      return "the JPEG image needs more than " + std::to_string(kMaxLibjpegBytes >> 20) +
             " MiB of working memory";
    default:
      break;
  }
  std::string text = state.message;
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  if (std::strcmp(task, "encode") == 0) return "libjpeg could not write the image (" + text + ")";
  return "the JPEG data is damaged (" + text + ")";
}

// libjpeg's data source over a ByteStream. It hands libjpeg the bytes as the stream has them
// at hand (all of them at once from memory, a buffer's worth at a time from a file) and,
// where they end, the two bytes of an end-of-image marker after a warning, as libjpeg's own
// memory source does: a file that ends early shows what its data holds.
struct Source {
  jpeg_source_mgr mgr;  // first: libjpeg hands back a pointer to it
  ByteStream* stream;
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  auto* source = reinterpret_cast<Source*>(cinfo->src);
  const std::span<const std::uint8_t> bytes = source->stream->Take(kStreamBufferBytes);
  if (bytes.empty()) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->mgr.next_input_byte = kEndOfImage;
    source->mgr.bytes_in_buffer = 2;
  } else {
    source->mgr.next_input_byte = bytes.data();
    source->mgr.bytes_in_buffer = bytes.size();
  }
  return TRUE;
}

// Skips `count` bytes of what FillInput hands out, end-of-image markers included, exactly as
// libjpeg's memory source skips.
void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& mgr = *cinfo->src;
  while (count > static_cast<long>(mgr.bytes_in_buffer)) {
    count -= static_cast<long>(mgr.bytes_in_buffer);
    FillInput(cinfo);
  }
  mgr.next_input_byte += count;
  mgr.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

struct Reader {
  ErrorState error;
  ScanLimit progress;
  Source source;
  jpeg_decompress_struct cinfo;

  Reader() : error(), progress(), source(), cinfo() {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // Safe also when creation failed: libjpeg frees nothing while cinfo.mem is null.
  ~Reader() { jpeg_destroy_decompress(&cinfo); }
};

// How the samples libjpeg delivers become the bitmap's bytes.
enum class Convert {
  kNone,          // libjpeg writes BGR straight into the bitmap rows
  kCmyk,          // C, M, Y, K as ink amounts (0 = no ink)
  kInvertedCmyk,  // C, M, Y, K stored inverted (255 = no ink), as Adobe applications write them
};

// Runs libjpeg up to the header. Returns false after a libjpeg error (the reason is in
// reader.error).
bool ReadHeader(Reader& reader, ByteStream& stream) {
  InitErrorState(reader.error);
  reader.cinfo.err = &reader.error.mgr;
  if (setjmp(reader.error.jump)) return false;
  jpeg_create_decompress(&reader.cinfo);
  // Reading the header reaches the first scan only; DecodeJpeg then sets the limit for the size.
  SetScanLimit(reader.progress, kMaxScanLimit);
  reader.progress.mgr.progress_monitor = OnProgress;
  reader.cinfo.progress = &reader.progress.mgr;
  reader.source.stream = &stream;
  reader.source.mgr.init_source = InitSource;
  reader.source.mgr.fill_input_buffer = FillInput;
  reader.source.mgr.skip_input_data = SkipInput;
  reader.source.mgr.resync_to_restart = jpeg_resync_to_restart;
  reader.source.mgr.term_source = TermSource;
  reader.cinfo.src = &reader.source.mgr;
  jpeg_read_header(&reader.cinfo, TRUE);
  return true;
}

// 255 * (a / 255) * (b / 255), rounded to the nearest integer.
inline std::uint8_t Product255(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((2 * a * b + 255) / 510);
}

// Converts one row of CMYK samples to BGR: each colour is what is left of white after the
// colour ink and the black ink, R = (255 - C) * (255 - K) / 255.
void CmykToBgr(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
  const unsigned flip = inverted ? 0 : 255;
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = flip ^ in[3];
    out[0] = Product255(flip ^ in[2], k);
    out[1] = Product255(flip ^ in[1], k);
    out[2] = Product255(flip ^ in[0], k);
  }
}

// Decodes the image into the rows (one pointer per bitmap row). For CMYK, `scratch` holds one
// row of four-sample pixels. Returns false after a libjpeg error.
bool ReadPixels(Reader& reader, JSAMPROW* rows, JSAMPROW scratch, Convert convert) {
  if (setjmp(reader.error.jump)) return false;
  j_decompress_ptr cinfo = &reader.cinfo;
  const JDIMENSION width = cinfo->image_width;
  const JDIMENSION height = cinfo->image_height;
  jpeg_start_decompress(cinfo);
  const int components = convert == Convert::kNone ? 3 : 4;
  if (cinfo->output_width != width || cinfo->output_height != height ||
      cinfo->output_components != components) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo),
             "libjpeg delivered an unexpected output format");
  }
  while (cinfo->output_scanline < height) {
    const JDIMENSION y = cinfo->output_scanline;
    JDIMENSION got = 0;
    if (convert == Convert::kNone) {
      got = jpeg_read_scanlines(cinfo, rows + y, height - y);
    } else {
      got = jpeg_read_scanlines(cinfo, &scratch, 1);
      if (got == 1) CmykToBgr(scratch, rows[y], width, convert == Convert::kInvertedCmyk);
    }
    if (got == 0) {
      FailWith(reinterpret_cast<j_common_ptr>(cinfo), "the data ends before the image is complete");
    }
  }
  return true;
}

// Bytes libjpeg writes before they go on to the sink.
constexpr std::size_t kOutputChunk = 64 * 1024;

// libjpeg's data destination: a buffer that goes to the sink each time libjpeg fills it, and
// what is in it at the end. A write that fails stops libjpeg by its error path; the sink keeps
// the reason, which the encoder reports.
struct Destination {
  jpeg_destination_mgr mgr;  // first: libjpeg hands back a pointer to it
  ByteSink* sink;
  JOCTET* buffer;
  std::size_t size;
};

void StartOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->mgr.next_output_byte = dest->buffer;
  dest->mgr.free_in_buffer = dest->size;
}

void PassOn(j_compress_ptr cinfo, std::size_t n) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  if (!dest->sink->Write(dest->buffer, n)) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), "the file could not be written");
  }
}

// Called when the buffer is full (libjpeg ignores free_in_buffer here).
boolean EmptyOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  PassOn(cinfo, dest->size);
  StartOutput(cinfo);
  return TRUE;
}

void FinishOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  PassOn(cinfo, dest->size - dest->mgr.free_in_buffer);
}

struct Writer {
  ErrorState error;
  Destination dest;
  ScanLimit progress;
  jpeg_compress_struct cinfo;

  Writer() : error(), dest(), progress(), cinfo() {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { jpeg_destroy_compress(&cinfo); }
};

bool Compress(Writer& writer, JSAMPROW* rows, JDIMENSION width, JDIMENSION height,
              const JpegSettings& settings) {
  InitErrorState(writer.error);
  writer.cinfo.err = &writer.error.mgr;
  if (setjmp(writer.error.jump)) return false;
  j_compress_ptr cinfo = &writer.cinfo;
  jpeg_create_compress(cinfo);
  writer.dest.mgr.init_destination = StartOutput;
  writer.dest.mgr.empty_output_buffer = EmptyOutput;
  writer.dest.mgr.term_destination = FinishOutput;
  cinfo->dest = &writer.dest.mgr;
  if (writer.progress.report != nullptr) {
    writer.progress.mgr.progress_monitor = OnProgress;
    cinfo->progress = &writer.progress.mgr;
  }

  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, settings.quality, TRUE);
  cinfo->comp_info[0].h_samp_factor = settings.sampling == JpegSampling::k444 ? 1 : 2;
  cinfo->comp_info[0].v_samp_factor = settings.sampling == JpegSampling::k420 ? 2 : 1;
  for (int i = 1; i < cinfo->num_components; ++i) {
    cinfo->comp_info[i].h_samp_factor = 1;
    cinfo->comp_info[i].v_samp_factor = 1;
  }
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->smoothing_factor = 0;
  cinfo->optimize_coding = settings.optimize_coding ? TRUE : FALSE;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < height) {
    jpeg_write_scanlines(cinfo, rows + cinfo->next_scanline, height - cinfo->next_scanline);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

namespace {

// Decodes what `stream` reads.
Bitmap Decode(ByteStream& stream, const DecodeLimits& limits) {
  if (stream.Size() == 0) throw ImageError("the file is empty");
  Reader reader;
  if (!ReadHeader(reader, stream)) {
    throw ImageError(Reason(reader.error, "decode"));
  }
  jpeg_decompress_struct& cinfo = reader.cinfo;
  if (cinfo.data_precision != 8) {
    throw ImageError(std::to_string(cinfo.data_precision) +
                     "-bit JPEG files are not supported (only 8-bit)");
  }

  Convert convert = Convert::kNone;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // libjpeg turns YCCK into CMYK but leaves CMYK to BGR to us. Files with an Adobe marker
      // (always the case for YCCK) store the inks inverted, as Adobe applications write them.
      cinfo.out_color_space = JCS_CMYK;
      convert = cinfo.saw_Adobe_marker ? Convert::kInvertedCmyk : Convert::kCmyk;
      break;
    default:
      throw ImageError("JPEG files with " + std::to_string(cinfo.num_components) +
                       " colour components are not supported");
  }

  CheckImageSize(cinfo.image_width, cinfo.image_height, limits.max_pixels);
  // Each 8x8 block of the image takes at least one bit of Huffman-coded data (its first DC
  // code), so a file with fewer bits than blocks cannot hold the picture it declares: it is
  // refused before the bitmap is allocated. Arithmetic coding can spend less than a bit on a
  // block and is not checked.
  const std::uint64_t blocks =
      ((std::uint64_t{cinfo.image_width} + 7) / 8) * ((std::uint64_t{cinfo.image_height} + 7) / 8);
  if (!cinfo.arith_code && blocks > 8 * stream.Size()) {
    throw ImageError("the file is too small to hold a " + std::to_string(cinfo.image_width) + "x" +
                     std::to_string(cinfo.image_height) + " image");
  }
  cinfo.mem->max_memory_to_use = kMaxLibjpegBytes;
  SetScanLimit(reader.progress, ScanLimitFor(cinfo));
  Bitmap bitmap(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                Bitmap::Init::kNone);
  std::vector<JSAMPROW> rows(cinfo.image_height);
  for (int y = 0; y < bitmap.Height(); ++y) rows[static_cast<std::size_t>(y)] = bitmap.Row(y);
  std::vector<JSAMPLE> scratch;
  if (convert != Convert::kNone) scratch.resize(4 * std::size_t{cinfo.image_width});

  reader.progress.report = limits.progress;
  reader.progress.rows = cinfo.image_height;
  if (!ReadPixels(reader, rows.data(), scratch.data(), convert)) {
    if (reader.progress.cancelled) throw Cancelled();
    throw ImageError(Reason(reader.error, "decode"));
  }
  ReportRows(limits.progress, cinfo.image_height, cinfo.image_height);
  return bitmap;
}

Bitmap DecodeStream(ByteStream& stream, const DecodeLimits& limits) {
  return DecodeReporting(stream, [&](ByteStream& in) { return Decode(in, limits); });
}

}  // namespace

Bitmap DecodeJpeg(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  ByteStream stream(data);
  return DecodeStream(stream, limits);
}

Bitmap DecodeJpegFile(InputFile& file, const DecodeLimits& limits) {
  ByteStream stream(file);
  return DecodeStream(stream, limits);
}

void CheckJpegSize(const Bitmap& bitmap) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  if (bitmap.Width() > kMaxJpegSide || bitmap.Height() > kMaxJpegSide) {
    throw ImageError("a JPEG file holds at most 65500 pixels on a side");
  }
}

void EncodeJpeg(const Bitmap& bitmap, ByteSink& sink, Progress* progress) {
  // Saved pictures keep full chroma resolution, so one-pixel lines of colour keep their sharp
  // edges.
  EncodeJpeg(bitmap, JpegSettings{}, sink, progress);
}

void EncodeJpeg(const Bitmap& bitmap, const JpegSettings& settings, ByteSink& sink,
                Progress* progress) {
  CheckJpegSize(bitmap);
  if (settings.quality < 1 || settings.quality > 100) {
    throw ImageError("the JPEG quality must be 1 to 100");
  }
  // libjpeg only reads the rows, but its interface takes them as writable.
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(bitmap.Height()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(bitmap.Row(y));
  }
  std::vector<JOCTET> buffer(kOutputChunk);
  Writer writer;
  writer.dest.sink = &sink;
  writer.dest.buffer = buffer.data();
  writer.dest.size = buffer.size();
  writer.progress.report = progress;
  writer.progress.rows = static_cast<std::uint64_t>(bitmap.Height());
  if (!Compress(writer, rows.data(), static_cast<JDIMENSION>(bitmap.Width()),
                static_cast<JDIMENSION>(bitmap.Height()), settings)) {
    if (writer.progress.cancelled) throw Cancelled();
    sink.ThrowIfFailed();
    throw ImageError(Reason(writer.error, "encode"));
  }
  sink.ThrowIfFailed();
  ReportRows(progress, writer.progress.rows, writer.progress.rows);
}

std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap, Progress* progress) {
  return EncodeToMemory([&](ByteSink& sink) { EncodeJpeg(bitmap, sink, progress); });
}

}  // namespace corvale
