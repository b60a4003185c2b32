#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/image/bitmap.hpp"

// A reference picture B made from a picture A by JPEG coding: what another quality would have
// done to it.
namespace corvale {

// "444", "422", "420".
std::string_view SubsamplingName(JpegSampling sampling);
// The sampling of such a name; nothing for any other text.
std::optional<JpegSampling> ParseSubsampling(std::string_view name);

// A baseline JPEG file of the bitmap coded with JpegSettings{quality, sampling} and the standard
// Huffman tables: the file cjpeg -baseline -quality Q -sample HxV writes, less its JFIF marker's
// differences. Throws ImageError with the reason as EncodeJpeg does (an empty picture, a
// quality outside 1 to 100, a side over 65500, libjpeg's failure), Cancelled never.
std::vector<std::uint8_t> EncodeJpegReference(const Bitmap& picture, int quality,
                                              JpegSampling sampling);

// That file decoded back as Open decodes a JPEG file (DecodeJpeg): the reference picture B.
Bitmap MakeJpegReference(const Bitmap& picture, int quality, JpegSampling sampling);

// Both: the coded file, which the JPEG facts and blocks then describe, and B.
struct JpegReference {
  std::vector<std::uint8_t> file;
  Bitmap picture;
};
JpegReference CodeJpegReference(const Bitmap& picture, int quality, JpegSampling sampling);

// The name B is shown under: "JPEG q75 420".
std::string JpegReferenceName(int quality, JpegSampling sampling);

}  // namespace corvale
