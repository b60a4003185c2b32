#include "core/jpeg/jpeg_reference.hpp"

#include <new>

#include "core/base/error.hpp"
#include "core/codec/codec.hpp"
#include "core/jpeg/libjpeg_glue.hpp"

// The message codes (JERR_*); needs jpeglib.h first.
#include <jerror.h>

namespace corvale {

namespace {

struct Destination {
  jpeg_destination_mgr mgr;  // first: libjpeg hands back a pointer to it
  std::vector<std::uint8_t>* out;
};

constexpr std::size_t kOutputChunk = std::size_t{256} << 10;

// The file grows in the vector itself: libjpeg writes into its unused tail.
boolean GrowOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  std::vector<std::uint8_t>& out = *dest->out;
  const std::size_t used = out.size();
  bool grown = true;
  try {
    out.resize(used + kOutputChunk);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Raised outside the handler: the error callback leaves by longjmp.
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->mgr.next_output_byte = out.data() + used;
  dest->mgr.free_in_buffer = kOutputChunk;
  return TRUE;
}

void StartOutput(j_compress_ptr cinfo) {
  reinterpret_cast<Destination*>(cinfo->dest)->out->clear();
  GrowOutput(cinfo);
}

void FinishOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->mgr.free_in_buffer);
}

struct Writer {
  jpeg_glue::ErrorState error;
  Destination dest;
  jpeg_compress_struct cinfo;
  Writer() : error(), dest(), cinfo() {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { jpeg_destroy_compress(&cinfo); }
};

bool Compress(Writer& w, JSAMPROW* rows, JDIMENSION width, JDIMENSION height, int quality,
              int luma_h, int luma_v) {
  jpeg_glue::InitErrorState(w.error);
  w.cinfo.err = &w.error.mgr;
  if (setjmp(w.error.jump)) return false;
  j_compress_ptr cinfo = &w.cinfo;
  jpeg_create_compress(cinfo);
  w.dest.mgr.init_destination = StartOutput;
  w.dest.mgr.empty_output_buffer = GrowOutput;
  w.dest.mgr.term_destination = FinishOutput;
  cinfo->dest = &w.dest.mgr;
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->comp_info[0].h_samp_factor = luma_h;
  cinfo->comp_info[0].v_samp_factor = luma_v;
  for (int i = 1; i < cinfo->num_components; ++i) {
    cinfo->comp_info[i].h_samp_factor = 1;
    cinfo->comp_info[i].v_samp_factor = 1;
  }
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->smoothing_factor = 0;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < height) {
    jpeg_write_scanlines(cinfo, rows + cinfo->next_scanline, height - cinfo->next_scanline);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

std::string_view SubsamplingName(Subsampling sampling) {
  switch (sampling) {
    case Subsampling::k444:
      return "444";
    case Subsampling::k422:
      return "422";
    case Subsampling::k420:
      break;
  }
  return "420";
}

std::optional<Subsampling> ParseSubsampling(std::string_view name) {
  for (const Subsampling s : {Subsampling::k444, Subsampling::k422, Subsampling::k420}) {
    if (name == SubsamplingName(s)) return s;
  }
  return std::nullopt;
}

std::string JpegReferenceName(int quality, Subsampling sampling) {
  return "JPEG q" + std::to_string(quality) + " " + std::string(SubsamplingName(sampling));
}

std::vector<std::uint8_t> EncodeJpegReference(const Bitmap& picture, int quality,
                                              Subsampling sampling) {
  if (picture.Empty()) throw ImageError("there is no picture to code");
  if (quality < 1 || quality > 100) throw ImageError("the JPEG quality must be 1 to 100");
  if (picture.Width() > JPEG_MAX_DIMENSION || picture.Height() > JPEG_MAX_DIMENSION) {
    throw ImageError("a JPEG file holds at most 65500 pixels on a side");
  }
  // libjpeg only reads the rows, but its interface takes them as writable.
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(picture.Row(y));
  }
  const int luma_h = sampling == Subsampling::k444 ? 1 : 2;
  const int luma_v = sampling == Subsampling::k420 ? 2 : 1;
  // Room for a file of about 2 bits a pixel (quality 90 of a photograph) from the start: the
  // vector then rarely moves while libjpeg writes into it, and pages not written are never
  // touched.
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(picture.Width()) *
                  static_cast<std::size_t>(picture.Height()) / 4 +
              kOutputChunk);
  Writer writer;
  writer.dest.out = &out;
  if (!Compress(writer, rows.data(), static_cast<JDIMENSION>(picture.Width()),
                static_cast<JDIMENSION>(picture.Height()), quality, luma_h, luma_v)) {
    throw ImageError("libjpeg could not code the picture (" + jpeg_glue::Message(writer.error) +
                     ")");
  }
  return out;
}

Bitmap MakeJpegReference(const Bitmap& picture, int quality, Subsampling sampling) {
  return DecodeJpeg(EncodeJpegReference(picture, quality, sampling));
}

JpegReference CodeJpegReference(const Bitmap& picture, int quality, Subsampling sampling) {
  JpegReference out;
  out.file = EncodeJpegReference(picture, quality, sampling);
  out.picture = DecodeJpeg(out.file);
  return out;
}

}  // namespace corvale
