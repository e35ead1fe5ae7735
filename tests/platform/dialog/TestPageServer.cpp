#include "tests/platform/dialog/TestPageServer.h"

#include "platform/com/ClassFactory.h"
#include "platform/dshow/CBasePropertyPage.h"

using namespace platform::com;
using namespace platform::dialog;

namespace {

int gApplied = 0;
HWND gFrame = nullptr;

class TestPage : public platform::dshow::CBasePropertyPage {
public:
  explicit TestPage(IUnknown* inOuter) : CBasePropertyPage("Test page", inOuter, 0, 0) {}

  HRESULT Activate(HWND inParent, const RECT*, BOOL) override {
    gFrame = GetParent(inParent);
    SetDirty(true);
    MoveWindow(gFrame, -5000, -5000, 0, 0, FALSE);
    PostMessageW(gFrame, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(gFrame, IDOK)));
    return S_OK;
  }
  HRESULT Deactivate() override { return S_OK; }
  HRESULT OnApplyChanges() override {
    ++gApplied;
    return S_OK;
  }
};

CUnknown* CreateTestPage(IUnknown* inOuter, HRESULT*) { return new TestPage(inOuter); }

const CFactoryTemplate kTemplates[] = {{u"Test page", &kTestPageClsid, &CreateTestPage}};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID inClsid, REFIID inIid, void** outObject) {
  return GetClassObjectFromTable(kTemplates, inClsid, inIid, outObject);
}
__attribute__((visibility("default"))) int TestPageApplied() { return gApplied; }
__attribute__((visibility("default"))) void* TestPageFrame() { return gFrame; }
}
