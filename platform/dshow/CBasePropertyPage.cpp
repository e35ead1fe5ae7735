#include "platform/dshow/CBasePropertyPage.h"

#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/dialog/WindowCalls.h"

#include <cstring>
#include <string>

namespace platform::dshow {

using namespace platform::com;
using namespace platform::dialog;

namespace {
constexpr UINT kShowNormal = 1;

LPOLESTR CopyToTaskMemory(const std::u16string& inText) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((inText.size() + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, inText.c_str(), (inText.size() + 1) * sizeof(char16_t));
  return copy;
}
}  // namespace

CBasePropertyPage::CBasePropertyPage(const char* inName, IUnknown* inOuter, int inDialogId, int inTitleId)
    : CUnknown(inName, inOuter), mDialogId(inDialogId), mTitleId(inTitleId) {}

CBasePropertyPage::~CBasePropertyPage() {
  if (mPageSite != nullptr) mPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (inIid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), outObject);
  return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  return 0;
}

INT_PTR CBasePropertyPage::DialogProc(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  if (inMessage == WM_INITDIALOG) SetWindowLongPtrW(inWindow, GWLP_USERDATA, static_cast<LONG_PTR>(inL));
  auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(inWindow, GWLP_USERDATA));
  if (page == nullptr) return 0;
  if (inMessage == WM_INITDIALOG) return 1;
  return page->OnReceiveMessage(inWindow, inMessage, inW, inL);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* inSite) {
  if (inSite != nullptr) {
    if (mPageSite != nullptr) return E_UNEXPECTED;
    mPageSite = inSite;
    mPageSite->AddRef();
    // A page served from a loaded library reaches the frame's windows through the calls the
    // frame hands over; in the frame's own program they are its own calls and change nothing.
    ComPtr<IWindowCallsSite> calls;
    if (SUCCEEDED(inSite->QueryInterface(IidOf<IWindowCallsSite>, calls.ReleaseAndGetVoidAddress())) && calls) {
      UseWindowCalls(calls->GetWindowCalls());
    }
  } else {
    if (mPageSite == nullptr) return E_UNEXPECTED;
    mPageSite->Release();
    mPageSite = nullptr;
  }
  return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND inParent, const RECT* inRect, BOOL inModal) {
  if (inRect == nullptr) return E_POINTER;
  if (!mObjectSet || mPageWindow != nullptr) return E_UNEXPECTED;
  DialogTemplate page;
  if (!GetPageTemplate(page)) return E_FAIL;
  page.mStyle = (page.mStyle & ~(WS_POPUP | WS_CAPTION)) | WS_CHILD;
  mPageWindow = CreateDialogIndirectParamW(nullptr, page, inParent, &DialogProc, reinterpret_cast<LPARAM>(this));
  if (mPageWindow == nullptr) return E_OUTOFMEMORY;
  OnActivate();
  Move(inRect);
  return Show(kShowNormal);
}

HRESULT CBasePropertyPage::Deactivate() {
  if (mPageWindow == nullptr) return E_UNEXPECTED;
  const HRESULT result = OnDeactivate();
  if (FAILED(result)) return result;
  DestroyWindow(mPageWindow);
  mPageWindow = nullptr;
  return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* outInfo) {
  if (outInfo == nullptr) return E_POINTER;
  std::u16string title;
  if (mTitleId != 0) {
    char16_t buffer[256] = {};
    const int length = LoadStringW(nullptr, static_cast<UINT>(mTitleId), buffer, 256);
    title.assign(buffer, length > 0 ? length : 0);
  }
  outInfo->cb = sizeof(PROPPAGEINFO);
  outInfo->pszTitle = CopyToTaskMemory(title);
  if (outInfo->pszTitle == nullptr) return E_OUTOFMEMORY;
  outInfo->pszDocString = nullptr;
  outInfo->pszHelpFile = nullptr;
  outInfo->dwHelpContext = 0;
  outInfo->size = {0, 0};
  DialogTemplate page;
  if (GetPageTemplate(page)) {
    // Dialog units to pixels with the dialog base units of the back end.
    const LONG units = GetDialogBaseUnits();
    outInfo->size = {MulDiv(page.mCx, LOWORD(units), 4), MulDiv(page.mCy, HIWORD(units), 8)};
  }
  return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG inCount, IUnknown** inObjects) {
  if (inCount == 1) {
    if (inObjects == nullptr || inObjects[0] == nullptr) return E_POINTER;
    mObjectSet = true;
    return OnConnect(inObjects[0]);
  }
  if (inCount == 0) {
    mObjectSet = false;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT inCommand) {
  if (mPageWindow == nullptr) return E_UNEXPECTED;
  if (inCommand != SW_SHOW && inCommand != kShowNormal && inCommand != SW_HIDE) return E_INVALIDARG;
  ShowWindow(mPageWindow, static_cast<int>(inCommand));
  InvalidateRect(mPageWindow, nullptr, TRUE);
  return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* inRect) {
  if (inRect == nullptr) return E_POINTER;
  if (mPageWindow == nullptr) return E_UNEXPECTED;
  MoveWindow(mPageWindow, inRect->left, inRect->top, inRect->right - inRect->left, inRect->bottom - inRect->top, TRUE);
  return S_OK;
}

HRESULT CBasePropertyPage::IsPageDirty() { return mDirty ? S_OK : S_FALSE; }

HRESULT CBasePropertyPage::Apply() {
  if (!mObjectSet || mPageSite == nullptr) return E_UNEXPECTED;
  if (!mDirty) return S_OK;
  const HRESULT result = OnApplyChanges();
  if (SUCCEEDED(result)) mDirty = false;
  return result;
}

void CBasePropertyPage::SetDirty(bool inDirty) {
  mDirty = inDirty;
  if (mPageSite != nullptr) mPageSite->OnStatusChange(inDirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

}  // namespace platform::dshow
