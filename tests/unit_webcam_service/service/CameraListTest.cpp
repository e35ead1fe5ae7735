#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/dialog/PropertyFrame.h"
#include "platform/dshow/BaseFilter.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/service/CameraItemImpl.h"
#include "vek/Path.h"
#include "tests/support/ScopedRealSenseRuntime.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/service/CameraListTestSupport.h"

#include <fstream>

namespace lumora {
namespace {

using namespace platform::com;
using testing::CameraListFixture;
using testing::kVirtualCameraClsid;

const std::u16string kSdkCameraName = u"Intel\u00AE RealSense\u2122 3D Camera";

class CameraListTest : public ::testing::Test {
protected:
  void AddDevice(const std::string& inName, std::optional<CLSID> inClsid = std::nullopt) {
    mCameras.AddDevice(inName, inClsid);
  }
  void SetForegroundURI(const vek::MBString& inURI) { mCameras.SetForegroundURI(inURI); }
  std::unique_ptr<CameraListImpl> Create() { return mCameras.Create(); }
  static std::vector<std::u16string> Names(const CameraList& inList) { return CameraListFixture::Names(inList); }

  vek::testing::ScopedMachineRoot mRoot;
  CameraListFixture mCameras;
};

TEST_F(CameraListTest, LeadingManyCamMovesToTheEnd) {
  const struct {
    std::vector<std::string> devices;
    std::vector<std::u16string> listed;
  } cases[] = {
      {{"ManyCam Video Source", "USB Camera"}, {u"USB Camera", u"ManyCam Video Source"}},
      {{"ManyCam Video Source", "USB Camera", "HD Webcam"}, {u"USB Camera", u"HD Webcam", u"ManyCam Video Source"}},
      {{"USB Camera", "ManyCam Video Source"}, {u"USB Camera", u"ManyCam Video Source"}},
      {{"ManyCam Video Source"}, {u"ManyCam Video Source"}},
      {{"manycam source", "USB Camera"}, {u"manycam source", u"USB Camera"}},  // the test is case-sensitive
  };
  for (const auto& c : cases) {
    vek::testing::ScopedMachineRoot root;
    CameraListFixture fixture;
    for (const std::string& name : c.devices) fixture.AddDevice(name);
    auto list = fixture.Create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Names(*list), c.listed) << c.devices.front();
  }
}

TEST_F(CameraListTest, ExcludesByCaseSensitiveNamePartsAndTheVirtualCameraClass) {
  for (const char* name : {"Pelvane Cam", "CyberLink YouCam 7", "Intel(R) RealSense(TM) 3D Camera (Front F200) RGB",
                           "PG splitter", "Cam DPT 2", "Cam RGB 2", "Caprane Live", "Jusk Webcam Splitter",
                           "Lumora Vistaro"})
    AddDevice(name);
  AddDevice("cyberlink webcam");
  AddDevice("lumora vistaro");
  AddDevice("Any Name", kVirtualCameraClsid);
  AddDevice("Other Class", MakeGuid("17CCA71B-ECD7-11D0-B908-00A0C9223196"));
  AddDevice("");  // no friendly name: listed under the empty name
  auto list = Create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Names(*list), (std::vector<std::u16string>{u"cyberlink webcam", u"lumora vistaro", u"Other Class", u""}));
}

TEST_F(CameraListTest, RealSenseDeviceSeenByNameUnlessVirtual) {
  const struct {
    const char* device;
    int count;
    int32_t status;
  } cases[] = {
      {"Intel(R) RealSense(TM) Virtual Camera", 1, kRealSenseNoDevice},
      {"Intel(R) RealSense(TM) 3D Camera (Front F200) Depth", 1, kRealSenseNoSdk},
      {"realsense camera", 2, kRealSenseNoDevice},
  };
  for (const auto& c : cases) {
    vek::testing::ScopedMachineRoot root;
    CameraListFixture fixture;
    fixture.AddDevice(c.device);
    fixture.AddDevice("USB Camera");
    auto list = fixture.Create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), c.count) << c.device;
    EXPECT_EQ(list->GetRealSenseStatus(), c.status) << c.device;
  }
}

TEST_F(CameraListTest, UrisOfDevicesAndOfTheSdkCamera) {
  vek::testing::ScopedRealSenseRuntime runtime(VEK_TEST_REALSENSE_RUNTIME);
  ASSERT_TRUE(runtime.IsLoaded());
  runtime.Script("1\n1,2\n2");
  AddDevice("USB Camera");
  auto list = Create();
  ASSERT_NE(list, nullptr);
  // The SDK comes first; only the first implementation with a depth device is asked.
  EXPECT_EQ(Names(*list), (std::vector<std::u16string>{kSdkCameraName, u"USB Camera"}));
  EXPECT_EQ(list->GetItem(0)->GetURI().GetWide(), u"IntelPXC://" + kSdkCameraName);
  EXPECT_EQ(list->GetItem(1)->GetURI().GetWide(), u"capture://USB Camera");
  EXPECT_EQ(list->GetRealSenseStatus(), kRealSenseDepthCameraFound);
  EXPECT_EQ(runtime.LiveObjects(), 0);  // capture objects and the session are released
}

