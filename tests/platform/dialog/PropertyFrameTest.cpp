#include "platform/dialog/PropertyFrame.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/dshow/CBasePropertyPage.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/platform/dialog/TestPageServer.h"
#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

namespace platform::dialog {
namespace {

using vek::testing::ScopedHeadlessUi;

class Device : public ComObject<IUnknown> {};

void RegisterServer(REFCLSID inClsid, const std::string& inPath) {
  using namespace platform::registry;
  HKEY key = nullptr;
  const std::u16string name = u"CLSID\\" + GuidToWideString(inClsid) + u"\\InprocServer32";
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, name, {}, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  const std::u16string path = ToUtf16(inPath);
  ASSERT_EQ(RegSetValueEx(key, u"", REG_SZ, path.c_str(), static_cast<uint32_t>((path.size() + 1) * 2)), ERROR_SUCCESS);
  RegCloseKey(key);
}

bool Has(const std::string& inLine, const std::string& inText) { return inLine.find(inText) != std::string::npos; }

// A page of this program: changed as soon as it is shown; counts its applications and remembers
// where it was put.
struct InProcessPageLog {
  int mApplied = 0;
  int mAreaId = 0;
  RECT mRect = {0, 0, 0, 0};
  RECT mAreaClient = {0, 0, 0, 0};
};
InProcessPageLog gLog;

class InProcessPage : public platform::dshow::CBasePropertyPage {
public:
  InProcessPage() : CBasePropertyPage("In-process page", nullptr, 0, 0) {}
  HRESULT Activate(HWND inParent, const RECT* inRect, BOOL) override {
    gLog.mAreaId = GetDlgCtrlID(inParent);
    gLog.mRect = *inRect;
    GetClientRect(inParent, &gLog.mAreaClient);
    SetDirty(true);
    return S_OK;
  }
  HRESULT Deactivate() override { return S_OK; }
  HRESULT OnApplyChanges() override {
    ++gLog.mApplied;
    return S_OK;
  }
};

constexpr CLSID kInProcessPage = MakeGuid("3D5B7E90-1C2A-4F6B-8D0E-5A4C3B2A1901");

class PropertyFrameTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  ComPtr<Device> mDevice = ComPtr<Device>::Adopt(new Device);
  IUnknown* mObjects[1] = {mDevice.Get()};
};

TEST_F(PropertyFrameTest, APageFromALibraryReachesItsFrameAndEndsItAsOk) {
  RegisterServer(kTestPageClsid, TEST_PAGE_SERVER_PATH);
  ScopedHeadlessUi ui;
  ASSERT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, mObjects, 1, &kTestPageClsid, 0, 0, nullptr), S_OK);

  const auto open = ui.Lines("open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_TRUE(Has(open[0], "\"kind\":\"property-frame\",\"caption\":\"Cam Properties\""));
  EXPECT_TRUE(Has(open[0], "\"id\":1,\"class\":\"Button\",\"text\":\"OK\""));
  EXPECT_TRUE(Has(open[0], "\"id\":2,\"class\":\"Button\",\"text\":\"Cancel\""));
  EXPECT_TRUE(Has(open[0], "\"id\":" + std::to_string(kPropertyFrameApplyId) + ",\"class\":\"Button\",\"text\":\"&Apply\""));
  const auto activated = ui.Lines("page-activate");
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_TRUE(Has(activated[0], "\"result\":\"0x00000000\""));
  const auto moves = ui.Lines("move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_TRUE(Has(moves[0], "\"rect\":[-5000,-5000,0,0]"));
  // The page's own OK ended the frame: nobody pressed a button, and its change was applied.
  EXPECT_TRUE(ui.Lines("action").empty());
  const auto ended = ui.Lines("end");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ScopedHeadlessUi::Number(ended[0], "result"), IDOK);

  platform::dl::DynamicLibrary server;
  ASSERT_TRUE(server.Open(TEST_PAGE_SERVER_PATH));
  EXPECT_EQ(server.Function<TestPageAppliedFunction>("TestPageApplied")(), 1);
  EXPECT_EQ(ScopedHeadlessUi::Number(open[0], "window"),
            static_cast<long long>(reinterpret_cast<uintptr_t>(server.Function<TestPageFrameFunction>("TestPageFrame")())));
}

TEST_F(PropertyFrameTest, OkAndApplyApplyTheChangedPageAndCancelDoesNot) {
  ScopedClassRegistration page(kInProcessPage, [](REFIID inIid, void** outObject) {
    auto* object = new InProcessPage;
    object->NonDelegatingAddRef();
    const HRESULT result = object->NonDelegatingQueryInterface(inIid, outObject);
    object->NonDelegatingRelease();
    return result;
  });
  const std::string apply = std::to_string(kPropertyFrameApplyId);
  const struct {
    std::string mScript;
    int mApplied;
    int mResult;
  } cases[] = {
      {"", 1, IDOK},
      {"property-frame press=2", 0, IDCANCEL},
      {"property-frame press=" + apply + " press=2", 1, IDCANCEL},
      {"property-frame press=" + apply + " press=1", 1, IDOK},  // nothing changed since Apply
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mScript);
    ScopedHeadlessUi ui(c.mScript);
    gLog = {};
    ASSERT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, mObjects, 1, &kInProcessPage, 0, 0, nullptr), S_OK);
    EXPECT_EQ(gLog.mApplied, c.mApplied);
    ASSERT_EQ(ui.Lines("end").size(), 1u);
    EXPECT_EQ(ScopedHeadlessUi::Number(ui.Lines("end")[0], "result"), c.mResult);
    // The page was put into the page area, filling it.
    EXPECT_EQ(gLog.mAreaId, kPropertyFramePageAreaId);
    EXPECT_EQ(gLog.mRect.right - gLog.mRect.left, gLog.mAreaClient.right);
    EXPECT_GT(gLog.mAreaClient.bottom, 0);
  }
}

TEST_F(PropertyFrameTest, RefusesWhatItCannotShowAndKeepsNothing) {
  const CLSID unknown = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F1");
  ScopedClassRegistration notAPage(unknown, [](REFIID inIid, void** outObject) {
    return ComPtr<Device>::Adopt(new Device)->QueryInterface(inIid, outObject);
  });
  const CLSID unregistered = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F9");
  IUnknown* none[1] = {nullptr};
  ScopedHeadlessUi ui;
  const long live = LiveObjectCount();
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 0, mObjects, 1, &unknown, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, mObjects, 0, nullptr, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, nullptr, 1, &unknown, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, none, 1, &unknown, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, mObjects, 1, nullptr, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, mObjects, 1, &unregistered, 0, 0, nullptr),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Cam", 1, mObjects, 1, &unknown, 0, 0, nullptr), E_NOINTERFACE);
  EXPECT_EQ(LiveObjectCount(), live);
  EXPECT_TRUE(ui.Lines("open").empty());
}

}  // namespace
}  // namespace platform::dialog
