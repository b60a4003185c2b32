/*
 * Serves single frames of uncompressed video, from a file on disk or from bytes in memory, as
 * planes of 16-bit samples. Opening settles the geometry and where the frames lie: a raw file is
 * divided into equal frames by its length, while a Y4M file has its frame headers walked one by
 * one. ReadFrame then finds a frame's first byte through PayloadOffset and reads its planes in
 * file order, undoing interleaving and sample shifts. The reads go through Read, which turns a
 * failed or short one into an ImageError.
 */
#include "core/frames/frame_file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/base/error.hpp"

namespace corvale {
namespace {

// Bytes a frame's samples are read through at once: a multiple of 4, so that a piece always
// holds whole samples and whole pairs of interleaved ones.
constexpr std::size_t kFrameBufferBytes = std::size_t{256} << 10;
static_assert(kFrameBufferBytes % 4 == 0);

// Bytes read at once while walking a Y4M file's frame headers: one read holds several frames
// when they are small, and a page around the header when they are large.
constexpr std::size_t kSmallFrameWindow = std::size_t{64} << 10;
constexpr std::size_t kLargeFrameWindow = std::size_t{4} << 10;
// A window refilled at a frame header therefore holds the longest header allowed, unless the file
// ends first.
static_assert(kLargeFrameWindow >= kMaxY4mFrameHeaderBytes);

// Folds only the ASCII capitals of `text`, whatever the locale, so `suffix` must be given in lower
// case: ".Y4M" matches ".y4m", but a suffix of ".Y4M" would match nothing.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c =
        tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != suffix[i]) return false;
  }
  return true;
}

// Samples from `n` bytes of `src` into `a` (and, for interleaved pairs, `b`): one byte each, or
// a little-endian word shifted right by `shift`.
void Convert(const std::uint8_t* src, std::size_t n, int bytes_per_sample, int shift,
             std::uint16_t* a, std::uint16_t* b) {
  // Single bytes are taken as they are; `shift` applies to words only.
  if (bytes_per_sample == 1) {
    if (b == nullptr) {
      for (std::size_t i = 0; i < n; ++i) a[i] = src[i];
    } else {
      for (std::size_t i = 0; i < n / 2; ++i) {
        a[i] = src[2 * i];
        b[i] = src[2 * i + 1];
      }
    }
    return;
  }
  // With a shift of 6, the bytes C0 FF form the word 0xFFC0 and give 1023, the largest 10-bit
  // value. Building the word from bytes gives the same result on machines of either byte order.
  auto word = [&](std::size_t i) {
    return static_cast<std::uint16_t>((src[2 * i] | (src[2 * i + 1] << 8)) >> shift);
  };
  if (b == nullptr) {
    for (std::size_t i = 0; i < n / 2; ++i) a[i] = word(i);
  } else {
    for (std::size_t i = 0; i < n / 4; ++i) {
      a[i] = word(2 * i);
      b[i] = word(2 * i + 1);
    }
  }
}

}  // namespace

bool IsY4mName(std::string_view path) { return EndsWithNoCase(path, ".y4m"); }
bool IsFrameFileName(std::string_view path) {
  return IsY4mName(path) || EndsWithNoCase(path, ".yuv");
}

// The bytes of a frame file: an open file, or bytes in memory.
class FrameFile::Source {
 public:
  explicit Source(const std::string& path)
      : file_(std::make_unique<InputFile>(path, kAnyFileBytes)) {}
  // The bytes are viewed, not copied, so they must outlive the source. A null file_ is what marks
  // a source as being in memory.
  explicit Source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t Size() const { return file_ ? file_->Size() : bytes_.size(); }
  // As InputFile::ReadAt: the count read (fewer where the bytes end), or -1 after an error.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (file_) return file_->ReadAt(offset, out, n);
    // Has to come before the subtraction below, which would wrap round for an offset past the end.
    if (offset >= bytes_.size()) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
    // memcpy must not be given a null pointer even for zero bytes, and an empty request may come
    // with one.
    if (n != 0) std::memcpy(out, bytes_.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }
  std::string ErrorReason() const { return file_ ? file_->ErrorReason() : std::string(); }

 private:
  std::unique_ptr<InputFile> file_;
  std::span<const std::uint8_t> bytes_;
};

