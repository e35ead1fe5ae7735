#include "platform/dialog/PropertyFrame.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/dialog/WindowCalls.h"
#include "platform/dialog/WindowManager.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::dialog {

namespace {

// Sent to the frame once it shows, so the first page is activated in a frame that is on screen
// and what the page does to it is seen.
constexpr UINT kActivateFirstPage = WM_USER + 0x120;
constexpr UINT kShowNormal = 1;

struct Frame;

// The site of one page: tells the frame of changes and hands over the frame's window calls.
class PageSite : public ComObject<IPropertyPageSite, IWindowCallsSite> {
public:
  PageSite(Frame& inFrame, LCID inLocale) : mFrame(&inFrame), mLocale(inLocale) {}
  HRESULT OnStatusChange(DWORD inFlags) override;
  HRESULT GetLocaleID(LCID* outLocale) override {
    if (outLocale == nullptr) return E_POINTER;
    *outLocale = mLocale;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** outContainer) override {
    if (outContainer != nullptr) *outContainer = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
  const WindowCalls* GetWindowCalls() override { return &OwnWindowCalls(); }
  // The frame is gone; a page that keeps its site reaches nothing.
  void Detach() { mFrame = nullptr; }

private:
  Frame* mFrame;
  LCID mLocale;
};

struct Page {
  CLSID mClsid;
  ComPtr<IPropertyPage> mPage;
  ComPtr<PageSite> mSite;
  std::u16string mTitle;
  SIZE mSize = {0, 0};
};

struct Frame {
  std::vector<Page> mPages;
  HWND mDialog = nullptr;
  int mActive = -1;

  HWND PageArea() const { return GetDlgItem(mDialog, kPropertyFramePageAreaId); }

  void Activate(int inIndex) {
    if (inIndex == mActive || inIndex < 0 || inIndex >= static_cast<int>(mPages.size())) return;
    Deactivate();
    RECT area = {0, 0, 0, 0};
    GetClientRect(PageArea(), &area);
    const HRESULT result = mPages[inIndex].mPage->Activate(PageArea(), &area, TRUE);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    detail::Record(mDialog, "page-activate",
                   "\"page\":" + std::to_string(inIndex) + ",\"clsid\":\"" + GuidToString(mPages[inIndex].mClsid) +
                       "\",\"result\":\"" + code + "\"");
    if (SUCCEEDED(result)) mActive = inIndex;
  }

  void Deactivate() {
    if (mActive < 0) return;
    mPages[mActive].mPage->Deactivate();
    mActive = -1;
  }

  void ApplyAll() {
    for (Page& page : mPages) {
      if (page.mPage->IsPageDirty() == S_OK) page.mPage->Apply();
    }
    if (mDialog != nullptr) EnableWindow(GetDlgItem(mDialog, kPropertyFrameApplyId), FALSE);
  }

