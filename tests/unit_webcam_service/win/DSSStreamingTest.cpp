// The source's video renderers at work: in a graph behind the scripted source (in-place views,
// copies, bottom-up rows, dropped fields, format changes), on the delivery thread's clock (paced
// and MJPG streams), read through the frame reader, and with streaming, delivery and reader threads
// all running at once.
#include "platform/com/ClassTable.h"
#include "platform/dshow/DShowCodes.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "tests/support/ScriptedSourceFilter.h"
#include "tests/unit_webcam_service/win/RendererTestSupport.h"
#include "unit_webcam_service/win/DSSFrameReader.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace lumora {
namespace {

using namespace platform::com;
using namespace platform::dshow;
using namespace lumora::test;
using namespace std::chrono_literals;
using vek::gfx::Image;
using vek::test::ScriptedFormat;
using vek::test::ScriptedSourceFilter;
using vek::test::ScriptedSourceScript;
using vek::test::ScriptedVideoFormat;

using Renderer = DSSVideoRenderer<CBaseVideoRenderer>;

// The index the scripted source writes into a frame: its low byte down the first row, its high
// byte down the second, in any of its formats once the rows run top-down.
int FrameIndexOf(const Image& inImage) { return inImage.GetRow(0)[0] | inImage.GetRow(1)[0] << 8; }

// The scripted source joined to one renderer in a graph; the renderer's frames read through a
// frame reader as the source reads them.
class RendererGraph {
public:
  RendererGraph(const ScriptedSourceScript& inScript, bool inZeroCopy, FakeObserver* inObserver)
      : mReader(mTimelineLock) {
    RegisterFilterGraph();
    EXPECT_EQ(CoCreateInstanceAs(CLSID_FilterGraph, mGraph.ReleaseAndGetAddressOf()), S_OK);
    mGraph.As(mControl);
    mSource = ComPtr<IBaseFilter>(new ScriptedSourceFilter(inScript));
    HRESULT hr = S_OK;
    mRenderer = new Renderer(inObserver, inZeroCopy, &hr);
    mRendererFilter = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(mRenderer));
    EXPECT_EQ(mGraph->AddFilter(mSource.Get(), u"Scripted"), S_OK);
    EXPECT_EQ(mGraph->AddFilter(mRendererFilter.Get(), u"DSS Video Renderer"), S_OK);
    ComPtr<IPin> out;
    GetOutputPin(mSource.Get(), 0, out.ReleaseAndGetAddressOf());
    mUpstream = out;
    mConnected = mGraph->ConnectDirect(out.Get(), mRenderer->GetPin(0), nullptr);
    mReader.SetRenderers({mRenderer});
    mReader.SetGraphReady(true);
  }
  ~RendererGraph() {
    if (mControl) mControl->Stop();
    mReader.SetGraphReady(false);
    mReader.SetRenderers({});
  }

  vek::CriticalSection mTimelineLock;
  DSSFrameReader<CBaseVideoRenderer> mReader;
  ComPtr<IGraphBuilder> mGraph;
  ComPtr<IMediaControl> mControl;
  ComPtr<IBaseFilter> mSource;
  ComPtr<IBaseFilter> mRendererFilter;
  ComPtr<IPin> mUpstream;
  Renderer* mRenderer = nullptr;  // held through mRendererFilter
  HRESULT mConnected = E_FAIL;
};

ScriptedSourceScript Script(ScriptedFormat inFormat, int64_t inFrames, bool inInterlaced = false, bool inTimed = true) {
  ScriptedSourceScript script;
  script.mFormats = {ScriptedVideoFormat{inFormat, 64, 48, 30.0, inInterlaced}};
  script.mFrameCount = inFrames;
  script.mTimeStamps = inTimed;
  return script;
}

