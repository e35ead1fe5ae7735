// The DirectShow source's fix-ups of a built graph (planar reconnection, Dolby audio moved to other
// decoders, the stereo decoder taken out), its DVD set-up with the per-disc settings and the
// decoders re-made for new input settings, and movie subtitles, against the simulated navigator
// and stand-in outside decoders.
#include "platform/com/ClassTable.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/session/Sessions.h"
#include "tests/support/FakeOutsideDecoders.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScriptedSourceFilter.h"
#include "tests/support/SimulatedDvdNavigator.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/DVDSettingsStore.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "unit_webcam_service/win/DirectShowSource.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"
#include "vek/TimerQueue.h"

#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace lumora {
namespace {

using namespace platform::dshow;
using platform::com::ComPtr;
using vek::MBString;
using vek::Variant;
using vek::test::ClearFakeDecoderCalls;
using vek::test::FakeAudioDecoder;
using vek::test::FakeAudioSource;
using vek::test::FakeDecoderCalls;
using vek::test::FakeVideoDecoder;
using vek::test::FakeVideoDecoderClass;
using vek::test::ScriptedSourceFilter;
using vek::test::SimulatedDvdNavigator;
using Source = DirectShowSource<CBaseVideoRenderer>;
using Calls = std::vector<std::string>;

constexpr CLSID kCyberLinkVideo = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E50");
constexpr CLSID kDVDInputVideo = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E51");
constexpr CLSID kStereoVideo = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E52");
constexpr CLSID kOtherAudioRenderer = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E53");
constexpr GUID kWaveDolby = MakeGuid("00002000-0000-0010-8000-00AA00389B71");
constexpr GUID kPcm = MakeGuid("00000001-0000-0010-8000-00AA00389B71");

Variant Parse(const std::string& inText) {
  Variant value;
  std::string error;
  EXPECT_TRUE(value.FromText(inText, &error)) << inText << ": " << error;
  return value;
}

std::string AddFilter(const char* inClsid, const char* inName, const std::string& inExtra = "") {
  return std::string("{\"operation\" = \"addfilter\", \"filter\" = {\"clsid\" = \"") + inClsid + "\", \"name\" = \"" +
         inName + "\"" + inExtra + "}}";
}
std::string Join(const char* inFrom, const char* inTo) {
  return std::string("{\"operation\" = \"connectpins\", \"direct\" = T, \"from\" = {\"filter\" = \"") + inFrom +
         "\"}, \"to\" = {\"filter\" = \"" + inTo + "\"}}";
}
std::string Record(std::initializer_list<std::string> inOperations) {
  std::string text = "[{\"initial-renderers\" = 1, \"config\" = [";
  for (const std::string& operation : inOperations) text += operation + ",";
  text.back() = ']';
  return text + "}]";
}

const char kScripted[] = "{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E01}";
const char kTransform[] = "{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E02}";
const char kNavigator[] = "{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E21}";

// The name of the filter upstream of a filter's first input, or "".
std::string UpstreamOf(IGraphBuilder* inGraph, const char* inName) {
  ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(FindFilterByName(inGraph, MBString(inName)));
  ComPtr<IPin> input;
  ComPtr<IPin> upstream;
  if (!filter || FAILED(GetInputPin(filter.Get(), 0, input.ReleaseAndGetAddressOf())) || !input ||
      FAILED(input->ConnectedTo(upstream.ReleaseAndGetAddressOf())) || !upstream)
    return "";
  PIN_INFO info{};
  upstream->QueryPinInfo(&info);
  ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::Adopt(info.pFilter);
  MBString name;
  GetFilterName(owner.Get(), name);
  return name.ToUTF8();
}

bool HasFilter(IGraphBuilder* inGraph, const char* inName) {
  return static_cast<bool>(ComPtr<IBaseFilter>::Adopt(FindFilterByName(inGraph, MBString(inName))));
}

class DirectShowDVDGraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFilterGraph();
    ScriptedSourceFilter::Register(false);
    vek::test::ScriptedTransformFilter::Register();
    ClearFakeDecoderCalls();
  }
  void TearDown() override {
    SimulatedDvdNavigator::Unregister();
    for (const CLSID& clsid : {ScriptedSourceFilter::kClsid, vek::test::ScriptedTransformFilter::kClsid, kCyberLinkVideo,
                               kDVDInputVideo, kStereoVideo})
      platform::com::UnregisterClass(clsid);
    for (const CLSID& clsid : {kReplacedAudioDecoderClsid, kAudioDecoderClsid, kAudioDecoderDRCClsid, kOtherAudioRenderer})
      FakeAudioDecoder::Unregister(clsid);
  }

  std::unique_ptr<Source> Build(const std::string& inLocator, const std::string& inRecords) {
    auto source = std::make_unique<Source>(vek::testing::OwnURI(vek::Path(MBString(inLocator)), Parse(inRecords)), false);
    source->Initialise();
    EXPECT_TRUE(source->GetStatus().IsOK()) << std::hex << source->GetStatus().GetCode();
    return source;
  }

  vek::testing::ScopedMachineRoot mRoot;
};