TEST_F(CameraListTest, SdkWithoutDepthDevicesAddsNothing) {
  vek::testing::ScopedRealSenseRuntime runtime(VEK_TEST_REALSENSE_RUNTIME);
  runtime.Script("nocapture\n1,1");
  AddDevice("Intel(R) RealSense(TM) 3D Camera (Front F200) RGB");
  auto list = Create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  // No service control manager runs here: neither camera service counts as installed.
  EXPECT_EQ(list->GetRealSenseStatus(), kRealSenseNoService);
  EXPECT_EQ(runtime.LiveObjects(), 0);
}

TEST_F(CameraListTest, SelectsTheBestScoringName) {
  const struct {
    const char16_t* foreground;
    int selected;
  } cases[] = {
      {u"capture://USB Cam", 1},       // exact beats the longer prefix match
      {u"capture://USB", 1},           // the shorter of two prefix matches
      {u"capture://usb camera", 0},    // case-insensitive prefix
      {u"capture://camera", 0},        // contained: earlier position, first on equal scores
      {u"capture://Document Camera", 0},  // nothing scores: the first item
      {u"capture://HD Webcam?width=640", 2},
      {u"capture:", 0},                // no name: the first, not the shortest
      {u"capture://", 0},
  };
  AddDevice("USB Camera");
  AddDevice("USB Cam");
  AddDevice("HD Webcam");
  for (const auto& c : cases) {
    SetForegroundURI(vek::MBString(c.foreground));
    auto list = Create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetSelectedIndex(), c.selected) << vek::MBString(c.foreground).GetUTF8();
    EXPECT_EQ(list->GetSelectedItem(), list->GetItem(c.selected));
  }
}

TEST_F(CameraListTest, MediaFileStandsInForTheCamera) {
  vek::testing::ScopedTempFolder folder;
  const std::string clip = folder.Write("clips/holiday.mp4", "not really a movie");
  AddDevice("USB Camera");
  SetForegroundURI(vek::MBString(clip));
  auto list = Create();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetSelectedIndex(), 1);
  EXPECT_EQ(list->GetItem(1)->GetName().GetWide(), u"holiday.mp4");
  const vek::MBString uri = list->GetSelectedURI();
  EXPECT_EQ(uri, vek::Path(vek::MBString(clip)).GetText());
  EXPECT_TRUE(vek::Path(uri).Exists());

  // A path to nothing names no camera: the first one is selected.
  AddDevice("Cam");
  SetForegroundURI(vek::MBString(folder.File("clips/missing.mp4")));
  list = Create();
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetSelectedIndex(), 0);
}

TEST_F(CameraListTest, SelectionBoundsAndAnEmptyList) {
  auto list = Create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetSelectedIndex(), 0);
  EXPECT_EQ(list->GetSelectedItem(), nullptr);
  EXPECT_TRUE(list->GetSelectedURI().IsEmpty());
  EXPECT_EQ(list->GetItem(-1), nullptr);
  EXPECT_EQ(list->GetRealSenseStatus(), kRealSenseNoDevice);

  AddDevice("USB Camera");
  AddDevice("HD Webcam");
  list = Create();
  for (int ignored : {-1, 2, 7}) {
    list->SetSelectedIndex(ignored);
    EXPECT_EQ(list->GetSelectedIndex(), 0);
  }
  list->SetSelectedIndex(1);
  EXPECT_EQ(list->GetSelectedURI().GetWide(), u"capture://HD Webcam");
  EXPECT_EQ(list->GetItem(2), nullptr);
  const CameraList& constList = *list;
  EXPECT_EQ(constList.GetItem(1), list->GetItem(1));
  EXPECT_EQ(constList.GetItem(-1), nullptr);
}

