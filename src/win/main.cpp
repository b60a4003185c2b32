// corvale.exe: the desktop image viewer on Win32. `corvale.exe FILE` opens FILE at start-up as
// the Open command would (the command line read as UTF-16; arguments after the first are
// ignored); the exit code is 0 however the main window is closed.

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>

#include "core/app/ui_layout.hpp"
#include "win/about_box.hpp"
#include "win/accessible.hpp"
#include "win/sdi_main.hpp"
#include "win/win32.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int /*show*/) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC =
      ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&controls);
  const corvale::win::ComApartment com;
  try {
    corvale::win::TSDIAppForm form(instance);
    corvale::win::SDIAppForm = &form;
    corvale::win::TAboutBox about(instance, form.Handle());
    corvale::win::AboutBox = &about;
    form.Show();
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments != nullptr) {
      if (count >= 2 && arguments[1][0] != L'\0') form.OpenLater(arguments[1]);
      LocalFree(arguments);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (form.PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    corvale::win::AboutBox = nullptr;
  } catch (const std::exception& e) {
    // A window that cannot be made ends the program before it is shown.
    MessageBoxW(nullptr, corvale::win::Wide(e.what()).c_str(),
                corvale::win::Wide(corvale::ui::kProgramName).c_str(), MB_OK | MB_ICONERROR);
    return 1;
  }
  return 0;
}
