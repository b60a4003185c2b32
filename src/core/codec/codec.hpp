#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/image/planes.hpp"
#include "core/codec/formats.hpp"
#include "core/base/progress.hpp"

namespace corvale {

class ByteSink;

struct DecodeLimits {
  // A file that declares more pixels than this is refused before anything is allocated.
  std::uint64_t max_pixels = kMaxPixels;
  // Rows decoded are reported here when set, and a cancel stops the decoder (Cancelled).
  Progress* progress = nullptr;
  // When set, a picture of 16-bit samples keeps them here as its own planes (a 16-bit PNG: r, g,
  // b, or y for grey; a 16-bit grey TIFF: y); every other picture leaves it empty. The 24-bit
  // picture is the same either way.
  SamplePlanes* planes = nullptr;
};

// Decoders: the first image of the data as one 24-bit bitmap of the image's width and height.
// Each throws ImageError whose message is the reason only ("not a PNG file", "the data ends
// early"); DecodeFile puts the file name in front. Alpha is dropped: every pixel keeps the
// colour values the file stores for it.
Bitmap DecodeBmp(std::span<const std::uint8_t> data, const DecodeLimits& limits = {});
Bitmap DecodeJpeg(std::span<const std::uint8_t> data, const DecodeLimits& limits = {});
Bitmap DecodePng(std::span<const std::uint8_t> data, const DecodeLimits& limits = {});
Bitmap DecodeGif(std::span<const std::uint8_t> data, const DecodeLimits& limits = {});
Bitmap DecodeTiff(std::span<const std::uint8_t> data, const DecodeLimits& limits = {});

// How a JPEG file is coded: libjpeg's jpeg_set_defaults, then jpeg_set_quality(quality, TRUE)
// (the standard tables scaled, clamped to baseline values), the luminance's sampling factors
// against 1x1 chroma (4:4:4 1x1, 4:2:2 2x1, 4:2:0 2x2), the integer slow DCT, no smoothing,
// and Huffman tables made for the picture (a second pass) or the standard ones.
enum class JpegSampling { k444, k422, k420 };
struct JpegSettings {
  int quality = 100;  // 1 to 100
  JpegSampling sampling = JpegSampling::k444;
  bool optimize_coding = true;
};

// Encoders: a complete file of the format holding the bitmap (which is not empty).
// Each throws ImageError with the reason on failure. Rows encoded are reported to `progress`
// when given, and a cancel stops the encoder (Cancelled).
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap,  // 24-bit, uncompressed
                                    Progress* progress = nullptr);
std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap,  // JpegSettings{}: quality 100,
                                     Progress* progress = nullptr);  // 4:4:4, optimised
std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap,  // 8-bit RGB
                                    Progress* progress = nullptr);
std::vector<std::uint8_t> EncodeGif(const Bitmap& bitmap,  // exact up to 256 colours
                                    Progress* progress = nullptr);
std::vector<std::uint8_t> EncodeTiff(const Bitmap& bitmap,  // RGB, lossless compression
                                     Progress* progress = nullptr);

// Packed DIBs, the clipboard's bitmaps: a BMP file without its 14-byte file header, that is
// the info header, any colour masks and colour table, and the pixels right after them.
// DecodeDib reads one as DecodeBmp reads a file and throws ImageError as it does; data too short
// for an info header, or with a header size no packed DIB has (under 40 bytes, other than the
// 12-byte BITMAPCOREHEADER), is no DIB at all and throws Error instead.
Bitmap DecodeDib(std::span<const std::uint8_t> dib, const DecodeLimits& limits = {});
// The bitmap as a packed DIB: a 40-byte BITMAPINFOHEADER (no density), 24 bits a pixel, rows
// bottom-up and padded to four bytes. Throws ImageError when it is empty or too large for a DIB.
std::vector<std::uint8_t> EncodeDib(const Bitmap& bitmap);

// The format the data holds, from its signature; kNone when it is none of the five.
FormatCode SniffFormat(std::span<const std::uint8_t> data);

// Decodes with the decoder of `code`. For kTiff the content decides: a TIFF-named file that
// holds PNG, JPEG, GIF or BMP data is decoded as what it holds.
Bitmap DecodeImage(std::span<const std::uint8_t> data, FormatCode code,
                   const DecodeLimits& limits = {});
std::vector<std::uint8_t> EncodeImage(const Bitmap& bitmap, FormatCode code,
                                      Progress* progress = nullptr);
// Encodes with the encoder of `code`, writing the file to `sink` as it is made (see ByteSink).
// Throws ImageError with the sink's reason when a write fails.
void EncodeImage(const Bitmap& bitmap, FormatCode code, ByteSink& sink,
                 Progress* progress = nullptr);

// Reads and decodes a file, as its decoder asks for bytes. Only a regular file is read (see
// InputFile). Errors name the file: "<path>: <reason>".
Bitmap DecodeFile(const std::string& path, FormatCode code, const DecodeLimits& limits = {});

// Encodes the bitmap into `path` as it encodes, replacing a file of that name in one step (see
// WriteFileReplacing): a failure, a crash or a killed process leaves the earlier file
// untouched; the replaced file keeps its permissions, owner and group; a symbolic link is
// written through. A read-only file is not replaced. A picture the format cannot hold is
// refused before the file is looked at. Errors name the file. A cancel through `progress`
// (Cancelled, at any moment before the new file is complete) leaves the earlier file untouched
// too.
void EncodeFile(const std::string& path, FormatCode code, const Bitmap& bitmap,
                Progress* progress = nullptr);

}  // namespace corvale
