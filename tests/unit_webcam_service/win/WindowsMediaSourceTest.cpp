// The Windows Media source against the platform's reader, playing ASF movies the tests make (each
// frame's index painted into its pixels), with the reader's offered formats, header attributes and
// failures set by the tests; samples of exact shapes are also handed to the source directly, as the
// reader's threads would.
#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/wm/ReaderScript.h"
#include "tests/platform/wm/ReaderTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/WmvMovie.h"
#include "unit_webcam_service/win/WMSBuffer.h"
#include "unit_webcam_service/win/WMSErrorCodes.h"
#include "unit_webcam_service/win/WindowsMediaSource.h"
#include "vek/VirtualCallback.h"

namespace lumora {
namespace {

using namespace platform::wm;
using platform::com::ComPtr;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using vek::testing::WmvMovieOptions;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(30);

// States and frame announcements of one source.
class Probe {
public:
  void Attach(WindowsMediaSource& inSource) {
    mSource = &inSource;
    inSource.SetObserver(vek::NewMemberCallback(this, &Probe::OnState));
    inSource.SetFrameCallback(vek::NewMemberCallback(this, &Probe::OnFrame));
  }
  bool WaitState(int inState) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, kPatience, [&] {
      return std::find(mStates.begin(), mStates.end(), inState) != mStates.end();
    });
  }
  bool WaitFrames(int inCount) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, kPatience, [&] { return mFrames >= inCount; });
  }
  int Frames() {
    std::lock_guard lock(mMutex);
    return mFrames;
  }
  std::vector<int> States() {
    std::lock_guard lock(mMutex);
    return mStates;
  }

private:
  void OnState() {
    const int state = mSource->GetState();
    std::lock_guard lock(mMutex);
    mStates.push_back(state);
    mChanged.notify_all();
  }
  void OnFrame() {
    std::lock_guard lock(mMutex);
    ++mFrames;
    mChanged.notify_all();
  }

  WindowsMediaSource* mSource = nullptr;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<int> mStates;
  int mFrames = 0;
};

// The painted index of a delivered frame, read the way its format stores it.
int IndexOf(const Image& inImage) {
  const int width = int(inImage.GetWidth());
  switch (inImage.GetFormat()) {
    case vek::gfx::PixelFormat_YV12:
    case vek::gfx::PixelFormat_I420:
    case vek::gfx::PixelFormat_NV12: return vek::testing::ReadPaintedIndexLuma(inImage.GetPixels(), inImage.GetStride(), width);
    case vek::gfx::PixelFormat_YUY2:
      return vek::testing::ReadPaintedIndexPacked422(inImage.GetPixels(), inImage.GetStride(), width, true);
    case vek::gfx::PixelFormat_BGR:
    case vek::gfx::PixelFormat_BGRA:
      return vek::testing::ReadPaintedIndexBgr(inImage.GetPixels(), inImage.GetStride(), inImage.GetBytesPerPixel(),
                                               width);
    default: return -2;
  }
}

