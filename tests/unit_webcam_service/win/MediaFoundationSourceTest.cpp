// The Media Foundation source over the platform's media session, playing movies the tests make
// (each frame's index in its grey level): opening and its failures, stream files, network
// locators against a server on 127.0.0.1, play, pause, seeks, steps, the end and looping.
#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/mf/FailureInjection.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/session/MfSessionCodes.h"
#include "platform/http/NetworkState.h"
#include "platform/osversion/OsVersion.h"
#include "tests/support/FileContents.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestMovies.h"
#include "unit_webcam_service/sources/SourceHandlerRegistry.h"
#include "unit_webcam_service/win/MFSErrorCodes.h"
#include "unit_webcam_service/win/MediaFoundationSource.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

// GLib keeps a buffer its library initialiser allocates for the whole process: not a leak of ours.
// A network pipeline's HTTP session, finalised with the pipeline, leaves a few dozen bytes inside
// GLib that it allocates while being freed. GStreamer's libraries have no frame pointers, so
// allocations are unwound the slow way.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\nleak:platform::mf::SourcePipeline::~SourcePipeline\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace lumora {
namespace {

using namespace platform::mf;
using Clock = std::chrono::steady_clock;
using vek::testing::SpawnProgram;
using vek::testing::WaitExit;

constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kFrames = 20;
constexpr int kFps = 10;
const uint8_t kTestKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Frame i of the test movies is the grey 10 + 12 i: far enough apart to survive JPEG.
int GreyOf(int inFrame) { return 10 + 12 * inFrame; }
int FrameOfGrey(int inGrey) { return (inGrey - 10 + 6) / 12; }

bool WaitUntil(const std::function<bool()>& inCondition) {
  const auto end = Clock::now() + kPatience;
  while (!inCondition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The locator as the source reports it in a failure's "FILE".
std::string Full(const std::string& inPath) { return vek::Path(vek::MBString(inPath)).GetParts(vek::kPathFull).GetUTF8(); }

// Half a second of a 8 kHz 16-bit mono sine-free ramp as a RIFF WAVE file.
void WriteWave(const std::string& inPath) {
  const uint32_t samples = 4000, rate = 8000, bytes = samples * 2;
  std::ofstream out(inPath, std::ios::binary);
  const auto u32 = [&](uint32_t inValue) { out.write(reinterpret_cast<const char*>(&inValue), 4); };
  const auto u16 = [&](uint16_t inValue) { out.write(reinterpret_cast<const char*>(&inValue), 2); };
  out << "RIFF";
  u32(36 + bytes);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out << "data";
  u32(bytes);
  for (uint32_t i = 0; i < samples; ++i) u16(uint16_t((i * 64) & 0x3FFF));
}

class MediaFoundationSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sFolder = new vek::testing::ScopedTempFolder;
    sMovie = sFolder->Path() + "/grey.avi";
    sWritten = vek::test::WriteGreyMovie(sMovie, 160, 120, kFrames, kFps,
                                         [](int inFrame) { return uint8_t(GreyOf(inFrame)); });
  }
  static void TearDownTestSuite() {
    delete sFolder;
    sFolder = nullptr;
  }
  void SetUp() override {
    if (!sWritten) GTEST_SKIP() << "GStreamer could not write the test movie";
    setenv("VEK_AUDIO_OUTPUT", "silent", 1);
    ASSERT_TRUE(vek::RegistryWriteData(vek::MBString("Software\\Vek"), vek::MBString("StreamFileKey"), 1, kTestKey,
                                       sizeof kTestKey, true, false, 1));
  }
  void TearDown() override {
    mSource.reset();
    ClearInjectedFailures();
    unsetenv("VEK_AUDIO_OUTPUT");
  }

  MediaFoundationSource& Open(const std::string& inLocator) {
    mSource = std::make_unique<MediaFoundationSource>(vek::testing::OwnURI(vek::Path(vek::MBString(inLocator))));
    return *mSource;
  }
  // Waits for the end of the opening: running or failed.
  int Opened() {
    int state = 0;
    WaitUntil([&] {
      state = mSource->GetState();
      return state == kSourceRunning || state == kSourceFailed;
    });
    return state;
  }
  // The grey level of the current frame's middle (BGRA: the session's first offer), as a frame
  // index; -1 without a frame.
  int CurrentFrame() {
    vek::gfx::Image image;
    if (!mSource->GetFrame(image)) return -1;
    return FrameOfGrey(image.GetRow(image.GetHeight() / 2)[4 * (image.GetWidth() / 2) + 1]);
  }
  bool WaitFrame(int inFrame) {
    return WaitUntil([&] { return CurrentFrame() == inFrame; });
  }
  bool WaitSessionState(int inState) {
    return WaitUntil([&] { return mSource->GetSessionState() == inState; });
  }
  // Runs the commands pending so far: a close posted behind them would end the source, so a
  // harmless volume change is waited for instead.
  bool Settle() {
    return WaitUntil([&] { return mSource->PendingCommands().empty(); });
  }
  std::string Folder() { return sFolder->Path(); }

  // A stream file naming the document; inKey null writes a plain container.
  std::string WriteStreamFile(const std::string& inName, const vek::Variant& inDocument,
                              const std::string& inContainer = "LumoraStream", int inNumber = 1,
                              const uint8_t* inKey = kTestKey) {
    const std::string path = Folder() + "/" + inName;
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, file);
    EXPECT_TRUE(inDocument.SaveContainer(file, inContainer, inNumber, "", inKey));
    std::fclose(file);
    const std::string bytes = vek::testing::ReadFileContents(path);
    vek::testing::AddFuzzSeed("streamfile", inName, vek::testing::Bytes(bytes.begin(), bytes.end()));
    return path;
  }