// ---- Fix-ups ---------------------------------------------------------------------------------------

TEST_F(DirectShowDVDGraphTest, YUY2RenderersTakePlanarVideoWhereTheStreamOffersIt) {
  // Through the transform (which offers YUY2, then YV12) the renderer ends in YV12.
  auto converted = Build("capture://x", Record({AddFilter(kScripted, "Source"), AddFilter(kTransform, "Transform"),
                                                Join("Source", "Transform"), Join("Transform", "DSS Video Renderer 1")}));
  ASSERT_EQ(converted->GetRenderers().size(), 1u);
  EXPECT_EQ(converted->GetRenderers()[0]->GetOutputLayout().mFormat, vek::gfx::PixelFormat_YV12);
  EXPECT_EQ(converted->GetRenderers()[0]->GetConnectionInfo().mWidth, 64);
  // The scripted source offers YUY2 only: the old connection is kept and counts as success.
  auto kept = Build("capture://x", Record({AddFilter(kScripted, "Source"), Join("Source", "DSS Video Renderer 1")}));
  ASSERT_EQ(kept->GetRenderers().size(), 1u);
  EXPECT_EQ(kept->GetRenderers()[0]->GetOutputLayout().mFormat, vek::gfx::PixelFormat_YUY2);
  EXPECT_EQ(UpstreamOf(kept->GetGraph(), "DSS Video Renderer 1"), "Source");
}