TEST(DSSRendererInGraph, FramesReachTheReaderInPlaceOrCopied) {
  struct Case {
    const char* name;
    ScriptedFormat format;
    bool zeroCopy;
    bool own;
  };
  const Case cases[] = {
      {"YUY2 viewed in place", ScriptedFormat::YUY2, true, true},
      {"YUY2 copied", ScriptedFormat::YUY2, false, false},
      {"NV12 viewed in place", ScriptedFormat::NV12, true, true},
      {"bottom-up RGB never in place", ScriptedFormat::RGB24, true, false},
  };
  for (const Case& c : cases) {
    FakeObserver observer;
    RendererGraph graph(Script(c.format, -1), c.zeroCopy, &observer);
    ASSERT_EQ(graph.mConnected, S_OK) << c.name;
    EXPECT_EQ(graph.mRenderer->UsesOwnAllocator(), c.own) << c.name;
    ASSERT_TRUE(SUCCEEDED(graph.mControl->Run())) << c.name;
    ASSERT_TRUE(observer.WaitForNewFrames(3)) << c.name;

    std::vector<Image> views;
    const int number = graph.mReader.ReadViews(views);
    ASSERT_GE(number, 3) << c.name;
    ASSERT_EQ(views.size(), 1u);
    const Image& frame = views[0];
    EXPECT_EQ(frame.GetWidth(), 64u) << c.name;
    EXPECT_EQ(frame.GetHeight(), 48u) << c.name;
    EXPECT_EQ(frame.GetDescriptor().mBottomUp, 0) << c.name;
    // Frames are numbered from 0 by the source and from 1 by the renderer.
    EXPECT_LT(FrameIndexOf(frame), number) << c.name;
    EXPECT_GE(FrameIndexOf(frame), 0) << c.name;
    Image current;
    ASSERT_TRUE(graph.mReader.GetFrame(current)) << c.name;
    EXPECT_EQ(current.GetPixels(), frame.GetPixels()) << c.name;
    EXPECT_EQ(graph.mReader.ReleaseFrame(), 1);

    int outstanding = -1, count = -1;
    EXPECT_EQ(graph.mReader.GetBufferState(outstanding, count), c.own) << c.name;
    vek::gfx::ImageDescriptor layout;
    EXPECT_TRUE(graph.mReader.GetFormat(layout));
    EXPECT_EQ(layout.mWidth, 64u);
    PinConnectionInfo info;
    EXPECT_TRUE(graph.mReader.GetStreamInfo(info));
    EXPECT_EQ(info.mUpstreamName, vek::MBString(u"Scripted"));
    EXPECT_EQ(info.mHeight, 48);
    graph.mControl->Stop();
  }
}

TEST(DSSRendererInGraph, UnwovenInterlacedFramesBecomeOneFieldOnlyInPlace) {
  struct Case {
    bool zeroCopy;
    bool mayDrop;
    bool halves;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    FakeObserver observer;
    observer.mMayDropField = c.mayDrop;
    RendererGraph graph(Script(ScriptedFormat::YUY2, 24, true), c.zeroCopy, &observer);
    ASSERT_EQ(graph.mConnected, S_OK);
    ASSERT_TRUE(graph.mRenderer->IsInterlaced());
    ASSERT_TRUE(SUCCEEDED(graph.mControl->Run()));
    int halfHeight = 0;
    int fullHeight = 0;
    for (int seen = 1; seen <= 24 && observer.WaitForNewFrames(seen); seen = observer.NewFrames() + 1) {
      std::vector<Image> views;
      if (graph.mReader.ReadViews(views) >= 0) {
        const Image& frame = views[0];
        const int index = frame.GetRow(0)[0];
        if (frame.GetHeight() == 24) {
          ++halfHeight;
          EXPECT_EQ(frame.GetStride(), 256);
          // the scripted type states 16:9 over 64 x 48; a field has half of that pixel aspect
          EXPECT_NEAR(frame.GetDescriptor().mPixelAspect, (16.0 / 9.0) / (64.0 / 48.0) / 2.0, 1e-12);
          EXPECT_EQ(index % 2, 0) << "woven frames are odd";
        } else {
          ++fullHeight;
          EXPECT_EQ(frame.GetHeight(), 48u);
          if (c.halves) EXPECT_EQ(index % 2, 1);
        }
      }
      graph.mReader.ReleaseFrame();
    }
    EXPECT_EQ(halfHeight > 0, c.halves) << c.zeroCopy << c.mayDrop;
    if (!c.halves) EXPECT_GT(fullHeight, 0);
  }
}