bool WaitUntil(const std::function<bool()>& inDone) {
  for (const auto end = Clock::now() + kPatience; Clock::now() < end;) {
    if (inDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return inDone();
}

std::vector<BYTE> Bytes(uint64_t inValue, size_t inSize) {
  std::vector<BYTE> bytes(inSize);
  std::memcpy(bytes.data(), &inValue, inSize);
  return bytes;
}

class WindowsMediaSourceTest : public ::testing::Test {
protected:
  // A source over the file, opened (state 4 or 3 reached) with the own-buffer preference given.
  std::unique_ptr<WindowsMediaSource> Open(const std::string& inPath, bool inOwnBuffers = true) {
    auto source = std::make_unique<WindowsMediaSource>(vek::testing::OwnURI(vek::Path(vek::MBString(inPath))), false);
    mProbe = std::make_unique<Probe>();
    mProbe->Attach(*source);
    source->SetZeroCopy(inOwnBuffers);
    source->StartCommandThread();
    EXPECT_TRUE(WaitUntil([&] { return source->GetState() != kSourceStarting; }));
    return source;
  }

  // Shuts the source down and waits for its last state.
  void Close(std::unique_ptr<WindowsMediaSource>& ioSource) {
    if (!ioSource) return;
    ioSource->Shutdown();
    EXPECT_TRUE(WaitUntil([&] { return ioSource->GetState() == kSourceStopped; }));
    ioSource.reset();
  }

  // The newest frame and its painted index once a frame at or after inAtLeast was shown.
  int ReadIndex(WindowsMediaSource& inSource, Image* outImage = nullptr) {
    std::vector<Image> views;
    if (inSource.ReadViews(views) < 0) return -1;
    Image frame;
    const bool ok = inSource.GetFrame(frame);
    inSource.ReleaseFrame();
    if (!ok) return -1;
    if (outImage != nullptr) *outImage = frame;
    return IndexOf(frame);
  }

  // Waits until a read frame shows the index.
  bool WaitForIndex(WindowsMediaSource& inSource, const std::function<bool(int)>& inWanted, int* outIndex = nullptr) {
    int index = -1;
    const bool seen = WaitUntil([&] {
      const int now = ReadIndex(inSource);
      if (now >= 0) index = now;
      return now >= 0 && inWanted(now);
    });
    if (outIndex != nullptr) *outIndex = index;
    return seen;
  }

  ReaderScript::Scope mScript;
  std::unique_ptr<Probe> mProbe;
};

WmvMovieOptions Movie(int inFrames = 30, int inFps = 30) {
  WmvMovieOptions options;
  options.mFrames = inFrames;
  options.mFps = inFps;
  return options;
}

// ---- Opening ---------------------------------------------------------------------------------

TEST_F(WindowsMediaSourceTest, ChoosesYV12OverYUY2OverTheRestAndDeliversTopDown) {
  struct Case {
    const char* name;
    std::vector<OfferedFormat> offered;
    int32_t format;
  };
  const Case cases[] = {
      {"RGB24, YUY2, YV12", {{WMMEDIASUBTYPE_RGB24}, {WMMEDIASUBTYPE_YUY2}, {WMMEDIASUBTYPE_YV12}},
       vek::gfx::PixelFormat_YV12},
      {"RGB24, YUY2", {{WMMEDIASUBTYPE_RGB24}, {WMMEDIASUBTYPE_YUY2}}, vek::gfx::PixelFormat_YUY2},
      {"RGB32 only, bottom-up", {{WMMEDIASUBTYPE_RGB32}}, vek::gfx::PixelFormat_BGRA},
      {"NV12 only", {{WMMEDIASUBTYPE_NV12}}, vek::gfx::PixelFormat_NV12},
  };
  const std::string& path = wmtest::MadeMovie(Movie(60));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScript::SetOfferedFormats(c.offered);
    auto source = Open(path);
    ASSERT_EQ(source->GetState(), kSourceRunning);
    ImageDescriptor format;
    ASSERT_TRUE(source->GetFormat(format));
    EXPECT_EQ(format.mFormat, c.format);
    EXPECT_EQ(format.mWidth, 160u);
    EXPECT_EQ(format.mHeight, 120u);
    EXPECT_EQ(format.mBottomUp, 0);
    // Frames come in order, upright (an upside-down frame reads no index).
    source->Play();
    int first = -1, later = -1;
    ASSERT_TRUE(WaitForIndex(*source, [](int) { return true; }, &first));
    ASSERT_TRUE(WaitForIndex(*source, [&](int i) { return i > first; }, &later));
    EXPECT_GT(later, first);
    Close(source);
  }
}

TEST_F(WindowsMediaSourceTest, TimelineFactsComeFromTheHeader) {
  struct Case {
    const char* name;
    std::function<void()> script;
    double frameRate;
    int frameCount;
    bool hasFrameCount;
  };
  const std::u16string frames = kAttributeNumberOfFrames, duration = kAttributeDuration;
  const auto noFormatRate = [] { ReaderScript::SetAvgTimePerFrame(0); };
  const Case cases[] = {
      {"the format's rate", [&] {
         ReaderScript::SetAvgTimePerFrame(400000);
         ReaderScript::RemoveAttribute(1, frames);
         ReaderScript::SetAttribute(0, duration, WMT_TYPE_QWORD, Bytes(10000000, 8));
       }, 25.0, 25, false},
      {"300 frames in 10 s", [&] {
         noFormatRate();
         ReaderScript::SetAttribute(1, frames, WMT_TYPE_QWORD, Bytes(300, 8));
         ReaderScript::SetAttribute(0, duration, WMT_TYPE_QWORD, Bytes(100000000, 8));
       }, 30.0, 300, true},
      {"no frame count: WM/VideoFrameRate", [&] {
         noFormatRate();
         ReaderScript::RemoveAttribute(1, frames);
         ReaderScript::SetAttribute(0, duration, WMT_TYPE_QWORD, Bytes(10000000, 8));
         ReaderScript::SetAttribute(1, kAttributeVideoFrameRate, WMT_TYPE_DWORD, Bytes(25, 4));
       }, 25.0, 25, false},
      {"no rate at all", [&] {
         noFormatRate();
         ReaderScript::RemoveAttribute(1, frames);
         ReaderScript::RemoveAttribute(1, kAttributeVideoFrameRate);
       }, 0.0, 0, false},
      // Frames without a duration give no rate (rather than an infinite one).
      {"frames without a duration", [&] {
         noFormatRate();
         ReaderScript::RemoveAttribute(0, duration);
       }, 0.0, 30, true},
  };
  const std::string& path = wmtest::MadeMovie(Movie(30));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScript::Reset();
    c.script();
    auto source = Open(path);
    ASSERT_EQ(source->GetState(), kSourceRunning);
    EXPECT_DOUBLE_EQ(source->GetFrameRate(), c.frameRate);
    EXPECT_EQ(source->GetDuration().mFrame, c.frameCount);
    // A frame seek needs the frame count: without it a frame seek is done by time.
    EXPECT_TRUE(source->CanSeek());
    Close(source);
  }
}

