// The recording source: its grid and tile rules, file names and session numbers, the composite of
// wrapped generated sources, recordings of a wrapped sequence source read back with the sequence
// reader, the time limit on an injected clock, start-up failures and the shutdown handshake.
#include "tests/support/Sanitizers.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"
#include "tests/unit_webcam_service/sources/SequenceFixtures.h"
#include "unit_webcam_service/sources/FrameSequenceSource.h"
#include "unit_webcam_service/sources/GeneratedSource.h"
#include "unit_webcam_service/sources/SaveSource.h"
#include "unit_webcam_service/sources/SaveSourceNames.h"
#include "unit_webcam_service/sources/SaveSourceWrapper.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;
using vek::gfx::Image;

constexpr uint32_t kInvalidSourceURI = 0x40370502;
constexpr uint32_t kNoSources = 0x40370503;

// ---- rules worked out by hand from the tile and naming rules ----

TEST(SaveSourceRulesTest, GridAndTileSizes) {
  const struct {
    int mSources, mColumns, mRows, mTileWidth, mTileHeight;
    bool mMade;
    int mOutColumns, mOutRows, mOutTileWidth, mOutTileHeight;
  } cases[] = {
      {1, 0, 0, 0, 0, true, 1, 1, 1280, 720},     // 1280 / 1.7777 = 720.03
      {2, 0, 0, 0, 0, true, 2, 1, 640, 360},      // 640 / 1.7777 = 360.01
      {3, 2, 0, 0, 0, true, 2, 2, 640, 360},      // the fourth cell stays empty
      {5, 0, 0, 0, 0, true, 3, 2, 426, 239},      // 1280 / 3 = 426; 426 / 1.7777 = 239.64
      {3, 0, 2, 0, 0, true, 2, 2, 640, 360},      // rows given: columns = ceil(3 / 2)
      {4, 3, 9, 0, 0, true, 3, 2, 426, 239},      // columns given: rows ignored
      {1, 0, 0, 320, 100, true, 1, 1, 320, 180},  // the height follows the width: 180.01
      {1, 0, 0, 0, 360, true, 1, 1, 639, 360},    // 360 x 1.7777 = 639.97
      {2, 0, 0, 16384, 0, false, 2, 1, 0, 0},     // composite 32768 wide
      {1, 0, 0, 16385, 0, false, 1, 1, 0, 0},
      {1, 0, 0, 1, 0, false, 1, 1, 0, 0},          // height 0.56 -> 0
      {2, INT_MAX, 0, 0, 0, false, INT_MAX, 1, 0, 0},
      {1, 0, 0, 0, INT_MAX, false, 1, 1, 0, 0},
      {0, 0, 0, 0, 0, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mSources << " sources, " << c.mColumns << "x" << c.mRows << ", tile "
                                      << c.mTileWidth << "x" << c.mTileHeight);
    SaveSource::Grid grid;
    EXPECT_EQ(SaveSource::ComputeGrid(c.mSources, c.mColumns, c.mRows, c.mTileWidth, c.mTileHeight, grid), c.mMade);
    if (!c.mMade) continue;
    EXPECT_EQ(grid.mColumns, c.mOutColumns);
    EXPECT_EQ(grid.mRows, c.mOutRows);
    EXPECT_EQ(grid.mTileWidth, c.mOutTileWidth);
    EXPECT_EQ(grid.mTileHeight, c.mOutTileHeight);
  }
}

