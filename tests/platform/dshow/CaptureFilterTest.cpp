#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/dialog/PropertyFrame.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/devices/V4l2Scan.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "platform/ks/IKsPropertySet.h"
#include "platform/registry/WideText.h"
#include "tests/platform/dshow/MediaFilterSupport.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::dshow {
namespace {

using com::ComPtr;
using test::SampleLog;
using vek::test::RecordingRenderer;

class CaptureFilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterSystemDeviceEnum();
    RegisterFilterGraph();
    RegisterMediaFilters();
  }

  // The filter of the first device in the video input category whose friendly name is inName.
  static ComPtr<IBaseFilter> Bind(const std::u16string& inName, HRESULT* outResult = nullptr) {
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(com::CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
      return nullptr;
    for (;;) {
      ComPtr<IMoniker> moniker;
      if (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK) return nullptr;
      ComPtr<IPropertyBag> bag;
      moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress());
      com::VARIANT name;
      com::VariantInit(&name);
      const bool match = bag && SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == com::VT_BSTR &&
                         inName == name.bstrVal;
      com::VariantClear(&name);
      if (!match) continue;
      ComPtr<IBaseFilter> filter;
      const HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddress());
      if (outResult != nullptr) *outResult = hr;
      return filter;
    }
  }

  static ComPtr<IPin> OutputPin(IBaseFilter* inFilter) {
    ComPtr<IPin> pin;
    inFilter->FindPin(u"Capture", pin.ReleaseAndGetAddressOf());
    return pin;
  }

  static void WriteCamera(const std::string& inPattern) {
    devices::DeviceRecord record = devices::MakeTestPatternRecord(
        "test-camera", "Test Camera", inPattern, {{"YUY2", 640, 480, 30, 1}, {"MJPG", 1280, 720, 30, 1}});
    ASSERT_EQ(devices::WriteDeviceRecord(record), com::ERROR_SUCCESS);
  }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(CaptureFilterTest, TestPatternDeviceListsItsFormatsAsCapabilities) {
  WriteCamera("smpte");
  ComPtr<IBaseFilter> filter = Bind(u"Test Camera");
  ASSERT_TRUE(filter);
  ComPtr<IPin> pin = OutputPin(filter.Get());
  ASSERT_TRUE(pin);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(pin.As(config), S_OK);
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 128);

  struct Expected {
    GUID mSubtype;
    LONG mWidth, mHeight;
    long mFrameBytes;
  };
  // 30 fps is an interval of 10^7 / 30 = 333333 units of 100 ns; the bit rates are frame bytes x 8 x 30.
  const Expected expected[] = {{ks::MEDIASUBTYPE_YUY2, 640, 480, 640 * 480 * 2},
                               {ks::MEDIASUBTYPE_MJPG, 1280, 720, 1280 * 720 * 3 + 4096}};
  for (int i = 0; i < 2; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    ks::VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(type->subtype, expected[i].mSubtype);
    const auto* info = reinterpret_cast<const ks::VIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(info->bmiHeader.biWidth, expected[i].mWidth);
    EXPECT_EQ(info->bmiHeader.biHeight, expected[i].mHeight);
    EXPECT_EQ(info->AvgTimePerFrame, 333333);
    EXPECT_EQ(caps.guid, ks::FORMAT_VideoInfo);
    EXPECT_EQ(caps.MinOutputSize.cx, expected[i].mWidth);
    EXPECT_EQ(caps.MaxOutputSize.cy, expected[i].mHeight);
    EXPECT_EQ(caps.MinFrameInterval, 333333);
    EXPECT_EQ(caps.MaxFrameInterval, 333333);
    EXPECT_NEAR(caps.MaxBitsPerSecond, expected[i].mFrameBytes * 8.0 * 30.0, 1000.0);
    DeleteMediaType(type);
  }
  AM_MEDIA_TYPE* type = nullptr;
  BYTE caps[128];
  EXPECT_EQ(config->GetStreamCaps(2, &type, caps), S_FALSE);

  ComPtr<ks::IKsPropertySet> properties;
  ASSERT_EQ(pin.As(properties), S_OK);
  GUID category{};
  DWORD returned = 0;
  ASSERT_EQ(properties->Get(ks::AMPROPSETID_Pin, ks::AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                            &returned),
            S_OK);
  EXPECT_EQ(category, ks::PIN_CATEGORY_CAPTURE);
  EXPECT_EQ(returned, sizeof(GUID));
  DWORD support = 0;
  EXPECT_EQ(properties->QuerySupported(ks::AMPROPSETID_Pin, ks::AMPROPERTY_PIN_CATEGORY, &support), S_OK);
  EXPECT_EQ(support, ks::KSPROPERTY_SUPPORT_GET);
  const GUID privateSet = com::MakeGuid("2FE37F73-7FE3-464C-8B13-D6C445D23698");
  EXPECT_EQ(properties->QuerySupported(privateSet, 0xFF37C71C, &support), E_PROP_SET_UNSUPPORTED);
}