TEST_F(WindowsMediaSourceTest, AspectRatioOfTheVideoStream) {
  struct Case {
    int x, y;
    double aspect;
  };
  const Case cases[] = {{4, 3, 4.0 / 3.0}, {0, 3, 1.0}, {3, 0, 1.0}};
  const std::string& path = wmtest::MadeMovie(Movie(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ":" + std::to_string(c.y));
    ReaderScript::Reset();
    ReaderScript::SetAttribute(1, kAttributeAspectRatioX, WMT_TYPE_DWORD, Bytes(uint32_t(c.x), 4));
    ReaderScript::SetAttribute(1, kAttributeAspectRatioY, WMT_TYPE_DWORD, Bytes(uint32_t(c.y), 4));
    auto source = Open(path);
    ImageDescriptor format;
    ASSERT_TRUE(source->GetFormat(format));
    EXPECT_DOUBLE_EQ(format.mPixelAspect, c.aspect);
    Close(source);
  }
}

TEST_F(WindowsMediaSourceTest, AFailingStepFailsTheOpeningWithItsCode) {
  struct Case {
    const char* name;
    std::function<void()> script;
    uint32_t code;
  };
  const Case cases[] = {
      {"create", [] { ReaderScript::FailCall(ReaderCall::CreateReader, E_OUTOFMEMORY); }, ecWMSCreateReader},
      {"open stream", [] { ReaderScript::FailCall(ReaderCall::OpenStream, E_FAIL); }, ecWMSOpenStream},
      {"opened status", [] { ReaderScript::FailCall(ReaderCall::OpenedStatus, NS_E_INVALID_DATA); },
       ecWMSOnStatusOpened},
      {"no advanced side", [] { ReaderScript::WithholdInterface(IWMReaderAdvanced::kIid); }, ecWMSQIReader1},
      {"no third advanced side", [] { ReaderScript::WithholdInterface(IWMReaderAdvanced3::kIid); }, ecWMSQIReader3},
      {"no header", [] { ReaderScript::WithholdInterface(IWMHeaderInfo3::kIid); }, ecWMSQIHeader3},
      {"no profile", [] { ReaderScript::WithholdInterface(IWMProfile::kIid); }, ecWMSQIProfile},
      {"no video format", [] { ReaderScript::FailCall(ReaderCall::GetMediaType, E_FAIL, -1); }, ecWMSFormatOk},
  };
  const std::string& path = wmtest::MadeMovie(Movie(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScript::Reset();
    c.script();
    auto source = Open(path);
    vek::Status status;
    EXPECT_EQ(source->GetState(&status), kSourceFailed);
    EXPECT_EQ(status.GetCode(), c.code);
    ReaderScript::Reset();
    // A failed source still shuts down when asked.
    Close(source);
  }
}

TEST_F(WindowsMediaSourceTest, AMissingFileFailsAtOnceWithItsName) {
  vek::testing::ScopedTempFolder folder;
  const std::string path = folder.File("absent.wmv");
  auto source = std::make_unique<WindowsMediaSource>(vek::testing::OwnURI(vek::Path(vek::MBString(path))));
  vek::Status status;
  EXPECT_EQ(source->GetState(&status), kSourceFailed);
  EXPECT_EQ(status.GetCode(), ecWMSMediaFileDoesNotExist);
  EXPECT_NE(status.GetDetails()["FILE"].AsString("").find("absent.wmv"), std::string::npos);
  source.reset();  // no thread to wait for
}

TEST_F(WindowsMediaSourceTest, AnAddressOpensWithoutAStreamOrExistenceCheck) {
  vek::testing::LoopbackHttpServer server;
  server.Answer("/movie.wmv", {200, wmtest::FileBytes(wmtest::MadeMovie(Movie(30))), "Content-Type: video/x-ms-wmv\r\n"});
  auto source = Open(server.Url("/movie.wmv"));
  ASSERT_EQ(source->GetState(), kSourceRunning);
  EXPECT_FALSE(source->HasStream());
  source->Play();
  EXPECT_TRUE(WaitForIndex(*source, [](int i) { return i >= 0; }));
  Close(source);
}

TEST_F(WindowsMediaSourceTest, AShutDownWhileOpeningEndsWithoutOpening) {
  // A server that takes the connection and never answers.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/movie.wmv";

  auto source = std::make_unique<WindowsMediaSource>(vek::testing::OwnURI(vek::Path(vek::MBString(url))), false);
  Probe probe;
  probe.Attach(*source);
  source->StartCommandThread();
  source->Shutdown();
  ASSERT_TRUE(probe.WaitState(kSourceStopped));
  EXPECT_EQ(probe.States(), (std::vector<int>{kSourceStopping, kSourceStopped}));
  source.reset();
  close(listener);
}

TEST_F(WindowsMediaSourceTest, TheLastAudioOutputIsTheOnePlayed) {
  WmvMovieOptions options = Movie(10);
  options.mAudioStreams = 2;
  setenv("VEK_AUDIO_OUTPUT", "null", 1);
  auto source = Open(wmtest::MadeMovie(options));
  ASSERT_EQ(source->GetState(), kSourceRunning);
  // One video and two audio outputs: the sound is the last of them.
  EXPECT_EQ(source->GetAudioOutput(), source->GetVideoOutput() == 2 ? 1 : 2);
  EXPECT_TRUE(source->GetSound().HasBuffer());
  Close(source);
}

TEST_F(WindowsMediaSourceTest, SubtitlesInfoLineAndVolume) {
  vek::testing::ScopedTempFolder folder;
  WmvMovieOptions options = Movie(10);
  options.mAudioStreams = 1;
  const std::string movie = folder.File("talk.wmv");
  ASSERT_TRUE(vek::testing::WriteWmvMovie(movie, options));
  setenv("VEK_AUDIO_OUTPUT", "null", 1);
  ReaderScript::SetAttribute(0, kAttributeCurrentBitrate, WMT_TYPE_DWORD, Bytes(2097152, 4));

  auto source = Open(movie);
  ASSERT_EQ(source->GetState(), kSourceRunning);
  EXPECT_EQ(source->AsSubtitleSource(), nullptr);
  // The bitrate, then the decoder of the pictures as the reader names it.
  const std::vector<vek::MBString> lines = source->GetInfoLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].GetUTF8(), "Bitrate: 2.00Mbps");
  EXPECT_EQ(lines[1].GetUTF8(), "Video Decoder: FFmpeg wmv2 (Windows Media Video 8)");

  ASSERT_TRUE(source->GetSound().HasBuffer());
  struct Case {
    double volume;
    LONG hundredths;
  };
  for (const Case& c : {Case{0.5, -602}, Case{0.0, -10000}, Case{1.5, 0}, Case{1.0, 0}, Case{1e-5, -10000}}) {
    source->SetVolume(c.volume);
    LONG volume = 1;
    EXPECT_TRUE(WaitUntil([&] {
      return SUCCEEDED(source->GetSound().GetBuffer()->GetVolume(&volume)) && volume == c.hundredths;
    })) << c.volume << " gave " << volume;
  }
  Close(source);

  std::ofstream(folder.File("talk.srt")) << "1\n00:00:00,000 --> 00:00:05,000\nHello\n\n";
  source = Open(movie);
  vek::MBString text;
  ASSERT_NE(source->AsSubtitleSource(), nullptr);
  EXPECT_TRUE(source->AsSubtitleSource()->GetSubtitle(text));
  EXPECT_EQ(text.GetUTF8(), "Hello");
  Close(source);
}

