// The DirectShow source's run time: its command queue, the commands for rate, seeking and position
// run against a scripted movie, the capture restart against a scripted camera, the graph events,
// and the command and event threads from start to stop (the building lock, failures, deletion from
// the stopped notification).
#include "platform/com/ClassTable.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/DShowCodes.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScriptedSourceFilter.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "unit_webcam_service/win/DirectShowSource.h"
#include "unit_webcam_service/win/OwnCameraSwitch.h"

#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {
namespace {

using namespace platform::com;
using namespace platform::dshow;
using vek::MBString;
using vek::Variant;
using vek::test::ScriptedSourceFilter;
using vek::test::ScriptedSourceScript;
using vek::test::ScriptedSourceStream;
using vek::test::ScriptedVideoFormat;
using Source = DirectShowSource<CBaseVideoRenderer>;

// ---- The queue -------------------------------------------------------------------------------------

TEST(DSSCommandQueueTest, PushesInOrderAndCoalescesRunsAtTheFront) {
  struct Push {
    int type;
    bool coalesce;
  };
  const struct {
    const char* name;
    std::vector<Push> pushed;
    std::vector<int> taken;
  } cases[] = {
      {"in order", {{1, false}, {2, false}, {1, false}}, {1, 2, 1}},
      {"point selections keep the last", {{14, true}, {14, true}, {14, true}}, {14}},
      {"input settings keep the last", {{21, true}, {21, true}}, {21}},
      {"only the front run goes", {{21, true}, {5, false}, {21, true}}, {5, 21}},
      {"a run behind another command stays", {{5, false}, {21, true}, {21, true}}, {5, 21, 21}},
      {"a plain push never coalesces", {{14, false}, {14, false}}, {14, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DSSCommandQueue queue;
    for (size_t i = 0; i < c.pushed.size(); ++i) {
      DSSCommand command;
      command.mType = c.pushed[i].type;
      command.mArgument = Variant(int(i));
      queue.Push(command, c.pushed[i].coalesce);
    }
    std::vector<int> taken;
    DSSCommand command;
    while (queue.TryPop(command)) taken.push_back(command.mType);
    EXPECT_EQ(taken, c.taken);
  }
  // The survivor of a coalesced run is the newest command.
  DSSCommandQueue queue;
  for (int i = 0; i < 3; ++i) {
    DSSCommand command;
    command.mType = 21;
    command.mArgument = Variant(i);
    queue.Push(command, true);
  }
  EXPECT_EQ(queue.Pop().mArgument.AsInt(-1), 2);
}

TEST(DSSCommandQueueTest, PopWaitsForAnotherThreadsPushes) {
  DSSCommandQueue queue;
  std::vector<int> taken;
  std::thread taker([&] {
    for (;;) {
      const DSSCommand command = queue.Pop();
      if (command.mType == kDSSTeardown) break;
      taken.push_back(command.mArgument.AsInt(-1));
    }
  });
  for (int i = 0; i < 500; ++i) {
    DSSCommand command;
    command.mType = kDSSFollowPosition;
    command.mArgument = Variant(i);
    queue.Push(command, false);
  }
  DSSCommand last;
  last.mType = kDSSTeardown;
  queue.Push(last, false);
  taker.join();
  ASSERT_EQ(taken.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(taken[size_t(i)], i);
}

// ---- Scripted movies and cameras -------------------------------------------------------------------

// A scripted file source loaded with the locator's path, joined to the first renderer.
const char kScriptedMovie[] =
    "[{\"initial-renderers\" = 1, \"config\" = ["
    " {\"operation\" = \"addfilter\", \"filter\" = {\"clsid\" = \"{5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E01}\","
    "   \"name\" = \"Scripted\", \"interfaces\" = [\"IFileSourceFilter\"]}},"
    " {\"operation\" = \"connectpins\", \"direct\" = T, \"from\" = {\"filter\" = \"Scripted\"},"
    "   \"to\" = {\"filter\" = \"DSS Video Renderer 1\"}}]}]";

Variant Parse(const std::string& inText) {
  Variant value;
  std::string error;
  EXPECT_TRUE(value.FromText(inText, &error)) << inText << ": " << error;
  return value;
}

// Counts calls and lets a test wait for a count (generously: machines are loaded).
class Counter {
public:
  void Hit() {
    std::lock_guard lock(mMutex);
    ++mCount;
    mChanged.notify_all();
  }
  int Count() {
    std::lock_guard lock(mMutex);
    return mCount;
  }
  bool WaitFor(int inCount) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mCount >= inCount; });
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mCount = 0;
};

// Records every state the source reports, in order.
class StateLog {
public:
  void Watch(FrameSource* inSource) { mSource = inSource; }
  // Notifies under the lock, so a waiter that saw the last state may destroy the log at once.
  void OnState() {
    const int state = mSource->GetState();
    std::lock_guard lock(mMutex);
    mStates.push_back(state);
    if (state == kSourceStopped && mOnStopped) mOnStopped();
    mChanged.notify_all();
  }
  bool WaitFor(int inState) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(mStates.begin(), mStates.end(), inState) != mStates.end();
    });
  }
  std::vector<int> States() {
    std::lock_guard lock(mMutex);
    return mStates;
  }
  std::function<void()> mOnStopped;

