// The GUIDs of oleacc's annotation service are defined here, so that the program imports
// nothing from oleacc.dll (COM loads it when the service is asked for): <initguid.h> comes
// before the header that declares them.
// clang-format off
#include <initguid.h>

#include "win/accessible.hpp"
// clang-format on

namespace corvale::win {

AccessibleNames::AccessibleNames() {
  IAccPropServices* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IAccPropServices, reinterpret_cast<void**>(&services))) &&
      services != nullptr) {
    services_.reset(services);
  }
}

AccessibleNames::~AccessibleNames() { Clear(); }

void AccessibleNames::Set(HWND control, const std::wstring& name) {
  if (!services_ || control == nullptr || name.empty()) return;
  if (SUCCEEDED(services_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                          PROPID_ACC_NAME, name.c_str()))) {
    named_.push_back(control);
  }
}

void AccessibleNames::Clear() {
  if (services_) {
    MSAAPROPID name = PROPID_ACC_NAME;
    for (HWND control : named_) {
      if (IsWindow(control)) {
        services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name,
                                  1);
      }
    }
  }
  named_.clear();
}

ComApartment::ComApartment()
    : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
  if (initialised_) CoUninitialize();
}

}  // namespace corvale::win