// Property pages are the device's: a camera whose record names none (every V4L2 camera) has no
// ISpecifyPropertyPages; one whose record names some hands them out in order.
TEST_F(CaptureFilterTest, OnlyADeviceWithPagesSpecifiesThem) {
  WriteCamera("smpte");
  ComPtr<IBaseFilter> plain = Bind(u"Test Camera");
  ASSERT_TRUE(plain);
  ComPtr<dialog::ISpecifyPropertyPages> none;
  EXPECT_EQ(plain.As(none), E_NOINTERFACE);
  plain = nullptr;

  devices::DeviceRecord record;
  ASSERT_EQ(devices::ReadDeviceRecord("test-camera", record), com::ERROR_SUCCESS);
  const CLSID first = com::MakeGuid("1AA6220F-E965-41C1-BE79-5F5E0BD737CA");
  const CLSID second = com::MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F1");
  record.mPropertyPages = {first, second};
  ASSERT_EQ(devices::WriteDeviceRecord(record), com::ERROR_SUCCESS);
  devices::DeviceRecord reread;
  ASSERT_EQ(devices::ReadDeviceRecord("test-camera", reread), com::ERROR_SUCCESS);
  EXPECT_EQ(reread, record);

  ComPtr<IBaseFilter> filter = Bind(u"Test Camera");
  ASSERT_TRUE(filter);
  ComPtr<dialog::ISpecifyPropertyPages> specify;
  ASSERT_EQ(filter.As(specify), S_OK);
  dialog::CAUUID pages{99, nullptr};
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], first);
  EXPECT_EQ(pages.pElems[1], second);
  com::CoTaskMemFree(pages.pElems);
}

TEST_F(CaptureFilterTest, DevicesThatCannotBeOpenedRefuseToBind) {
  // A pattern name the generator does not know.
  devices::DeviceRecord record =
      devices::MakeTestPatternRecord("odd", "Odd Camera", "no-such-pattern", {{"YUY2", 64, 48, 30, 1}});
  ASSERT_EQ(devices::WriteDeviceRecord(record), com::ERROR_SUCCESS);
  // A format the filter has no type for.
  record = devices::MakeTestPatternRecord("grey", "Grey Camera", "ball", {{"GREY", 64, 48, 30, 1}});
  ASSERT_EQ(devices::WriteDeviceRecord(record), com::ERROR_SUCCESS);
  // A V4L2 node that is a plain file.
  record = devices::DeviceRecord{};
  record.mId = "fake-node";
  record.mCategories = {ks::CLSID_VideoInputDeviceCategory};
  record.mFriendlyName = "Fake Node";
  record.mClsid = devices::CLSID_V4l2CaptureFilter;
  record.mTransport = devices::Transport::V4l2;
  record.mEndpoint = mRoot.Path() + "/devices/fake-node.device";
  ASSERT_EQ(devices::WriteDeviceRecord(record), com::ERROR_SUCCESS);

  const std::pair<std::u16string, HRESULT> cases[] = {
      {u"Odd Camera", E_INVALIDARG},
      {u"Grey Camera", E_INVALIDARG},
      {u"Fake Node", HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& [name, expected] : cases) {
    HRESULT hr = S_OK;
    EXPECT_FALSE(Bind(name, &hr));
    EXPECT_EQ(hr, expected);
  }
}

class CaptureGraphTest : public CaptureFilterTest {
protected:
  void SetUp() override {
    CaptureFilterTest::SetUp();
    ASSERT_EQ(com::CoCreateInstanceAs(CLSID_FilterGraph, mGraph.ReleaseAndGetAddressOf()), S_OK);
    mGraph.As(mControl);
    mGraph.As(mEvents);
  }
  void TearDown() override {
    if (mControl) mControl->Stop();
  }

  void Connect(IBaseFilter* inSource, std::vector<GUID> inSubtypes) {
    mRenderer = new RecordingRenderer(std::move(inSubtypes));
    mRendererHold = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(mRenderer));
    mLog.Attach(mRenderer);
    ASSERT_EQ(mGraph->AddFilter(inSource, u"Camera"), S_OK);
    ASSERT_EQ(mGraph->AddFilter(mRenderer, u"Renderer"), S_OK);
    ComPtr<IPin> input;
    mRenderer->FindPin(u"In", input.ReleaseAndGetAddressOf());
    ASSERT_EQ(mGraph->Connect(OutputPin(inSource).Get(), input.Get()), S_OK);
  }

  ComPtr<IGraphBuilder> mGraph;
  ComPtr<IMediaControl> mControl;
  ComPtr<IMediaEvent> mEvents;
  RecordingRenderer* mRenderer = nullptr;
  ComPtr<IBaseFilter> mRendererHold;
  SampleLog mLog;
};