TEST(SaveSourceRulesTest, FittingAndPreviewInterval) {
  int w = 0, h = 0;
  SaveSource::FitToTile(640, 480, 640, 360, w, h);
  EXPECT_EQ(w, 480);  // 360 x 4/3
  EXPECT_EQ(h, 360);
  SaveSource::FitToTile(1920, 800, 640, 360, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 267);  // 640 / 2.4 = 266.67
  SaveSource::FitToTile(5, 0, 640, 360, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  EXPECT_EQ(SaveSource::PreviewIntervalMs(0), 33);
  EXPECT_EQ(SaveSource::PreviewIntervalMs(7), 142);
  EXPECT_EQ(SaveSource::PreviewIntervalMs(30), 33);
  EXPECT_EQ(SaveSource::PreviewIntervalMs(-4), 33);
}

TEST(SaveSourceRulesTest, FileNamesArePlainText) {
  EXPECT_EQ(SessionBaseName("rec", 0, "cam"), "rec-000-cam");
  EXPECT_EQ(SessionBaseName("rec", 7, "cam"), "rec-007-cam");
  EXPECT_EQ(SessionBaseName("", 0, ""), "-000-");
  EXPECT_EQ(SessionBaseName("a%s", 1234, "%n"), "a%s-1234-%n");
  const struct {
    int mKind, mIndex;
    const char* mName;
  } streams[] = {{0, 0, "src"},         {0, 2, "stream-2"},    {1, 1, "depth"}, {2, 1, "initdepth"},
                 {3, 0, "intelface"},   {4, 3, "groundtruth"}, {7, 5, "stream-5"}};
  for (const auto& s : streams) EXPECT_EQ(StreamName(s.mKind, s.mIndex), s.mName);
  EXPECT_EQ(StreamFilePattern("rec-007-cam", "src", 4, "png"), "rec-007-cam/src/%04d.png");
  EXPECT_EQ(StreamFilePattern("r%d-007-c", "depth", 9, "p%s"), "r%%d-007-c/depth/%09d.p%%s");
  for (const char* ext : {"", "seq", "SEQ", "sEq"}) EXPECT_TRUE(KeepsFramesInside(ext)) << ext;
  for (const char* ext : {"png", "seqq", "se", "jpg"}) EXPECT_FALSE(KeepsFramesInside(ext)) << ext;
  for (const char* part : {"", "rec", "my cam", "a.b", "%s%n"}) EXPECT_TRUE(IsSafeNamePart(part)) << part;
  for (const char* part : {"../up", "a/b", "a\\b", "..", "x..y"}) EXPECT_FALSE(IsSafeNamePart(part)) << part;
}

TEST(SaveSourceRulesTest, SessionNumbersFromTheFolder) {
  EXPECT_EQ(SessionNumberOf("rec-002-a", "rec"), 2);
  EXPECT_EQ(SessionNumberOf("rec-x", "rec"), 0);  // no digits read as 0
  EXPECT_EQ(SessionNumberOf("record-5", "rec"), -1);
  EXPECT_EQ(SessionNumberOf("axb-3", "a.b"), -1);  // the prefix is text, not a pattern
  EXPECT_EQ(SessionNumberOf("a.b-3", "a.b"), 3);
  EXPECT_EQ(SessionNumberOf("rec-99999999999999", "rec"), INT_MAX - 1);

  vek::testing::ScopedTempFolder folder;
  EXPECT_EQ(SaveSource::SourceWrapper::NextSessionNumber(folder.Path(), "rec"), 0);
  folder.Write("rec-000-cam.seq", "");
  folder.Write("rec-004-mic.seq", "");
  EXPECT_EQ(SaveSource::SourceWrapper::NextSessionNumber(folder.Path(), "rec"), 5);
  folder.Write("rec-002-a.seq", "");
  folder.Write("rec-010-b.seq", "");
  folder.Write("rec-050-b.png", "");     // not a sequence
  folder.Write("rec-099-b.seq/x", "");  // a folder
  EXPECT_EQ(SaveSource::SourceWrapper::NextSessionNumber(folder.Path(), "rec"), 11);
  EXPECT_EQ(SaveSource::SourceWrapper::NextSessionNumber(folder.Path(), "r.c"), 0);
}

// ---- the source with wrapped sources ----

// A recording source on a clock the test moves.
class ClockedSaveSource : public SaveSource {
public:
  explicit ClockedSaveSource(const std::string& inPath)
      : FrameSourceImpl(vek::testing::OwnURI(vek::Path(vek::MBString(inPath)))), SaveSource(vek::testing::OwnURI(vek::Path(vek::MBString(inPath)))) {}
  ~ClockedSaveSource() override { StopThreads(); }
  std::atomic<double> mNowMs{5000.0};

protected:
  double NowMs() override { return mNowMs.load(); }
};

struct StateLog {
  std::mutex mLock;
  std::vector<int> mStates;
  FrameSource* mSource = nullptr;
  void OnState() {
    std::lock_guard<std::mutex> lock(mLock);
    mStates.push_back(mSource->GetState());
  }
  std::vector<int> Get() {
    std::lock_guard<std::mutex> lock(mLock);
    return mStates;
  }
  bool Has(int inState) {
    const auto states = Get();
    return std::find(states.begin(), states.end(), inState) != states.end();
  }
};

struct Counter {
  std::atomic<int> mCalls{0};
  void Hit() { ++mCalls; }
};

class SaveSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VEK_NO_HANDLE_EXCEPTION", "1", 1);
    for (const char* name : {"generated.lmav", "framesequence.lmav"}) {
      std::ifstream in(std::string(LUMORA_SOURCE_HANDLERS_DIR) + "/" + name);
      std::stringstream text;
      text << in.rdbuf();
      mHandlers.Write(name, text.str());
    }
    // "script://" locators make a scripted source the test drives.
    mHandlers.Write("script.lmav", R"([{"priority" = 10, "protocol" = "script", "frame-source" = "WindowSource"}])");
    vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\FileTypesDir"), vek::MBString(mHandlers.Path()), 1);
    RegisterGeneratedSource();
    RegisterFrameSequenceSource();
    ScriptedSource::Created().clear();
    RegisterSourceClass("WindowSource", [](const SourceURI& inLocator) -> std::unique_ptr<FrameSource> {
      auto source = std::make_unique<ScriptedSource>(inLocator, "WindowSource");
      source->SetFrameRate(30.0, true);
      source->SetState(kSourceRunning);
      return source;
    });
  }
  void TearDown() override {
    for (const char* name : {"GeneratedSource", "FrameSequence", "WindowSource"}) RegisterSourceClass(name, nullptr);
    unsetenv("VEK_NO_HANDLE_EXCEPTION");
  }

  // Writes the configuration document and starts a source on it, with a state log.
  std::unique_ptr<ClockedSaveSource> Start(const std::string& inDocument) {
    const std::string path = mFolder.Write("config.txt", inDocument);
    auto source = std::make_unique<ClockedSaveSource>(path);
    mLog.mSource = source.get();
    source->SetObserver(vek::NewMemberCallback(&mLog, &StateLog::OnState));
    source->Start();
    EXPECT_TRUE(WaitUntil([&] { return mLog.Has(kSourceRunning) || mLog.Has(kSourceFailed); }));
    return source;
  }

  // Shuts the source down and waits (bounded) for its last notification before deleting it.
  void Stop(std::unique_ptr<ClockedSaveSource>& ioSource) {
    ioSource->Shutdown();
    ASSERT_TRUE(WaitUntil([&] { return mLog.Has(kSourceStopped); }));
    ioSource.reset();
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mHandlers;
  vek::testing::ScopedTempFolder mFolder;
  StateLog mLog;
};

