#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/jpeg/jpeg_blocks.hpp"
#include "core/jpeg/jpeg_structure.hpp"

// The JPEG layer's reading of coefficients through libjpeg, for the files the viewer's own
// walk does not decode (progressive and arithmetic-coded ones).
namespace corvale::jpeg_glue {

// Every component's coefficients as jpeg_read_coefficients leaves them: libjpeg's own arrays,
// kept with the decompressor that holds them (2 bytes a coefficient).
class LibjpegCoefficients {
 public:
  // Reads the file (whose bytes must outlive the object). Throws ImageError (the reason only)
  // when libjpeg refuses the file or counts other blocks than `structure`.
  static std::unique_ptr<LibjpegCoefficients> Read(std::span<const std::uint8_t> file,
                                                   const JpegStructure& structure);
  ~LibjpegCoefficients();
  LibjpegCoefficients(const LibjpegCoefficients&) = delete;
  LibjpegCoefficients& operator=(const LibjpegCoefficients&) = delete;

  // The iMCU row (Vmax * 8 pixel rows) in which libjpeg first found the entropy-coded data
  // damaged or cut short; -1 when it did not.
  int DamagedRow() const;
  // Copies the first out.size() blocks of block row `by` of component `comp` (both in range,
  // out no wider than the row). False after a libjpeg error.
  bool Row(int comp, int by, std::span<JpegCoefficients> out) const;

  struct Reader;

 private:
  explicit LibjpegCoefficients(std::unique_ptr<Reader> reader);
  std::unique_ptr<Reader> reader_;
};

}  // namespace corvale::jpeg_glue