  vek::testing::ScopedMachineRoot mRoot;
  std::unique_ptr<MediaFoundationSource> mSource;
  static vek::testing::ScopedTempFolder* sFolder;
  static std::string sMovie;
  static bool sWritten;
};

vek::testing::ScopedTempFolder* MediaFoundationSourceTest::sFolder = nullptr;
std::string MediaFoundationSourceTest::sMovie;
bool MediaFoundationSourceTest::sWritten = false;

vek::Variant StreamDocument(const vek::Variant& inStreams, int inVersion = 1) {
  vek::Variant document(vek::Variant::kStringMap);
  document["version"] = inVersion;
  document["title"] = vek::MBString("Grey");
  document["streams"] = inStreams;
  return document;
}

vek::Variant StreamRecord(const std::string& inUrl, const std::string& inDescription) {
  vek::Variant record(vek::Variant::kStringMap);
  record["url"] = vek::MBString(inUrl);
  record["description"] = vek::MBString(inDescription);
  return record;
}

// The installed handler records: movie files, network addresses and stream files play here;
// Windows Media takes its own files first and is the fallback of the other movies and addresses
// (the containers the GStreamer plug-ins installed do not demux), then the filter graphs for files.
TEST_F(MediaFoundationSourceTest, InstalledHandlersSendMoviesAddressesAndStreamFilesHere) {
  setenv("VEK_NO_HANDLE_EXCEPTION", "1", 1);
  ASSERT_TRUE(vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\FileTypesDir"),
                                       vek::MBString(LUMORA_SOURCE_HANDLERS_DIR), 1));
  struct Case {
    const char* locator;
    std::vector<std::string> classes;
  };
  const Case cases[] = {
      {"/m/a.avi", {"MediaFoundation", "WindowsMedia", "DirectShow"}},
      {"/m/a.mp4", {"MediaFoundation", "WindowsMedia", "DirectShow"}},
      {"/m/a.wmv", {"WindowsMedia", "MediaFoundation", "DirectShow"}},
      {"/m/a.LumoraStream", {"MediaFoundation"}},
      {"/m/a.lumorastream", {"MediaFoundation"}},
      {"http://127.0.0.1/a.avi", {"MediaFoundation", "WindowsMedia"}},
      {"https://example.org/live", {"MediaFoundation", "WindowsMedia"}},
      {"rtsp://127.0.0.1/cam", {"MediaFoundation", "WindowsMedia"}},
      {"/m/a.png", {"Photo"}},  // pictures are the photo source's, never a movie's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    const vek::Variant records =
        SourceHandlerRegistry::Instance().MatchRecords(vek::testing::OwnURI(vek::Path(vek::MBString(c.locator))));
    std::vector<std::string> classes;
    for (const vek::Variant& record : records.GetArray()) classes.push_back(record.Find("frame-source") ? record.Find("frame-source")->AsString() : "");
    EXPECT_EQ(c.classes, classes);
  }
  unsetenv("VEK_NO_HANDLE_EXCEPTION");
}

TEST_F(MediaFoundationSourceTest, MissingFileFailsAtOnceWithoutAThread) {
  const std::string missing = Folder() + "/missing.avi";
  MediaFoundationSource& source = Open(missing);
  vek::Status status;
  EXPECT_EQ(kSourceFailed, source.GetState(&status));
  EXPECT_EQ(ecMFSMediaFileDoesNotExist, status.GetCode());
  ASSERT_NE(nullptr, status.GetDetails().Find("FILE"));
  EXPECT_EQ(Full(missing), status.GetDetails().Find("FILE")->AsString());
  // No thread: nothing ever runs the commands.
  source.SetRate(1.0);
  EXPECT_EQ(1u, source.PendingCommands().size());
}