TEST_F(DirectShowDVDGraphTest, DolbyAudioMovesToTheTwoOtherDecoders) {
  FakeAudioDecoder::Register(kReplacedAudioDecoderClsid, "Replaced", MERIT_DO_NOT_USE);
  FakeAudioDecoder::Register(kAudioDecoderClsid, "Vek", MERIT_DO_NOT_USE);
  FakeAudioDecoder::Register(kAudioDecoderDRCClsid, "DRC", MERIT_DO_NOT_USE);
  const std::pair<GUID, bool> cases[] = {{platform::ks::MEDIASUBTYPE_DOLBY_AC3, true},
                                         {platform::ks::MEDIASUBTYPE_DOLBY_DDPLUS, true},
                                         {kWaveDolby, true},
                                         {kPcm, false}};
  for (const auto& [subtype, moved] : cases) {
    SCOPED_TRACE(moved);
    auto source = std::make_unique<Source>(vek::testing::OwnURI(vek::Path(MBString("capture://x")), Parse("[]")), false);
    ASSERT_TRUE(source->CreateGraph());
    IGraphBuilder* graph = source->GetGraph();
    auto* audio = new FakeAudioSource(subtype);
    ComPtr<IBaseFilter> audioFilter(static_cast<IBaseFilter*>(audio));
    ComPtr<IBaseFilter> replaced;
    ASSERT_EQ(platform::com::CoCreateInstanceAs(kReplacedAudioDecoderClsid, replaced.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph->AddFilter(audioFilter.Get(), u"Audio"), S_OK);
    ASSERT_EQ(graph->AddFilter(replaced.Get(), u"Replaced"), S_OK);
    ComPtr<IPin> out;
    ComPtr<IPin> in;
    GetOutputPin(audioFilter.Get(), 0, out.ReleaseAndGetAddressOf());
    GetInputPin(replaced.Get(), 0, in.ReleaseAndGetAddressOf());
    ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
    ClearFakeDecoderCalls();

    vek::Status status;
    EXPECT_TRUE(source->AdjustDecoders(status));
    EXPECT_EQ(HasFilter(graph, "Replaced"), !moved);
    EXPECT_EQ(UpstreamOf(graph, "CyberLink Audio Decoder (Vek)"), moved ? "Audio" : "");
    EXPECT_EQ(FakeDecoderCalls(), moved ? (Calls{"Vek made", "Vek SetOutput 32", "DRC made", "DRC SetOutput 32",
                                                  "DRC SetCompression 2"})
                                        : Calls{});
    source->TeardownGraph();
  }
}

TEST_F(DirectShowDVDGraphTest, BuilderIsKeptFromTheReplacedDecoderWhenTheOthersAreMissing) {
  // Only the replaced decoder (preferred) and another renderer are installed.
  FakeAudioDecoder::Register(kReplacedAudioDecoderClsid, "Replaced", MERIT_PREFERRED);
  FakeAudioDecoder::Register(kOtherAudioRenderer, "Other", MERIT_NORMAL);
  auto source = std::make_unique<Source>(vek::testing::OwnURI(vek::Path(MBString("capture://x")), Parse("[]")), false);
  ASSERT_TRUE(source->CreateGraph());
  IGraphBuilder* graph = source->GetGraph();
  ComPtr<IBaseFilter> audio(static_cast<IBaseFilter*>(new FakeAudioSource(platform::ks::MEDIASUBTYPE_DOLBY_AC3)));
  ASSERT_EQ(graph->AddFilter(audio.Get(), u"Audio"), S_OK);
  ComPtr<IPin> out;
  GetOutputPin(audio.Get(), 0, out.ReleaseAndGetAddressOf());
  ASSERT_EQ(graph->Render(out.Get()), S_OK);
  ASSERT_EQ(UpstreamOf(graph, "Replaced"), "Audio");

  vek::Status status;
  EXPECT_TRUE(source->AdjustDecoders(status));
  EXPECT_FALSE(HasFilter(graph, "Replaced"));
  EXPECT_EQ(UpstreamOf(graph, "Other"), "Audio");
  // Outside the replacement the builder may use the class again.
  ComPtr<IMoniker> moniker = MakeFilterMoniker(*FindFilterRegistration(kReplacedAudioDecoderClsid));
  EXPECT_EQ(source->OnSelectedFilter(moniker.Get()), S_OK);
  source->TeardownGraph();
}

TEST_F(DirectShowDVDGraphTest, StereoDecoderLeavesTheChainWhenTheSourceLaysOutViewsOrShowsSubtitles) {
  FakeVideoDecoder::Register({kStereoVideo, "Stereo", true, nullptr});
  const std::string record = Record({AddFilter(kScripted, "Source"), AddFilter("{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E52}", "Stereo"),
                                     Join("Source", "Stereo"), Join("Stereo", "DSS Video Renderer 1")});
  vek::testing::ScopedTempFolder folder;
  const std::string movie = folder.File("movie.avi");
  folder.Write("movie.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
  struct Case {
    const char* layout;  // a stored two-view layout, or none
    bool subtitles;
    bool removed;
  } cases[] = {{nullptr, false, false}, {"1x1", false, false}, {"lr", false, true}, {nullptr, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.layout ? c.layout : "none") << " " << c.subtitles);
    auto source = std::make_unique<Source>(
        vek::testing::OwnURI(vek::Path(MBString(c.subtitles ? movie.c_str() : "capture://x")), Parse(record)), false);
    ASSERT_EQ(source->LoadSubtitles(), c.subtitles);
    if (c.layout != nullptr) source->SetLayout(vek::gfx::StereoLayout::FromLocator(MBString(c.layout), false, true), true);
    source->ReadLocatorOptions();
    ASSERT_TRUE(source->CreateGraph());
    vek::Status status;
    bool fallback = true;
    ASSERT_TRUE(source->DoConstructCustomGraph(Parse(record)[0], status, fallback)) << std::hex << status.GetCode();
    EXPECT_EQ(HasFilter(source->GetGraph(), "Stereo"), !c.removed);
    EXPECT_EQ(UpstreamOf(source->GetGraph(), "DSS Video Renderer 1"), c.removed ? "Source" : "Stereo");
    source->TeardownGraph();
  }
}

// ---- DVDs ----------------------------------------------------------------------------------------

class DirectShowDVDSourceTest : public DirectShowDVDGraphTest {
protected:
  void SetUp() override {
    DirectShowDVDGraphTest::SetUp();
    ASSERT_EQ(platform::session::WriteSimulatedSessions({{3, 4242, true, {}}}), 0);
    SimulatedDvdNavigator::Register();
    FakeVideoDecoder::Register({kCyberLinkVideo, "Video", false, [] { return GetCyberLinkDeinterlaceMode(); }});
    FakeVideoDecoder::Register({kDVDInputVideo, "Input", false, nullptr});
    mRecord = Record({AddFilter(kNavigator, "Navigator", ", \"interfaces\" = [\"IDvdControl2\", \"IDvdInfo2\"]"),
                      AddFilter("{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E51}", "Input", ", \"deinterlace\" = \"M\""),
                      AddFilter("{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E50}", "Video", ", \"deinterlace\" = \"C\""),
                      Join("Navigator", "Input"), Join("Input", "Video"), Join("Video", "DSS Video Renderer 1")});
    mKey = MBString("4242\\") + DVDSettingsKey(vek::test::DvdScript().mDiscId);
  }

  std::string mRecord;
  MBString mKey;
};

TEST_F(DirectShowDVDSourceTest, NewInputSettingsRemakeTheDecoderAndResumeTheNavigator) {
  auto source = Build("dvd:///media/disc", mRecord);
  ASSERT_NE(source->AsDVDSource(), nullptr);
  EXPECT_FALSE(source->IsNotDVD());
  EXPECT_EQ(source->GetDirectory().ToUTF8(), "/media/disc");
  EXPECT_EQ(source->GetSettings()->mDiscId, vek::test::DvdScript().mDiscId);
  // Plain DVD input: the CyberLink decoder was set up for it before it was made.
  EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 0x10001);
  SimulatedDvdNavigator* navigator = SimulatedDvdNavigator::Current();
  ASSERT_NE(navigator, nullptr);
  navigator->ClearCalls();
  ClearFakeDecoderCalls();

  source->GetSettings()->mInputSettings = 1;
  source->ApplyDVDInputSettings();
  EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 0x10004);
  // The new decoder read the new value; the picture resumes from the saved state, paused again.
  EXPECT_EQ(FakeDecoderCalls(), (Calls{"Input SetDVDInput 1", "Video made with 65540"}));
  const Calls calls = navigator->Calls();
  const Calls expected = {"Run", "SetState 1 flags 1", "Pause"};
  EXPECT_TRUE(std::search(calls.begin(), calls.end(), expected.begin(), expected.end()) != calls.end())
      << ::testing::PrintToString(calls);
  EXPECT_EQ(UpstreamOf(source->GetGraph(), "DSS Video Renderer 1"), "Video");
  EXPECT_EQ(UpstreamOf(source->GetGraph(), "Video"), "Input");
  vek::gfx::StereoLayout layout;
  bool known = false, depth = false;
  int views = 0;
  source->GetLayout(layout, known, depth, views);
  EXPECT_TRUE(layout.mRowInterleaved);

  // The same settings again change nothing.
  ClearFakeDecoderCalls();
  source->ApplyDVDInputSettings();
  EXPECT_EQ(FakeDecoderCalls(), (Calls{"Input SetDVDInput 1"}));

  // Teardown keeps the settings and the place for the disc.
  source->TeardownGraph();
  EXPECT_EQ(vek::RegistryRead(5, mKey, MBString("InputSettings")).AsInt(-1), 1);
  auto again = Build("dvd:///media/disc", mRecord);
  EXPECT_EQ(again->GetSettings()->mInputSettings, 1);
  EXPECT_TRUE(again->GetSettings()->mResumeValid);
  EXPECT_EQ(again->GetBookmarkCount(), 1);
  again->TeardownGraph();
}