// `raw` chooses the way of opening: null means Y4M, whose header states the format itself. It is
// needed only during construction, apart from the layout it points to (see OpenRaw).
FrameFile::FrameFile(std::unique_ptr<Source> source, const RawFormat* raw, std::uint64_t max_pixels)
    : source_(std::move(source)) {
  if (raw != nullptr) {
    OpenRaw(*raw);
  } else {
    OpenY4m(max_pixels);
  }
}

// The moves and the destructor are defined here because Source is a complete type only from this
// point on, and destroying the pointer to it needs that.
FrameFile::FrameFile(FrameFile&&) noexcept = default;
FrameFile& FrameFile::operator=(FrameFile&&) noexcept = default;
FrameFile::~FrameFile() = default;

// A .y4m name decides the format alone, and options.raw is then not looked at. For other names the
// size is settled and checked before the file is opened, so a bad format is reported first. Errors
// leave here with the path in front, which the functions that open from memory do not add.
FrameFile FrameFile::Open(const std::string& path, const FrameOpenOptions& options) {
  try {
    if (IsY4mName(path))
      return FrameFile(std::make_unique<Source>(path), nullptr, options.max_pixels);
    const RawFormat format = options.raw ? *options.raw : ParseRawName(path, options.max_pixels);
    CheckImageSize(format.width, format.height, options.max_pixels);
    return FrameFile(std::make_unique<Source>(path), &format, options.max_pixels);
  } catch (const ImageError& e) {
    std::string message = path;
    message += ": ";
    message += e.what();
    throw ImageError(message);
  } catch (const std::bad_alloc&) {
    std::string message = path;
    message += ": there is not enough memory to open the file";
    throw ImageError(message);
  }
}

// The caller keeps `bytes` alive and unchanged for as long as the returned object, or one it is
// moved into, reads frames.
FrameFile FrameFile::FromY4mBytes(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  return FrameFile(std::make_unique<Source>(bytes), nullptr, max_pixels);
}

FrameFile FrameFile::FromRawBytes(std::span<const std::uint8_t> bytes, const RawFormat& format,
                                  std::uint64_t max_pixels) {
  CheckImageSize(format.width, format.height, max_pixels);
  return FrameFile(std::make_unique<Source>(bytes), &format, max_pixels);
}

// Fills all `n` bytes or throws. `frame` serves the error message only; the position comes from
// `offset` alone.
void FrameFile::Read(std::uint64_t offset, std::uint8_t* out, std::size_t n, std::int64_t frame) {
  const std::ptrdiff_t got = source_->ReadAt(offset, out, n);
  if (got < 0) throw ImageError(source_->ErrorReason());
  if (static_cast<std::size_t>(got) < n) {
    std::string message = "the file ends before frame ";
    message += std::to_string(frame);
    message += " is complete (it has become shorter since it was opened)";
    throw ImageError(message);
  }
}

void FrameFile::OpenRaw(const RawFormat& format) {
  // Only the pointer is kept, so the layout must outlive this object, although the RawFormat
  // around it may be a temporary. A null raw_layout_ later tells ReadFrame that the file is Y4M.
  raw_layout_ = format.layout;
  width_ = format.width;
  height_ = format.height;
  kind_ = format.layout->kind;
  bit_depth_ = format.layout->bit_depth;
  shift_x_ = format.layout->shift_x;
  shift_y_ = format.layout->shift_y;
  // A raw file states no range: the usual one of its kind.
  full_range_ = kind_ == PlaneKind::kGrey;
  frame_bytes_ = corvale::FrameBytes(*format.layout, width_, height_);
  const std::uint64_t size = source_->Size();
  if (size == 0) throw ImageError("the file is empty");
  // With 8-bit 4:2:0 samples at 4x2, a frame is 8 + 2 + 2 = 12 bytes: a length of 36 gives 3
  // frames, and 40 is refused with 4 bytes left over. The remainder is an error because it usually
  // means a wrong size or layout, which would misplace the frames.
  if (size % frame_bytes_ != 0) {
    std::string message = "the file's length, ";
    message += std::to_string(size);
    message += " bytes, is not a whole number of frames of ";
    message += std::to_string(frame_bytes_);
    message += " bytes (";
    message += std::to_string(width_);
    message += 'x';
    message += std::to_string(height_);
    message += ' ';
    message += format.layout->name;
    message += ")";
    throw ImageError(message);
  }
  count_ = static_cast<std::int64_t>(size / frame_bytes_);
  first_payload_ = 0;
  stride_ = frame_bytes_;
}