TEST_F(MediaFoundationSourceTest, OpensPlaysInOrderAndEnds) {
  MediaFoundationSource& source = Open(sMovie);
  ASSERT_EQ(kSourceRunning, Opened()) << std::hex << source.GetStatus().GetCode();
  EXPECT_EQ(MediaFoundationSource::kStopped, source.GetSessionState());
  vek::gfx::ImageDescriptor format;
  ASSERT_TRUE(source.GetFormat(format));
  EXPECT_EQ(160u, format.mWidth);
  EXPECT_EQ(120u, format.mHeight);
  EXPECT_DOUBLE_EQ(10.0, source.GetFrameRate());
  EXPECT_NEAR(2.0, source.GetDuration().GetSeconds(), 0.01);
  EXPECT_EQ(20, source.GetDuration().mFrame);
  EXPECT_TRUE(source.CanSeek());
  EXPECT_EQ(nullptr, source.AsSubtitleSource());
  EXPECT_TRUE(source.QueryFlag());
  EXPECT_FALSE(source.IsRecording());
  // The decoder the session put in is named from the machine's class records.
  bool decoderLine = false;
  for (const vek::MBString& line : source.GetInfoLines())
    decoderLine |= line.GetUTF8().rfind("Video Decoder: ", 0) == 0 && line.GetUTF8().size() > 15;
  EXPECT_TRUE(decoderLine);

  // Every frame a reader sees comes after the one before.
  std::vector<int> seen;
  source.Play();
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<vek::gfx::Image> views;
    if (source.ReadViews(views) >= 0 && views.size() == 1) {
      const int frame = FrameOfGrey(views[0].GetRow(60)[4 * 80 + 1]);
      if (seen.empty() || seen.back() != frame) seen.push_back(frame);
      source.ReleaseFrame();
    }
    return source.IsAtEnd();
  }));
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(kFrames - 1, CurrentFrame());
  EXPECT_EQ(MediaFoundationSource::kStopped, source.GetSessionState());
  FrameStatistics statistics;
  ASSERT_TRUE(source.GetMovieInfo(statistics));
  EXPECT_EQ(int(seen.size()), statistics.mRead);
  EXPECT_GE(statistics.mReceived, statistics.mRead);

  // Play after the end starts again from the beginning.
  source.Seek(vek::MediaPosition());
  source.Play();
  EXPECT_TRUE(WaitUntil([&] { return CurrentFrame() >= 0 && CurrentFrame() < kFrames - 1; }));
  EXPECT_FALSE(source.IsAtEnd());
}

TEST_F(MediaFoundationSourceTest, SeeksAndStepsWhilePaused) {
  MediaFoundationSource& source = Open(sMovie);
  ASSERT_EQ(kSourceRunning, Opened());
  source.Play();
  ASSERT_TRUE(WaitSessionState(MediaFoundationSource::kStarted));
  source.Pause();
  ASSERT_TRUE(WaitSessionState(MediaFoundationSource::kPaused));

  const auto seekTo = [&](const vek::MediaPosition& inPosition) {
    source.Seek(inPosition);
    return Settle();
  };
  vek::MediaPosition frame5;
  frame5.mByFrame = true;
  frame5.mFrame = 5;
  ASSERT_TRUE(seekTo(frame5));
  // The queue empties when the seek is taken, before it has been carried out.
  EXPECT_TRUE(WaitUntil([&] { return source.IsScrubbing(); }));
  EXPECT_TRUE(WaitFrame(5));
  EXPECT_EQ(5, source.GetPosition().mFrame);

  // +3 frames while paused: three single-frame steps, each shown.
  vek::MediaPosition plus3;
  plus3.mByFrame = plus3.mRelative = true;
  plus3.mFrame = 3;
  ASSERT_TRUE(seekTo(plus3));
  EXPECT_TRUE(WaitFrame(8));
  EXPECT_EQ(8, source.GetPosition().mFrame);

  // +5 frames is one ordinary seek.
  vek::MediaPosition plus5 = plus3;
  plus5.mFrame = 5;
  ASSERT_TRUE(seekTo(plus5));
  EXPECT_TRUE(WaitFrame(13));

  // Beyond the end lands one frame before it; before the start at 0.
  vek::MediaPosition late;
  late.SetSeconds(60.0);
  ASSERT_TRUE(seekTo(late));
  EXPECT_TRUE(WaitUntil([&] { return std::fabs(source.GetPosition().GetSeconds() - 1.9) < 1e-9; }));
  EXPECT_TRUE(WaitFrame(19));
  vek::MediaPosition early;
  early.mRelative = true;
  early.SetSeconds(-100.0);
  ASSERT_TRUE(seekTo(early));
  EXPECT_TRUE(WaitUntil([&] { return source.GetPosition().GetSeconds() == 0.0; }));
  EXPECT_TRUE(WaitFrame(0));
  EXPECT_EQ(MediaFoundationSource::kPaused, source.GetSessionState());

  // A rate of 2 plays at normal speed, and leaves scrubbing.
  source.SetRate(2.0);
  ASSERT_TRUE(WaitSessionState(MediaFoundationSource::kStarted));
  EXPECT_FALSE(source.IsScrubbing());
  EXPECT_TRUE(WaitFrame(kFrames - 1));
}

TEST_F(MediaFoundationSourceTest, LoopingRestartsWithoutAnEndFrame) {
  MediaFoundationSource& source = Open(sMovie);
  ASSERT_EQ(kSourceRunning, Opened());
  source.SetLoop(true);
  source.Play();
  ASSERT_TRUE(WaitUntil([&] { return CurrentFrame() >= kFrames - 3; }));
  // Round again: an early frame shows after the last ones, and the end never counts as reached.
  EXPECT_TRUE(WaitUntil([&] { return CurrentFrame() >= 0 && CurrentFrame() < 5; }));
  EXPECT_FALSE(source.IsAtEnd());
  EXPECT_EQ(MediaFoundationSource::kStarted, source.GetSessionState());
}

TEST_F(MediaFoundationSourceTest, ShutdownEndsTheThread) {
  MediaFoundationSource& source = Open(sMovie);
  ASSERT_EQ(kSourceRunning, Opened());
  source.Play();
  source.Shutdown();
  EXPECT_TRUE(WaitUntil([&] { return source.GetState() == kSourceStopped; }));
  EXPECT_EQ(MediaFoundationSource::kClosed, source.GetSessionState());
  vek::gfx::Image image;
  EXPECT_FALSE(source.GetFrame(image));
  EXPECT_EQ(-1, source.GetLatestFrameNumber());
}

