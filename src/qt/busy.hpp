#pragma once

#include <functional>

#include "core/base/progress.hpp"

class QWidget;

namespace corvale::qt {

// Runs decoding or encoding (`work`, reporting to `progress`) on a worker thread while the
// caller's thread goes on painting, with the wait cursor. Once the work has run
// ui::kProgressDelayMs, a progress dialog owned by `owner` shows the rows done of `progress`,
// with a Cancel button (Escape and closing the dialog do the same), which sets the progress's
// cancel flag. Returns when the work has ended, however it ended; the work's exception is
// thrown again here.
void RunWithProgress(QWidget* owner, Progress& progress, const std::function<void()>& work);

}  // namespace corvale::qt