private:
  FrameSource* mSource = nullptr;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<int> mStates;
};

class DSSCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFilterGraph();
    RegisterSystemDeviceEnum();
    ScriptedSourceFilter::Register(false);
    SetOwnCameraAllowed(true);
  }
  void TearDown() override {
    ScriptedSourceFilter::ClearScripts();
    UnregisterClass(ScriptedSourceFilter::kClsid);
  }

  // A movie of inFrames frames at inFps under the locator's path.
  static void ScriptMovie(const std::string& inPath, int64_t inFrames, double inFps) {
    ScriptedSourceScript script;
    script.mFormats = {ScriptedVideoFormat{vek::test::ScriptedFormat::YUY2, 64, 48, inFps, false}};
    script.mFrameCount = inFrames;
    ScriptedSourceFilter::SetScript(MBString(inPath).GetWide(), script);
  }

  static std::unique_ptr<Source> MakeSource(const std::string& inPath, bool inThread,
                                            const char* inRecords = kScriptedMovie) {
    return std::make_unique<Source>(vek::testing::OwnURI(vek::Path(MBString(inPath)), Parse(inRecords)), inThread);
  }

  // A source with its command thread, its states logged and its frames counted. The log and the
  // counter are declared before the source, so they outlive it.
  static std::unique_ptr<Source> Watched(StateLog& ioLog, Counter& ioFrames, const std::string& inPath = "movie.scripted",
                                         const char* inRecords = kScriptedMovie) {
    auto source = MakeSource(inPath, true, inRecords);
    ioLog.Watch(source.get());
    source->SetObserver(vek::NewMemberCallback(&ioLog, &StateLog::OnState));
    source->SetFrameCallback(vek::NewMemberCallback(&ioFrames, &Counter::Hit));
    return source;
  }

  static ScriptedSourceStream* StreamOf(Source& inSource) {
    ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(FindFilterByName(inSource.GetGraph(), MBString("Scripted")));
    return filter ? static_cast<ScriptedSourceFilter*>(filter.Get())->Stream() : nullptr;
  }

  static int GraphState(Source& inSource) {
    ComPtr<IMediaControl> control;
    if (FAILED(ComPtr<IGraphBuilder>(inSource.GetGraph()).As(control)) || !control) return -1;
    OAFilterState state = -1;
    for (int i = 0; i < 100; ++i)
      if (control->GetState(100, &state) != VFW_S_STATE_INTERMEDIATE) break;
    return int(state);
  }

  static DSSCommand Command(int inType, const Variant& inArgument = Variant()) {
    DSSCommand command;
    command.mType = inType;
    command.mArgument = inArgument;
    return command;
  }

  static DSSCommand SeekCommand(double inSeconds, int inFrame, bool inByFrame, bool inRelative = false) {
    DSSCommand command;
    command.mType = kDSSSeek;
    command.mPosition.SetSeconds(inSeconds);
    command.mPosition.mFrame = inFrame;
    command.mPosition.mByFrame = inByFrame;
    command.mPosition.mRelative = inRelative;
    return command;
  }

  vek::testing::ScopedMachineRoot mRoot;
};