// Each failure of the opening gives its code, the locator as "FILE" and state 3; the thread then
// waits for the close.
TEST_F(MediaFoundationSourceTest, EveryOpeningFailureHasItsCode) {
  struct Case {
    const char* call;
    HRESULT result;
    int skip;
    uint32_t code;
  };
  const Case cases[] = {
      {"MFStartup", E_FAIL, 0, ecMFSStartup},
      {"MFCreateMediaSession", E_FAIL, 0, ecMFSCreateSession},
      {"MFCreateMediaSession", S_OK, 0, ecMFSSessionNull},
      {"IMFMediaSession::BeginGetEvent", E_FAIL, 0, ecMFSBeginGetEvent},
      {"MFCreateSourceResolver", E_FAIL, 0, ecMFSCreateSourceResolver},
      {"IMFSourceResolver::CreateObjectFromURL", E_FAIL, 0, ecMFSCreateObjectFromURL},
      {"IMFSourceResolver::CreateObjectFromURL", S_OK, 0, ecMFSObjectTypeMediaSource},
      {"MFCreateTopology", E_FAIL, 0, ecMFSCreateTopology},
      {"MFCreateTopology", S_OK, 0, ecMFSTopologyNull},
      {"IMFMediaSource::CreatePresentationDescriptor", E_FAIL, 0, ecMFSCreatePresentationDescriptor},
      {"IMFMediaSource::CreatePresentationDescriptor", S_OK, 0, ecMFSPresDescNull},
      {"IMFPresentationDescriptor::GetStreamDescriptorCount", E_FAIL, 0, ecMFSGetStreamDescriptorCount},
      {"IMFPresentationDescriptor::GetStreamDescriptorCount", S_OK, 0, ecMFSNoStreams},
      {"IMFPresentationDescriptor::GetStreamDescriptorByIndex", E_FAIL, 0, ecMFSGetStreamDescriptor},
      {"IMFPresentationDescriptor::GetStreamDescriptorByIndex", S_OK, 0, ecMFSStreamDescNull},
      {"IMFTopology::AddNode", E_FAIL, 0, ecMFSAddSourceNode},
      {"IMFTopology::AddNode", E_FAIL, 1, ecMFSAddOutputNode},
      {"IMFTopologyNode::ConnectOutput", E_FAIL, 0, ecMFSConnectOutput},
      {"MFCreateTopologyNode", E_FAIL, 0, ecMFSCreateSourceNode},
      {"MFCreateTopologyNode", S_OK, 0, ecMFSSourceNodeNull},
      {"IMFAttributes::SetUnknown", E_FAIL, 0, ecMFSSetUnknownSource},
      {"IMFAttributes::SetUnknown", E_FAIL, 1, ecMFSSetUnknownPresDesc},
      {"IMFAttributes::SetUnknown", E_FAIL, 2, ecMFSSetUnknownStreamDesc},
      {"IMFStreamDescriptor::GetMediaTypeHandler", E_FAIL, 0, ecMFSGetMediaTypeHandler},
      {"IMFStreamDescriptor::GetMediaTypeHandler", S_OK, 0, ecMFSMediaTypeHandlerNull},
      {"IMFMediaTypeHandler::GetMajorType", E_FAIL, 0, ecMFSGetMajorType},
      {"MFCreateTopologyNode", E_FAIL, 1, ecMFSCreateOutputNode},
      {"MFCreateTopologyNode", S_OK, 1, ecMFSOutputNodeNull},
      {"IMFTopologyNode::SetObject", E_FAIL, 0, ecMFSSetObject},
      {"IMFMediaSession::SetTopology", E_FAIL, 0, ecMFSSetTopology},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " skip " + std::to_string(c.skip));
    ScopedInjectedFailure failure(c.call, c.result, 1, c.skip);
    MediaFoundationSource& source = Open(sMovie);
    ASSERT_EQ(kSourceFailed, Opened());
    vek::Status status;
    source.GetState(&status);
    EXPECT_EQ(c.code, status.GetCode()) << std::hex << status.GetCode();
    ASSERT_NE(nullptr, status.GetDetails().Find("FILE"));
    EXPECT_EQ(Full(sMovie), status.GetDetails().Find("FILE")->AsString());
    EXPECT_FALSE(source.IsOpened());
    mSource.reset();  // the close command ends the waiting thread
  }
}

