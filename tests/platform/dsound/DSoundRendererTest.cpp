// The DirectSound renderer in a graph: a movie's tone (8 kHz mono, 16 bits) from the movie file
// source reaches its buffer whole, the types it takes, and its volume. The null output's clock runs
// 50 ms a look, so the renderer, which waits for room in its one-second ring, is never held up.
#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "platform/dsound/DSoundRenderer.h"
#include "platform/dsound/NullOutput.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace platform::dsound {
namespace {

using com::ComPtr;
using namespace platform::dshow;

constexpr int kFrames = 30;  // 3 s at 10 fps

class DSoundRendererTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    RegisterFilterGraph();
    RegisterMediaFilters();
    RegisterDirectSoundRenderer();
    com::RegisterClass(vek::test::RecordingRenderer::kClsid, [](REFIID inIid, void** outObject) {
      auto* renderer = new vek::test::RecordingRenderer({ks::MEDIASUBTYPE_YUY2});
      renderer->NonDelegatingAddRef();
      const HRESULT hr = renderer->NonDelegatingQueryInterface(inIid, outObject);
      renderer->NonDelegatingRelease();
      return hr;
    });
    RegisterFilter(vek::test::RecordingRenderer::Registration({ks::MEDIASUBTYPE_YUY2}));
  }

  void SetUp() override {
    NullOutput::SetClock([this] { return mNow += 50000000; });
    ASSERT_EQ(com::CoCreateInstanceAs(CLSID_DSoundRender, mFilter.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(mFilter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(pins->Next(1, mInput.ReleaseAndGetAddressOf(), nullptr), S_OK);
  }
  void TearDown() override {
    if (mControl) mControl->Stop();
    NullOutput::SetClock(nullptr);
  }

  std::atomic<int64_t> mNow{0};
  ComPtr<IBaseFilter> mFilter;
  ComPtr<IPin> mInput;
  ComPtr<IMediaControl> mControl;
};

TEST_F(DSoundRendererTest, MovieSoundReachesTheBufferWhole) {
  vek::testing::ScopedTempFolder folder;
  const std::string path = folder.File("tone.avi");
  ASSERT_TRUE(vek::test::WriteGreyMovie(path, 64, 48, kFrames, 10, [](int) { return uint8_t(128); }, true));
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(com::CoCreateInstanceAs(CLSID_FilterGraph, graph.ReleaseAndGetAddressOf()), S_OK);
  graph.As(mControl);
  ComPtr<IMediaEvent> events;
  graph.As(events);
  ComPtr<IMediaFilter> graphFilter;
  graph.As(graphFilter);

  ComPtr<IBaseFilter> source;
  ASSERT_EQ(com::CoCreateInstanceAs(CLSID_GstFileSource, source.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IFileSourceFilter> file;
  ASSERT_EQ(source.As(file), S_OK);
  const std::u16string wide(path.begin(), path.end());
  ASSERT_EQ(file->Load(wide.c_str(), nullptr), S_OK);
  ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(mFilter.Get(), u"Sound"), S_OK);
  ComPtr<IPin> audio, video;
  ASSERT_EQ(source->FindPin(u"Audio", audio.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(source->FindPin(u"Video", video.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(graph->Connect(audio.Get(), mInput.Get()), S_OK);
  ASSERT_EQ(graph->Render(video.Get()), S_OK);
  graphFilter->SetSyncSource(nullptr);

  ASSERT_NE(mControl->Run(), E_FAIL);
  long code = 0;
  ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // 30 buffers of 800 samples.
  EXPECT_EQ(static_cast<DSoundRenderer*>(mFilter.Get())->BytesRendered(), 30u * 800u * 2u);
}

TEST_F(DSoundRendererTest, TakesPlayableWaveFormatsOnly) {
  auto typeOf = [](WORD inTag, WORD inBits) {
    CMediaType type(&ks::MEDIATYPE_Audio);
    type.SetSubtype(&ks::MEDIASUBTYPE_PCM);
    type.SetFormatType(&ks::FORMAT_WaveFormatEx);
    WAVEFORMATEX format{inTag, 2, 44100, 44100u * 2 * (inBits / 8), WORD(2 * (inBits / 8)), inBits, 0};
    type.SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format);
    return type;
  };
  struct Case {
    WORD mTag;
    WORD mBits;
    bool mTaken;
  };
  for (const Case& c : {Case{WAVE_FORMAT_PCM, 16, true}, Case{WAVE_FORMAT_PCM, 8, true}, Case{0x55, 16, false},
                        Case{WAVE_FORMAT_PCM, 12, false}}) {
    const CMediaType type = typeOf(c.mTag, c.mBits);
    EXPECT_EQ(mInput->QueryAccept(&type) == S_OK, c.mTaken) << c.mTag << " " << c.mBits;
  }
  CMediaType video(&ks::MEDIATYPE_Video);
  EXPECT_NE(mInput->QueryAccept(&video), S_OK);
}

TEST_F(DSoundRendererTest, VolumeIsKeptInRangeAndBalanceIsNotOffered) {
  ComPtr<IBasicAudio> volume;
  ASSERT_EQ(mFilter.As(volume), S_OK);
  EXPECT_EQ(volume->put_Volume(-2000), S_OK);
  long level = 0;
  EXPECT_EQ(volume->get_Volume(&level), S_OK);
  EXPECT_EQ(level, -2000);
  EXPECT_EQ(volume->put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(volume->put_Volume(-10001), E_INVALIDARG);
  EXPECT_EQ(volume->put_Balance(0), E_NOTIMPL);
}

}  // namespace
}  // namespace platform::dsound
