// A property page and the site a frame gives it: the page draws itself as a child of the frame's
// page area and tells the site when its state changes.
#pragma once

#include "platform/com/IUnknown.h"
#include "platform/dialog/Dialog.h"

namespace platform::dialog {

using com::HRESULT;
using com::IUnknown;
using com::LPCOLESTR;
using com::LPOLESTR;
using com::ULONG;
using LCID = DWORD;

// What a page tells its frame: title (CoTaskMemAlloc, freed by the frame), size in pixels, help.
struct PROPPAGEINFO {
  ULONG cb = sizeof(PROPPAGEINFO);
  LPOLESTR pszTitle = nullptr;
  SIZE size = {0, 0};
  LPOLESTR pszDocString = nullptr;
  LPOLESTR pszHelpFile = nullptr;
  DWORD dwHelpContext = 0;
};

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

class IPropertyPageSite : public IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("B196B28C-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT OnStatusChange(DWORD inFlags) = 0;
  virtual HRESULT GetLocaleID(LCID* outLocale) = 0;
  virtual HRESULT GetPageContainer(IUnknown** outContainer) = 0;
  virtual HRESULT TranslateAccelerator(MSG* inMessage) = 0;
};

class IPropertyPage : public IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("B196B28D-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT SetPageSite(IPropertyPageSite* inSite) = 0;
  // inParent is the frame's page area; the page creates its window there at inRect.
  virtual HRESULT Activate(HWND inParent, const RECT* inRect, BOOL inModal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* outInfo) = 0;
  virtual HRESULT SetObjects(ULONG inCount, IUnknown** inObjects) = 0;
  virtual HRESULT Show(UINT inCommand) = 0;
  virtual HRESULT Move(const RECT* inRect) = 0;
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR inHelpFolder) = 0;
  virtual HRESULT TranslateAccelerator(MSG* inMessage) = 0;
};

inline constexpr com::IID IID_IPropertyPage = IPropertyPage::kIid;
inline constexpr com::IID IID_IPropertyPageSite = IPropertyPageSite::kIid;

}  // namespace platform::dialog