// Runs what the source posted, as its command thread would.
void RunPosted(Source& inSource) {
  DSSCommand command;
  while (inSource.GetCommandQueue().TryPop(command)) inSource.RunCommand(command);
}

TEST_F(DirectShowDVDSourceTest, DiscOperationsReachTheNavigatorThroughTheCommandThread) {
  auto source = Build("dvd:///media/disc", mRecord);
  SimulatedDvdNavigator* navigator = SimulatedDvdNavigator::Current();
  ASSERT_NE(navigator, nullptr);
  RunPosted(*source);
  navigator->ClearCalls();
  DVDSource* dvd = source->AsDVDSource();
  ASSERT_NE(dvd, nullptr);
  dvd->PlayChapter(2);
  dvd->SelectUpperButton();
  dvd->SelectLowerButton();
  dvd->SelectLeftButton();
  dvd->SelectRightButton();
  dvd->ActivateButton();
  dvd->ActivateAtPosition(0.5, 0.25);
  dvd->SelectAtPosition(1.0, 1.0);
  dvd->ShowTitleMenu();
  dvd->ShowRootMenu();
  dvd->ShowChapterMenu();
  dvd->ShowSubpictureMenu();
  dvd->ShowAudioMenu();
  dvd->ShowAngleMenu();
  dvd->SelectSubpicture(-1);
  dvd->SelectSubpicture(2);
  RunPosted(*source);
  EXPECT_EQ(navigator->Calls(),
            (Calls{"PlayChapter 3 flags 5", "SelectRelativeButton 1", "SelectRelativeButton 2", "SelectRelativeButton 3",
                   "SelectRelativeButton 4", "ActivateButton", "ActivateAtPosition 360 120", "SelectAtPosition 720 480",
                   "ShowMenu 2 flags 1", "ShowMenu 3 flags 1", "ShowMenu 7 flags 1", "ShowMenu 4 flags 1",
                   "ShowMenu 5 flags 1", "ShowMenu 6 flags 1", "SetSubpictureState 0 flags 0",
                   "SelectSubpictureStream 2 flags 0", "SetSubpictureState 1 flags 0"}));

  // Pointing and input settings keep only the newest of a run.
  for (double x : {0.1, 0.2, 0.3}) dvd->SelectAtPosition(x, 0.5);
  EXPECT_EQ(source->GetCommandQueue().GetCount(), 1u);
  navigator->ClearCalls();
  RunPosted(*source);
  EXPECT_EQ(navigator->Calls(), (Calls{"SelectAtPosition 216 240"}));
}