void FrameFile::OpenY4m(std::uint64_t max_pixels) {
  const std::uint64_t size = source_->Size();
  if (size == 0) throw ImageError("the file is empty");
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxY4mHeaderBytes)));
  Read(0, head.data(), head.size(), 0);
  const Y4mHeader header = ParseY4mHeader(head, max_pixels);
  width_ = header.width;
  height_ = header.height;
  kind_ = header.kind;
  bit_depth_ = header.bit_depth;
  shift_x_ = header.shift_x;
  shift_y_ = header.shift_y;
  full_range_ = header.full_range;
  frame_bytes_ = header.FrameBytes();

  // Walk the frame headers, reading a window of bytes at a time.
  const std::size_t window_bytes = frame_bytes_ < kSmallFrameWindow - kMaxY4mFrameHeaderBytes
                                       ? kSmallFrameWindow
                                       : kLargeFrameWindow;
  // The buffer already holds the start of the file, so the first frame headers are often parsed
  // without another read. The stream header has been parsed by now and its bytes may be
  // overwritten.
  std::vector<std::uint8_t>& window = head;
  std::uint64_t window_start = 0;
  std::size_t window_length = head.size();
  std::size_t first_header = 0;
  std::uint64_t offset = header.header_bytes;
  std::int64_t frame = 0;
  while (offset < size) {
    const std::size_t need =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, kMaxY4mFrameHeaderBytes));
    // Refills when the header could run past the window's end or when a large payload has carried
    // `offset` beyond it. The new window starts exactly at the header, so payloads outside it are
    // skipped unread.
    if (offset < window_start || offset + need > window_start + window_length) {
      window_length = static_cast<std::size_t>(
          std::min<std::uint64_t>(size - offset, std::max(window_bytes, need)));
      window.resize(window_length);
      Read(offset, window.data(), window_length, frame);
      window_start = offset;
    }
    const std::optional<std::size_t> header_length =
        ParseY4mFrameHeader({window.data() + (offset - window_start), need}, frame, offset);
    if (!header_length) break;
    const std::uint64_t payload = offset + *header_length;
    // Comparing with what is left, rather than adding frame_bytes_ to `payload`, cannot overflow.
    // An incomplete last frame is not counted.
    if (frame_bytes_ > size - payload) break;
    // While the headers are equally long, a first offset and a stride locate every frame and no
    // table is needed. With 6-byte headers and 12-byte frames the stride is 18, so frame 2 starts
    // 36 bytes after frame 0.
    if (frame == 0) {
      first_header = *header_length;
      first_payload_ = payload;
      stride_ = first_header + frame_bytes_;
    } else if (!offsets_.empty() || *header_length != first_header) {
      // The headers differ in length: every frame's offset is kept from here on.
      for (std::int64_t i = static_cast<std::int64_t>(offsets_.size()); i < frame; ++i) {
        // Runs only at the first header of another length. If headers measure 6, 6 and 9 bytes,
        // frame 2 adds the offsets of frames 0 and 1 from the stride, then its own; after that the
        // table grows by one per frame.
        offsets_.push_back(first_payload_ + static_cast<std::uint64_t>(i) * stride_);
      }
      offsets_.push_back(payload);
    }
    offset = payload + frame_bytes_;
    ++frame;
  }
  count_ = frame;
  // Each early exit from the loop leaves `offset` at the header of the unfinished frame, while a
  // clean end leaves it equal to `size`. Complete frames before the cut stay readable.
  cut_short_ = offset < size;
  if (count_ == 0) {
    throw ImageError(cut_short_ ? "the Y4M file's first frame is cut short"
                                : "the Y4M file holds no frame");
  }
}

