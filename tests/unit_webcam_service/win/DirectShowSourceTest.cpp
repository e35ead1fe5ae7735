// The DirectShow source's graph building: the locator's options, the graph configuration language
// run against scripted filters and scripted capture devices, the choice of device and capture
// format, the views' layout, the building lock and the teardown.
#include "platform/com/ClassTable.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/MediaType.h"
#include "platform/osversion/OsVersion.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScriptedSourceFilter.h"
#include "tests/support/ScriptedTransformFilter.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "unit_webcam_service/win/DirectShowSource.h"
#include "unit_webcam_service/win/OutsideDecoderInterfaces.h"
#include "unit_webcam_service/win/OwnCameraSwitch.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {
namespace {

using namespace platform::com;
using namespace platform::dshow;
using vek::MBString;
using vek::Variant;
using vek::test::ScriptedFormat;
using vek::test::ScriptedSourceFilter;
using vek::test::ScriptedSourceScript;
using vek::test::ScriptedTransformFilter;
using vek::test::ScriptedVideoFormat;
using Source = DirectShowSource<CBaseVideoRenderer>;

const char kScriptedSourceClass[] = "{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E01}";
const char kScriptedTransformClass[] = "{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E02}";

Variant Parse(const std::string& inText) {
  Variant value;
  std::string error;
  EXPECT_TRUE(value.FromText(inText, &error)) << inText << ": " << error;
  return value;
}

std::unique_ptr<Source> MakeSource(const std::string& inLocator, const std::string& inRecords = "[]") {
  return std::make_unique<Source>(vek::testing::OwnURI(vek::Path(MBString(inLocator)), Parse(inRecords)), false);
}

ScriptedSourceScript Script(std::initializer_list<ScriptedVideoFormat> inFormats) {
  ScriptedSourceScript script;
  script.mFormats = inFormats;
  return script;
}

bool HasFilterNamed(Source& inSource, const char* inName) {
  ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(FindFilterByName(inSource.GetGraph(), MBString(inName)));
  return static_cast<bool>(filter);
}

int FilterCount(IFilterGraph* inGraph) {
  ComPtr<IEnumFilters> list;
  inGraph->EnumFilters(list.ReleaseAndGetAddressOf());
  int count = 0;
  IBaseFilter* filter = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
    filter->Release();
    ++count;
  }
  return count;
}

class DirectShowSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFilterGraph();
    RegisterSystemDeviceEnum();
    ScriptedSourceFilter::Register(false);
    ScriptedTransformFilter::Register();
    SetOwnCameraAllowed(true);
  }
  void TearDown() override {
    SetOwnCameraAllowed(true);
    ScriptedSourceFilter::ClearScripts();
    UnregisterClass(ScriptedSourceFilter::kClsid);
    UnregisterClass(ScriptedTransformFilter::kClsid);
  }

  // A scripted camera in the video input category.
  void AddCamera(const std::string& inId, const std::string& inFriendlyName, const std::string& inPath,
                 const CLSID& inClass = ScriptedSourceFilter::kClsid) {
    ScriptedSourceFilter::SetScript(MBString(inId).GetWide(), Script({ScriptedVideoFormat{}}));
    platform::devices::DeviceRecord record;
    record.mId = inId;
    record.mCategories = {platform::ks::KSCATEGORY_CAPTURE, platform::ks::KSCATEGORY_VIDEO};
    record.mFriendlyName = inFriendlyName;
    record.mDevicePath = inPath;
    record.mClsid = inClass;
    record.mEndpoint = inId;
    ASSERT_EQ(platform::devices::WriteDeviceRecord(record), 0u);
  }

  vek::testing::ScopedMachineRoot mRoot;
};

// ---- Locator options ---------------------------------------------------------------------------

