#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/filters/GstAudioRenderer.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "tests/platform/dshow/MediaFilterSupport.h"
#include "tests/support/TestMovies.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::dshow {
namespace {

using com::ComPtr;
using test::SampleLog;
using vek::test::RecordingRenderer;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 30;
constexpr REFERENCE_TIME kFrameTime = 1000000;  // 10 fps

// The luma of frame i, far enough apart that JPEG's rounding cannot blur two frames together.
uint8_t LumaOf(int inIndex) { return static_cast<uint8_t>(16 + 7 * inIndex); }

// The frames are JPEG, full range: the YUY2 renderer gets them at studio levels, luma 16 + L x 219 / 255.
int IndexOfLuma(uint8_t inLuma) { return static_cast<int>(std::lround(((inLuma - 16) * 255.0 / 219.0 - 16) / 7.0)); }

// The renderers the graph makes while rendering a file are kept, so that a test can watch them.
RecordingRenderer* gLastRenderer = nullptr;

class MovieSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    RegisterFilterGraph();
    RegisterMediaFilters();
    com::RegisterClass(RecordingRenderer::kClsid, [](REFIID inIid, void** outObject) {
      auto* renderer = new RecordingRenderer({ks::MEDIASUBTYPE_YUY2});
      renderer->NonDelegatingAddRef();
      const HRESULT hr = renderer->NonDelegatingQueryInterface(inIid, outObject);
      if (SUCCEEDED(hr)) gLastRenderer = renderer;
      renderer->NonDelegatingRelease();
      return hr;
    });
    RegisterFilter(RecordingRenderer::Registration({ks::MEDIASUBTYPE_YUY2}));
  }

  void SetUp() override {
    ASSERT_EQ(com::CoCreateInstanceAs(CLSID_FilterGraph, mGraph.ReleaseAndGetAddressOf()), S_OK);
    mGraph.As(mControl);
    mGraph.As(mEvents);
    mGraph.As(mSeeking);
    // Without a clock the renderers show every sample at once: the movie plays as fast as it decodes.
    ComPtr<IMediaFilter> graphFilter;
    mGraph.As(graphFilter);
    graphFilter->SetSyncSource(nullptr);
  }
  void TearDown() override {
    if (mControl) mControl->Stop();
  }

  std::u16string MakeMovie(bool inAudio) {
    const std::string path = mFolder.Path() + "/index movie.avi";
    EXPECT_TRUE(vek::test::WriteGreyMovie(path, kWidth, kHeight, kFrames, 10, LumaOf, inAudio));
    return std::u16string(path.begin(), path.end());
  }

  // Renders the file; the video goes to a recording renderer whose samples reach mLog.
  void Render(const std::u16string& inFile) {
    gLastRenderer = nullptr;
    ASSERT_EQ(mGraph->RenderFile(inFile.c_str(), nullptr), S_OK);
    ASSERT_NE(gLastRenderer, nullptr);
    mLog.Attach(gLastRenderer);
  }

  // Pauses and waits until the renderer holds its sample, so nothing of the running segment arrives
  // later (on a loaded machine a late frame reached the log after it was cleared).
  void PauseAndSettle() {
    ASSERT_NE(mControl->Pause(), E_FAIL);
    OAFilterState state = State_Stopped;
    ASSERT_EQ(mControl->GetState(60000, &state), S_OK);
    ASSERT_EQ(state, State_Paused);
  }

  std::vector<int> Indices() {
    std::vector<int> indices;
    for (const auto& sample : mLog.Samples()) indices.push_back(IndexOfLuma(sample.mHead.at(0)));
    return indices;
  }

  vek::testing::ScopedTempFolder mFolder;
  ComPtr<IGraphBuilder> mGraph;
  ComPtr<IMediaControl> mControl;
  ComPtr<IMediaEvent> mEvents;
  ComPtr<IMediaSeeking> mSeeking;
  SampleLog mLog;
};

TEST_F(MovieSourceTest, FilesThatAreNoMoviesAreRefused) {
  HRESULT hr = S_OK;
  ComPtr<IFileSourceFilter> source;
  ASSERT_EQ(com::CoCreateInstanceAs(CLSID_GstFileSource, source.ReleaseAndGetAddressOf()), S_OK);
  const std::string missing = mFolder.Path() + "/missing.avi";
  EXPECT_EQ(source->Load(std::u16string(missing.begin(), missing.end()).c_str(), nullptr),
            HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND));
  const std::string text = mFolder.Path() + "/notes.avi";
  std::ofstream(text) << "not a movie at all\n";
  hr = source->Load(std::u16string(text.begin(), text.end()).c_str(), nullptr);
  EXPECT_TRUE(FAILED(hr));
  // Addresses of other protocols are not opened.
  EXPECT_EQ(source->Load(u"fd://0", nullptr), E_INVALIDARG);
  EXPECT_EQ(mGraph->RenderFile(std::u16string(text.begin(), text.end()).c_str(), nullptr), hr);
}