TEST_F(CameraListTest, EqualsComparesCountSelectionNamesAndUris) {
  AddDevice("USB Camera");
  AddDevice("HD Webcam");
  auto first = Create();
  auto same = Create();
  ASSERT_TRUE(first && same);
  EXPECT_TRUE(first->Equals(*same));

  same->SetSelectedIndex(1);
  EXPECT_FALSE(first->Equals(*same));

  {
    vek::testing::ScopedMachineRoot root;
    CameraListFixture fixture;
    fixture.AddDevice("USB Camera");
    fixture.AddDevice("HD Webcam 2");  // same count and selection, second name differs
    auto renamed = fixture.Create();
    EXPECT_FALSE(first->Equals(*renamed));
    fixture.AddDevice("Third");
    EXPECT_FALSE(first->Equals(*fixture.Create()));
  }
  {
    vek::testing::ScopedMachineRoot root;
    CameraListFixture fixture;
    fixture.AddDevice("usb camera");
    fixture.AddDevice("HD Webcam");
    EXPECT_FALSE(first->Equals(*fixture.Create()));
  }
}

// A device filter with property pages; remembers which device asked for its pages.
std::u16string gPagesAskedBy;

class PagesFilter : public ComObject<platform::dshow::IBaseFilter, platform::dialog::ISpecifyPropertyPages,
                                     platform::dshow::IPersistPropertyBag> {
public:
  HRESULT GetClassID(CLSID* outClassId) override {
    *outClassId = kClass;
    return S_OK;
  }
  HRESULT Stop() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT GetState(DWORD, platform::dshow::FILTER_STATE* outState) override {
    *outState = platform::dshow::State_Stopped;
    return S_OK;
  }
  HRESULT SetSyncSource(platform::dshow::IReferenceClock*) override { return S_OK; }
  HRESULT GetSyncSource(platform::dshow::IReferenceClock** outClock) override {
    *outClock = nullptr;
    return S_OK;
  }
  HRESULT EnumPins(platform::dshow::IEnumPins**) override { return E_NOTIMPL; }
  HRESULT FindPin(LPCOLESTR, platform::dshow::IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(platform::dshow::FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT JoinFilterGraph(platform::dshow::IFilterGraph*, LPCOLESTR) override { return S_OK; }
  HRESULT QueryVendorInfo(LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT GetPages(platform::dialog::CAUUID* outPages) override {
    gPagesAskedBy = mName;
    outPages->cElems = 1;
    outPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    outPages->pElems[0] = kClass;
    return S_OK;
  }
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IPropertyBag* inBag, IErrorLog*) override {
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(inBag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) mName = value.bstrVal;
    VariantClear(&value);
    return S_OK;
  }
  HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

  static constexpr CLSID kClass = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F2");

private:
  std::u16string mName;
};

// The frame is asked for the matching device's pages; the filter names its own class as its page,
// which is no page, so the frame refuses it.
TEST_F(CameraListTest, PropertyPagesOfTheMatchingDeviceAreShown) {
  ScopedClassRegistration pagesClass(PagesFilter::kClass, [](REFIID inIid, void** outObject) {
    auto filter = ComPtr<PagesFilter>::Adopt(new PagesFilter);
    return filter->QueryInterface(inIid, outObject);
  });
  vek::testing::ScopedRealSenseRuntime runtime(VEK_TEST_REALSENSE_RUNTIME);
  runtime.Script("2");
  AddDevice("USB Camera 2", PagesFilter::kClass);
  AddDevice("USB Camera", PagesFilter::kClass);
  AddDevice("Intel(R) RealSense(TM) 3D Camera (Front F200) Depth", PagesFilter::kClass);
  AddDevice("Intel(R) RealSense(TM) 3D Camera (Front F200) RGB", PagesFilter::kClass);
  AddDevice("No Class Camera");
  SetForegroundURI(vek::MBString(u"capture:"));
  auto list = Create();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Names(*list), (std::vector<std::u16string>{kSdkCameraName, u"USB Camera 2", u"USB Camera",
                                                       u"No Class Camera"}));
  const long liveBefore = LiveObjectCount();

  gPagesAskedBy.clear();
  EXPECT_EQ(list->GetItem(2)->ShowProperties(), E_NOINTERFACE);  // the name must be equal, not a prefix
  EXPECT_EQ(gPagesAskedBy, u"USB Camera");
  EXPECT_EQ(list->GetItem(0)->ShowProperties(), E_NOINTERFACE);  // the depth camera's colour sensor
  EXPECT_EQ(gPagesAskedBy, u"Intel(R) RealSense(TM) 3D Camera (Front F200) RGB");
  EXPECT_EQ(list->GetItem(3)->ShowProperties(), platform::dshow::MK_E_NOOBJECT);
  CameraItemImpl unplugged(vek::MBString(u"Gone Camera"), vek::MBString());
  EXPECT_EQ(unplugged.ShowProperties(), platform::dshow::VFW_E_NOT_FOUND);
  EXPECT_EQ(LiveObjectCount(), liveBefore);
}

}  // namespace
}  // namespace lumora