TEST_F(DirectShowSourceTest, LocatorOptionsFillTheRendererRequest) {
  using namespace vek::gfx;
  const std::vector<int32_t> kDefault = {PixelFormat_JPEG, PixelFormat_BGRA, PixelFormat_BGR,  PixelFormat_RGB565,
                                         PixelFormat_YUY2, PixelFormat_YV12, PixelFormat_NV12, PixelFormat_I420,
                                         PixelFormat_I422, PixelFormat_I444};
  const std::vector<int32_t> kNoJpeg(kDefault.begin() + 1, kDefault.end());
  struct Case {
    const char* locator;
    int32_t width, height;
    double fps;
    bool strict, transparent, allowMjpeg;
    std::vector<int32_t> formats;
    const char* layout;
  } cases[] = {
      {"capture://Cam?width=1280&height=720&fps=30&strict", 1280, 720, 30.0, true, false, true, kDefault, ""},
      {"capture://Cam", -1, -1, -1.0, false, false, true, kDefault, ""},
      {"capture://Cam?format=mjpg", -1, -1, -1.0, false, false, true, {PixelFormat_JPEG}, ""},
      {"capture://Cam?format=RGB24", -1, -1, -1.0, false, false, true, kDefault, ""},
      {"capture://Cam?allow-mjpeg=false", -1, -1, -1.0, false, false, false, kNoJpeg, ""},
      {"capture://Cam?allow-mjpeg=0&transparent", -1, -1, -1.0, false, true, false, kNoJpeg, ""},
      {"capture://Cam?allow-mjpeg=maybe", -1, -1, -1.0, false, false, true, kDefault, ""},
      {"capture://Cam?width=wide&fps=fast", 0, -1, 0.0, false, false, true, kDefault, ""},
      {"capture://Cam?lay=lr&layout=ab", -1, -1, -1.0, false, false, true, kDefault, "ab"},
      {"capture://Cam?layout=a%62", -1, -1, -1.0, false, false, true, kDefault, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    auto source = MakeSource(c.locator);
    source->ReadLocatorOptions();
    const RendererConfig& config = source->GetRendererConfig();
    EXPECT_EQ(config.mWidth, c.width);
    EXPECT_EQ(config.mHeight, c.height);
    EXPECT_DOUBLE_EQ(config.mFps, c.fps);
    EXPECT_EQ(config.mStrict, c.strict);
    EXPECT_EQ(config.mTransparent, c.transparent);
    EXPECT_EQ(config.mAllowMjpeg, c.allowMjpeg);
    EXPECT_EQ(config.mFormats, c.formats);
    EXPECT_EQ(source->GetLayoutText(), c.layout);
  }
}

// ---- Graph building ------------------------------------------------------------------------------

// A scripted source joined straight to the first renderer: the smallest configuration that yields
// a video stream.
const char kSourceToRenderer[] =
    "[{\"initial-renderers\" = 1, \"config\" = ["
    " {\"operation\" = \"addfilter\", \"filter\" = {\"clsid\" = \"{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E01}\","
    "   \"name\" = \"Scripted\"}},"
    " {\"operation\" = \"connectpins\", \"direct\" = T, \"from\" = {\"filter\" = \"Scripted\"},"
    "   \"to\" = {\"filter\" = \"DSS Video Renderer 1\"}}]}]";

TEST_F(DirectShowSourceTest, BuildsTheConfiguredGraphAndTearsItDown) {
  auto source = MakeSource("capture://Scripted", kSourceToRenderer);
  source->ReadLocatorOptions();
  source->ConstructGraph();
  ASSERT_TRUE(source->GetStatus().IsOK()) << std::hex << source->GetStatus().GetCode();
  EXPECT_EQ(source->GetCurrentRecord(), 0);
  ASSERT_EQ(source->GetRenderers().size(), 1u);
  const PinConnectionInfo info = source->GetRenderers()[0]->GetConnectionInfo();
  EXPECT_EQ(info.mWidth, 64);
  EXPECT_EQ(info.mHeight, 48);
  EXPECT_NE(source->GetRotCookie(), 0u);
  EXPECT_FALSE(source->GetInfoLines().empty());
  // A capture locator is plain 2D; the building lock is free again for the next source.
  vek::gfx::StereoLayout layout;
  bool known = false, depth = false;
  int views = 0;
  source->GetLayout(layout, known, depth, views);
  EXPECT_EQ(layout.GetViewCount(), 1u);
  EXPECT_FALSE(source->HoldsGraphMutex());
  ASSERT_TRUE(GraphBuildMutex().TryLock(0));
  GraphBuildMutex().Unlock();

  source->TeardownGraph();
  EXPECT_EQ(source->GetGraph(), nullptr);
  EXPECT_TRUE(source->GetRenderers().empty());
}

TEST_F(DirectShowSourceTest, RequiredOperationsStopTheConfigurationAndLeaveNothingBehind) {
  struct Case {
    const char* config;
    bool result;
    uint32_t code;
  } cases[] = {
      {"[{\"operation\" = \"addfilter\", \"error-code\" = 77, \"filter\" = {\"clsid\" = \"{00000000-0000-0000-0000-0000000000AB}\"}},"
       " {\"operation\" = \"addvideorenderers\", \"count\" = 2}]",
       false, 77},
      {"[{\"operation\" = \"addfilter\", \"filter\" = {\"clsid\" = \"not a class\"}}]", false, 0},
      {"[{\"operation\" = \"addfilter\", \"required\" = F, \"filter\" = {\"clsid\" = \"{00000000-0000-0000-0000-0000000000AB}\"}}]",
       true, 0},
      {"[{\"operation\" = \"addvideorenderers\", \"count\" = 2}, {\"operation\" = \"nosuchthing\", \"error-code\" = 5}]",
       false, 5},
      {"{\"operation\" = \"addvideorenderers\"}", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    auto source = MakeSource("capture://x");
    ASSERT_TRUE(source->CreateGraph());
    const int before = FilterCount(source->GetGraph());
    vek::Status status;
    EXPECT_EQ(source->CustomGraphFromConfig(Parse(c.config), status), c.result);
    EXPECT_EQ(status.GetCode(), c.code);
    if (!c.result) {
      EXPECT_EQ(FilterCount(source->GetGraph()), before);
      EXPECT_TRUE(source->GetRenderers().empty());
    }
  }
}

TEST_F(DirectShowSourceTest, SelectFilterKeepsTheFirstCandidateWhoseOperationsSucceed) {
  auto source = MakeSource("capture://x");
  ASSERT_TRUE(source->CreateGraph());
  vek::Status status;
  const std::string config = std::string("[{\"operation\" = \"selectfilter\", \"alias\" = \"chosen\", \"filters\" = [") +
                             "{\"clsid\" = \"{00000000-0000-0000-0000-0000000000AB}\", \"name\" = \"First\"}," +
                             "{\"clsid\" = \"" + kScriptedTransformClass + "\", \"name\" = \"Second\", \"deinterlace\" = \"C\"}," +
                             "{\"clsid\" = \"" + kScriptedSourceClass + "\", \"name\" = \"Third\"}]," +
                             " \"config\" = [{\"operation\" = \"connectpins\", \"direct\" = T, \"from\" = {\"filter\" = \"chosen\"}," +
                             " \"to\" = {\"filter\" = \"DSS Video Renderer 1\"}}]}]";
  // The transform has no input, so its output joins nothing: only the third candidate's does.
  source->AddVideoRenderers(1);
  EXPECT_TRUE(source->CustomGraphFromConfig(Parse(config), status));
  EXPECT_EQ(source->GetAliases().at(MBString("chosen")), MBString("Third"));
  EXPECT_FALSE(HasFilterNamed(*source, "Second"));
  EXPECT_TRUE(HasFilterNamed(*source, "Third"));
  EXPECT_EQ(source->GetDeinterlaceModes().count(MBString("Second")), 0u);
}

// A FIFO named like a movie is no movie: the source says so at once. Opening it to see whether it
// existed held the service's thread until a writer came, which none ever did.
TEST_F(DirectShowSourceTest, AFifoNamedLikeAMovieIsRefusedWithoutWaiting) {
  const std::string fifo = mRoot.Path() + "/cam.avi";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto source = MakeSource(fifo);
  vek::Status status;
  auto built = std::async(std::launch::async, [&] { return source->CustomGraphFromConfig(Variant(), status); });
  if (built.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Lets the waiting open go, so that the test can end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    built.wait();
    FAIL() << "the source waited on the FIFO";
  }
  EXPECT_FALSE(built.get());
  EXPECT_EQ(status.GetCode(), uint32_t(ecDSSMediaFileDoesNotExist));
}

TEST_F(DirectShowSourceTest, RenderersAreNumberedAcrossTheGraphAndPinsCanBeJoinedAndParted) {
  auto source = MakeSource("capture://x");
  ASSERT_TRUE(source->CreateGraph());
  ASSERT_TRUE(source->AddVideoRenderers(2));
  vek::Status status;
  const std::string config = std::string("[{\"operation\" = \"addvideorenderers\", \"count\" = 3},") +
                             "{\"operation\" = \"addfilter\", \"filter\" = {\"clsid\" = \"" + kScriptedSourceClass +
                             "\", \"name\" = \"Src\"}}," +
                             "{\"operation\" = \"connectpins\", \"direct\" = T, \"disconnect\" = T," +
                             " \"from\" = {\"filter\" = \"Src\", \"index\" = 0}, \"to\" = {\"filter\" = \"DSS Video Renderer 4\"}}]";
  EXPECT_TRUE(source->CustomGraphFromConfig(Parse(config), status));
  for (const char* name : {"DSS Video Renderer 3", "DSS Video Renderer 4", "DSS Video Renderer 5"})
    EXPECT_TRUE(HasFilterNamed(*source, name)) << name;
  EXPECT_EQ(source->GetRenderers().size(), 5u);
  ComPtr<IBaseFilter> scripted = ComPtr<IBaseFilter>::Adopt(FindFilterByName(source->GetGraph(), MBString("Src")));
  EXPECT_FALSE(IsFilterConnected(scripted.Get()));
}

TEST_F(DirectShowSourceTest, FailedRecordsReportTheRankedErrorOnlyWhenFallbackWasRefused) {
  struct Case {
    const char* records;
    uint32_t code;
  } cases[] = {
      // Equal priorities: the later error wins, and the refusal of fallback lets it through.
      {"[{\"config\" = [{\"operation\" = \"bad\", \"error-code\" = 11}], \"error-priority\" = 5},"
       " {\"config\" = [{\"operation\" = \"bad\", \"error-code\" = 22}], \"error-priority\" = 5, \"allow-fallback\" = F}]",
       22},
      {"[{\"config\" = [{\"operation\" = \"bad\", \"error-code\" = 11}], \"error-priority\" = 9},"
       " {\"config\" = [{\"operation\" = \"bad\", \"error-code\" = 22}], \"error-priority\" = 5, \"allow-fallback\" = F}]",
       11},
      // Everything may fall back: only the missing streams are reported.
      {"[{\"config\" = [{\"operation\" = \"bad\", \"error-code\" = 11}]}, {\"config\" = [{\"operation\" = \"bad\"}]}]",
       ecDSSNoVideoStreams},
      // No configuration: the file is rendered, and a missing one is said so.
      {"[{\"allow-fallback\" = F}]", ecDSSMediaFileDoesNotExist},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    auto source = MakeSource("/nonexistent/movie.avi", c.records);
    source->ReadLocatorOptions();
    source->ConstructGraph();
    EXPECT_EQ(source->GetStatus().GetCode(), c.code);
    EXPECT_EQ(source->GetRenderers().size(), 0u);
    EXPECT_EQ(FilterCount(source->GetGraph()), 0);
    source->TeardownGraph();
  }
}

TEST_F(DirectShowSourceTest, VistaOnlyOperationsAreSkippedOnOlderWindows) {
  const char kConfig[] = "[{\"operation\" = \"addvideorenderers\", \"count\" = 1, \"vmr-dvd-hack\" = T}]";
  for (bool old : {false, true}) {
    SCOPED_TRACE(old);
    platform::osversion::VersionFacts facts;
    if (old) {
      facts.mMajor = 5;
      facts.mMinor = 1;
      facts.mBuild = 2600;
    }
    platform::osversion::SetVersionFacts(facts);
    auto source = MakeSource("capture://x");
    ASSERT_TRUE(source->CreateGraph());
    vek::Status status;
    EXPECT_EQ(source->CustomGraphFromConfig(Parse(kConfig), status), !old);
    EXPECT_EQ(source->GetRenderers().size(), old ? 0u : 1u);
  }
  platform::osversion::ResetVersionFacts();
}

// ---- Outside decoder properties ------------------------------------------------------------------

constexpr CLSID kFakeAudioDecoder = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E7A");

class FakeAudioDecoder : public CBaseFilter, public IAudioDecoderProperties {
public:
  FakeAudioDecoder() : CBaseFilter("Fake audio decoder", nullptr, &mLock, kFakeAudioDecoder) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override {
    if (inIid == IAudioDecoderProperties::kIid)
      return GetInterface(static_cast<IAudioDecoderProperties*>(this), outObject);
    return CBaseFilter::NonDelegatingQueryInterface(inIid, outObject);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  HRESULT GetOutput(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetOutput(DWORD inValue) override {
    sOutput = int(inValue);
    return S_OK;
  }
  HRESULT GetCompression(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetCompression(DWORD inValue) override {
    sCompression = int(inValue);
    return S_OK;
  }
  static inline std::atomic<int> sOutput{-1};
  static inline std::atomic<int> sCompression{-1};

private:
  CCritSec mLock;
};

TEST_F(DirectShowSourceTest, AudioDecoderGetsItsOutputAndCompressionFromTheMediaPlayerKey) {
  RegisterClass(kFakeAudioDecoder, [](REFIID inIid, void** outObject) {
    auto* filter = new FakeAudioDecoder;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(inIid, outObject);
    filter->NonDelegatingRelease();
    return hr;
  });
  const Variant filter = Parse(
      "{\"clsid\" = \"{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E7A}\", \"name\" = \"Audio\","
      " \"interfaces\" = [\"ICLAudProp\", \"ICLAudPropWithDRC\", \"IUnheardOf\"]}");
  // Stored value -> compression level; -1 stores nothing.
  const std::pair<int, int> cases[] = {{-1, 2}, {0, 1}, {1, 1}, {3, 3}, {7, 3}};
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored);
    vek::RegistryDeleteTree(0, MBString("Software\\Vek\\LumoraMediaPlayer"));
    if (stored != -1)
      vek::RegistryWriteValue(0, MBString("Software\\Vek\\LumoraMediaPlayer"), MBString("CyberLinkAudioDRC"),
                              Variant(stored), false);
    FakeAudioDecoder::sOutput = -1;
    FakeAudioDecoder::sCompression = -1;
    auto source = MakeSource("capture://x");
    ASSERT_TRUE(source->CreateGraph());
    vek::Status status;
    EXPECT_TRUE(source->AddFilterFromRecord(filter, status));
    EXPECT_EQ(FakeAudioDecoder::sOutput.load(), 32);
    EXPECT_EQ(FakeAudioDecoder::sCompression.load(), expected);
  }
  UnregisterClass(kFakeAudioDecoder);
}

TEST_F(DirectShowSourceTest, DecoderSettingsTheSourceChangedAreWrittenBackWhenItGoes) {
  SetCyberLinkDeinterlaceMode(5);
  {
    auto source = MakeSource("capture://x");
    source->ApplyDecoderDeinterlace(2);
    EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 0x10001);
    EXPECT_FALSE(source->DecoderDeinterlaceDiffers(2));
  }
  EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 5);
  // A source that never changed them leaves a change made meanwhile by someone else.
  {
    auto source = MakeSource("capture://x");
    SetCyberLinkDeinterlaceMode(9);
  }
  EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 9);
}