// The failures that depend on the streams: a stream sink the media sink refuses, an audio stream
// whose renderer cannot be activated, a movie without video, and the event codes.
TEST_F(MediaFoundationSourceTest, StreamAndEventFailures) {
  const std::string withSound = Folder() + "/sound.avi";
  ASSERT_TRUE(vek::test::WriteGreyMovie(withSound, 160, 120, 10, 10, [](int) { return uint8_t(90); }, true));
  {
    ScopedInjectedFailure failure("MFCreateAudioRendererActivate", E_FAIL);
    Open(withSound);
    ASSERT_EQ(kSourceFailed, Opened());
    EXPECT_EQ(ecMFSCreateAudioRendererActivate, mSource->GetStatus().GetCode());
    ASSERT_NE(nullptr, mSource->GetStatus().GetDetails().Find("STREAMID"));
  }
  {
    // No audio device: the sound is left out and the movie plays.
    ScopedInjectedFailure failure("MFCreateAudioRenderer", MF_E_NO_AUDIO_PLAYBACK_DEVICE);
    Open(withSound);
    ASSERT_EQ(kSourceRunning, Opened());
  }
  {
    // The session cannot find a decoder: the topology's event says so, with its own code.
    ScopedInjectedFailure failure("MESessionTopologySet", MF_E_TOPO_CODEC_NOT_FOUND);
    Open(sMovie);
    ASSERT_EQ(kSourceFailed, Opened());
    const vek::Status status = mSource->GetStatus();
    EXPECT_EQ(ecMFSEventStatusNoCodec, status.GetCode());
    EXPECT_EQ(int(MF_E_TOPO_CODEC_NOT_FOUND), status.GetForeignCode());
  }
  {
    // The topology's other statuses: two with codes of their own, any other under the general one.
    const std::pair<HRESULT, uint32_t> statuses[] = {{MF_E_TOPO_CANNOT_FIND_DECRYPTOR, ecMFSEventStatusNoDecryptor},
                                                     {MF_E_TOPO_CANNOT_CONNECT, ecMFSEventStatusCannotConnect},
                                                     {E_ACCESSDENIED, ecMFSEventStatus}};
    for (const auto& [result, code] : statuses) {
      ScopedInjectedFailure failure("MESessionTopologySet", result);
      Open(sMovie);
      ASSERT_EQ(kSourceFailed, Opened()) << std::hex << result;
      const vek::Status status = mSource->GetStatus();
      EXPECT_EQ(code, status.GetCode()) << std::hex << result;
      EXPECT_EQ(int(result), status.GetForeignCode());
      ASSERT_NE(nullptr, status.GetDetails().Find("FILE"));
    }
  }
  {
    ScopedInjectedFailure failure("IMFMediaSession::EndGetEvent", E_FAIL);
    Open(sMovie);
    ASSERT_EQ(kSourceFailed, Opened());
    EXPECT_EQ(ecMFSEndGetEvent, mSource->GetStatus().GetCode());
  }
  {
    ScopedInjectedFailure failure("MFCreateAudioRendererActivate", S_OK);
    Open(withSound);
    ASSERT_EQ(kSourceFailed, Opened());
    EXPECT_EQ(ecMFSSetObjectNull, mSource->GetStatus().GetCode());
  }
  {
    // The stream sink cannot make its event queue (the session made its own first).
    ScopedInjectedFailure failure("MFCreateEventQueue", E_FAIL, 1, 1);
    Open(sMovie);
    ASSERT_EQ(kSourceFailed, Opened());
    EXPECT_EQ(ecMFSAddStreamSink, mSource->GetStatus().GetCode());
  }
  {
    // Sound alone: nothing to show.
    const std::string wave = Folder() + "/tone.wav";
    WriteWave(wave);
    Open(wave);
    ASSERT_EQ(kSourceFailed, Opened());
    EXPECT_EQ(ecMFSVideoStreams, mSource->GetStatus().GetCode());
  }
}

TEST_F(MediaFoundationSourceTest, StreamFilesNameTheStreamToPlay) {
  vek::testing::LoopbackHttpServer server;
  server.Answer("/grey.avi", {200, vek::testing::ReadFileContents(sMovie), "Content-Type: video/x-msvideo\r\n"});
  const std::string url = server.Url("/grey.avi");
  vek::Variant streams(vek::Variant::kArray);
  streams[0] = StreamRecord(url, "first");
  streams[1] = StreamRecord(server.Url("/other.avi"), "second");
  const std::string path = WriteStreamFile("two.LumoraStream", StreamDocument(streams));
  MediaFoundationSource& source = Open(path);
  ASSERT_EQ(kSourceRunning, Opened()) << std::hex << source.GetStatus().GetCode();
  EXPECT_TRUE(source.HasSeveralStreamRecords());
  EXPECT_EQ(url, source.GetURL(true).GetUTF8());
  EXPECT_EQ(Full(path), source.GetURL(false).GetUTF8());
  ASSERT_FALSE(source.GetInfoLines().empty());
  EXPECT_EQ("LumoraStream: Grey (first)", source.GetInfoLines()[0].GetUTF8());
  source.Play();
  EXPECT_TRUE(WaitFrame(kFrames - 1));
  mSource.reset();

  // A single record as a map; the extension is matched in any case.
  const std::string one = WriteStreamFile("one.lumorastream", StreamDocument(StreamRecord(url, "")));
  Open(one);
  ASSERT_EQ(kSourceRunning, Opened());
  EXPECT_FALSE(mSource->HasSeveralStreamRecords());
  EXPECT_EQ("LumoraStream: Grey", mSource->GetInfoLines()[0].GetUTF8());
}

