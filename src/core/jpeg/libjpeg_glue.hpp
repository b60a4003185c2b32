#pragma once

// What the JPEG layer's libjpeg callers share: an error manager that leaves by longjmp and
// keeps the message. Each function that arms the jump holds only plain C data, so no
// destructor is skipped; ImageError is thrown only after libjpeg has returned.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

namespace corvale::jpeg_glue {

// The error manager comes first so that the pointer libjpeg hands to the callbacks (cinfo->err)
// is also a pointer to the whole state.
struct ErrorState {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Sets up `state` with the jumping error exit and silent warnings (emit_message may be replaced
// after this).
void InitErrorState(ErrorState& state);

// libjpeg's message, as a user reads it (first letter in lower case).
std::string Message(const ErrorState& state);

}  // namespace corvale::jpeg_glue