// ---- Playing -----------------------------------------------------------------------------------

TEST_F(WindowsMediaSourceTest, OwnBuffersAreSharedAndOtherwiseFramesAreCopied) {
  const std::string& path = wmtest::MadeMovie(Movie(60));
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "own buffers" : "the reader's buffers");
    auto source = Open(path, own);
    ASSERT_EQ(source->GetState(), kSourceRunning);
    EXPECT_EQ(source->UsesOwnBuffers(), own);
    std::vector<Image> views;
    EXPECT_EQ(source->ReadViews(views), -1);
    EXPECT_EQ(source->GetLatestFrameNumber(), -1);
    source->Play();
    ASSERT_TRUE(mProbe->WaitFrames(3));
    EXPECT_GE(source->GetLatestFrameNumber(), 2);
    Image frame;
    ASSERT_TRUE(WaitUntil([&] { return ReadIndex(*source, &frame) >= 0; }));
    int outstanding = 0, count = 0;
    if (own) {
      // The frame lives in a buffer of the source's allocator, which it keeps from reuse.
      ASSERT_TRUE(source->GetBufferState(outstanding, count));
      EXPECT_GE(outstanding, 1);
      EXPECT_EQ(frame.GetData()->GetKind(), vek::gfx::ImageDataKind_Shared);
    } else {
      EXPECT_FALSE(source->GetBufferState(outstanding, count));
    }
    Close(source);
    // The frame outlives the source.
    EXPECT_GE(IndexOf(frame), 0);
  }
}

