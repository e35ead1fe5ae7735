// CBasePropertyPage: the property page of the DirectShow base classes. A page is a CUnknown (so a
// class factory may aggregate it) and an IPropertyPage whose dialog is a child of the frame's page
// area. Pages here carry their dialog as a template in code (ELF files hold no dialog resources):
// GetPageTemplate gives it for the page's dialog id; a page without a dialog overrides Activate.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dialog/PropertyPage.h"

namespace platform::dshow {

using com::CUnknown;
using com::HRESULT;
using dialog::HWND;
using dialog::IPropertyPage;
using dialog::IPropertyPageSite;

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
  // inDialogId and inTitleId 0: the page has no dialog and no title string.
  CBasePropertyPage(const char* inName, com::IUnknown* inOuter, int inDialogId, int inTitleId);
  ~CBasePropertyPage() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(com::REFIID inIid, void** outObject) override;

  // What a derived page adds.
  virtual HRESULT OnConnect(com::IUnknown* inObject) { return com::S_OK; }
  virtual HRESULT OnDisconnect() { return com::S_OK; }
  virtual HRESULT OnActivate() { return com::S_OK; }
  virtual HRESULT OnDeactivate() { return com::S_OK; }
  virtual HRESULT OnApplyChanges() { return com::S_OK; }
  virtual dialog::INT_PTR OnReceiveMessage(HWND inWindow, dialog::UINT inMessage, dialog::WPARAM inW,
                                           dialog::LPARAM inL);
  // The page's dialog (style WS_CHILD is added); false when the page has none.
  virtual bool GetPageTemplate(dialog::DialogTemplate& outTemplate) { return false; }

  // IPropertyPage.
  HRESULT SetPageSite(IPropertyPageSite* inSite) override;
  HRESULT Activate(HWND inParent, const dialog::RECT* inRect, dialog::BOOL inModal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(dialog::PROPPAGEINFO* outInfo) override;
  HRESULT SetObjects(dialog::ULONG inCount, com::IUnknown** inObjects) override;
  HRESULT Show(dialog::UINT inCommand) override;
  HRESULT Move(const dialog::RECT* inRect) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;
  HRESULT Help(com::LPCOLESTR inHelpFolder) override { return com::E_NOTIMPL; }
  HRESULT TranslateAccelerator(dialog::MSG* inMessage) override { return com::E_NOTIMPL; }

protected:
  // Marks the page changed or clean and tells the site.
  void SetDirty(bool inDirty);

  HWND mPageWindow = nullptr;
  IPropertyPageSite* mPageSite = nullptr;
  bool mDirty = false;
  bool mObjectSet = false;
  int mDialogId;
  int mTitleId;

private:
  static dialog::INT_PTR DialogProc(HWND inWindow, dialog::UINT inMessage, dialog::WPARAM inW, dialog::LPARAM inL);
};

}  // namespace platform::dshow
