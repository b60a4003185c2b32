/*
 * Fills libjpeg's error manager so that a fatal error is formatted into the caller's ErrorState
 * and control jumps back to the caller's setjmp.
 */
#include "core/jpeg/libjpeg_glue.hpp"

namespace corvale::jpeg_glue {

namespace {

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

void OnOutputMessage(j_common_ptr) {}

}  // namespace

void InitErrorState(ErrorState& state) {
  jpeg_std_error(&state.mgr);
  // jpeg_std_error fills in every callback, so the replacements must come after it.
  state.mgr.error_exit = OnError;
  state.mgr.output_message = OnOutputMessage;
  state.message[0] = '\0';
}

std::string Message(const ErrorState& state) {
  std::string text = state.message;
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

}  // namespace corvale::jpeg_glue