std::array<uint8_t, 3> Pixel(const Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + 3 * inX;
  return {p[0], p[1], p[2]};
}

// Three generated pictures, two columns: each sits in its cell fitted and centred; the fourth cell
// stays black; the preview counts up.
TEST_F(SaveSourceTest, CompositeOfGeneratedSources) {
  auto source = Start(R"({"columns" = 2, "layout" = "2d", "sources" = [
      {"uri" = "gen://red?w=640&h=480", "name" = "a"},
      {"uri" = "gen://lime?w=1920&h=800", "name" = "b"},
      {"uri" = "gen://blue?w=64&h=36", "name" = "c"}]})");
  ASSERT_EQ(source->GetState(), kSourceRunning);
  vek::gfx::ImageDescriptor format;
  ASSERT_TRUE(source->GetFormat(format));
  EXPECT_EQ(format.mWidth, 1280u);
  EXPECT_EQ(format.mHeight, 720u);
  EXPECT_EQ(format.mFormat, vek::gfx::PixelFormat_RGB);
  EXPECT_EQ(format.mStride, 3 * 1280);
  EXPECT_FALSE(source->IsDynamic());
  EXPECT_FALSE(source->QueryFlag());
  EXPECT_DOUBLE_EQ(source->GetDuration().GetSeconds(), 600.0);

  ASSERT_TRUE(WaitUntil([&] { return source->GetLatestFrameNumber() >= 2; }));
  std::vector<Image> views;
  ASSERT_GE(source->ReadViews(views), 2);
  ASSERT_EQ(views.size(), 1u);
  const Image& picture = views[0];
  using P = std::array<uint8_t, 3>;
  const P black{0, 0, 0}, red{255, 0, 0}, lime{0, 255, 0}, blue{0, 0, 255};
  // Cell 0: 480 x 360 at x 80.
  EXPECT_EQ(Pixel(picture, 79, 180), black);
  EXPECT_EQ(Pixel(picture, 80, 0), red);
  EXPECT_EQ(Pixel(picture, 559, 359), red);
  EXPECT_EQ(Pixel(picture, 560, 180), black);
  // Cell 1: 640 x 267 at y 46.
  EXPECT_EQ(Pixel(picture, 640 + 320, 45), black);
  EXPECT_EQ(Pixel(picture, 640, 46), lime);
  EXPECT_EQ(Pixel(picture, 1279, 312), lime);
  EXPECT_EQ(Pixel(picture, 640 + 320, 313), black);
  // Cell 2: the whole cell; cell 3 black.
  EXPECT_EQ(Pixel(picture, 0, 360), blue);
  EXPECT_EQ(Pixel(picture, 639, 719), blue);
  EXPECT_EQ(Pixel(picture, 640, 360), black);
  EXPECT_EQ(Pixel(picture, 1279, 719), black);
  Image frame;
  ASSERT_TRUE(source->GetFrame(frame));
  EXPECT_EQ(frame.GetPixels(), picture.GetPixels());
  source->ReleaseFrame();
  Stop(source);
}