// The service opens a user's file once and hands the descriptor over: the source reads that file
// even when the path has since gone or names something else.
TEST_F(MediaFoundationSourceTest, ReadsTheFileOpenedForItNeverThePath) {
  const auto openedUri = [](const std::string& inPath) {
    SourceURI uri = vek::testing::OwnURI(vek::Path(vek::MBString(inPath)));
    const int descriptor = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    uri.mFile = std::make_shared<const OpenedFile>(descriptor);
    return uri;
  };
  const std::string movie = Folder() + "/opened.avi";
  std::ofstream(movie, std::ios::binary) << vek::testing::ReadFileContents(sMovie);
  SourceURI uri = openedUri(movie);
  ASSERT_EQ(0, ::unlink(movie.c_str()));
  mSource = std::make_unique<MediaFoundationSource>(uri);
  ASSERT_EQ(kSourceRunning, Opened()) << std::hex << mSource->GetStatus().GetCode();
  EXPECT_EQ(Full(movie), mSource->GetURL(false).GetUTF8());
  mSource->Play();
  EXPECT_TRUE(WaitFrame(kFrames - 1));
  mSource.reset();

  // A stream file replaced by garbage after it was opened still names its stream.
  vek::testing::LoopbackHttpServer server;
  server.Answer("/grey.avi", {200, vek::testing::ReadFileContents(sMovie), "Content-Type: video/x-msvideo\r\n"});
  const std::string stream =
      WriteStreamFile("opened.LumoraStream", StreamDocument(StreamRecord(server.Url("/grey.avi"), "")));
  uri = openedUri(stream);
  std::ofstream(Folder() + "/swap") << "not a container";
  ASSERT_EQ(0, std::rename((Folder() + "/swap").c_str(), stream.c_str()));
  mSource = std::make_unique<MediaFoundationSource>(uri);
  ASSERT_EQ(kSourceRunning, Opened()) << std::hex << mSource->GetStatus().GetCode();
  EXPECT_EQ(server.Url("/grey.avi"), mSource->GetURL(true).GetUTF8());
}

TEST_F(MediaFoundationSourceTest, BadStreamFilesAreRefused) {
  std::ofstream(Folder() + "/garbage.LumoraStream") << "not a container";
  struct Case {
    const char* name;
    std::string path;
    uint32_t code;
  };
  const uint8_t otherKey[16] = {1};
  const Case cases[] = {
      {"garbage", Folder() + "/garbage.LumoraStream", ecMFLMSLoadBinaryHeader},
      {"other container", WriteStreamFile("a.LumoraStream", StreamDocument(StreamRecord(sMovie, "")), "LumoraMovie"),
       ecMFLMSBinaryType},
      {"container number 2", WriteStreamFile("b.LumoraStream", StreamDocument(StreamRecord(sMovie, "")),
                                             "LumoraStream", 2),
       ecMFLMSBinaryVersion},
      {"plain", WriteStreamFile("c.LumoraStream", StreamDocument(StreamRecord(sMovie, "")), "LumoraStream", 1, nullptr),
       ecMFLMSBinaryEncrypted},
      {"another key", WriteStreamFile("d.LumoraStream", StreamDocument(StreamRecord(sMovie, "")), "LumoraStream", 1,
                                      otherKey),
       ecMFLMSLoadBinary},
      {"version 2", WriteStreamFile("e.LumoraStream", StreamDocument(StreamRecord(sMovie, ""), 2)), ecMFLMSVersion},
      {"empty url", WriteStreamFile("f.LumoraStream", StreamDocument(StreamRecord("", "x"))), ecMFLMSURL},
      // A local file is no stream address: the service would read it unchecked for its user.
      {"local file", WriteStreamFile("h.LumoraStream", StreamDocument(StreamRecord(sMovie, "x"))), ecMFLMSURL},
      // Nor is a file's address, or any other scheme than the stream protocols.
      {"file address", WriteStreamFile("i.LumoraStream", StreamDocument(StreamRecord("file://" + sMovie, "x"))),
       ecMFLMSURL},
      {"file address in capitals",
       WriteStreamFile("j.LumoraStream", StreamDocument(StreamRecord("FILE://localhost" + sMovie, "x"))), ecMFLMSURL},
      {"a shared picture", WriteStreamFile("k.LumoraStream", StreamDocument(StreamRecord("shm://picture", "x"))),
       ecMFLMSURL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.path);
    ASSERT_EQ(kSourceFailed, Opened());
    EXPECT_EQ(c.code, mSource->GetStatus().GetCode()) << std::hex << mSource->GetStatus().GetCode();
    EXPECT_EQ(Full(c.path), mSource->GetStatus().GetDetails().Find("FILE")->AsString());
  }
  // Without the machine's key no stream file can be read.
  vek::RegistryWriteData(vek::MBString("Software\\Vek"), vek::MBString("StreamFileKey"), 1, kTestKey, 8, true, false,
                         1);
  Open(WriteStreamFile("g.LumoraStream", StreamDocument(StreamRecord(sMovie, ""))));
  ASSERT_EQ(kSourceFailed, Opened());
  EXPECT_EQ(ecMFLMSLoadBinary, mSource->GetStatus().GetCode());
}