TEST_F(DirectShowDVDSourceTest, NavigatorEventsKeepTheDiscStateAndEndInFailureOnErrors) {
  vek::test::DvdScript script;
  script.mSubpictures = {{0x0409, true}};
  SimulatedDvdNavigator::Register(script);
  auto source = Build("dvd:///media/disc", mRecord);
  SimulatedDvdNavigator* navigator = SimulatedDvdNavigator::Current();
  navigator->ClearCalls();

  source->HandleGraphEvent(EC_DVD_TITLE_CHANGE, 2, 0);
  EXPECT_EQ(source->GetChapterCount(), 12);
  EXPECT_DOUBLE_EQ(source->GetDuration().GetSeconds(), 5400.0);
  EXPECT_EQ(source->GetDuration().mFrame, 135000);
  EXPECT_DOUBLE_EQ(source->GetFrameRate(), 25.0);
  EXPECT_TRUE(source->CanSeek());
  int current = -1;
  const std::vector<DVDSubpictureEntry> streams = source->GetSubpictureStreams(current);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1].mName.ToUTF8(), "English");
  EXPECT_EQ(current, 1);

  source->HandleGraphEvent(EC_DVD_CHAPTER_START, 4, 0);
  EXPECT_EQ(source->GetCurrentChapter(), 3);
  EXPECT_FALSE(source->HasButtons());
  source->HandleGraphEvent(EC_DVD_BUTTON_CHANGE, 5, 0);
  EXPECT_TRUE(source->HasButtons());
  // 0:01:02 and 5 frames of 25.
  source->HandleGraphEvent(EC_DVD_CURRENT_HMSF_TIME, LONG_PTR(0u | 1u << 8 | 2u << 16 | 5u << 24), DVD_TC_FLAG_25fps);
  EXPECT_DOUBLE_EQ(source->GetPosition().GetSeconds(), 62.2);
  EXPECT_EQ(source->GetPosition().mFrame, 1555);

  source->HandleGraphEvent(EC_DVD_NO_FP_PGC, 0, 0);
  source->HandleGraphEvent(EC_DVD_PARENTAL_LEVEL_CHANGE, 0, 0);
  EXPECT_EQ(navigator->Calls(), (Calls{"PlayTitle 1 flags 0", "AcceptParentalLevelChange 1"}));
  EXPECT_EQ(source->GetState(), kSourceRunning);

  source->HandleGraphEvent(EC_DVD_ERROR, DVD_ERROR_InvalidDiscRegion, 0);
  vek::Status status;
  EXPECT_EQ(source->GetState(&status), kSourceFailed);
  EXPECT_EQ(status.GetCode(), ecDSSDVDErrInvalidDiscRegion);
}