// A movie whose frames are larger than the limit is refused when it is opened, before a decoder
// is made for it: its headers' size decides. The limit is inclusive.
TEST_F(MovieSourceTest, MoviesAboveTheFrameLimitAreRefusedBeforeDecoding) {
  struct LimitReset {
    ~LimitReset() { SetMovieFrameLimit(0, 0); }
  } reset;
  const std::u16string small = MakeMovie(false);
  const std::string huge = mFolder.Path() + "/huge.avi";
  std::filesystem::copy_file(std::string(small.begin(), small.end()), huge);
  ASSERT_TRUE(vek::test::DeclareAviFrameSize(huge, 16000, 16000));
  const std::u16string hugeName(huge.begin(), huge.end());

  SetMovieFrameLimit(7680, 4320);
  ComPtr<IFileSourceFilter> source;
  ASSERT_EQ(com::CoCreateInstanceAs(CLSID_GstFileSource, source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source->Load(hugeName.c_str(), nullptr), HRESULT_FROM_WIN32(com::ERROR_NOT_SUPPORTED));
  EXPECT_EQ(mGraph->RenderFile(hugeName.c_str(), nullptr), HRESULT_FROM_WIN32(com::ERROR_NOT_SUPPORTED));

  // The real size is what decoding finds: a limit below it refuses, one at it plays.
  SetMovieFrameLimit(kWidth - 1, kHeight);
  ASSERT_EQ(com::CoCreateInstanceAs(CLSID_GstFileSource, source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source->Load(small.c_str(), nullptr), HRESULT_FROM_WIN32(com::ERROR_NOT_SUPPORTED));
  SetMovieFrameLimit(kWidth, kHeight);
  Render(small);
  ASSERT_NE(mControl->Run(), E_FAIL);
  EXPECT_EQ(test::WaitForCompletion(mEvents.Get()), EC_COMPLETE);
  EXPECT_EQ(mLog.Samples().size(), size_t(kFrames));
}

TEST_F(MovieSourceTest, MoviePlaysEveryFrameInOrderToItsEnd) {
  const std::u16string movie = MakeMovie(true);
  Render(movie);
  // One pin per stream: the video pin went to the recording renderer, the audio pin to the audio renderer.
  ComPtr<IBaseFilter> source;
  ASSERT_EQ(mGraph->FindFilterByName(movie.c_str(), source.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IPin> video;
  ComPtr<IPin> audio;
  EXPECT_EQ(source->FindPin(u"Video", video.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(source->FindPin(u"Audio", audio.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IPin> audioInput;
  ASSERT_EQ(audio->ConnectedTo(audioInput.ReleaseAndGetAddressOf()), S_OK);
  PIN_INFO info{};
  ASSERT_EQ(audioInput->QueryPinInfo(&info), S_OK);
  ComPtr<IBaseFilter> audioRenderer = ComPtr<IBaseFilter>::Adopt(info.pFilter);
  CLSID clsid{};
  audioRenderer->GetClassID(&clsid);
  ASSERT_EQ(clsid, CLSID_GstAudioRenderer);
  ComPtr<IBasicAudio> volume;
  ASSERT_EQ(audioRenderer.As(volume), S_OK);
  EXPECT_EQ(volume->put_Volume(-10001), E_INVALIDARG);
  EXPECT_EQ(volume->put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(volume->put_Volume(-2000), S_OK);
  long level = 0;
  EXPECT_EQ(volume->get_Volume(&level), S_OK);
  EXPECT_EQ(level, -2000);

  LONGLONG duration = 0;
  ASSERT_EQ(mSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kFrames * kFrameTime);
  const GUID frames = TIME_FORMAT_FRAME;
  ASSERT_EQ(mSeeking->SetTimeFormat(&frames), S_OK);
  ASSERT_EQ(mSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kFrames);
  const GUID mediaTime = TIME_FORMAT_MEDIA_TIME;
  ASSERT_EQ(mSeeking->SetTimeFormat(&mediaTime), S_OK);

  ASSERT_NE(mControl->Run(), E_FAIL);
  EXPECT_EQ(test::WaitForCompletion(mEvents.Get()), EC_COMPLETE);
  std::vector<int> expected(kFrames);
  for (int i = 0; i < kFrames; ++i) expected[i] = i;
  EXPECT_EQ(Indices(), expected);
  const auto samples = mLog.Samples();
  for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
    EXPECT_TRUE(samples[i].mTimed);
    EXPECT_EQ(samples[i].mStart, i * kFrameTime);
  }
  // The tone reached the null sink whole: 30 buffers of 800 16-bit samples.
  auto* renderer = static_cast<GstAudioRenderer*>(audioRenderer.Get());
  EXPECT_TRUE(renderer->UsesNullSink());
  EXPECT_EQ(renderer->BytesRendered(), 30u * 800u * 2u);
}

TEST_F(MovieSourceTest, SeeksLandOnTheExactFrame) {
  Render(MakeMovie(false));
  PauseAndSettle();
  const GUID frames = TIME_FORMAT_FRAME;
  const GUID mediaTime = TIME_FORMAT_MEDIA_TIME;
  struct Seek {
    GUID mFormat;
    LONGLONG mPosition;
    int mFrame;  // the first frame shown
  };
  const Seek seeks[] = {
      {frames, 17, 17},
      {frames, 0, 0},
      {frames, 29, 29},
      {mediaTime, 5 * kFrameTime, 5},
      {mediaTime, 5 * kFrameTime + kFrameTime / 2, 5},  // inside frame 5
      {mediaTime, 12 * kFrameTime - 1, 11},
  };
  for (const Seek& seek : seeks) {
    ASSERT_EQ(mSeeking->SetTimeFormat(&seek.mFormat), S_OK);
    mLog.Clear();
    LONGLONG position = seek.mPosition;
    ASSERT_EQ(mSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_NE(mControl->Run(), E_FAIL);
    ASSERT_TRUE(mLog.WaitFor(1)) << seek.mPosition;
    EXPECT_EQ(Indices().front(), seek.mFrame) << seek.mPosition;
    PauseAndSettle();
  }
}

TEST_F(MovieSourceTest, StopPositionAndRateShapeTheSegment) {
  Render(MakeMovie(false));
  const GUID frames = TIME_FORMAT_FRAME;
  ASSERT_EQ(mSeeking->SetTimeFormat(&frames), S_OK);
  LONGLONG start = 4;
  LONGLONG stop = 10;
  ASSERT_EQ(mSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
            S_OK);
  ASSERT_EQ(mSeeking->SetRate(2.0), S_OK);
  ASSERT_NE(mControl->Run(), E_FAIL);
  EXPECT_EQ(test::WaitForCompletion(mEvents.Get()), EC_COMPLETE);
  EXPECT_EQ(Indices(), (std::vector<int>{4, 5, 6, 7, 8, 9}));
  // At twice the rate the samples are stamped 50 ms apart from the segment start.
  const auto samples = mLog.Samples();
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].mStart, static_cast<REFERENCE_TIME>(i) * kFrameTime / 2);
  LONGLONG position = 0;
  ASSERT_EQ(mSeeking->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 10);
  // A start after the stop is refused.
  start = 20;
  EXPECT_EQ(mSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            VFW_E_START_TIME_AFTER_END);
  EXPECT_EQ(mSeeking->SetRate(-1.0), E_INVALIDARG);
}

TEST_F(MovieSourceTest, PedestrianMovieDecodesWhole) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kPedestrians);
  const std::string file = path.string();
  Render(std::u16string(file.begin(), file.end()));
  ComPtr<IPin> input;
  gLastRenderer->FindPin(u"In", input.ReleaseAndGetAddressOf());
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(input->ConnectionMediaType(&type), S_OK);
  const auto* info = reinterpret_cast<const ks::VIDEOINFOHEADER*>(type.pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, 768);
  EXPECT_EQ(info->bmiHeader.biHeight, 576);
  EXPECT_EQ(info->AvgTimePerFrame, 1000000);
  FreeMediaType(type);
  const GUID frames = TIME_FORMAT_FRAME;
  ASSERT_EQ(mSeeking->SetTimeFormat(&frames), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(mSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 795);
  ASSERT_NE(mControl->Run(), E_FAIL);
  EXPECT_EQ(test::WaitForCompletion(mEvents.Get(), 300000), EC_COMPLETE);
  const auto samples = mLog.Samples();
  EXPECT_EQ(samples.size(), 795u);
  for (const auto& sample : samples) EXPECT_EQ(sample.mLength, 768 * 576 * 2);
}

}  // namespace
}  // namespace platform::dshow