TEST_F(MediaFoundationSourceTest, NetworkLocatorsPlayOrSayWhyNot) {
  vek::testing::LoopbackHttpServer server;
  server.Answer("/grey.avi", {200, vek::testing::ReadFileContents(sMovie), "Content-Type: video/x-msvideo\r\n"});
  MediaFoundationSource& source = Open(server.Url("/grey.avi"));
  ASSERT_EQ(kSourceRunning, Opened()) << std::hex << source.GetStatus().GetCode();
  source.Play();
  EXPECT_TRUE(WaitFrame(kFrames - 1));
  mSource.reset();

  // A page that is not there: the server is reached and answers 404, which is the reason. The
  // locator's path and query go to the locator alone; anything else asked is the root.
  const size_t before = server.Requests().size();
  Open(server.Url("/missing.avi?token=secret"));
  ASSERT_EQ(kSourceFailed, Opened());
  EXPECT_EQ(ecMFCannotConnectToURL, mSource->GetStatus().GetCode());
  const auto requests = server.Requests();
  ASSERT_GT(requests.size(), before);
  for (size_t i = before; i < requests.size(); ++i)
    EXPECT_TRUE(requests[i].mTarget == "/missing.avi?token=secret" || requests[i].mTarget == "/") << requests[i].mTarget;
  mSource.reset();

  // A closed port: with no probe address only the machine's routes tell a dead server from no
  // network (a machine without a way off it is tested on its own below).
  vek::testing::LoopbackHttpServer* closed = new vek::testing::LoopbackHttpServer;
  const std::string dead = closed->Url("/grey.avi");
  delete closed;
  Open(dead);
  ASSERT_EQ(kSourceFailed, Opened());
  EXPECT_EQ(platform::http::MachineHasDefaultRoute() ? ecMFCannotConnectToURL : ecMFNoInternetConnection,
            mSource->GetStatus().GetCode());
  mSource.reset();
  // The probe address answers: the network is there, the server is not.
  vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\ConnectivityProbeURL"),
                           vek::MBString(server.Url("/")), 1);
  Open(dead);
  ASSERT_EQ(kSourceFailed, Opened());
  EXPECT_EQ(ecMFCannotConnectToURL, mSource->GetStatus().GetCode());
  mSource.reset();
  // Nothing answers.
  vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\ConnectivityProbeURL"), vek::MBString(dead), 1);
  Open(dead);
  ASSERT_EQ(kSourceFailed, Opened());
  EXPECT_EQ(ecMFNoInternetConnection, mSource->GetStatus().GetCode());
  EXPECT_EQ(dead, mSource->GetStatus().GetDetails().Find("FILE")->AsString());
}

// The source is refused on systems before Windows 7; the version is read once per process, so each
// machine is a process of its own.
TEST(MediaFoundationSourceGate, RefusedBeforeWindows7) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const platform::osversion::DWORD minor : {0u, 1u}) {
    EXPECT_EXIT(
        {
          platform::osversion::VersionFacts facts;
          facts.mMajor = 6;
          facts.mMinor = minor;
          facts.mBuild = minor == 0 ? 6002 : 7601;
          platform::osversion::SetVersionFacts(facts);
          FrameSource* source = CreateMediaFoundationSource(vek::testing::OwnURI(vek::Path(vek::MBString("/m/absent.mp4"))));
          std::_Exit(source == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(minor == 0 ? 0 : 1), "")
        << (minor == 0 ? "Windows Vista" : "Windows 7");
  }
}

// What a death test's child wrote to standard error, kept for the test to read after it.
class KeepsText : public ::testing::MatcherInterface<const std::string&> {
public:
  explicit KeepsText(std::string* outText) : mText(outText) {}
  bool MatchAndExplain(const std::string& inText, ::testing::MatchResultListener*) const override {
    *mText = inText;
    return true;
  }
  void DescribeTo(std::ostream* outStream) const override { *outStream << "any text"; }

private:
  std::string* mText;
};

// A machine with no network at all says so even with no probe address set: the source opens in a
// network namespace of its own, whose only device is a loopback that is down. The child runs the
// whole test afresh, suite set-up and fixture included, and leaves none of their folders behind.
TEST_F(MediaFoundationSourceTest, NoNetworkAtAllIsNoInternetWithoutAProbeAddress) {
  const pid_t trial = fork();
  ASSERT_GE(trial, 0);
  if (trial == 0) std::_Exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(trial, &status, 0), trial);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "no network namespace can be made here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string childSays;
  EXPECT_EXIT(
      {
        int code = 2;
        if (unshare(CLONE_NEWNET) == 0) {
          Open("http://127.0.0.1:9/grey.avi");
          const bool failed = Opened() == kSourceFailed;
          code = failed && mSource->GetStatus().GetCode() == ecMFNoInternetConnection ? 0 : 1;
        }
        // Leaving with _Exit runs no destructor: the child removes what it made itself, then
        // names it.
        const std::string folder = sFolder->Path();
        mSource.reset();
        TearDownTestSuite();
        vek::testing::ScopedMachineRoot::Remove(mRoot.Path(), mRoot.ShmPrefix());
        std::fprintf(stderr, "\n%s\n%s\n", folder.c_str(), mRoot.Path().c_str());
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), ::testing::Matcher<const std::string&>(new KeepsText(&childSays)));
  // The child's two folders, the last two lines it wrote, are gone.
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = childSays.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(childSays.substr(start, end - start));
  ASSERT_GE(lines.size(), 2u) << childSays;
  for (size_t i = lines.size() - 2; i < lines.size(); ++i) {
    EXPECT_NE(lines[i], "");
    EXPECT_NE(access(lines[i].c_str(), F_OK), 0) << lines[i] << " left behind";
  }
}

