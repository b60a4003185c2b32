#pragma once

#include <QIcon>

namespace corvale::qt {

// The program's pictures, drawn from the core's descriptions (core/icons.hpp): the program
// icon, the Open picture and the Save picture.
QIcon ProgramIcon();
QIcon OpenIcon();
QIcon SaveIcon();

}  // namespace corvale::qt
