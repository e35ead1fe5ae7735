#include "unit_webcam_proxy/VistaroPropPage.h"

#include "vek/Launch.h"
#include "vek/Registry.h"
#include "vek/Timestamp.h"

#include <new>

namespace lumora {

using namespace platform::com;
using namespace platform::dialog;

namespace {}  // namespace

VistaroPropPage::VistaroPropPage(IUnknown* inOuter) : CBasePropertyPage("Lumora Vistaro Properties", inOuter, 0, 0) {}

CUnknown* VistaroPropPage::CreateInstance(IUnknown* inOuter, HRESULT* outResult) {
  auto* page = new (std::nothrow) VistaroPropPage(inOuter);
  if (page == nullptr && outResult != nullptr) *outResult = E_OUTOFMEMORY;
  return page;
}

HRESULT VistaroPropPage::Activate(HWND inParent, const RECT*, BOOL) {
  // The frame leaves the screen now and closes as if OK were pressed once its caller is back in
  // its message loop.
  HWND frame = GetParent(inParent);
  MoveWindow(frame, -5000, -5000, 0, 0, FALSE);
  PostMessageW(frame, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(frame, IDOK)));

  // Failures of the record and of the start are not the caller's business.
  const std::string now = vek::MakeTimestamp(true);
  if (!now.empty()) {
    vek::RegistryWriteString(vek::kRegistryCurrentUser, vek::MBString("Software\\Vek\\LumoraVistaro\\LastActive"),
                             vek::MBString(now), vek::kRegistryView32);
  }
  // This library runs in the asking application, so the settings program starts as its user.
  vek::RunSmartLaunch(vek::MBString("VistaroSettingsForced"));
  return S_OK;
}

}  // namespace lumora
