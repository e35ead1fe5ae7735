// The virtual camera's property page. It shows nothing: once activated it moves its frame off the
// screen, ends the frame as OK, records the time of the request as LastActive and starts the
// settings program through the launch entry "VistaroSettingsForced", so that a video application
// asking for the camera's properties lands in the family's own settings window.
#pragma once

#include "platform/dshow/CBasePropertyPage.h"

namespace lumora {

// {1AA6220F-E965-41C1-BE79-5F5E0BD737CA}
inline constexpr platform::com::CLSID CLSID_VistaroPropPage =
    platform::com::MakeGuid("1AA6220F-E965-41C1-BE79-5F5E0BD737CA");

class VistaroPropPage : public platform::dshow::CBasePropertyPage {
public:
  explicit VistaroPropPage(platform::com::IUnknown* inOuter);

  // The factory table's creation function: null and E_OUTOFMEMORY (when outResult is given) when
  // the page cannot be allocated.
  static platform::com::CUnknown* CreateInstance(platform::com::IUnknown* inOuter, platform::com::HRESULT* outResult);

  // S_OK whatever its steps achieved; the base class's dialog is never created.
  platform::com::HRESULT Activate(platform::dialog::HWND inParent, const platform::dialog::RECT* inRect,
                                  platform::dialog::BOOL inModal) override;
};

}  // namespace lumora