// ---- Devices -------------------------------------------------------------------------------------

TEST_F(DirectShowSourceTest, DeviceChoiceBySearchIndexAndNameNeverTheOwnCamera) {
  AddCamera("own", "Lumora Vistaro Camera", "own-path");
  AddCamera("usb", "USB Camera", "usb-path");
  AddCamera("other", "Other Webcam", "other-path");
  AddCamera("ownclass", "Plain Cam", "plain-path", kOwnCameraClsid);
  struct Case {
    const char* device;
    bool ownAllowed;
    const char* chosen;  // null: no device
  } cases[] = {
      {"\"search\" = \"USB\"", false, "USB Camera"},
      {"\"search\" = \"@device:pnp:other-path\"", false, "Other Webcam"},
      // A search that matches no camera opens none (the own camera does not count).
      {"\"search\" = \"nothing like it\"", false, nullptr},
      {"\"index\" = 1", false, "USB Camera"},
      {"\"index\" = 0", false, nullptr},
      {"\"friendlyname\" = \"Lumora Vistaro Camera\"", false, nullptr},
      {"\"search\" = \"Lumora\"", false, nullptr},
      {"\"friendlyname\" = \"Plain Cam\"", false, nullptr},
      {"\"friendlyname\" = \"Lumora Vistaro Camera\"", true, "Lumora Vistaro Camera"},
      {"\"devicepath\" = \"other-path\", \"name\" = \"Named\"", false, "Named"},
      {"\"description\" = \"none has one\"", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    SetOwnCameraAllowed(c.ownAllowed);
    auto source = MakeSource("capture://x");
    ASSERT_TRUE(source->CreateGraph());
    const Variant record = Parse(std::string("{\"category\" = \"VideoCaptureSource\", \"alias\" = \"cam\", ") + c.device + "}");
    bool noMatch = false;
    EXPECT_EQ(source->AddDeviceFromRecord(record, &noMatch), c.chosen != nullptr);
    // Only a search can match nothing; records of other keys try the devices.
    EXPECT_EQ(noMatch, c.chosen == nullptr && std::string(c.device).find("search") != std::string::npos);
    if (c.chosen != nullptr) {
      EXPECT_TRUE(HasFilterNamed(*source, c.chosen));
      EXPECT_EQ(source->GetAliases().at(MBString("cam")), MBString(c.chosen));
    } else {
      EXPECT_EQ(FilterCount(source->GetGraph()), 0);
    }
  }
  EXPECT_FALSE(MakeSource("capture://x")->AddDeviceFromRecord(Parse("{\"category\" = \"Toasters\"}")));
}

TEST_F(DirectShowSourceTest, OwnCameraClassIsRefusedAsAFilterOnceTheSwitchIsClear) {
  SetOwnCameraAllowed(true);
  EXPECT_TRUE(Source::IsFilterClassAllowed(kOwnCameraClsid));
  SetOwnCameraAllowed(false);
  EXPECT_FALSE(Source::IsFilterClassAllowed(kOwnCameraClsid));
  EXPECT_TRUE(Source::IsFilterClassAllowed(ScriptedSourceFilter::kClsid));
}

// ---- Capture formats -----------------------------------------------------------------------------

// A capability of one size at 10 to 30 frames a second, as cameras report them.
platform::ks::VIDEO_STREAM_CONFIG_CAPS RangeCaps(const ScriptedVideoFormat& inFormat) {
  platform::ks::VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = platform::ks::FORMAT_VideoInfo;
  caps.InputSize = caps.MinOutputSize = caps.MaxOutputSize = {inFormat.mWidth, inFormat.mHeight};
  caps.MinFrameInterval = 333333;
  caps.MaxFrameInterval = 1000000;
  return caps;
}

TEST_F(DirectShowSourceTest, CaptureFormatIsTheBestScoredCapability) {
  const ScriptedVideoFormat mjpg720{ScriptedFormat::MJPG, 1280, 720, 30.0, false};
  const ScriptedVideoFormat yuy480{ScriptedFormat::YUY2, 640, 480, 30.0, false};
  const ScriptedVideoFormat yuy720{ScriptedFormat::YUY2, 1280, 720, 30.0, false};
  struct Case {
    const char* locator;
    std::vector<ScriptedVideoFormat> offered;
    int setFormats;
    ScriptedFormat format;  // of the set format
    int32_t width, height;  // the request afterwards
  } cases[] = {
      // YUY2 scores 640 + 240 = 880, MJPG 1 for being encoded: MJPG is set.
      {"capture://x?width=1280&height=720&fps=30", {mjpg720, yuy480}, 1, ScriptedFormat::MJPG, 1280, 720},
      {"capture://x?width=1280&height=720&fps=30&strict", {mjpg720, yuy480}, 1, ScriptedFormat::MJPG, 1280, 720},
      // A plain exact match is set at once.
      {"capture://x?width=1280&height=720", {yuy480, yuy720}, 1, ScriptedFormat::YUY2, 1280, 720},
      // Strict with only a poor fit: nothing set, the request stays.
      {"capture://x?width=1280&height=720&fps=30&strict", {yuy480}, 0, ScriptedFormat::YUY2, 1280, 720},
      // Not strict: the best fit is set and becomes the request.
      {"capture://x?width=1280&height=720&fps=30", {yuy480}, 1, ScriptedFormat::YUY2, 640, 480},
      // Only formats without alpha while transparency is asked for: nothing changes.
      {"capture://x?width=1280&height=720&transparent", {yuy480}, 0, ScriptedFormat::YUY2, 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    auto source = MakeSource(c.locator);
    source->ReadLocatorOptions();
    ScriptedSourceScript script;
    script.mFormats = c.offered;
    for (const ScriptedVideoFormat& format : c.offered) script.mCaps.push_back(RangeCaps(format));
    ComPtr<IBaseFilter> device(new ScriptedSourceFilter(script));
    auto* scripted = static_cast<ScriptedSourceFilter*>(device.Get());
    source->NegotiateCaptureFormat(device.Get());
    EXPECT_EQ(scripted->Stream()->RecordedCalls().mSetFormats, c.setFormats);
    if (c.setFormats > 0) {
      EXPECT_EQ(scripted->Stream()->CurrentFormat().mFormat, c.format);
    }
    EXPECT_EQ(source->GetRendererConfig().mWidth, c.width);
    EXPECT_EQ(source->GetRendererConfig().mHeight, c.height);
  }
}

TEST_F(DirectShowSourceTest, FallbackThroughThePinTypesOnlyChangesTheRequest) {
  // Second-form headers cannot take a rate, so no capability is set.
  const ScriptedVideoFormat interlaced{ScriptedFormat::YUY2, 640, 480, 30.0, true};
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    auto source = MakeSource(strict ? "capture://x?width=1280&height=720&strict" : "capture://x?width=1280&height=720");
    source->ReadLocatorOptions();
    ComPtr<IBaseFilter> device(new ScriptedSourceFilter(Script({interlaced})));
    source->NegotiateCaptureFormat(device.Get());
    EXPECT_EQ(static_cast<ScriptedSourceFilter*>(device.Get())->Stream()->RecordedCalls().mSetFormats, 0);
    EXPECT_EQ(source->GetRendererConfig().mWidth, strict ? 1280 : 640);
    EXPECT_EQ(source->GetRendererConfig().mHeight, strict ? 720 : 480);
  }
}

TEST_F(DirectShowSourceTest, RatePenaltiesAndTheRequestedRate) {
  platform::ks::VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.MinFrameInterval = 333333;   // 30 fps at most
  caps.MaxFrameInterval = 1000000;  // 10 fps at least
  RendererConfig config;
  config.mFps = 60.0;
  EXPECT_FALSE(config.FpsFits(30.0, caps));
  EXPECT_EQ(config.FpsPenalty(30.0, caps), 32);  // 60 - 30 + 2.499, truncated
  config.mFps = 5.0;
  EXPECT_EQ(config.FpsPenalty(30.0, caps), 7);  // 10 - 5 + 2.499
  config.mFps = 20.0;
  EXPECT_TRUE(config.FpsFits(30.0, caps));
  config.mFps = 60.0;
  config.mWidth = 1280;
  EXPECT_EQ(config.SizePenalty(640, 480), 640);

  auto source = MakeSource("capture://x?fps=60");
  source->ReadLocatorOptions();
  CMediaType type = vek::test::MakeVideoType(ScriptedVideoFormat{ScriptedFormat::YUY2, 64, 48, 15.0, false});
  ASSERT_TRUE(source->ApplyRequestedFps(&type, caps));
  const platform::ks::VIDEOINFOHEADER* info = nullptr;
  ASSERT_TRUE(GetVideoInfoHeaders(&type, &info, nullptr));
  EXPECT_EQ(info->AvgTimePerFrame, 333333);
  CMediaType second = vek::test::MakeVideoType(ScriptedVideoFormat{ScriptedFormat::YUY2, 64, 48, 15.0, true});
  EXPECT_FALSE(source->ApplyRequestedFps(&second, caps));
}

// ---- Views and layout ----------------------------------------------------------------------------

// Renderers joined to scripted sources of the given sizes (width 0: a renderer left unconnected).
std::unique_ptr<Source> GraphOfStreams(const char* inLocator, std::initializer_list<std::pair<int, int>> inSizes) {
  auto source = MakeSource(inLocator);
  source->ReadLocatorOptions();
  EXPECT_TRUE(source->CreateGraph());
  EXPECT_TRUE(source->AddVideoRenderers(int(inSizes.size())));
  int i = 0;
  for (const auto& [width, height] : inSizes) {
    Source::Renderer* renderer = source->GetRenderers()[size_t(i++)];
    if (width == 0) continue;
    ComPtr<IBaseFilter> filter(
        new ScriptedSourceFilter(Script({ScriptedVideoFormat{ScriptedFormat::YUY2, width, height, 30.0, false}})));
    MBString name;
    name.Format("Stream %d", i);
    EXPECT_EQ(source->GetGraph()->AddFilter(filter.Get(), name.c_str()), S_OK);
    ComPtr<IPin> out;
    GetOutputPin(filter.Get(), 0, out.ReleaseAndGetAddressOf());
    EXPECT_EQ(source->GetGraph()->ConnectDirect(out.Get(), renderer->GetPin(0), nullptr), S_OK);
  }
  return source;
}

TEST_F(DirectShowSourceTest, TwoStreamsAreOrderedAsADepthPairOrReversed) {
  struct Case {
    std::pair<int, int> first, second;
    int firstWidthAfter;
    bool depth;
  } cases[] = {
      {{1920, 1080}, {320, 240}, 1920, true},
      {{320, 240}, {1920, 1080}, 1920, true},
      {{640, 480}, {640, 480}, 640, false},
      {{640, 480}, {320, 480}, 320, false},  // not more than twice: reversed as a plain pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.first);
    auto source = GraphOfStreams("/movies/film.avi", {c.first, c.second});
    source->DetectStreamLayout();
    ASSERT_TRUE(source->GetStatus().IsOK());
    ASSERT_EQ(source->GetRenderers().size(), 2u);
    EXPECT_EQ(source->GetRenderers()[0]->GetConnectionInfo().mWidth, c.firstWidthAfter);
    vek::gfx::StereoLayout layout;
    bool known = false, depth = false;
    int views = 0;
    source->GetLayout(layout, known, depth, views);
    EXPECT_EQ(depth, c.depth);
    source->TeardownGraph();
  }
}

TEST_F(DirectShowSourceTest, StreamsWithoutVideoAreDroppedOrReported) {
  auto none = GraphOfStreams("capture://x", {{0, 0}});
  none->DetectStreamLayout();
  EXPECT_EQ(none->GetStatus().GetCode(), ecDSSNoVideoStreams);
  none->TeardownGraph();

  auto mixed = GraphOfStreams("capture://x", {{0, 0}, {320, 240}});
  const int before = FilterCount(mixed->GetGraph());
  mixed->DetectStreamLayout();
  EXPECT_TRUE(mixed->GetStatus().IsOK());
  ASSERT_EQ(mixed->GetRenderers().size(), 1u);
  EXPECT_EQ(FilterCount(mixed->GetGraph()), before - 1);
  mixed->TeardownGraph();
}

TEST_F(DirectShowSourceTest, FirstStreamGetsThePixelAspectOfItsShape) {
  // 720x480 is the NTSC shape (code 1: 8/9); 1000x300 has no code.
  const std::pair<std::pair<int, int>, double> cases[] = {{{720, 480}, 8.0 / 9.0}, {{1000, 300}, 1.0}};
  for (const auto& [size, aspect] : cases) {
    auto source = GraphOfStreams("capture://x", {size});
    source->DetectStreamLayout();
    ASSERT_EQ(source->GetRenderers().size(), 1u);
    EXPECT_DOUBLE_EQ(source->GetRenderers()[0]->GetForcedPixelAspect(), aspect);
    source->TeardownGraph();
  }
}

// ---- The transform plug-in ------------------------------------------------------------------------

// The scripted transform with the private property set: it records what it is given.
class RecordingTransform : public ScriptedTransformFilter, public platform::ks::IKsPropertySet {
public:
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override {
    if (inIid == platform::ks::IKsPropertySet::kIid)
      return GetInterface(static_cast<platform::ks::IKsPropertySet*>(this), outObject);
    return ScriptedTransformFilter::NonDelegatingQueryInterface(inIid, outObject);
  }
  HRESULT Set(REFGUID inSet, DWORD inId, void*, DWORD, void* inData, DWORD inLength) override {
    if (inSet != kPrivatePropertySet) return E_PROP_SET_UNSUPPORTED;
    std::lock_guard lock(sMutex);
    const auto* bytes = static_cast<const uint8_t*>(inData);
    sSets[inId] = std::vector<uint8_t>(bytes, bytes + (inData != nullptr ? inLength : 0));
    return S_OK;
  }
  HRESULT Get(REFGUID inSet, DWORD inId, void*, DWORD, void* outData, DWORD inLength, DWORD* outReturned) override {
    if (inSet != kPrivatePropertySet || inLength < 4) return E_PROP_SET_UNSUPPORTED;
    std::lock_guard lock(sMutex);
    sReads.push_back(inId);
    std::memset(outData, 0, 4);
    if (outReturned != nullptr) *outReturned = 4;
    return S_OK;
  }
  HRESULT QuerySupported(REFGUID inSet, DWORD, DWORD* outSupport) override {
    if (outSupport != nullptr) *outSupport = 3;
    return inSet == kPrivatePropertySet ? S_OK : E_PROP_SET_UNSUPPORTED;
  }

  static inline std::mutex sMutex;
  static inline std::map<uint32_t, std::vector<uint8_t>> sSets;
  static inline std::vector<uint32_t> sReads;
};

template <class V>
std::vector<uint8_t> Bytes(V inValue) {
  std::vector<uint8_t> bytes(sizeof(V));
  std::memcpy(bytes.data(), &inValue, sizeof(V));
  return bytes;
}

}  // namespace
}  // namespace lumora

