#pragma once

#include <cstddef>

#include "core/codec.hpp"
#include "core/file_io.hpp"

namespace corvale {

// Decoders that take the file's bytes from the open file as they need them, so that the whole
// file is never held (DecodeFile uses them). Each gives the same pictures, errors and limits as
// its in-memory decoder on the file's bytes.

// PNG: the bytes as libpng asks for them, through a 64 KiB buffer.
Bitmap DecodePngFile(OpenFile& file, const DecodeLimits& limits);
// The same for TIFF, which libtiff reads from a mapping of the file (see FileMapping); where
// the file cannot be mapped (Windows), it is read whole and decoded as DecodeTiff does.
Bitmap DecodeTiffFile(OpenFile& file, const DecodeLimits& limits);

// Bytes a BMP file is read through at once.
inline constexpr std::size_t kBmpFileBufferBytes = std::size_t{256} << 10;
// BMP: the headers, then the rows or the run-length codes, read in file order through a buffer
// of `buffer_bytes` (raised to 2 KiB when smaller) and converted as they arrive; a row wider
// than the buffer is read in pieces. An embedded JPEG or PNG stream is read whole.
Bitmap DecodeBmpFile(OpenFile& file, const DecodeLimits& limits,
                     std::size_t buffer_bytes = kBmpFileBufferBytes);

}  // namespace corvale