TEST_F(DirectShowDVDSourceTest, PausedSeekRunsTheGraphAndPausesOnTheFourthFrame) {
  auto source = Build("dvd:///media/disc", mRecord);
  SimulatedDvdNavigator* navigator = SimulatedDvdNavigator::Current();
  // No frames: the new-frame commands are the test's own.
  navigator->Stream()->SetHold(true);
  RunPosted(*source);
  source->HandleGraphEvent(EC_DVD_DOMAIN_CHANGE, 0, 0);  // 25 frames per second
  // A clock far ahead of the timer queue's, so that a deferred seek stays pending.
  double now = vek::TimerQueue::Now() + 1e6;
  source->GetDVDNavigation().SetClock([&now] { return now; });
  navigator->ClearCalls();

  // Paused at 0 s (the first rate is 0): 1 s ahead goes 3 s ahead.
  vek::MediaPosition target;
  target.SetSeconds(1.0);
  source->Seek(target);
  RunPosted(*source);
  // A stopped graph pauses on its way to running.
  Calls calls = navigator->Calls();
  calls.erase(std::remove(calls.begin(), calls.end(), "Pause"), calls.end());
  EXPECT_EQ(calls, (Calls{"Run", "PlayAtTime 0:00:03.00 flags 1"}));
  navigator->ClearCalls();
  for (int frame = 1; frame <= 4; ++frame) {
    source->RunCommand(DSSCommand{kDSSFollowPosition, {}, {}});
    EXPECT_EQ(navigator->Calls().empty(), frame < 4) << frame;
  }
  EXPECT_EQ(navigator->Calls(), (Calls{"Pause"}));
  EXPECT_EQ(source->GetPosition().mFrame, 4);

  // The next seek, 50 ms after the last, waits until 200 ms after it and then seeks by time.
  const double last = now;
  now += 50.0;
  target.SetSeconds(60.0);
  source->Seek(target);
  RunPosted(*source);
  EXPECT_DOUBLE_EQ(vek::TimerQueue::DueTimeOf(source->GetDVDNavigation().mSeekKey), last + 200.0);
  // While playing, a small step is ignored.
  navigator->ClearCalls();
  source->SetRate(1.0);
  now += 1000.0;
  target.SetSeconds(source->GetPosition().GetSeconds() + 1.0);
  source->Seek(target);
  RunPosted(*source);
  EXPECT_EQ(navigator->Calls(), (Calls{"Run", "PlayForwards 1 flags 0"}));
  EXPECT_EQ(vek::TimerQueue::DueTimeOf(source->GetDVDNavigation().mSeekKey), vek::TimerQueue::kNever);
}