TEST_F(WindowsMediaSourceTest, StepsWhilePausedShowOnlyTheLastFrameAndSeeksLandInside) {
  const std::string& path = wmtest::MadeMovie(Movie(60));
  auto source = Open(path);
  ASSERT_EQ(source->GetState(), kSourceRunning);
  source->Play();
  int index = -1;
  ASSERT_TRUE(WaitForIndex(*source, [](int i) { return i >= 3; }, &index));
  source->Pause();
  ASSERT_TRUE(WaitUntil([&] { return source->GetReaderState() == WindowsMediaSource::kReaderPaused; }));
  // Let the frame that stops the pause arrive, then step.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ReadIndex(*source);
  const int before = source->GetPosition().mFrame;
  const int announced = mProbe->Frames();

  vek::MediaPosition step;
  step.mByFrame = true;
  step.mRelative = true;
  step.mFrame = 3;
  source->Seek(step);
  ASSERT_TRUE(WaitUntil([&] { return source->GetPosition().mFrame == before + 3; }));
  EXPECT_TRUE(WaitUntil([&] { return source->GetReaderState() == WindowsMediaSource::kReaderPaused; }));
  EXPECT_EQ(mProbe->Frames(), announced + 1);  // only the third frame was shown
  EXPECT_TRUE(WaitForIndex(*source, [&](int i) { return i == before + 3; }));

  // Eleven frames are a seek (by frame number: the movie knows its frames), still paused after one frame.
  step.mFrame = 11;
  source->Seek(step);
  EXPECT_TRUE(WaitForIndex(*source, [&](int i) { return i == before + 14; }));
  EXPECT_TRUE(WaitUntil([&] { return source->GetReaderState() == WindowsMediaSource::kReaderPaused; }));

  // A seek beyond the end lands on the end (2 s; the last frame starts at 59 / 30 s); one before
  // the start on the first frame.
  vek::MediaPosition target;
  target.SetSeconds(100.0);
  source->Seek(target);
  EXPECT_TRUE(WaitUntil([&] { return source->GetPosition().GetSeconds() >= 59.0 / 30 - 1e-3; }));
  EXPECT_LE(source->GetPosition().GetSeconds(), source->GetDuration().GetSeconds() + 1e-6);
  target.mRelative = true;
  target.SetSeconds(-100.0);
  source->Seek(target);
  EXPECT_TRUE(WaitForIndex(*source, [&](int i) { return i == 0; }, &index)) << index;
  Close(source);
}