TEST(DSSRendererInGraph, FormatChangeFromUpstreamWaitsForOwnSamples) {
  FakeObserver observer;
  RendererGraph graph(Script(ScriptedFormat::YUY2, -1), true, &observer);
  ASSERT_EQ(graph.mConnected, S_OK);
  ASSERT_TRUE(graph.mRenderer->UsesOwnAllocator());
  IMemAllocator* allocator = graph.mRenderer->GetOwnAllocator();
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

  const CMediaType smaller = MakeType(Yuy2(32, 24));
  IPin* input = graph.mRenderer->GetPin(0);
  EXPECT_EQ(input->ReceiveConnection(graph.mUpstream.Get(), &smaller), VFW_E_BUFFERS_OUTSTANDING);
  EXPECT_EQ(graph.mRenderer->GetOutputLayout().mWidth, 64u);
  held->Release();
  EXPECT_EQ(input->ReceiveConnection(graph.mUpstream.Get(), &smaller), S_OK);
  EXPECT_EQ(graph.mRenderer->GetOutputLayout().mWidth, 32u);
  EXPECT_EQ(graph.mRenderer->GetFirstLayout().mWidth, 64u);
  // The upstream pin's connection is now described by the new type; a picture aspect beyond 2048
  // is no aspect.
  TypeSpec oddAspect = Yuy2(32, 24);
  oddAspect.mSecondForm = true;
  oddAspect.mAspectX = 4096;
  oddAspect.mAspectY = 3;
  const CMediaType odd = MakeType(oddAspect);
  ASSERT_EQ(input->ReceiveConnection(graph.mUpstream.Get(), &odd), S_OK);
  PinConnectionInfo info;
  ASSERT_TRUE(GetPinConnectionInfo(graph.mUpstream.Get(), info));
  EXPECT_EQ(info.mWidth, 32);
  EXPECT_EQ(info.mAspectX, 0);
  EXPECT_EQ(info.mAspectY, 3);
  EXPECT_EQ(info.mUpstreamName, vek::MBString(u"DSS Video Renderer"));
  // A type the renderer refuses is the base class's affair: the pin is connected already.
  graph.mRenderer->SetConfig(RendererConfig{640, 480});
  EXPECT_EQ(input->ReceiveConnection(graph.mUpstream.Get(), &smaller), VFW_E_ALREADY_CONNECTED);
  allocator->Decommit();
}

TEST(DSSRendererPacing, DecisionFollowsTheRequestAndTheEncoding) {
  struct Case {
    const char* name;
    TypeSpec spec;
    double requested;
    bool pacing;
    double rate;
  };
  const double stream = 1e7 / 333333.0;
  TypeSpec yuy2 = Yuy2(64, 48);
  yuy2.mPerFrame = 333333;
  TypeSpec mjpg = Mjpg(64, 48);
  mjpg.mPerFrame = 333333;
  const Case cases[] = {
      {"nothing requested", yuy2, -1.0, false, stream},
      {"the stream's own rate", yuy2, 30.0, false, 30.0},
      {"just below", yuy2, 29.98, true, 29.98},
      {"half", yuy2, 15.0, true, 15.0},
      {"faster than the stream", yuy2, 60.0, false, 60.0},
      {"encoded", mjpg, -1.0, true, stream},
      {"encoded and faster", mjpg, 60.0, true, 60.0},
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    auto* renderer = new Renderer(nullptr, true, &hr);
    renderer->NonDelegatingAddRef();
    RendererConfig config;
    config.mFps = c.requested;
    renderer->SetConfig(config);
    const CMediaType type = MakeType(c.spec);
    ASSERT_EQ(renderer->SetMediaType(&type), S_OK) << c.name;
    EXPECT_EQ(renderer->IsPacing(), c.pacing) << c.name;
    EXPECT_NEAR(renderer->GetDeliveryFrameRate(), c.rate, 1e-9) << c.name;
    EXPECT_FALSE(renderer->IsDeliveryThreadRunning()) << c.name;  // not before a sample
    renderer->NonDelegatingRelease();
  }
}