TEST_F(DirectShowDVDSourceTest, StillPicturesKeepTheConsumerRefreshing) {
  auto source = Build("dvd:///media/disc", mRecord);
  SimulatedDvdNavigator* navigator = SimulatedDvdNavigator::Current();
  navigator->Stream()->SetHold(true);  // no frames come
  source->SetRate(1.0);
  RunPosted(*source);
  const int before = source->GetRefreshCount();
  source->OnNewFrame();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (source->GetRefreshCount() < before + 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(source->GetRefreshCount(), before + 2);
  // Teardown ends the ticks.
  source->RunCommand(DSSCommand{kDSSTeardown, {}, {}});
  EXPECT_EQ(vek::TimerQueue::DueTimeOf(source->GetDVDNavigation().mTickKey), vek::TimerQueue::kNever);
  navigator = nullptr;
}

TEST_F(DirectShowDVDSourceTest, EachDeinterlacingDecoderIsRemadeWithTheValueForInterleavedInput) {
  struct Case {
    const char* kind;
    std::function<int()> read;
    int plain, interleaved;
  } cases[] = {{"C", [] { return GetCyberLinkDeinterlaceMode(); }, 0x10001, 0x10004},
               {"I", [] { return GetInterVideoDeinterlaceMode(); }, 0, 2},
               {"N", [] { return GetNeroDeinterlaceMode(); }, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    FakeVideoDecoder::Register({kCyberLinkVideo, "Video", false, c.read});
    const std::string record =
        Record({AddFilter(kNavigator, "Navigator", ", \"interfaces\" = [\"IDvdControl2\", \"IDvdInfo2\"]"),
                AddFilter("{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E50}", "Video", std::string(", \"deinterlace\" = \"") + c.kind + "\""),
                Join("Navigator", "Video"), Join("Video", "DSS Video Renderer 1")});
    vek::RegistryDeleteTree(5, mKey);
    auto source = Build("dvd:///media/disc", record);
    EXPECT_EQ(c.read(), c.plain);
    ClearFakeDecoderCalls();
    source->GetSettings()->mInputSettings = 2;
    source->ApplyDVDInputSettings();
    EXPECT_EQ(c.read(), c.interleaved);
    EXPECT_EQ(FakeDecoderCalls(), (Calls{"Video made with " + std::to_string(c.interleaved)}));
    EXPECT_EQ(UpstreamOf(source->GetGraph(), "DSS Video Renderer 1"), "Video");
    source->TeardownGraph();
  }
}

TEST_F(DirectShowDVDSourceTest, WithoutADiscTheDVDSideIsAbsent) {
  auto source = Build("capture://x", Record({AddFilter(kScripted, "Source"), Join("Source", "DSS Video Renderer 1")}));
  EXPECT_EQ(source->AsDVDSource(), nullptr);
  EXPECT_TRUE(source->IsNotDVD());
  EXPECT_FALSE(source->AddBookmark());
  EXPECT_FALSE(source->RestoreBookmark(0));
  EXPECT_EQ(source->GetBookmarkCount(), 0);
  source->TeardownGraph();
}

// ---- Subtitles -----------------------------------------------------------------------------------

TEST_F(DirectShowDVDGraphTest, MovieSubtitlesFollowThePositionAndOffset) {
  vek::testing::ScopedTempFolder folder;
  folder.Write("movie.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n\n");
  Source source(vek::testing::OwnURI(vek::Path(MBString(folder.File("movie.avi").c_str())), Parse("[]")), false);
  EXPECT_EQ(source.AsSubtitleSource(), nullptr);
  ASSERT_TRUE(source.LoadSubtitles());
  ASSERT_NE(source.AsSubtitleSource(), nullptr);
  const std::pair<double, const char*> cases[] = {{0.5, nullptr}, {1.5, "Hello"}, {2.5, nullptr}, {3.2, "World"}};
  for (const auto& [offset, text] : cases) {
    SCOPED_TRACE(offset);
    vek::MediaPosition delay;
    delay.SetSeconds(offset);
    source.SetDelay(delay);
    MBString shown;
    EXPECT_EQ(source.GetSubtitle(shown), text != nullptr);
    if (text != nullptr) {
      EXPECT_EQ(shown.ToUTF8(), text);
    }
  }
  // A movie without a subtitle file shows none.
  Source plain(vek::testing::OwnURI(vek::Path(MBString(folder.File("other.avi").c_str())), Parse("[]")), false);
  EXPECT_FALSE(plain.LoadSubtitles());
  MBString shown;
  EXPECT_FALSE(plain.GetSubtitle(shown));
}

}  // namespace
}  // namespace lumora
