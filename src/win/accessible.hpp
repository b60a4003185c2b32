#pragma once

// Names that screen readers announce for controls whose text is no name: a read-out shows only
// its value (" X:12"), so it is given the name of what it shows ("水平位置").

// clang-format off
#include <windows.h>

#include <oleacc.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

namespace corvale::win {

// Sets the accessible name of controls through the system's Dynamic Annotation service
// (IAccPropServices of oleacc), which Windows' MSAA and UI Automation proxies of the standard
// controls read: nothing visible changes. COM must be initialised on the thread. Where the
// service cannot be had, the controls keep their default names (their texts) and nothing else
// happens.
class AccessibleNames {
 public:
  AccessibleNames();
  ~AccessibleNames();
  AccessibleNames(const AccessibleNames&) = delete;
  AccessibleNames& operator=(const AccessibleNames&) = delete;

  // Gives `control` the name `name`; an empty name leaves it alone.
  void Set(HWND control, const std::wstring& name);
  // Takes the names off the controls that still exist (a window clears its controls' names
  // while it is destroyed, as the service asks).
  void Clear();

 private:
  struct Releaser {
    void operator()(IAccPropServices* services) const noexcept { services->Release(); }
  };
  std::unique_ptr<IAccPropServices, Releaser> services_;
  std::vector<HWND> named_;
};

// Initialises COM (a single-threaded apartment) on this thread for as long as the object
// lives, for the annotation service.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_ = false;
};

}  // namespace corvale::win
