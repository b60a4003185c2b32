#pragma once

#include <windows.h>

#include "core/app/ui_layout.hpp"

namespace corvale::win {

// The control of one entry of a layout table (the main window's or the inspector's), made in
// `parent` with the identifier `id`; the controls of the inspector's JPEG page start hidden.
// Tool buttons are buttons of one common-controls tool bar, which their window makes itself.
// Throws std::runtime_error when the system cannot make it.
HWND MakeControl(const ui::ControlEntry& entry, HWND parent, int id, HINSTANCE instance);

// Gives a control its font and its design rectangle scaled to `dpi` (a width of 0: as wide as
// its text in that font). A drop-down list is made as high as its design when closed.
void PlaceControl(HWND control, const ui::ControlEntry& entry, UINT dpi, HFONT font);

}  // namespace corvale::win