TEST_F(CaptureGraphTest, FramesFlowInTheChosenFormatAndSetFormatSwitchesIt) {
  WriteCamera("white");
  ComPtr<IBaseFilter> camera = Bind(u"Test Camera");
  ASSERT_TRUE(camera);
  Connect(camera.Get(), {ks::MEDIASUBTYPE_YUY2, ks::MEDIASUBTYPE_MJPG});
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(OutputPin(camera.Get())->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(connected.subtype, ks::MEDIASUBTYPE_YUY2);
  FreeMediaType(connected);

  ASSERT_NE(mControl->Run(), E_FAIL);
  ASSERT_TRUE(mLog.WaitFor(5));
  mControl->Stop();
  // White in BT.601 video range: Y 235, U and V 128, packed Y U Y V.
  const std::vector<uint8_t> white = {235, 128, 235, 128};
  bool timed = false;
  for (const auto& sample : mLog.Samples()) {
    EXPECT_EQ(sample.mLength, 640 * 480 * 2);
    ASSERT_GE(sample.mHead.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(sample.mHead.begin(), sample.mHead.begin() + 4), white);
    if (sample.mTimed) {
      timed = true;
      EXPECT_GT(sample.mEnd, sample.mStart);
      // Stamped when it was captured, which is before it reached the renderer.
      if (sample.mArrival >= 0) {
        EXPECT_LE(sample.mStart, sample.mArrival);
      }
    }
  }
  EXPECT_TRUE(timed);

  // The capability of MJPG at 1280x720: the pin reconnects and frames stay JPEG.
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(OutputPin(camera.Get()).As(config), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  BYTE caps[128];
  ASSERT_EQ(config->GetStreamCaps(1, &type, caps), S_OK);
  ASSERT_EQ(config->SetFormat(type), S_OK);
  DeleteMediaType(type);
  ASSERT_EQ(OutputPin(camera.Get())->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(connected.subtype, ks::MEDIASUBTYPE_MJPG);
  EXPECT_EQ(reinterpret_cast<const ks::VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader.biWidth, 1280);
  FreeMediaType(connected);
  mLog.Clear();
  ASSERT_NE(mControl->Run(), E_FAIL);
  ASSERT_TRUE(mLog.WaitFor(3));
  mControl->Stop();
  for (const auto& sample : mLog.Samples()) {
    ASSERT_GE(sample.mHead.size(), 2u);
    EXPECT_EQ(sample.mHead[0], 0xFF);
    EXPECT_EQ(sample.mHead[1], 0xD8);
    EXPECT_EQ(sample.mTail, (std::vector<uint8_t>{0xFF, 0xD9}));
    EXPECT_LT(sample.mLength, 1280 * 720);
  }

  // A size the device does not have is refused and changes nothing.
  ASSERT_EQ(config->GetStreamCaps(0, &type, caps), S_OK);
  reinterpret_cast<ks::VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth = 320;
  EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
  DeleteMediaType(type);
  ASSERT_EQ(config->GetFormat(&type), S_OK);
  EXPECT_EQ(type->subtype, ks::MEDIASUBTYPE_MJPG);
  DeleteMediaType(type);
}

// The movie frame limit holds for cameras too: a format beyond it is refused when the camera
// starts, before a frame is made or decoded.
TEST_F(CaptureGraphTest, AFormatAboveTheFrameLimitDoesNotStart) {
  struct LimitReset {
    ~LimitReset() { SetMovieFrameLimit(0, 0); }
  } reset;
  WriteCamera("white");
  ComPtr<IBaseFilter> camera = Bind(u"Test Camera");
  ASSERT_TRUE(camera);
  Connect(camera.Get(), {ks::MEDIASUBTYPE_YUY2});
  SetMovieFrameLimit(639, 480);
  EXPECT_TRUE(FAILED(mControl->Run()));
  mControl->Stop();
  EXPECT_TRUE(mLog.Samples().empty());
  SetMovieFrameLimit(640, 480);
  ASSERT_NE(mControl->Run(), E_FAIL);
  EXPECT_TRUE(mLog.WaitFor(3));
  mControl->Stop();
}

// Frames reach the renderer on the device's own streaming thread, which a paused renderer holds
// with the first frame: stopping from pause, from run and while the pipeline still starts must
// each let that thread go, and every new run must deliver again.
TEST_F(CaptureGraphTest, CameraStopsFromEveryStateAndStartsAgain) {
  WriteCamera("white");
  ComPtr<IBaseFilter> camera = Bind(u"Test Camera");
  ASSERT_TRUE(camera);
  Connect(camera.Get(), {ks::MEDIASUBTYPE_YUY2});

  // The pause completes with the first frame, which the renderer shows and holds.
  mControl->Pause();
  OAFilterState state = State_Stopped;
  ASSERT_EQ(mControl->GetState(30000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(mRenderer->FirstSamplesShown(), 1);
  ASSERT_EQ(mControl->Stop(), S_OK);

  for (int round = 0; round < 3; ++round) {
    mLog.Clear();
    ASSERT_NE(mControl->Run(), E_FAIL);
    ASSERT_TRUE(mLog.WaitFor(3)) << "round " << round;
    ASSERT_EQ(mControl->Stop(), S_OK);
  }
  ASSERT_NE(mControl->Run(), E_FAIL);
  ASSERT_EQ(mControl->Stop(), S_OK);
  // The stream never ended: a stop is no error and no completion.
  long code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  while (mEvents->GetEvent(&code, &first, &second, 0) == S_OK) {
    EXPECT_NE(code, EC_ERRORABORT);
    EXPECT_NE(code, EC_COMPLETE);
    mEvents->FreeEventParams(code, first, second);
  }
}

TEST_F(CaptureGraphTest, RealCameraDeliversFrames) {
  size_t nodes = 0;
  devices::ScanV4l2Devices("/dev", &nodes);
  if (nodes == 0) GTEST_SKIP() << "no V4L2 capture node on this machine (a camera, or the kernel's vivid driver)";
  std::u16string name;
  for (const auto& record : devices::ListDeviceRecords())
    if (record.mTransport == devices::Transport::V4l2) {
      name = registry::ToUtf16(record.mFriendlyName);
      break;
    }
  HRESULT hr = S_OK;
  ComPtr<IBaseFilter> camera = Bind(name, &hr);
  if (hr == E_ACCESSDENIED) GTEST_SKIP() << "the capture node is not open to this user";
  ASSERT_TRUE(camera) << std::hex << hr;
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(OutputPin(camera.Get()).As(config), S_OK);
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  ASSERT_GT(count, 0);
  Connect(camera.Get(), {ks::MEDIASUBTYPE_YUY2, ks::MEDIASUBTYPE_MJPG, ks::MEDIASUBTYPE_NV12, ks::MEDIASUBTYPE_YV12,
                         ks::MEDIASUBTYPE_RGB24, ks::MEDIASUBTYPE_RGB32});
  ASSERT_NE(mControl->Run(), E_FAIL);
  EXPECT_TRUE(mLog.WaitFor(3));
}

}  // namespace
}  // namespace platform::dshow