extern "C" bool LumoraTestMakeTransform(platform::dshow::IBaseFilter** outFilter) {
  auto* filter = new lumora::RecordingTransform;
  filter->NonDelegatingAddRef();
  *outFilter = static_cast<platform::dshow::IBaseFilter*>(filter);
  return true;
}

namespace lumora {
namespace {

TEST_F(DirectShowSourceTest, TransformPluginOnlyFromItsRecordedOwnerOnlyPathGoesInFrontOfTheRenderer) {
  const MBString kValue("Software\\Vek\\Dlls\\LumoraVistaroTransform");
  auto build = [](const char* inLocator) {
    auto source = MakeSource(inLocator, kSourceToRenderer);
    source->ReadLocatorOptions();
    source->ConstructGraph();
    EXPECT_TRUE(source->GetStatus().IsOK());
    return source;
  };
  vek::RegistryWriteString(1, kValue, MBString(LUMORA_TEST_TRANSFORM_LIBRARY), 1);
  // Without the option nothing is loaded.
  auto plain = build("capture://Scripted");
  EXPECT_FALSE(HasFilterNamed(*plain, "Vistaro Transform"));
  plain->TeardownGraph();

  // A copy others may write is refused, and so is a bare name that would send the loader searching.
  const std::string copy = mRoot.Path() + "/libLumoraVistaroTransform.so";
  std::filesystem::copy_file(LUMORA_TEST_TRANSFORM_LIBRARY, copy);
  ASSERT_EQ(chmod(copy.c_str(), 0775), 0);
  for (const std::string& registered : {copy, std::string("libLumoraVistaroTransform.so")}) {
    SCOPED_TRACE(registered);
    vek::RegistryWriteString(1, kValue, MBString(registered), 1);
    auto refused = build("capture://Scripted?vistaro-transform");
    EXPECT_FALSE(HasFilterNamed(*refused, "Vistaro Transform"));
    refused->TeardownGraph();
  }

  vek::RegistryWriteString(1, kValue, MBString(LUMORA_TEST_TRANSFORM_LIBRARY), 1);
  auto source = build("capture://Scripted?vistaro-transform");
  ASSERT_TRUE(HasFilterNamed(*source, "Vistaro Transform"));
  IBaseFilter* upstream = nullptr;
  ASSERT_TRUE(source->UpstreamFilterOfFirstRenderer(&upstream));
  ComPtr<IBaseFilter> transform = ComPtr<IBaseFilter>::Adopt(upstream);
  ComPtr<IBaseFilter> named = ComPtr<IBaseFilter>::Adopt(FindFilterByName(source->GetGraph(), MBString("Vistaro Transform")));
  EXPECT_EQ(transform.Get(), named.Get());
  {
    std::lock_guard lock(RecordingTransform::sMutex);
    EXPECT_EQ(RecordingTransform::sSets[0x2A02EAC3], Bytes<int32_t>(257));
    EXPECT_EQ(RecordingTransform::sSets[0x591AD8AF], Bytes<int64_t>(1234));
    EXPECT_EQ(RecordingTransform::sSets[0x0F9FA615], Bytes<int32_t>(50));
    EXPECT_EQ(RecordingTransform::sSets[0x0A0F1E31], Bytes<int32_t>(2));
    EXPECT_EQ(RecordingTransform::sSets[0x1070C613], Bytes<int32_t>(0));
    EXPECT_EQ(RecordingTransform::sReads, std::vector<uint32_t>{0xCD6813CC});
  }
  // Later properties reach the same filter: text as UTF-16 without a terminator, the trigger with
  // no data.
  EXPECT_TRUE(source->SetProperty(0x02CFD278, Variant("ab")));
  EXPECT_TRUE(source->GetPropertyValue(0x053E67F6, Variant()).AsBool(false));
  EXPECT_TRUE(source->IsPropertySet(0x053E67F6, 4));
  {
    std::lock_guard lock(RecordingTransform::sMutex);
    EXPECT_EQ(RecordingTransform::sSets[0x02CFD278], (std::vector<uint8_t>{'a', 0, 'b', 0}));
    EXPECT_TRUE(RecordingTransform::sSets.count(0x053E67F6));
  }
  source->TeardownGraph();
}

// ---- The building lock ---------------------------------------------------------------------------

TEST_F(DirectShowSourceTest, StopWhileWaitingForTheBuildingLockBuildsNothing) {
  std::atomic<bool> release{false};
  std::atomic<bool> held{false};
  std::thread holder([&] {
    GraphBuildMutex().Lock();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    GraphBuildMutex().Unlock();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto source = MakeSource("capture://Scripted", kSourceToRenderer);
  source->ReadLocatorOptions();
  std::thread builder([&] { source->ConstructGraph(); });
  while (source->GetState() != kSourceWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  source->RequestStop();
  builder.join();
  release = true;
  holder.join();

  EXPECT_TRUE(source->GetRenderers().empty());
  EXPECT_EQ(FilterCount(source->GetGraph()), 0);
  EXPECT_FALSE(source->HoldsGraphMutex());
  source->Shutdown();
  EXPECT_EQ(source->GetState(), kSourceStopped);
}

}  // namespace
}  // namespace lumora