TEST_F(WindowsMediaSourceTest, TheEndStopsOrLoops) {
  const std::string& path = wmtest::MadeMovie(Movie(15));
  {
    auto source = Open(path);
    source->Play();
    ASSERT_TRUE(WaitUntil([&] { return source->IsAtEnd(); }));
    const int frames = mProbe->Frames();
    EXPECT_GE(frames, 16);  // every frame and the end
    Close(source);
  }
  auto source = Open(path);
  source->SetLoop(true);
  source->Play();
  ASSERT_TRUE(WaitForIndex(*source, [](int i) { return i >= 12; }));
  // Playing on from the start.
  EXPECT_TRUE(WaitForIndex(*source, [](int i) { return i <= 3; }));
  EXPECT_TRUE(WaitForIndex(*source, [](int i) { return i >= 6; }));
  EXPECT_FALSE(source->IsAtEnd());
  Close(source);
}

// The end reached while looping and paused: the next step forward starts again at the beginning,
// the step's count taken from the first frame, not from where the position stood.
TEST_F(WindowsMediaSourceTest, AStepAfterTheEndWhilePausedAndLoopingStartsAtTheBeginning) {
  auto source = Open(wmtest::MadeMovie(Movie(15)));
  ASSERT_EQ(source->GetState(), kSourceRunning);
  source->SetLoop(true);
  vek::MediaPosition target;
  target.mByFrame = true;
  target.mFrame = 10;
  source->Seek(target);
  ASSERT_TRUE(WaitForIndex(*source, [](int i) { return i == 10; }));
  ASSERT_EQ(source->GetRate(), 0.0);
  source->OnStatus(WMT_EOF, S_OK, nullptr);  // as the reader says it when the step ran out
  vek::MediaPosition step;
  step.mByFrame = true;
  step.mRelative = true;
  step.mFrame = 3;
  source->Seek(step);
  int index = -1;
  EXPECT_TRUE(WaitForIndex(*source, [](int i) { return i == 2; }, &index)) << index;
  EXPECT_EQ(source->GetPosition().mFrame, 2);
  // Only once: the next step counts from there.
  source->Seek(step);
  EXPECT_TRUE(WaitForIndex(*source, [](int i) { return i == 5; }, &index)) << index;
  Close(source);
}

// While the reader buffers, the progress is what the reader reports, asked on the command thread;
// outside buffering there is none.
TEST_F(WindowsMediaSourceTest, BufferingProgressComesFromTheReaderWhileBuffering) {
  auto source = Open(wmtest::MadeMovie(Movie(10)));
  ASSERT_EQ(source->GetState(), kSourceRunning);
  double fraction = -1.0;
  vek::Duration remaining;
  EXPECT_FALSE(source->GetBufferingProgress(fraction, remaining));
  source->OnStatus(WMT_BUFFERING_START, S_OK, nullptr);
  // A file is read whole: 100 per cent, nothing left to buffer.
  EXPECT_TRUE(WaitUntil([&] { return source->GetBufferingProgress(fraction, remaining) && fraction == 1.0; }))
      << fraction;
  EXPECT_EQ(remaining.GetSeconds(), 0.0);
  // A reader that cannot say leaves the last answer standing.
  ReaderScript::FailCall(ReaderCall::GetBufferProgress, E_FAIL, -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(source->GetBufferingProgress(fraction, remaining));
    EXPECT_EQ(fraction, 1.0);
  }
  source->OnStatus(WMT_BUFFERING_STOP, S_OK, nullptr);
  EXPECT_FALSE(source->GetBufferingProgress(fraction, remaining));
  Close(source);
}