// ---- Commands, run one by one -------------------------------------------------------------------

TEST_F(DSSCommandTest, InitialisationAndTimingReadTheMovie) {
  ScriptMovie("movie.scripted", 250, 25.0);
  auto source = MakeSource("movie.scripted", false);
  source->Initialise();
  ASSERT_EQ(source->GetState(), kSourceRunning) << std::hex << source->GetStatus().GetCode();
  source->PrepareTiming();
  // 250 frames of 40 ms: 10 s, 25 frames a second, and the renderer paces by that rate.
  EXPECT_DOUBLE_EQ(source->GetDuration().GetSeconds(), 10.0);
  EXPECT_EQ(source->GetDuration().mFrame, 250);
  EXPECT_DOUBLE_EQ(source->GetFrameRate(), 25.0);
  EXPECT_DOUBLE_EQ(source->GetRenderers()[0]->GetStreamFrameRate(), 25.0);
  // Initialisation seeked the graph to its start.
  const auto calls = StreamOf(*source)->RecordedCalls();
  ASSERT_FALSE(calls.mPositions.empty());
  EXPECT_EQ(calls.mPositions.front(), 0);
  source->Shutdown();
}

TEST_F(DSSCommandTest, RateRunsPausesAndSendsOnlyNewRates) {
  ScriptMovie("movie.scripted", 1000, 25.0);
  auto source = MakeSource("movie.scripted", false);
  source->Initialise();
  ASSERT_EQ(source->GetState(), kSourceRunning);
  ScriptedSourceStream* stream = StreamOf(*source);
  const struct {
    double rate;
    int graphState;
    std::vector<double> ratesSent;
  } steps[] = {
      {1.0, State_Running, {}},  // 1.0 was already the rate sent
      {0.0, State_Paused, {}},
      {0.0, State_Paused, {}},
      {1.0, State_Running, {}},
      {2.0, State_Running, {2.0}},
      {2.0, State_Running, {2.0}},
      {0.0, State_Paused, {2.0}},
      {1.0, State_Running, {2.0, 1.0}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.rate);
    source->RunCommand(Command(kDSSSetRate, Variant(step.rate)));
    EXPECT_EQ(GraphState(*source), step.graphState);
    EXPECT_DOUBLE_EQ(source->GetRate(), step.rate);
    EXPECT_EQ(stream->RecordedCalls().mRates, step.ratesSent);
  }
  source->Shutdown();
}

