#pragma once

#include <QIcon>

namespace corvale::qt {

// The program's pictures, drawn here: the program icon (a magnifier over a block of coloured
// pixels), the Open picture (an opening folder) and the Save picture (a floppy disk).
QIcon ProgramIcon();
QIcon OpenIcon();
QIcon SaveIcon();

}  // namespace corvale::qt