// ---- Samples handed over directly --------------------------------------------------------------

class DirectSamples : public WindowsMediaSourceTest {
protected:
  // An opened source that has not started playing, so only the test's samples reach it.
  void SetUp() override {
    ReaderScript::SetOfferedFormats({{WMMEDIASUBTYPE_NV12}});
    mSource = Open(wmtest::MadeMovie(Movie(10)), true);
    ASSERT_EQ(mSource->GetState(), kSourceRunning);
    ASSERT_TRUE(mSource->GetFormat(mFormat));
    ASSERT_EQ(mFormat.mFormat, vek::gfx::PixelFormat_NV12);
    ASSERT_TRUE(mSource->UsesOwnBuffers());
  }
  void TearDown() override { Close(mSource); }

  // A sample of the movie's NV12 layout, luma inLuma and chroma inChroma, of inLength bytes.
  void Send(double inSeconds, BYTE inLuma, BYTE inChroma, DWORD inLength = 0, bool inOwn = false,
            int inContextShift = 0, const BYTE* inAspect = nullptr) {
    const DWORD size = mFormat.GetDataSize();
    const DWORD length = inLength != 0 ? inLength : size;
    INSSBuffer* sample = nullptr;
    std::vector<BYTE> storage;
    if (inOwn) {
      ASSERT_EQ(mSource->AllocateForOutput(size, &sample), S_OK);
    } else {
      storage.resize(size);
      sample = new WMSBuffer(storage.data(), size, nullptr);
      sample->AddRef();
    }
    BYTE* bytes = nullptr;
    sample->GetBuffer(&bytes);
    const size_t luma = size_t(mFormat.mStride) * mFormat.mHeight;
    std::memset(bytes, inLuma, luma);
    std::memset(bytes + luma, inChroma, size - luma);
    sample->SetLength(length);
    if (inAspect != nullptr) {
      ComPtr<INSSBuffer3> properties;
      ComPtr<INSSBuffer>(sample).As(properties);
      properties->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, const_cast<BYTE*>(inAspect), 2);
    }
    mSource->OnSample(DWORD(mSource->GetVideoOutput()), QWORD(inSeconds * 1e7 + 0.5), 0, 0, sample,
                      WindowsMediaSource::ContextOf(mSource->GetPlayNumber() + inContextShift));
    sample->Release();
  }

  // The luma and chroma of the newest frame, -1 when there is none new.
  std::pair<int, int> Newest() {
    std::vector<Image> views;
    if (mSource->ReadViews(views) < 0) return {-1, -1};
    Image frame;
    mSource->GetFrame(frame);
    mSource->ReleaseFrame();
    const uint8_t* uv = frame.GetUPlane();
    return {frame.GetPixels()[frame.GetStride() * (frame.GetHeight() - 1)], uv[0]};
  }

  FrameStatistics Statistics() {
    FrameStatistics statistics;
    mSource->GetMovieInfo(statistics);
    return statistics;
  }

  std::unique_ptr<WindowsMediaSource> mSource;
  ImageDescriptor mFormat;
};

TEST_F(DirectSamples, BothPlanesOfNV12AreCopied) {
  Send(0.0, 100, 200);
  EXPECT_EQ(Newest(), std::make_pair(100, 200));
  EXPECT_EQ(mSource->GetLatestFrameNumber(), 0);
}