// A renderer fed directly on the test's thread, with its delivery thread running.
class DSSRendererDelivery : public ::testing::Test {
protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    mRenderer = new Renderer(&mObserver, true, &hr);
    mRenderer->NonDelegatingAddRef();
  }
  void TearDown() override { mRenderer->NonDelegatingRelease(); }  // also while the thread waits

  void Apply(TypeSpec inSpec, double inRequested) {
    RendererConfig config;
    config.mFps = inRequested;
    mRenderer->SetConfig(config);
    inSpec.mPerFrame = 333333;
    const CMediaType type = MakeType(inSpec);
    ASSERT_EQ(mRenderer->SetMediaType(&type), S_OK);
  }
  void Render(const std::vector<uint8_t>& inBytes, int64_t inStart) {
    TestSample sample(inBytes.size());
    std::copy(inBytes.begin(), inBytes.end(), sample.Data());
    sample.SetTime(inStart, inStart + 333333);
    ASSERT_EQ(mRenderer->DoRenderSample(sample.Get()), S_OK);
  }
  int Read(Image& outImage) {
    std::vector<Image> views(1);
    const int number = mRenderer->AcquireLatestFrame(views[0]);
    mRenderer->ReleaseLastAcquired();
    outImage = views[0];
    return number;
  }

  FakeObserver mObserver;
  Renderer* mRenderer = nullptr;
};

TEST_F(DSSRendererDelivery, PacedFramesArePublishedOnTheClockUntilTheRequestIsLifted) {
  Apply(Yuy2(16, 4), 15.0);
  ASSERT_TRUE(mRenderer->IsPacing());
  Render(std::vector<uint8_t>(128, 1), 0);
  EXPECT_TRUE(mRenderer->IsDeliveryThreadRunning());
  ASSERT_TRUE(mObserver.WaitForNewFrames(3));
  EXPECT_EQ(mRenderer->GetLatestFrameNumber(), 1);

  // A new rate wakes the thread, which keeps running on the new clock.
  RendererConfig slower;
  slower.mFps = 10.0;
  mRenderer->SetConfig(slower);
  mRenderer->UpdatePacing();
  EXPECT_TRUE(mRenderer->IsDeliveryThreadRunning());
  EXPECT_NEAR(mRenderer->GetDeliveryFrameRate(), 10.0, 1e-12);
  const int before = mObserver.NewFrames();
  ASSERT_TRUE(mObserver.WaitForNewFrames(before + 2));

  // No lower rate asked any more: the thread stops and frames go out as they arrive.
  RendererConfig faster;
  faster.mFps = 40.0;
  mRenderer->SetConfig(faster);
  mRenderer->UpdatePacing();
  EXPECT_FALSE(mRenderer->IsPacing());
  EXPECT_FALSE(mRenderer->IsDeliveryThreadRunning());
  const int stopped = mObserver.NewFrames();
  Render(std::vector<uint8_t>(128, 2), 333333);
  EXPECT_EQ(mObserver.NewFrames(), stopped + 1);
  EXPECT_EQ(mRenderer->GetLatestFrameNumber(), 2);
}

TEST_F(DSSRendererDelivery, EncodedSamplesAreDecodedOnePerTick) {
  Apply(Mjpg(32, 16), -1.0);
  const std::vector<uint8_t> dark = MakeJpeg(32, 16, 60);
  const std::vector<uint8_t> light = MakeJpeg(32, 16, 200);
  ASSERT_FALSE(dark.empty());
  Render(dark, 0);
  ASSERT_TRUE(mObserver.WaitForNewFrames(1));
  Image frame;
  EXPECT_EQ(Read(frame), 1);
  ASSERT_TRUE(frame.IsValid());
  EXPECT_EQ(frame.GetWidth(), 32u);
  EXPECT_EQ(frame.GetHeight(), 16u);
  EXPECT_NEAR(frame.GetRow(8)[3 * 16], 60, 3);

  // Without a new sample the ticks decode nothing and publish nothing.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(mObserver.NewFrames(), 1);
  EXPECT_EQ(mRenderer->GetLatestFrameNumber(), 1);

  Render(light, 333333);
  ASSERT_TRUE(mObserver.WaitForNewFrames(2));
  EXPECT_EQ(Read(frame), 2);
  EXPECT_NEAR(frame.GetRow(8)[3 * 16], 200, 3);
  EXPECT_NEAR(mRenderer->GetStatistics().mReadSlotTime.GetSeconds(), 0.0333333, 1e-6);
}

