#pragma once

#include "core/codec.hpp"
#include "core/file_io.hpp"

namespace corvale {

// A decoder that takes the file's bytes from the open file as its library asks for them, so
// that the whole file is never held (DecodeFile uses it). It gives the same pictures, errors
// and limits as DecodePng on the file's bytes.
Bitmap DecodePngFile(OpenFile& file, const DecodeLimits& limits);
// The same for TIFF, which libtiff reads from a mapping of the file (see FileMapping); where
// the file cannot be mapped (Windows), it is read whole and decoded as DecodeTiff does.
Bitmap DecodeTiffFile(OpenFile& file, const DecodeLimits& limits);

}  // namespace corvale