TEST_F(DirectSamples, AnOwnBufferReachesTheConsumerUncopiedAndStaysOutWhileHeld) {
  INSSBuffer* sample = nullptr;
  ASSERT_EQ(mSource->AllocateForOutput(mFormat.GetDataSize(), &sample), S_OK);
  BYTE* bytes = nullptr;
  sample->GetBuffer(&bytes);
  std::memset(bytes, 33, mFormat.GetDataSize());
  mSource->OnSample(DWORD(mSource->GetVideoOutput()), 0, 0, 0, sample,
                    WindowsMediaSource::ContextOf(mSource->GetPlayNumber()));
  sample->Release();
  std::vector<Image> views;
  ASSERT_EQ(mSource->ReadViews(views), 0);
  Image frame;
  ASSERT_TRUE(mSource->GetFrame(frame));
  mSource->ReleaseFrame();
  EXPECT_EQ(frame.GetPixels(), bytes);
  int outstanding = 0, count = 0;
  ASSERT_TRUE(mSource->GetBufferState(outstanding, count));
  EXPECT_GE(outstanding, 1);
  // The next buffer handed out is another one.
  ASSERT_EQ(mSource->AllocateForOutput(mFormat.GetDataSize(), &sample), S_OK);
  BYTE* next = nullptr;
  sample->GetBuffer(&next);
  EXPECT_NE(next, bytes);
  sample->Release();
  EXPECT_EQ(frame.GetPixels()[0], 33);
}

TEST_F(DirectSamples, ShortSamplesAreDroppedOnBothPathsAndNeverStopTheVideo) {
  const DWORD size = mFormat.GetDataSize();
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "own buffer" : "copied");
    // More short samples than the buffer has slots.
    for (int i = 0; i < 5; ++i) Send(0.1 * i, 50, 60, size - 1, own);
    EXPECT_EQ(Newest().first, -1);
    Send(1.0, 70, 80, 0, own);
    EXPECT_EQ(Newest(), std::make_pair(70, 80));
  }
}

TEST_F(DirectSamples, StatisticsCountGapsByTimeStamps) {
  // 30 fps: 0, 1/30, then 4/30 (two frames missing), then back in time.
  Send(0.0, 1, 1);
  Send(1.0 / 30, 1, 1);
  FrameStatistics statistics = Statistics();
  EXPECT_EQ(statistics.mReceived, 2);
  EXPECT_EQ(statistics.mDropped, 0);
  Send(4.0 / 30, 1, 1);
  statistics = Statistics();
  EXPECT_EQ(statistics.mReceived, 3);
  EXPECT_EQ(statistics.mDropped, 2);
  EXPECT_EQ(statistics.mDropEvents, 1);
  // Read once: shown and not shown.
  Newest();
  statistics = Statistics();
  EXPECT_EQ(statistics.mRead, 1);
  EXPECT_EQ(statistics.mSkippedByReader, 2);
  EXPECT_NEAR(statistics.mReadSlotTime.GetSeconds(), 4.0 / 30, 1e-6);
  EXPECT_EQ(statistics.mReadFrameNumber, 4);
  Send(0.6 / 30, 1, 1);
  statistics = Statistics();
  EXPECT_EQ(statistics.mReceived, 1);
  EXPECT_EQ(statistics.mDropped, 0);
  EXPECT_EQ(statistics.mDropEvents, 0);
  EXPECT_EQ(mSource->GetPosition().mFrame, 1);  // 0.6 frames round up
}

TEST_F(DirectSamples, SamplesOfAnOldStartAreDroppedUntouched) {
  Send(0.0, 9, 9, 0, false, -1);
  EXPECT_EQ(mSource->GetLatestFrameNumber(), -1);
  EXPECT_EQ(Statistics().mReceived, 0);
  EXPECT_EQ(Newest().first, -1);
}

TEST_F(DirectSamples, ThePixelAspectPropertySetsTheFormatsAspect) {
  const BYTE wide[2] = {4, 3};
  Send(0.0, 1, 1, 0, false, 0, wide);
  ImageDescriptor format;
  ASSERT_TRUE(mSource->GetFormat(format));
  EXPECT_DOUBLE_EQ(format.mPixelAspect, 4.0 / 3.0);
  const BYTE none[2] = {4, 0};
  Send(0.1, 1, 1, 0, false, 0, none);
  ASSERT_TRUE(mSource->GetFormat(format));
  EXPECT_DOUBLE_EQ(format.mPixelAspect, 4.0 / 3.0);
}

}  // namespace
}  // namespace lumora
