/*
 * Turns a bitmap into a JPEG file held in memory and decodes that file again, so the result shows
 * what the coding does to the picture. The encoding step is shared: one path returns the file, one
 * the decoded picture, one both from a single encoding. The two text helpers convert between a
 * sampling and its three-digit name, and that name also ends the label made for a reference.
 */
#include "core/jpeg/jpeg_reference.hpp"

#include <algorithm>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/codec/file_io.hpp"

namespace corvale {

std::string_view SubsamplingName(JpegSampling sampling) {
  switch (sampling) {
    case JpegSampling::k444:
      return "444";
    case JpegSampling::k422:
      return "422";
    case JpegSampling::k420:
      // Leaves the switch for the shared return below, which also gives "420" for a value that
      // matches no case.
      break;
  }
  return "420";
}

// Compares against SubsamplingName itself, so the two directions cannot drift apart. The match is
// exact: "4:2:0" or "420 " gives nothing.
std::optional<JpegSampling> ParseSubsampling(std::string_view name) {
  for (const JpegSampling s : {JpegSampling::k444, JpegSampling::k422, JpegSampling::k420}) {
    if (name == SubsamplingName(s)) return s;
  }
  return std::nullopt;
}

std::string JpegReferenceName(int quality, JpegSampling sampling) {
  std::string name = "JPEG q";
  name += std::to_string(quality);
  name += ' ';
  name += SubsamplingName(sampling);
  return name;
}

std::vector<std::uint8_t> EncodeJpegReference(const Bitmap& picture, int quality,
                                              JpegSampling sampling) {
  // Room for a file of about 2 bits a pixel (quality 90 of a photograph) from the start, at
  // most 1 GiB.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(picture.Width()) * static_cast<std::uint64_t>(picture.Height());
  // A 4000x3000 picture has 12,000,000 pixels and so starts with 3,000,000 bytes.
  MemorySink sink(static_cast<std::size_t>(std::min<std::uint64_t>(pixels / 4, 1u << 30)));
  // The standard Huffman tables, as cjpeg -baseline writes without -optimize.
  EncodeJpeg(picture, JpegSettings{quality, sampling, false}, sink, nullptr);
  return sink.Take();
}

Bitmap MakeJpegReference(const Bitmap& picture, int quality, JpegSampling sampling) {
  return DecodeJpeg(EncodeJpegReference(picture, quality, sampling));
}

JpegReference CodeJpegReference(const Bitmap& picture, int quality, JpegSampling sampling) {
  JpegReference out;
  out.file = EncodeJpegReference(picture, quality, sampling);
  out.picture = DecodeJpeg(out.file);
  return out;
}

}  // namespace corvale
