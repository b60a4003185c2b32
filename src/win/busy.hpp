#pragma once

#include <windows.h>

#include <functional>

#include "core/base/progress.hpp"

namespace corvale::win {

// Runs decoding or encoding (`work`, reporting to `progress`) on a worker thread while this
// thread goes on handling the program's messages, so that its windows keep painting. Once the
// work has run ui::kProgressDelayMs, a modal progress window owned by `owner` shows the rows
// done of `progress` in a progress bar and a line of text, with a Cancel button (Esc and the
// close button do the same), which sets the progress's cancel flag. Returns when the work has
// ended, however it ended; the work's exception is thrown again here. A quit message that
// arrives meanwhile is posted again afterwards.
void RunWithProgress(HINSTANCE instance, HWND owner, Progress& progress,
                     const std::function<void()>& work);

}  // namespace corvale::win
