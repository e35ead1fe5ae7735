// Playing frame-sequence files written by the sequence writer: the views of a frame, the timeline
// on an injected clock, layouts by stream kinds, the custom data's property, failures and stopping.
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/sources/SequenceFixtures.h"
#include "tests/unit_webcam_service/sources/UserFileOpener.h"
#include "unit_webcam_service/sources/FrameSequenceSource.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace lumora::testing {
namespace {

using vek::gfx::Image;

// The source on a clock the test moves.
class ClockedSequenceSource : public FrameSequenceSource {
public:
  explicit ClockedSequenceSource(const std::string& inPath)
      : FrameSourceImpl(vek::testing::OwnURI(vek::Path(vek::MBString(inPath)))),
        FrameSequenceSource(vek::testing::OwnURI(vek::Path(vek::MBString(inPath)))) {}
  ~ClockedSequenceSource() override { StopPlayback(); }
  std::atomic<double> mNow{100.0};

protected:
  double ClockSeconds() override { return mNow.load(); }
};

struct Counter {
  std::atomic<int> mCalls{0};
  void Hit() { ++mCalls; }
};

std::unique_ptr<ClockedSequenceSource> Play(const std::string& inPath, Counter* inFrames = nullptr) {
  auto source = std::make_unique<ClockedSequenceSource>(inPath);
  if (inFrames) source->SetFrameCallback(vek::NewMemberCallback(inFrames, &Counter::Hit));
  source->Open();
  return source;
}

class FrameSequenceSourceTest : public ::testing::Test {
protected:
  vek::testing::ScopedTempFolder mFolder;
};

// First frame 10, a colour and a depth stream, custom data that says the frames are independent.
TEST_F(FrameSequenceSourceTest, ColourAndDepthFromFrameTenAsIndexZero) {
  SequenceSpec spec;
  spec.mFirst = 10;
  spec.mKinds = {0, 1};
  spec.mCustom = vek::Variant(vek::Variant::kStringMap);
  spec.mCustom["independentFrames"] = true;
  const std::string path = mFolder.File("pair.seq");
  WriteSequence(path, spec);

  auto source = Play(path);
  ASSERT_EQ(source->GetState(), kSourceRunning);
  EXPECT_EQ(source->GetLatestFrameNumber(), 0);  // before Play: the first frame
  EXPECT_EQ(source->QueryValue(), 10);
  EXPECT_FALSE(source->IsRecording());
  EXPECT_TRUE(source->QueryFlag());
  EXPECT_TRUE(source->IsDynamic());

  std::vector<Image> views;
  EXPECT_EQ(source->ReadViews(views), 0);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_TRUE(SamePixels(views[0], FramePicture(8, 6, 10)));
  EXPECT_TRUE(SamePixels(views[1], DepthPicture(8, 6, 10)));
  vek::gfx::ImageDescriptor format;
  ASSERT_TRUE(source->GetFormat(format));
  EXPECT_EQ(format.mFormat, vek::gfx::PixelFormat_RGB);
  EXPECT_EQ(format.mWidth, 8u);

  vek::gfx::StereoLayout layout;
  bool known = true, depth = false;
  int count = -1;
  source->GetLayout(layout, known, depth, count);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(depth);
  EXPECT_FALSE(known);
  EXPECT_EQ(source->GetViewKind(0), 0);
  EXPECT_EQ(source->GetViewKind(1), 1);
  EXPECT_EQ(source->GetViewKind(2), 0);

  EXPECT_TRUE(source->GetProperty(kPropIndependentFrames).AsBool(false));
  EXPECT_TRUE(source->IsPropertySet(kPropIndependentFrames, 1));
  EXPECT_FALSE(source->IsPropertySet(kPropIndependentFrames, 2));

  // A second read without a new frame delivers the same frame and counts it once; the reader's
  // images share the frame's pixels.
  std::vector<Image> again;
  EXPECT_EQ(source->ReadViews(again), 0);
  EXPECT_EQ(again[0].GetPixels(), views[0].GetPixels());
  Image first;
  ASSERT_TRUE(source->GetFrame(first));
  EXPECT_EQ(first.GetPixels(), views[0].GetPixels());
  FrameStatistics statistics;
  ASSERT_TRUE(source->AsMovieSource()->GetMovieInfo(statistics));
  EXPECT_EQ(statistics.mReceived, 1);
  EXPECT_EQ(statistics.mRead, 1);
  EXPECT_EQ(statistics.mSkippedByReader, 0);
  EXPECT_EQ(statistics.mReadFrameNumber, 0);
}

// 100 frames at 25 per second: 4 seconds; 2 seconds after Play the source shows frame 50; frames
// the reader missed count as skipped; at the end the last frame stays and the consumer keeps
// hearing of it.
TEST_F(FrameSequenceSourceTest, TimelineOnTheClock) {
  SequenceSpec spec;
  spec.mFrames = 100;
  spec.mWidth = 4;
  spec.mHeight = 2;
  const std::string path = mFolder.File("hundred.seq");
  WriteSequence(path, spec);

  Counter frames;
  auto source = Play(path, &frames);
  ASSERT_EQ(source->GetState(), kSourceRunning);
  EXPECT_DOUBLE_EQ(source->GetDuration().GetSeconds(), 4.0);
  EXPECT_DOUBLE_EQ(source->GetFrameRate(), 25.0);
  std::vector<Image> views;
  EXPECT_EQ(source->ReadViews(views), 0);

  source->Play();
  source->mNow = 101.0;
  ASSERT_TRUE(WaitUntil([&] { return source->GetLatestFrameNumber() == 25; }));
  source->mNow = 102.0;
  ASSERT_TRUE(WaitUntil([&] { return source->GetLatestFrameNumber() == 50; }));
  EXPECT_EQ(source->ReadViews(views), 50);
  EXPECT_TRUE(SamePixels(views[0], FramePicture(4, 2, 50)));
  FrameStatistics statistics;
  source->GetMovieInfo(statistics);
  EXPECT_EQ(statistics.mReceived, 3);  // frames 0, 25 and 50
  EXPECT_EQ(statistics.mRead, 2);
  EXPECT_EQ(statistics.mSkippedByReader, 1);
  EXPECT_EQ(statistics.mReadFrameNumber, 50);

  // The last frame, then past the end: the clamped position's frame number is the frame count,
  // which is not loaded, so the last frame stays; frame callbacks come on every pass.
  source->mNow = 103.97;
  ASSERT_TRUE(WaitUntil([&] { return source->GetLatestFrameNumber() == 99; }));
  source->mNow = 110.0;
  EXPECT_EQ(source->GetPosition().mFrame, 100);
  EXPECT_TRUE(source->IsAtEnd());
  const int calls = frames.mCalls;
  EXPECT_TRUE(WaitUntil([&] { return frames.mCalls >= calls + 3; }));
  EXPECT_EQ(source->GetLatestFrameNumber(), 99);

  // A seek back loads the frame it points at.
  vek::MediaPosition position;
  position.mFrame = 10;
  position.mByFrame = true;
  source->Pause();
  source->Seek(position);
  ASSERT_TRUE(WaitUntil([&] { return source->GetLatestFrameNumber() == 10; }));
}

// One colour stream: one view with its layout known; without custom data, or with custom data that
// is no map (the service's own recordings scramble theirs), the property is undefined.
TEST_F(FrameSequenceSourceTest, OneColourStreamAndCustomDataThatIsNoMap) {
  const struct {
    const char* mName;
    vek::Variant mCustom;
  } cases[] = {
      {"none.seq", vek::Variant()},
      {"text.seq", vek::Variant("independentFrames")},
      {"map-without-key.seq", vek::Variant(vek::Variant::kStringMap)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    SequenceSpec spec;
    spec.mCustom = c.mCustom;
    spec.mLayout = "2x1";
    WriteSequence(mFolder.File(c.mName), spec);
    auto source = Play(mFolder.File(c.mName));
    ASSERT_EQ(source->GetState(), kSourceRunning);
    vek::gfx::StereoLayout layout;
    bool known = false, depth = true;
    int count = 0;
    source->GetLayout(layout, known, depth, count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(known);
    EXPECT_FALSE(depth);
    EXPECT_EQ(vek::gfx::StereoLayout::ToString(layout),
              vek::gfx::StereoLayout::ToString(vek::gfx::StereoLayout::FromLocator(vek::MBString("2x1"), false, false)));
    EXPECT_EQ(source->GetProperty(kPropIndependentFrames).GetType(), vek::Variant::kUndefined);
  }
}

// A file that is missing, not a sequence, or a sequence without frames: state 3 and no error code;
// nothing to read.
TEST_F(FrameSequenceSourceTest, UnplayableFilesFailWithoutACode) {
  mFolder.Write("garbage.seq", "SEQB but not much more");
  // A description of one stream and no frames.
  mFolder.Write("empty.seq", "{\"streams\" = [\"f%d.png\"], \"count\" = 0}");
  for (const char* name : {"missing.seq", "garbage.seq", "empty.seq"}) {
    SCOPED_TRACE(name);
    auto source = Play(mFolder.File(name));
    vek::Status status;
    EXPECT_EQ(source->GetState(&status), kSourceFailed);
    EXPECT_TRUE(status.IsOK());
    std::vector<Image> views;
    EXPECT_EQ(source->ReadViews(views), -1);
    EXPECT_EQ(source->GetLatestFrameNumber(), -1);
    vek::gfx::ImageDescriptor format;
    EXPECT_FALSE(source->GetFormat(format));
    Image frame;
    EXPECT_FALSE(source->GetFrame(frame));
  }
}

// Shutdown says state 6 at once; playback goes on until the source is deleted, and the owner may
// delete it from inside that notification.
TEST_F(FrameSequenceSourceTest, ShutdownReportsStoppedAtOnceAndPlaybackGoesOn) {
  SequenceSpec spec;
  spec.mFrames = 50;
  spec.mWidth = 2;
  spec.mHeight = 2;
  const std::string path = mFolder.File("stop.seq");
  WriteSequence(path, spec);
  Counter frames, states;
  auto source = Play(path, &frames);
  source->SetObserver(vek::NewMemberCallback(&states, &Counter::Hit));
  source->Play();
  source->Shutdown();
  EXPECT_EQ(source->GetState(), kSourceStopped);
  EXPECT_EQ(states.mCalls, 1);
  source->mNow = 101.0;
  EXPECT_TRUE(WaitUntil([&] { return source->GetLatestFrameNumber() == 25 && frames.mCalls > 0; }));

  struct Deleter {
    std::unique_ptr<ClockedSequenceSource> mSource;
    void OnState() {
      if (mSource && mSource->GetState() == kSourceStopped) mSource.reset();
    }
  } owner{Play(path)};
  ClockedSequenceSource* raw = owner.mSource.get();
  raw->SetObserver(vek::NewMemberCallback(&owner, &Deleter::OnState));
  raw->Shutdown();
  EXPECT_EQ(owner.mSource, nullptr);
}

// The shipped handler record plays ".seq" files through the factory, as the service's camera.
TEST_F(FrameSequenceSourceTest, TheShippedHandlerRecordPicksItForSeqFiles) {
  vek::testing::ScopedMachineRoot root;
  vek::testing::ScopedTempFolder handlers;
  setenv("VEK_NO_HANDLE_EXCEPTION", "1", 1);
  std::ifstream in(LUMORA_SOURCE_HANDLERS_DIR "/framesequence.lmav");
  std::stringstream text;
  text << in.rdbuf();
  handlers.Write("framesequence.lmav", text.str());
  vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\FileTypesDir"), vek::MBString(handlers.Path()), 1);
  RegisterFrameSequenceSource();
  const std::string path = mFolder.File("Camera.SEQ");
  WriteSequence(path, SequenceSpec());
  auto source = CreateFrameSource(vek::testing::OwnURI(vek::Path(vek::MBString(path))));
  ASSERT_NE(source, nullptr);
  EXPECT_NE(dynamic_cast<FrameSequenceSource*>(source.get()), nullptr);
  EXPECT_EQ(source->GetState(), kSourceRunning);
  ASSERT_NE(source->AsAnimatedSource(), nullptr);
  EXPECT_EQ(source->GetLatestFrameNumber(), 0);

  // A file the caller opened (the service opens the camera file as the user at the console) is
  // read through that descriptor, not through its path.
  SourceURI opened = vek::testing::OwnURI(vek::Path(vek::MBString(path)));
  int error = 0;
  opened.mFile = OpenFileFor(FileOpener(), opened.mPath, error);
  ASSERT_NE(opened.mFile, nullptr);
  std::filesystem::rename(path, mFolder.File("moved.seq"));
  auto fromDescriptor = CreateFrameSource(opened);
  ASSERT_NE(fromDescriptor, nullptr);
  EXPECT_EQ(fromDescriptor->GetState(), kSourceRunning);
  std::vector<Image> views;
  EXPECT_EQ(fromDescriptor->ReadViews(views), 0);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(SamePixels(views[0], FramePicture(8, 6, 0)));
  RegisterSourceClass("FrameSequence", nullptr);
  unsetenv("VEK_NO_HANDLE_EXCEPTION");
}

// A sequence kept as a description document beside one picture file per frame, opened as the
// service opens its camera (for the user at the console, read through the descriptor): the frames
// come from the folder of the name given, opened the way the document was.
TEST_F(FrameSequenceSourceTest, ADescriptionWithSeparateFramesPlaysWhenOpenedForAUser) {
  vek::testing::ScopedMachineRoot root;
  const std::string path = mFolder.File("Recording.seq");
  {
    auto sequence = CreateFrameSequence(vek::Path(vek::MBString(path)));
    ASSERT_NE(sequence, nullptr);
    sequence->SetFrameRate(25.0);
    sequence->AddStream(0, vek::MBString("colour/%04d.png"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sequence->WriteFrame(i, {FramePicture(8, 6, i)}, i / 25.0));
    ASSERT_TRUE(sequence->WaitForQueue(60.0));
    sequence->Close();
  }
  ASSERT_TRUE(std::filesystem::exists(mFolder.File("colour/0002.png")));

  const auto open = [&](const FileOpener& inOpener) {
    SourceURI locator = vek::testing::OwnURI(vek::Path(vek::MBString(path)));
    locator.mOpenFile = inOpener;
    int error = 0;
    locator.mFile = OpenFileFor(inOpener, locator.mPath, error);
    EXPECT_NE(locator.mFile, nullptr) << error;
    return CreateFrameSequenceSource(locator);
  };
  auto source = open(FileOpener());
  ASSERT_EQ(source->GetState(), kSourceRunning);
  std::vector<Image> views;
  EXPECT_EQ(source->ReadViews(views), 0);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(SamePixels(views[0], FramePicture(8, 6, 0)));
  source->Shutdown();

  // The frames are opened as the user the document was opened for: one they may not read stays
  // out, while the document itself opens.
  platform::session::UserIdentity nobody;
  nobody.mUser = kNobody;
  nobody.mGroup = kNobody;
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(chmod(mFolder.File("colour/0000.png").c_str(), 0600), 0);
  ASSERT_EQ(chmod(mFolder.File("colour").c_str(), 0755), 0);
  ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
  auto asNobody = open(OpenerFor(nobody));
  ASSERT_EQ(asNobody->GetState(), kSourceRunning);
  views.clear();
  asNobody->ReadViews(views);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_FALSE(views[0].IsValid()) << "a frame file the user may not read was read";
  asNobody->Shutdown();
}

}  // namespace
}  // namespace lumora::testing