  void End(INT_PTR inResult) {
    if (inResult == IDOK) ApplyAll();
    Deactivate();
    EndDialog(mDialog, inResult);
  }
};

HRESULT PageSite::OnStatusChange(DWORD inFlags) {
  if (mFrame == nullptr || mFrame->mDialog == nullptr) return E_UNEXPECTED;
  if (inFlags & PROPPAGESTATUS_DIRTY) EnableWindow(GetDlgItem(mFrame->mDialog, kPropertyFrameApplyId), TRUE);
  return S_OK;
}

INT_PTR FrameProc(HWND inDialog, UINT inMessage, WPARAM inW, LPARAM inL) {
  auto* frame = reinterpret_cast<Frame*>(GetWindowLongPtrW(inDialog, GWLP_USERDATA));
  switch (inMessage) {
    case WM_INITDIALOG:
      frame = reinterpret_cast<Frame*>(inL);
      SetWindowLongPtrW(inDialog, GWLP_USERDATA, inL);
      frame->mDialog = inDialog;
      PostMessageW(inDialog, kActivateFirstPage, 0, 0);
      return TRUE;
    case kActivateFirstPage:
      if (frame != nullptr && frame->mActive < 0) frame->Activate(0);
      return TRUE;
    case WM_COMMAND: {
      if (frame == nullptr) return FALSE;
      const int id = LOWORD(inW);
      if (id == IDOK || id == IDCANCEL) {
        frame->End(id);
      } else if (id == kPropertyFrameApplyId) {
        frame->ApplyAll();
      } else if (id >= kPropertyFramePageTabBaseId &&
                 id < kPropertyFramePageTabBaseId + static_cast<int>(frame->mPages.size())) {
        frame->Activate(id - kPropertyFramePageTabBaseId);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

// The frame's template: tabs when there are several pages, the page area sized for the largest
// page, OK, Cancel and Apply below it on the right.
DialogTemplate FrameTemplate(const Frame& inFrame, const std::u16string& inCaption, UINT inX, UINT inY) {
  const LONG units = GetDialogBaseUnits();
  const int bx = std::max(1, static_cast<int>(LOWORD(static_cast<uint64_t>(units))));
  const int by = std::max(1, static_cast<int>(HIWORD(static_cast<uint64_t>(units))));
  auto toX = [&](int inPixels) { return static_cast<int16_t>(inPixels * 4 / bx); };
  auto toY = [&](int inPixels) { return static_cast<int16_t>(inPixels * 8 / by); };

  int pageWidth = 0;
  int pageHeight = 0;
  for (const Page& page : inFrame.mPages) {
    pageWidth = std::max<int>(pageWidth, page.mSize.cx);
    pageHeight = std::max<int>(pageHeight, page.mSize.cy);
  }
  constexpr int kMargin = 7;
  constexpr int kButtonWidth = 50;
  constexpr int kButtonHeight = 14;
  constexpr int kTabHeight = 14;
  const int16_t areaWidth = std::max<int16_t>(toX(pageWidth), 3 * kButtonWidth + 2 * 4);
  const int16_t areaHeight = std::max<int16_t>(toY(pageHeight), 40);
  const bool tabs = inFrame.mPages.size() > 1;
  const int16_t areaTop = static_cast<int16_t>(kMargin + (tabs ? kTabHeight + 2 : 0));

  DialogTemplate frame;
  frame.mStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | (inX == 0 && inY == 0 ? DS_CENTER : 0);
  frame.mX = static_cast<int16_t>(toX(static_cast<int>(inX)));
  frame.mY = static_cast<int16_t>(toY(static_cast<int>(inY)));
  frame.mCx = static_cast<int16_t>(areaWidth + 2 * kMargin);
  frame.mCy = static_cast<int16_t>(areaTop + areaHeight + kMargin + kButtonHeight + kMargin);
  frame.mCaption = inCaption + u" Properties";
  frame.mKind = u"property-frame";
  if (tabs) {
    int16_t x = kMargin;
    for (size_t i = 0; i < inFrame.mPages.size(); ++i) {
      const std::u16string& title = inFrame.mPages[i].mTitle;
      const int16_t width = static_cast<int16_t>(std::max<size_t>(40, title.size() * 4 + 8));
      frame.mItems.push_back({WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, x, kMargin, width, kTabHeight,
                              kPropertyFramePageTabBaseId + static_cast<int>(i), kButtonClass, title});
      x = static_cast<int16_t>(x + width + 2);
    }
  }
  frame.mItems.push_back({WS_CHILD | WS_VISIBLE, 0, kMargin, areaTop, areaWidth, areaHeight, kPropertyFramePageAreaId,
                          kStaticClass, u""});
  const int16_t rowTop = static_cast<int16_t>(areaTop + areaHeight + kMargin);
  const int16_t right = static_cast<int16_t>(kMargin + areaWidth);
  const struct {
    int mId;
    const char16_t* mText;
    DWORD mStyle;
  } buttons[] = {{IDOK, u"OK", BS_DEFPUSHBUTTON},
                 {IDCANCEL, u"Cancel", BS_PUSHBUTTON},
                 {kPropertyFrameApplyId, u"&Apply", BS_PUSHBUTTON | WS_DISABLED}};
  for (int i = 0; i < 3; ++i) {
    const int16_t x = static_cast<int16_t>(right - (3 - i) * kButtonWidth - (2 - i) * 4);
    frame.mItems.push_back({WS_CHILD | WS_VISIBLE | WS_TABSTOP | buttons[i].mStyle, 0, x, rowTop, kButtonWidth,
                            kButtonHeight, buttons[i].mId, kButtonClass, buttons[i].mText});
  }
  return frame;
}

// Takes the pages away from their sites and objects, whatever state they are in.
void ReleasePages(Frame& ioFrame) {
  ioFrame.Deactivate();
  for (Page& page : ioFrame.mPages) {
    if (!page.mPage) continue;
    page.mPage->SetObjects(0, nullptr);
    page.mPage->SetPageSite(nullptr);
    if (page.mSite) page.mSite->Detach();
  }
  ioFrame.mPages.clear();
}

}  // namespace

HRESULT OleCreatePropertyFrame(HWND inOwner, UINT inX, UINT inY, LPCOLESTR inCaption, ULONG inObjectCount,
                               IUnknown** inObjects, ULONG inPageCount, const CLSID* inPages, LCID inLocale,
                               DWORD inReserved, void* inReserved2) {
  if (inObjectCount == 0) return E_INVALIDARG;
  if (inObjects == nullptr || (inPageCount > 0 && inPages == nullptr)) return E_POINTER;
  for (ULONG i = 0; i < inObjectCount; ++i) {
    if (inObjects[i] == nullptr) return E_POINTER;
  }
  if (inPageCount == 0) return E_INVALIDARG;

  Frame frame;
  HRESULT result = S_OK;
  for (ULONG i = 0; i < inPageCount && SUCCEEDED(result); ++i) {
    Page page;
    page.mClsid = inPages[i];
    result = CoCreateInstance(inPages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              page.mPage.ReleaseAndGetVoidAddress());
    if (FAILED(result)) break;
    page.mSite = ComPtr<PageSite>::Adopt(new PageSite(frame, inLocale));
    result = page.mPage->SetPageSite(page.mSite.Get());
    if (FAILED(result)) break;
    frame.mPages.push_back(page);
    result = page.mPage->SetObjects(inObjectCount, inObjects);
    if (FAILED(result)) break;
    PROPPAGEINFO info;
    if (SUCCEEDED(page.mPage->GetPageInfo(&info))) {
      frame.mPages.back().mTitle = info.pszTitle != nullptr ? info.pszTitle : u"";
      frame.mPages.back().mSize = info.size;
      CoTaskMemFree(info.pszTitle);
      CoTaskMemFree(info.pszDocString);
      CoTaskMemFree(info.pszHelpFile);
    }
  }
  if (FAILED(result)) {
    ReleasePages(frame);
    return result;
  }

  const DialogTemplate layout = FrameTemplate(frame, inCaption != nullptr ? inCaption : u"", inX, inY);
  const INT_PTR ended = DialogBoxIndirectParamW(nullptr, layout, inOwner, &FrameProc, reinterpret_cast<LPARAM>(&frame));
  ReleasePages(frame);
  return ended < 0 ? E_FAIL : S_OK;
}

}  // namespace platform::dialog