TEST(DSSFrameReader, ViewsAreSummedOnlyWhenEveryRendererHasAFrame) {
  vek::CriticalSection timeline;
  DSSFrameReader<CBaseVideoRenderer> reader(timeline);
  HRESULT hr = S_OK;
  Renderer* renderers[2];
  for (Renderer*& renderer : renderers) {
    renderer = new Renderer(nullptr, true, &hr);
    renderer->NonDelegatingAddRef();
    const CMediaType type = MakeType(Yuy2(16, 4));
    renderer->SetMediaType(&type);
  }
  std::vector<Image> views;
  EXPECT_EQ(reader.ReadViews(views), -1);
  EXPECT_EQ(reader.GetLatestFrameNumber(), -1);
  int outstanding = 0, count = 0;
  EXPECT_FALSE(reader.GetBufferState(outstanding, count));
  vek::gfx::ImageDescriptor layout;
  EXPECT_FALSE(reader.GetFormat(layout));
  reader.SetRenderers({renderers[0], renderers[1]});
  reader.SetConnectionLines({vek::MBString(u"A (Out) => B (In)")});
  reader.SetGraphReady(true);

  TestSample sample(128, 4);
  ASSERT_EQ(renderers[0]->DoRenderSample(sample.Get()), S_OK);
  EXPECT_EQ(reader.ReadViews(views), -1);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_TRUE(views[0].IsValid());
  EXPECT_EQ(reader.ReleaseFrame(), 2);
  EXPECT_EQ(reader.GetLatestFrameNumber(), 1);

  ASSERT_EQ(renderers[1]->DoRenderSample(sample.Get()), S_OK);
  ASSERT_EQ(renderers[1]->DoRenderSample(sample.Get()), S_OK);
  EXPECT_EQ(reader.ReadViews(views), 3);
  EXPECT_EQ(views[1].GetPixels()[0], 4);
  Image first;
  ASSERT_TRUE(reader.GetFrame(first));
  EXPECT_EQ(first.GetPixels(), views[0].GetPixels());
  reader.ReleaseFrame();
  EXPECT_EQ(reader.GetLatestFrameNumber(), 3);
  EXPECT_TRUE(reader.GetFormat(layout));
  EXPECT_EQ(layout.mWidth, 16u);
  FrameStatistics stats;
  ASSERT_TRUE(reader.GetMovieInfo(stats));
  EXPECT_EQ(stats.mReceived, 1);
  EXPECT_EQ(stats.mRead, 1);
  ASSERT_EQ(reader.GetInfoLines().size(), 1u);
  EXPECT_FALSE(reader.GetBufferState(outstanding, count));  // not connected: no own allocator

  reader.SetGraphReady(false);
  reader.SetRenderers({});
  for (Renderer* renderer : renderers) renderer->NonDelegatingRelease();
}

TEST(DSSRendererThreads, StreamingDeliveryAndReaderAtOnce) {
  constexpr int kFrames = 60;
  FakeObserver observer;
  // Two seconds of a 30 fps stream, at first paced at 20.
  RendererGraph graph(Script(ScriptedFormat::YUY2, kFrames), true, &observer);
  ASSERT_EQ(graph.mConnected, S_OK);
  RendererConfig paced;
  paced.mFps = 20.0;
  graph.mRenderer->SetConfig(paced);
  graph.mRenderer->UpdatePacing();
  ASSERT_TRUE(SUCCEEDED(graph.mControl->Run()));

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      std::vector<Image> views;
      if (graph.mReader.ReadViews(views) >= 0) {
        const Image& frame = views[0];
        volatile uint8_t touch = frame.GetPixels()[frame.GetDescriptor().GetDataSize() - 1];
        (void)touch;
        Image current;
        graph.mReader.GetFrame(current);
      }
      graph.mReader.ReleaseFrame();
      graph.mReader.GetLatestFrameNumber();
      FrameStatistics stats;
      graph.mReader.GetMovieInfo(stats);
    }
  });
  std::thread configurer([&] {
    for (int i = 0; !done.load(); ++i) {
      RendererConfig config;
      config.mFps = (i % 2) ? 20.0 : 60.0;  // paced, then not
      graph.mRenderer->SetConfig(config);
      graph.mRenderer->UpdatePacing();
      std::this_thread::sleep_for(40ms);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (graph.mRenderer->GetStatistics().mReceived < kFrames && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  done = true;
  reader.join();
  configurer.join();
  // The first frame may be shown twice: once while the graph pauses, again when it runs.
  EXPECT_GE(graph.mRenderer->GetStatistics().mReceived, kFrames);
  graph.mControl->Stop();
  EXPECT_GT(observer.NewFrames(), 0);
}

}  // namespace
}  // namespace lumora
