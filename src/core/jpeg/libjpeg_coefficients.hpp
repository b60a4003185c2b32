#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/jpeg/jpeg_blocks.hpp"
#include "core/jpeg/jpeg_structure.hpp"

// The JPEG layer's reading of coefficients through libjpeg, for the files the viewer's own
// walk does not decode (progressive and arithmetic-coded ones).
namespace corvale::jpeg_glue {

struct LibjpegCoefficients {
  // Per component in frame order, the blocks in raster order.
  std::vector<std::vector<JpegCoefficients>> blocks;
  // The iMCU row (Vmax * 8 pixel rows) in which libjpeg first found the entropy-coded data
  // damaged or cut short; -1 when it did not.
  int damaged_row = -1;
};

// Reads every component's coefficients with jpeg_read_coefficients. Throws ImageError (the
// reason only) when libjpeg refuses the file or gives other block counts than `structure`.
LibjpegCoefficients ReadLibjpegCoefficients(std::span<const std::uint8_t> file,
                                            const JpegStructure& structure);

}  // namespace corvale::jpeg_glue
