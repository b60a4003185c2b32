#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"

// A reference picture B made from a picture A by JPEG coding: what another quality would have
// done to it.
namespace corvale {

// Chroma sampling of the JPEG reference: the luminance's sampling factors against 1x1 chroma.
enum class Subsampling { k444, k422, k420 };

// "444", "422", "420".
std::string_view SubsamplingName(Subsampling sampling);
// The sampling of such a name; nothing for any other text.
std::optional<Subsampling> ParseSubsampling(std::string_view name);

// A baseline JPEG file of the bitmap as libjpeg writes it with jpeg_set_defaults,
// jpeg_set_quality(quality, TRUE), the sampling's factors (4:4:4 1x1, 4:2:2 2x1, 4:2:0 2x2 for
// luminance, 1x1 for chrominance), the integer slow DCT and no smoothing: the file cjpeg
// -baseline -quality Q -sample HxV writes, less its JFIF marker's differences. Quality is 1 to
// 100. Throws ImageError with the reason when libjpeg fails, Cancelled never.
std::vector<std::uint8_t> EncodeJpegReference(const Bitmap& picture, int quality,
                                              Subsampling sampling);

// That file decoded back as Open decodes a JPEG file (DecodeJpeg): the reference picture B.
Bitmap MakeJpegReference(const Bitmap& picture, int quality, Subsampling sampling);

// Both: the coded file, which the JPEG facts and blocks then describe, and B.
struct JpegReference {
  std::vector<std::uint8_t> file;
  Bitmap picture;
};
JpegReference CodeJpegReference(const Bitmap& picture, int quality, Subsampling sampling);

// The name B is shown under: "JPEG q75 420".
std::string JpegReferenceName(int quality, Subsampling sampling);

}  // namespace corvale