// `n` must already be within [0, count_); ReadFrame checks that. A table, once begun, covers all
// counted frames, so the stride is used only when there is none.
std::uint64_t FrameFile::PayloadOffset(std::int64_t n) const {
  if (!offsets_.empty()) return offsets_[static_cast<std::size_t>(n)];
  return first_payload_ + static_cast<std::uint64_t>(n) * stride_;
}

void FrameFile::ReadFrame(std::int64_t n, SamplePlanes& planes) {
  if (n < 0 || n >= count_) {
    std::string message = "frame ";
    message += std::to_string(n);
    message += " is outside the file's ";
    message += std::to_string(count_);
    message += " frames";
    throw std::out_of_range(message);
  }
  // The planes get their sizes first, because the sample counts below are taken from them. If a
  // read throws later, `planes` is left shaped but only partly filled.
  ShapePlanes(planes, kind_, width_, height_, bit_depth_, shift_x_, shift_y_, full_range_);
  const int bytes_per_sample = bit_depth_ > 8 ? 2 : 1;
  const int shift = raw_layout_ != nullptr ? raw_layout_->sample_shift : 0;
  // The lambda below advances this by reference, so its calls must follow the order of the planes
  // in the file.
  std::uint64_t offset = PayloadOffset(n);

  // Reads `count` samples (pairs when `b` is given) into `a` (and `b`) from `offset` on.
  auto read_samples = [&](std::size_t count, std::uint16_t* a, std::uint16_t* b) {
    const std::size_t per_unit = static_cast<std::size_t>(bytes_per_sample) * (b ? 2 : 1);
    // Skips the intermediate buffer and its copy. Single bytes need widening, pairs need
    // separating and big-endian machines need swapping, so those go through Convert.
    if (bytes_per_sample == 2 && b == nullptr && std::endian::native == std::endian::little) {
      // Words in the file's byte order: straight into the plane.
      Read(offset, reinterpret_cast<std::uint8_t*>(a), 2 * count, n);
      offset += 2 * count;
      if (shift != 0) {
        for (std::size_t i = 0; i < count; ++i) a[i] = static_cast<std::uint16_t>(a[i] >> shift);
      }
      return;
    }
    // Allocated at the first frame that needs it and kept for later ones. It belongs to the
    // object, so two calls must not run on one object at the same time.
    if (buffer_.size() != kFrameBufferBytes) buffer_.resize(kFrameBufferBytes);
    // A unit is 1, 2 or 4 bytes, each of which divides the buffer evenly. For 16-bit pairs a piece
    // is 65536 units, so 100000 pairs take two reads, of 65536 and 34464.
    const std::size_t units_per_piece = kFrameBufferBytes / per_unit;
    for (std::size_t done = 0; done < count;) {
      const std::size_t units = std::min(units_per_piece, count - done);
      Read(offset, buffer_.data(), units * per_unit, n);
      offset += units * per_unit;
      Convert(buffer_.data(), units * per_unit, bytes_per_sample, shift, a + done,
              b ? b + done : nullptr);
      done += units;
    }
  };

  std::vector<SamplePlane>& p = planes.planes;
  read_samples(p[0].samples.size(), p[0].samples.data(), nullptr);
  // Grey frames end with the first plane; the two chroma planes are touched only past this point.
  if (kind_ != PlaneKind::kYuv) return;
  const PlaneOrder order = raw_layout_ != nullptr ? raw_layout_->order : PlaneOrder::kYuv;
  std::uint16_t* u = p[1].samples.data();
  std::uint16_t* v = p[2].samples.data();
  // Counts the samples of one chroma plane, which is also the number of pairs when U and V are
  // interleaved.
  const std::size_t chroma = p[1].samples.size();
  switch (order) {
    case PlaneOrder::kYuv:
      read_samples(chroma, u, nullptr);
      read_samples(chroma, v, nullptr);
      break;
    case PlaneOrder::kYvu:
      read_samples(chroma, v, nullptr);
      read_samples(chroma, u, nullptr);
      break;
    case PlaneOrder::kYInterleavedUv:
      read_samples(chroma, u, v);
      break;
    // Swapping the targets is enough for V-first pairs, since the first sample of a pair goes to
    // the first pointer.
    case PlaneOrder::kYInterleavedVu:
      read_samples(chroma, v, u);
      break;
    case PlaneOrder::kY:
      break;
  }
}

}  // namespace corvale