// Start-up failures end in state 3 with the first error; no file is made for names that would
// leave the folder.
TEST_F(SaveSourceTest, StartUpFailures) {
  const struct {
    const char* mDocument;
    uint32_t mCode;
  } cases[] = {
      {"", kNoSources},
      {R"({"sources" = []})", kNoSources},
      {R"({"sources" = [{"uri" = "nothing://here", "name" = "x"}]})", kInvalidSourceURI},
      {R"({"sources" = [{"uri" = "gen://red", "name" = "a"}, {"uri" = "gen://red?w=0", "name" = "b"}]})",
       kInvalidSourceURI},
      {R"({"sessionprefix" = "../up", "sources" = [{"uri" = "gen://red"}]})", ecSourceBadName},
      {R"({"ext" = "../png", "sources" = [{"uri" = "gen://red"}]})", ecSourceBadName},
      {R"({"sources" = [{"uri" = "gen://red", "name" = "a/b"}]})", ecSourceBadName},
      {R"({"tilewidth" = 20000, "sources" = [{"uri" = "gen://red"}]})", ecSourceBadSize},
      {R"({"columns" = 100, "tilewidth" = 200, "sources" = [{"uri" = "gen://red"}]})", ecSourceBadSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mDocument);
    mLog.mStates.clear();
    auto source = Start(c.mDocument);
    vek::Status status;
    EXPECT_EQ(source->GetState(&status), kSourceFailed);
    EXPECT_EQ(status.GetCode(), c.mCode);
    if (c.mCode == kInvalidSourceURI) {
      ASSERT_NE(status.GetDetails().Find("URI"), nullptr);
      EXPECT_NE(status.GetDetails()["URI"].AsString("").find("://"), std::string::npos);
    }
    vek::gfx::ImageDescriptor format;
    // Without sources or with a grid too large there is no composite.
    if (c.mCode == kNoSources || c.mCode == ecSourceBadSize) {
      EXPECT_FALSE(source->GetFormat(format));
    }
    std::vector<Image> views;
    EXPECT_EQ(source->ReadViews(views), -1);
    Stop(source);
  }
}

// A recording of a wrapped sequence source: both streams with their kinds, frames in order and
// matching views, written into "rec-000-cam.seq"; a second source of the same name goes to the next
// free session number instead of over the first one's file.
TEST_F(SaveSourceTest, RecordsAWrappedSequence) {
  SequenceSpec spec;
  spec.mFrames = 100;
  spec.mKinds = {0, 1};
  spec.mWidth = 16;
  spec.mHeight = 12;
  const std::string fixture = mFolder.File("fixture.seq");
  WriteSequence(fixture, spec);
  const std::string dest = mFolder.File("out");
  auto source = Start(R"({"dest" = ")" + dest + R"(", "sessionprefix" = "rec", "ext" = "SEQ", "sources" = [
      {"uri" = ")" + fixture + R"(", "name" = "cam"}, {"uri" = ")" + fixture + R"(", "name" = "cam"}]})");
  ASSERT_EQ(source->GetState(), kSourceRunning);
  Counter position;
  source->SetPositionCallback(vek::NewMemberCallback(&position, &Counter::Hit));
  source->Play();
  ASSERT_TRUE(WaitUntil([&] { return source->IsRecording(); }));
  EXPECT_DOUBLE_EQ(source->GetRate(), 1.0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dest + "/rec-000-cam.seq") && fs::exists(dest + "/rec-001-cam.seq"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  source->Pause();
  ASSERT_TRUE(WaitUntil([&] { return !source->IsRecording(); }));
  EXPECT_DOUBLE_EQ(source->GetRate(), 0.0);
  EXPECT_EQ(position.mCalls, 0);  // only a stop by the source itself calls it
  Stop(source);

  for (const char* name : {"rec-000-cam.seq", "rec-001-cam.seq"}) {
    SCOPED_TRACE(name);
    auto recorded = OpenFrameSequence(vek::Path(vek::MBString(dest + "/" + name)));
    ASSERT_TRUE(recorded->IsValid());
    ASSERT_EQ(recorded->GetStreamCount(), 2);
    EXPECT_EQ(recorded->GetBufferType(0), 0);
    EXPECT_EQ(recorded->GetBufferType(1), 1);
    EXPECT_EQ(recorded->GetIndexedFrameCount(0), recorded->GetCount());  // inside the file
    EXPECT_EQ(recorded->GetFirst(), 0);
    EXPECT_DOUBLE_EQ(recorded->GetFrameRate(), 25.0);
    ASSERT_GE(recorded->GetCount(), 2);
    int previous = -1;
    for (int i = 0; i < recorded->GetCount(); ++i) {
      std::vector<Image> views;
      double time = 0.0;
      ASSERT_TRUE(recorded->ReadFrame(i, views, time));
      // Which frame of the fixture: the colour view tells, and the depth view must agree.
      int match = -1;
      for (int k = previous + 1; k < spec.mFrames && match < 0; ++k)
        if (SamePixels(views[0], FramePicture(16, 12, k))) match = k;
      ASSERT_GE(match, 0) << "frame " << i;
      EXPECT_TRUE(SamePixels(views[1], DepthPicture(16, 12, match)));
      if (i == 0) {
        EXPECT_DOUBLE_EQ(time, 0.0);
      }
      previous = match;
    }
  }
  EXPECT_FALSE(fs::exists(dest + "/rec-000-cam"));  // no image files
}

// At 30 frames per second and the default 120 s, frames 0 to 3601 are written and the source
// stops recording by itself after frame 3601 (3601 / 30 > 120; 3600 / 30 is not), with a call of
// the position callback. Times come from the recording clock. Under ThreadSanitizer, where each
// frame costs some 13 ms, the document sets a limit of 4 s: frames 0 to 121.
TEST_F(SaveSourceTest, TimeLimitOnTheInjectedClock) {
  const int limit = vek::testing::kUnderThreadSanitizer ? 4 : 120, last = limit * 30 + 1;
  const std::string dest = mFolder.File("limit");
  const std::string limitEntry =
      vek::testing::kUnderThreadSanitizer ? R"("capturetimelimit" = )" + std::to_string(limit) + ", " : "";
  auto source = Start(R"({"dest" = ")" + dest + R"(", "sessionprefix" = "lim", "previewfps" = 5, )" + limitEntry +
                      R"("sources" = [{"uri" = "script://one", "name" = "s"}]})");
  ASSERT_EQ(source->GetState(), kSourceRunning);
  ASSERT_EQ(ScriptedSource::Created().size(), 1u);
  ScriptedSource* wrapped = ScriptedSource::Created()[0];
  wrapped->mViews = {FramePicture(4, 4, 0)};
  Counter position;
  source->SetPositionCallback(vek::NewMemberCallback(&position, &Counter::Hit));
  source->Play();
  ASSERT_TRUE(WaitUntil([&] { return source->IsRecording(); }));
  int delivered = 0;
  for (int i = 0; i < last + 400 && source->IsRecording(); ++i) {
    wrapped->mFrameNumber = i;
    source->mNowMs = 5000.0 + 100.0 * i;
    wrapped->InvokeFrameCallback();
    ++delivered;
  }
  EXPECT_EQ(delivered, last + 1);
  EXPECT_EQ(position.mCalls, 1);
  EXPECT_DOUBLE_EQ(source->GetRate(), 0.0);
  Stop(source);
  auto recorded = OpenFrameSequence(vek::Path(vek::MBString(dest + "/lim-000-s.seq")));
  ASSERT_TRUE(recorded->IsValid());
  EXPECT_EQ(recorded->GetCount(), last + 1);
  EXPECT_DOUBLE_EQ(recorded->GetFrameRate(), 30.0);
  for (int i : {0, 1, last / 2, last}) {
    std::vector<Image> views;
    double time = -1.0;
    ASSERT_TRUE(recorded->ReadFrame(i, views, time));
    EXPECT_NEAR(time, 0.1 * i, 1e-9) << i;
  }
}

// A "%" in the document's names is a plain character of the file names, and per-frame image files
// land under "dest" in "<base>/<stream>/<frame number>.<ext>".
TEST_F(SaveSourceTest, NamesWithPercentSignsAndImageFiles) {
  const std::string dest = mFolder.File("images");
  auto source = Start(R"({"dest" = ")" + dest + R"(", "sessionprefix" = "r%n%s", "ext" = "png", "numdigits" = 40,
      "sources" = [{"uri" = "script://one", "name" = "%x"}]})");
  ASSERT_EQ(source->GetState(), kSourceRunning);
  ScriptedSource* wrapped = ScriptedSource::Created()[0];
  wrapped->mViews = {FramePicture(4, 4, 0)};
  source->Play();
  ASSERT_TRUE(WaitUntil([&] { return source->IsRecording(); }));
  for (int i = 0; i < 3; ++i) {
    wrapped->mFrameNumber = i;
    wrapped->InvokeFrameCallback();
  }
  Stop(source);
  // "numdigits" 40 is held to 9 digits.
  for (const char* frame : {"000000000.png", "000000001.png", "000000002.png"})
    EXPECT_TRUE(fs::exists(dest + "/r%n%s-000-%x/src/" + frame)) << frame;
  EXPECT_TRUE(fs::exists(dest + "/r%n%s-000-%x.seq"));
}

// Shutting down: command 1 asks the preview to end, the preview queues command 2, every wrapped
// source is shut down and deleted, state 5, then state 6 as the last notification. The owner may
// delete the source inside it. A source destroyed without Shutdown goes the same way.
TEST_F(SaveSourceTest, ShutdownHandshake) {
  auto source = Start(R"({"sources" = [{"uri" = "script://a"}, {"uri" = "gen://red?w=8&h=8"}]})");
  ASSERT_EQ(source->GetState(), kSourceRunning);
  ASSERT_EQ(ScriptedSource::Created().size(), 1u);
  struct Owner {
    std::unique_ptr<ClockedSaveSource> mSource;
    StateLog* mLog;
    std::atomic<bool> mDeleted{false};
    void OnState() {
      mLog->OnState();
      if (mSource->GetState() == kSourceStopped) {
        mSource.reset();
        mDeleted = true;
      }
    }
  } owner{std::move(source), &mLog};
  owner.mSource->SetObserver(vek::NewMemberCallback(&owner, &Owner::OnState));
  owner.mSource->Shutdown();
  ASSERT_TRUE(WaitUntil([&] { return owner.mDeleted.load(); }));
  const std::vector<int> states = mLog.Get();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[states.size() - 2], kSourceStopping);
  EXPECT_EQ(states.back(), kSourceStopped);
  EXPECT_EQ(ScriptedSource::Created()[0], nullptr);  // deleted in its state-6 notification

  // Destroyed without Shutdown, on a thread of its own so that the wait is bounded here.
  mLog.mStates.clear();
  auto second = Start(R"({"sources" = [{"uri" = "script://b"}]})");
  std::atomic<bool> done{false};
  std::thread destroy([&] {
    second.reset();
    done = true;
  });
  const bool ended = WaitUntil([&] { return done.load(); });
  if (ended) {
    destroy.join();
  } else {
    destroy.detach();
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ScriptedSource::Created()[1], nullptr);
  EXPECT_EQ(mLog.Get().back(), kSourceStopped);
}

// The factory makes the class by name.
TEST_F(SaveSourceTest, TheFactoryMakesItByName) {
  RegisterSaveSource();
  vek::Variant records(vek::Variant::kArray);
  records[0] = vek::Variant(vek::Variant::kStringMap);
  records[0]["frame-source"] = "SaveSource";
  const std::string path = mFolder.Write("factory.txt", R"({"sources" = [{"uri" = "gen://red?w=8&h=8"}]})");
  auto source = CreateFrameSource(vek::testing::OwnURI(vek::Path(vek::MBString(path)), records));
  ASSERT_NE(dynamic_cast<SaveSource*>(source.get()), nullptr);
  StateLog log;
  log.mSource = source.get();
  source->SetObserver(vek::NewMemberCallback(&log, &StateLog::OnState));
  EXPECT_TRUE(WaitUntil([&] { return source->GetState() == kSourceRunning; }));
  source->Shutdown();
  ASSERT_TRUE(WaitUntil([&] { return log.Has(kSourceStopped); }));
  source.reset();
  RegisterSourceClass("SaveSource", nullptr);
}

}  // namespace
}  // namespace lumora::testing