TEST_F(MediaFoundationSourceTest, RateWhileBufferingWaitsForTheEndOfBuffering) {
  // The server holds the movie's last byte until the test lets it go: the network source buffers
  // from the start until then.
  const std::string body = vek::testing::ReadFileContents(sMovie);
  vek::testing::LoopbackHttpServer server;
  vek::testing::LoopbackHttpServer::Response response{200, body, "Content-Type: video/x-msvideo\r\n"};
  response.mHoldAfter = body.size() - 1;
  server.Answer("/grey.avi", response);
  MediaFoundationSource& source = Open(server.Url("/grey.avi"));
  ASSERT_EQ(kSourceRunning, Opened());
  ASSERT_TRUE(WaitUntil([&] { return source.IsBuffering(); }));
  double fraction = -1;
  vek::Duration duration;
  EXPECT_TRUE(source.GetBufferingProgress(fraction, duration));
  EXPECT_GE(fraction, 0.0);
  EXPECT_LT(fraction, 1.0);
  // Play is held; a seek meanwhile is dropped.
  source.Play();
  vek::MediaPosition frame10;
  frame10.mByFrame = true;
  frame10.mFrame = 10;
  source.Seek(frame10);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(MediaFoundationSource::kStopped, source.GetSessionState());
  EXPECT_EQ(-1, CurrentFrame());
  server.ReleaseHeld();
  ASSERT_TRUE(WaitUntil([&] { return CurrentFrame() >= 0; }));
  EXPECT_LT(CurrentFrame(), 10);
  EXPECT_TRUE(WaitSessionState(MediaFoundationSource::kStarted));
  EXPECT_FALSE(source.IsBuffering());
  EXPECT_FALSE(source.GetBufferingProgress(fraction, duration));
  EXPECT_TRUE(WaitFrame(kFrames - 1));
}

TEST_F(MediaFoundationSourceTest, SubtitlesBesideTheMovie) {
  const std::string movie = Folder() + "/captioned.avi";
  std::ofstream(movie, std::ios::binary) << vek::testing::ReadFileContents(sMovie);
  std::ofstream(Folder() + "/captioned.srt") << "1\n00:00:00,000 --> 00:00:05,000\nHello\n\n";
  MediaFoundationSource& source = Open(movie);
  ASSERT_EQ(kSourceRunning, Opened());
  SubtitleSource* subtitles = source.AsSubtitleSource();
  ASSERT_NE(nullptr, subtitles);
  vek::MBString text;
  EXPECT_TRUE(subtitles->GetSubtitle(text));
  EXPECT_EQ("Hello", text.GetUTF8());
}

// With the media player's AllowMultipleVideoStreams every video stream is shown, one view each; the
// stream with the higher bit rate is the first view.
TEST_F(MediaFoundationSourceTest, TwoVideoStreamsAreTwoViews) {
  constexpr const char* kEncoder = "/usr/bin/ffmpeg";
  if (access(kEncoder, X_OK) != 0) GTEST_SKIP() << "no " << kEncoder << " (scripts/install-deps installs it)";
  // A dark first stream at the lower bit rate and a light second one at the higher.
  const std::string movie = Folder() + "/two.mkv";
  const std::string log = Folder() + "/encoder.txt";
  ASSERT_EQ(0, WaitExit(SpawnProgram(kEncoder,
                                     {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x202020:s=160x120:r=10:d=2",
                                      "-f", "lavfi", "-i", "color=c=0xE0E0E0:s=160x120:r=10:d=2", "-map", "0", "-map",
                                      "1", "-c:v", "mjpeg", "-metadata:s:v:0", "BPS=200000", "-metadata:s:v:1",
                                      "BPS=800000", movie},
                                     log.c_str(), log.c_str()),
                        60000));
  const auto greys = [&](MediaFoundationSource& inSource) {
    std::vector<int> values;
    std::vector<vek::gfx::Image> views;
    if (inSource.ReadViews(views) < 0) return values;
    for (const auto& view : views) values.push_back(view.GetRow(60)[4 * 80 + 1]);
    inSource.ReleaseFrame();
    return values;
  };

  // Without the setting the session's own choice stands: the first video stream alone.
  MediaFoundationSource& single = Open(movie);
  ASSERT_EQ(kSourceRunning, Opened());
  EXPECT_EQ(1, single.GetVideoSinkCount());
  single.Play();
  std::vector<int> values;
  ASSERT_TRUE(WaitUntil([&] { return (values = greys(single)).size() == 1; }));
  EXPECT_LT(values[0], 0x60);
  mSource.reset();

  ASSERT_TRUE(vek::RegistryWriteValue(0, vek::MBString("Software\\Vek\\LumoraMediaPlayer"),
                                      vek::MBString("AllowMultipleVideoStreams"), vek::Variant(true)));
  MediaFoundationSource& source = Open(movie);
  ASSERT_EQ(kSourceRunning, Opened()) << std::hex << source.GetStatus().GetCode();
  EXPECT_EQ(2, source.GetVideoSinkCount());
  EXPECT_TRUE(source.IsReverseOrder());
  vek::gfx::StereoLayout layout;
  bool known = true, depth = false;
  int count = 0;
  source.GetLayout(layout, known, depth, count);
  EXPECT_TRUE(depth);
  EXPECT_EQ(2, count);
  source.Play();
  ASSERT_TRUE(WaitUntil([&] { return (values = greys(source)).size() == 2; }));
  EXPECT_GT(values[0], 0xA0);  // the light stream, at the higher bit rate
  EXPECT_LT(values[1], 0x60);
  EXPECT_GE(source.GetLatestFrameNumber(), 0);
}

}  // namespace
}  // namespace lumora