TEST_F(DSSCommandTest, SeeksAreClampedAndSnappedToFrames) {
  ScriptMovie("movie.scripted", 250, 25.0);
  auto source = MakeSource("movie.scripted", false);
  source->Initialise();
  ASSERT_EQ(source->GetState(), kSourceRunning);
  source->PrepareTiming();
  ScriptedSourceStream* stream = StreamOf(*source);
  const struct {
    const char* name;
    DSSCommand command;
    LONGLONG position;
    GUID format;
  } cases[] = {
      {"frame -5 is frame 0", SeekCommand(0, -5, true), 0, TIME_FORMAT_FRAME},
      {"frame 30", SeekCommand(0, 30, true), 30, TIME_FORMAT_FRAME},
      {"beyond the end is the end", SeekCommand(20.0, 0, false), 100000000, TIME_FORMAT_MEDIA_TIME},
      {"before the start is the start", SeekCommand(-3.0, 0, false), 0, TIME_FORMAT_MEDIA_TIME},
      // 1.03 s x 25 = 25.75 frames: frame 26 at 1.04 s.
      {"1.03 s at 25 fps is 1.04 s", SeekCommand(1.03, 0, false), 10400000, TIME_FORMAT_MEDIA_TIME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source->RunCommand(c.command);
    const auto calls = stream->RecordedCalls();
    ASSERT_FALSE(calls.mPositions.empty());
    EXPECT_EQ(calls.mPositions.back(), c.position);
    EXPECT_EQ(calls.mPositionFormats.back(), c.format);
    // The graph is left in media time after a seek by frame.
    EXPECT_EQ(calls.mTimeFormats.back(), TIME_FORMAT_MEDIA_TIME);
  }
  source->Shutdown();
}

TEST_F(DSSCommandTest, FollowingThePositionReadsTheGraphWithoutClockExtrapolation) {
  ScriptMovie("movie.scripted", 1000, 25.0);
  auto source = MakeSource("movie.scripted", false);
  source->Initialise();
  ASSERT_EQ(source->GetState(), kSourceRunning);
  source->PrepareTiming();
  source->RunCommand(SeekCommand(0, 50, true));
  source->RunCommand(Command(kDSSFollowPosition));
  const vek::MediaPosition position = source->GetPosition();
  EXPECT_DOUBLE_EQ(position.GetSeconds(), 2.0);
  EXPECT_EQ(position.mFrame, 50);
  // Nothing moves it until the next command: the graph is not running.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_DOUBLE_EQ(source->GetPosition().GetSeconds(), 2.0);
  source->Shutdown();
}

TEST_F(DSSCommandTest, CommandsNeedAReadyGraph) {
  // A source whose graph never got built ignores the graph commands and still shuts down.
  auto source = MakeSource("missing.scripted", false, "[{\"config\" = []}]");
  source->Initialise();
  ASSERT_EQ(source->GetState(), kSourceFailed);
  vek::Status status;
  source->GetState(&status);
  EXPECT_EQ(status.GetCode(), ecDSSNoVideoStreams);
  const Variant* file = status.GetDetails().Find("FILE");
  ASSERT_NE(file, nullptr);
  EXPECT_NE(file->AsString().find("missing.scripted"), std::string::npos);
  for (int type : {int(kDSSSetRate), int(kDSSSeek), int(kDSSSetVolume), int(kDSSFollowPosition),
                   int(kDSSRefreshDuration), int(kDSSRestartCapture), int(kDSSPlayChapter), 99})
    source->RunCommand(Command(type, Variant(1.0)));
  // Nor is a restart posted for it when a renderer hears of a changed output.
  DSSCommand posted;
  while (source->GetCommandQueue().TryPop(posted)) {
  }
  source->OnPinPropertySet();
  EXPECT_FALSE(source->GetCommandQueue().TryPop(posted));
  EXPECT_DOUBLE_EQ(source->GetRate(), 0.0);
  source->Shutdown();
  EXPECT_EQ(source->GetState(), kSourceStopped);
}

// ---- Restarting a camera with a renewed capture format ------------------------------------------

// A scripted camera found by its name, joined to the first renderer.
const char kScriptedCamera[] =
    "[{\"initial-renderers\" = 1, \"config\" = ["
    " {\"operation\" = \"adddevice\", \"device\" = {\"category\" = \"VideoCaptureSource\","
    "   \"friendlyname\" = \"Scripted Camera\", \"name\" = \"Scripted\"}},"
    " {\"operation\" = \"connectpins\", \"direct\" = T, \"from\" = {\"filter\" = \"Scripted\"},"
    "   \"to\" = {\"filter\" = \"DSS Video Renderer 1\"}}]}]";

// The camera first offers only 640 x 480, so a request for 1280 x 720 settles on 640 x 480; then it
// offers 1280 x 720 too and tells the renderer its output changed. The restart stops the graph,
// parts the renderer from the camera, reads the request from the locator again, sets the best
// capture format afresh, joins the two and starts the graph again; a paused source stays paused.
// Without a request the camera keeps its format and is only joined again.
TEST_F(DSSCommandTest, RestartRenewsTheCaptureFormatAndTheGraphState) {
  using vek::test::ScriptedFormat;
  const ScriptedVideoFormat small{ScriptedFormat::YUY2, 640, 480, 30.0, false};
  const ScriptedVideoFormat large{ScriptedFormat::YUY2, 1280, 720, 30.0, false};
  const struct {
    const char* locator;
    bool paused;
    int setFormats;  // after the restart
    int width;       // of the connection after the restart
    int requestedWidth;
  } cases[] = {
      {"capture://x?width=1280&height=720&fps=30", false, 2, 1280, 1280},
      {"capture://x?width=1280&height=720&fps=30", true, 2, 1280, 1280},
      {"capture://x", false, 0, 640, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locator) + (c.paused ? " paused" : ""));
    ScriptedSourceScript script;
    script.mFormats = {small};
    ScriptedSourceFilter::SetScript(u"camera", script);
    platform::devices::DeviceRecord record;
    record.mId = "camera";
    record.mCategories = {platform::ks::KSCATEGORY_CAPTURE, platform::ks::KSCATEGORY_VIDEO};
    record.mFriendlyName = "Scripted Camera";
    record.mDevicePath = "camera-path";
    record.mClsid = ScriptedSourceFilter::kClsid;
    record.mEndpoint = "camera";
    ASSERT_EQ(platform::devices::WriteDeviceRecord(record), 0u);

    auto source = MakeSource(c.locator, false, kScriptedCamera);
    source->Initialise();
    ASSERT_EQ(source->GetState(), kSourceRunning) << std::hex << source->GetStatus().GetCode();
    ScriptedSourceStream* stream = StreamOf(*source);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->CurrentFormat().mWidth, 640);
    ASSERT_EQ(stream->RecordedCalls().mSetFormats, c.setFormats > 0 ? 1 : 0);
    EXPECT_EQ(source->GetRendererConfig().mWidth, c.requestedWidth > 0 ? 640 : -1);
    source->RunCommand(Command(kDSSSetRate, Variant(1.0)));
    if (c.paused) source->RunCommand(Command(kDSSSetRate, Variant(0.0)));
    const int before = GraphState(*source);
    ASSERT_EQ(before, c.paused ? State_Paused : State_Running);

    script.mFormats = {small, large};
    stream->SetScript(script);
    // The renderer hears of the change and the source posts the restart.
    DSSCommand posted;
    while (source->GetCommandQueue().TryPop(posted)) {
    }
    source->OnPinPropertySet();
    // The running graph's frames post position updates at any moment; the restart comes among them.
    do {
      ASSERT_TRUE(source->GetCommandQueue().TryPop(posted));
    } while (posted.mType == kDSSFollowPosition);
    ASSERT_EQ(posted.mType, kDSSRestartCapture);
    source->RunCommand(posted);
    EXPECT_EQ(stream->RecordedCalls().mSetFormats, c.setFormats);
    EXPECT_EQ(source->GetRendererConfig().mWidth, c.requestedWidth);
    // What the renderer's input is joined with now.
    PinConnectionInfo joined;
    ASSERT_TRUE(GetPinConnectionInfo(source->GetRenderers()[0]->GetPin(0), joined));
    EXPECT_EQ(joined.mWidth, c.width);
    EXPECT_EQ(GraphState(*source), before);
    source->Shutdown();
    ScriptedSourceFilter::ClearScripts();
  }
}

// ---- Graph events ---------------------------------------------------------------------------------

TEST_F(DSSCommandTest, GraphEventsWakeTheConsumerOrEndTheMovie) {
  ScriptMovie("movie.scripted", 250, 25.0);
  const struct {
    const char* name;
    long code;
    bool loop;
    int wakes;
    bool atEnd;
    bool seekPosted;
  } cases[] = {
      {"completion ends a movie", EC_COMPLETE, false, 1, true, false},
      {"completion while looping seeks to frame 0", EC_COMPLETE, true, 0, false, true},
      {"a length change wakes", EC_LENGTH_CHANGED, false, 1, false, false},
      {"an error abort is passed on", EC_ERRORABORT, false, 1, false, false},
      {"the last of the wake-only list", 0x301, false, 1, false, false},
      {"a time event does nothing", EC_TIME, false, 0, false, false},
      {"an unknown code does nothing", 0x7777, false, 0, false, false},
      {"a DVD event outside a DVD still wakes", EC_DVD_BUTTON_CHANGE, false, 1, false, false},
      {"the DVD time does not wake", EC_DVD_CURRENT_HMSF_TIME, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = MakeSource("movie.scripted", false);
    source->Initialise();
    ASSERT_EQ(source->GetState(), kSourceRunning);
    source->PrepareTiming();
    Counter wakes;
    source->SetFrameCallback(vek::NewMemberCallback(&wakes, &Counter::Hit));
    source->SetLoop(c.loop);
    DSSCommand stale;
    while (source->GetCommandQueue().TryPop(stale)) {
    }

    source->HandleGraphEvent(c.code, 0, 0);
    EXPECT_EQ(wakes.Count(), c.wakes);
    EXPECT_EQ(source->IsAtEnd(), c.atEnd);
    // Position updates the playing graph's frames post at any moment are not what this checks.
    DSSCommand posted;
    bool any = false;
    while ((any = source->GetCommandQueue().TryPop(posted)) && posted.mType == kDSSFollowPosition) {
    }
    EXPECT_EQ(any, c.seekPosted);
    if (c.seekPosted) {
      EXPECT_EQ(posted.mType, kDSSSeek);
      EXPECT_TRUE(posted.mPosition.mByFrame);
      EXPECT_FALSE(posted.mPosition.mRelative);
      EXPECT_EQ(posted.mPosition.mFrame, 0);
    }
    EXPECT_EQ(source->GetState(), kSourceRunning);
    // A seek clears the end.
    source->Seek(vek::MediaPosition());
    EXPECT_FALSE(source->IsAtEnd());
    source->Shutdown();
  }
}

// ---- The threads ----------------------------------------------------------------------------------

TEST_F(DSSCommandTest, EventThreadTakesUnknownEventsWithoutNotifying) {
  ScriptMovie("movie.scripted", 250, 25.0);
  auto source = MakeSource("movie.scripted", false);
  source->Initialise();
  ASSERT_EQ(source->GetState(), kSourceRunning);
  ASSERT_TRUE(source->IsEventThreadRunning());
  Counter wakes;
  source->SetFrameCallback(vek::NewMemberCallback(&wakes, &Counter::Hit));
  ComPtr<IMediaEventSink> sink;
  ASSERT_TRUE(SUCCEEDED(ComPtr<IGraphBuilder>(source->GetGraph()).As(sink)));
  sink->Notify(0x7777, 0, 0);
  sink->Notify(EC_TIME, 0, 0);
  sink->Notify(EC_VIDEO_SIZE_CHANGED, 0, 0);
  // Events are taken in order: once the size change woke the consumer, the two before it were
  // taken without a wake.
  ASSERT_TRUE(wakes.WaitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(wakes.Count(), 1);
  source->Shutdown();
  EXPECT_FALSE(source->IsEventThreadRunning());
}

TEST_F(DSSCommandTest, CommandThreadPlaysAMovieToItsEndAndStops) {
  ScriptMovie("movie.scripted", 20, 100.0);
  StateLog log;
  Counter frames;
  auto source = Watched(log, frames);
  ASSERT_TRUE(log.WaitFor(kSourceRunning));
  source->SetRate(1.0);
  ASSERT_TRUE(frames.WaitFor(3));
  // The reader hands out a frame while the threads keep publishing.
  std::vector<vek::gfx::Image> views;
  EXPECT_GE(source->ReadViews(views), 1);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].GetWidth(), 64u);
  source->ReleaseFrame();
  for (int i = 0; i < 3000 && !source->IsAtEnd(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(source->IsAtEnd());
  EXPECT_GT(source->GetPosition().mFrame, 0);

  source->Shutdown();
  ASSERT_TRUE(log.WaitFor(kSourceStopped));
  const std::vector<int> states = log.States();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[states.size() - 3], kSourceRunning);
  EXPECT_EQ(states[states.size() - 2], kSourceStopping);
  EXPECT_EQ(states.back(), kSourceStopped);
  EXPECT_EQ(source->GetGraph(), nullptr);
}

TEST_F(DSSCommandTest, LoopingMovieKeepsPlayingPastItsEnd) {
  ScriptMovie("movie.scripted", 5, 100.0);
  StateLog log;
  Counter frames;
  auto source = Watched(log, frames);
  ASSERT_TRUE(log.WaitFor(kSourceRunning));
  source->SetLoop(true);
  source->SetRate(1.0);
  ASSERT_TRUE(frames.WaitFor(16));  // three rounds of five frames and more
  EXPECT_FALSE(source->IsAtEnd());
  source->Shutdown();
  EXPECT_TRUE(log.WaitFor(kSourceStopped));
}

TEST_F(DSSCommandTest, SourceDeletedFromItsStoppedNotification) {
  ScriptMovie("movie.scripted", 1000, 100.0);
  StateLog log;
  Counter frames;
  Source* source = nullptr;
  std::atomic<bool> deleted{false};
  log.mOnStopped = [&] {
    delete source;
    deleted = true;
  };
  source = Watched(log, frames).release();
  ASSERT_TRUE(log.WaitFor(kSourceRunning));
  source->SetRate(1.0);
  source->Shutdown();
  ASSERT_TRUE(log.WaitFor(kSourceStopped));
  for (int i = 0; i < 3000 && !deleted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(deleted);
}

TEST_F(DSSCommandTest, DeletingARunningSourceClosesIt) {
  ScriptMovie("movie.scripted", 1000, 100.0);
  StateLog log;
  Counter frames;
  auto source = Watched(log, frames);
  ASSERT_TRUE(log.WaitFor(kSourceRunning));
  source->SetRate(1.0);
  ASSERT_TRUE(frames.WaitFor(2));
  source.reset();
  EXPECT_EQ(log.States().back(), kSourceStopped);
}

TEST_F(DSSCommandTest, ShutdownWhileWaitingForTheBuildingLockBuildsNothing) {
  ScriptMovie("movie.scripted", 1000, 100.0);
  GraphBuildMutex().Lock();
  StateLog log;
  Counter frames;
  auto source = Watched(log, frames);
  const bool waited = log.WaitFor(kSourceWaiting) || source->GetState() == kSourceWaiting;
  source->Shutdown();
  const bool stopped = log.WaitFor(kSourceStopped);
  GraphBuildMutex().Unlock();
  ASSERT_TRUE(waited);
  ASSERT_TRUE(stopped);
  const std::vector<int> states = log.States();
  EXPECT_EQ(std::find(states.begin(), states.end(), kSourceRunning), states.end());
  EXPECT_EQ(source->GetGraph(), nullptr);
  EXPECT_TRUE(source->GetRenderers().empty());
  // The lock is free for the next source.
  ASSERT_TRUE(GraphBuildMutex().TryLock(0));
  GraphBuildMutex().Unlock();
}

TEST_F(DSSCommandTest, FailedSourceReportsAndStillShutsDown) {
  StateLog log;
  Counter frames;
  auto source = Watched(log, frames, "missing.scripted", "[{\"config\" = []}]");
  ASSERT_TRUE(log.WaitFor(kSourceFailed) || source->GetState() == kSourceFailed);
  vek::Status status;
  EXPECT_EQ(source->GetState(&status), kSourceFailed);
  EXPECT_EQ(status.GetCode(), ecDSSNoVideoStreams);
  source->SetRate(1.0);
  source->Shutdown();
  EXPECT_TRUE(log.WaitFor(kSourceStopped));
}

}  // namespace
}  // namespace lumora
