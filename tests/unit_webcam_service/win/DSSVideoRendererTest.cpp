// The source's video renderer on its own: media types applied and accepted, samples turned into
// frames (copied, viewed in place, kept encoded), time stamps and drop statistics, the allocator,
// the input pin's private property and the renderer's fixed interfaces.
#include "platform/dshow/DShowCodes.h"
#include "tests/unit_webcam_service/win/RendererTestSupport.h"
#include "unit_webcam_service/win/DSSVideoRenderer.h"
#include "vek/SmartAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace lumora {
namespace {

using namespace platform::com;
using namespace platform::dshow;
using namespace lumora::test;
using platform::ks::AM_MEDIA_TYPE;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

using Renderer = DSSVideoRenderer<CBaseVideoRenderer>;

// A renderer held the way a graph holds it.
struct Held {
  explicit Held(FakeObserver* inObserver, bool inZeroCopy = true) {
    HRESULT hr = S_OK;
    mRenderer = new Renderer(inObserver, inZeroCopy, &hr);
    mRenderer->NonDelegatingAddRef();
    EXPECT_EQ(hr, S_OK);
  }
  ~Held() { mRenderer->NonDelegatingRelease(); }
  Renderer* operator->() const { return mRenderer; }
  Renderer* mRenderer;
};

TEST(DSSRendererMediaTypes, LayoutCropAspectFlipAndRate) {
  struct Case {
    const char* name;
    TypeSpec spec;
    uint32_t height;
    double aspect;
    int visible;
    int coded;
    bool flip;
    bool interlaced;
  };
  TypeSpec wide = Nv12(1920, 1088);  // non-square pixels: 16:9 over 1920 x 1088
  wide.mSecondForm = true;
  wide.mAspectX = 16;
  wide.mAspectY = 9;
  TypeSpec square = Nv12(1920, 1088);
  TypeSpec cropped = wide;
  cropped.mSourceBottom = 1080;
  TypeSpec topDown = Rgb24(8, -6);
  TypeSpec interlaced = Yuy2(64, 48);
  interlaced.mSecondForm = true;
  interlaced.mInterlaceFlags = 0x1 | 0x80;
  TypeSpec notBobOrWeave = interlaced;
  notBobOrWeave.mInterlaceFlags = 0x1;
  const double wideAspect = (16.0 / 9.0) / (1920.0 / 1088.0);
  const Case cases[] = {
      {"1088 non-square", wide, 1080, 1.0, 1080, 1088, false, false},
      {"1088 square", square, 1088, 1.0, 0, 0, false, false},
      {"1088 source rect", cropped, 1080, wideAspect, 1080, 0, false, false},
      {"bottom-up RGB", Rgb24(8, 6), 6, 1.0, 0, 0, true, false},
      {"top-down RGB", topDown, 6, 1.0, 0, 0, false, false},
      {"bob or weave", interlaced, 48, 1.0, 0, 0, false, true},
      {"interlaced only", notBobOrWeave, 48, 1.0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    Held renderer(nullptr);
    const CMediaType type = MakeType(c.spec);
    EXPECT_EQ(renderer->SetMediaType(&type), S_OK) << c.name;
    const ImageDescriptor layout = renderer->GetOutputLayout();
    EXPECT_EQ(layout.mHeight, c.height) << c.name;
    EXPECT_NEAR(layout.mPixelAspect, c.aspect, 1e-9) << c.name;
    EXPECT_EQ(layout.mBottomUp, 0) << c.name;
    EXPECT_EQ(renderer->GetVisibleHeight(), c.visible) << c.name;
    EXPECT_EQ(renderer->GetCodedHeight(), c.coded) << c.name;
    EXPECT_EQ(renderer->IsFlipped(), c.flip) << c.name;
    EXPECT_EQ(renderer->IsInterlaced(), c.interlaced) << c.name;
    EXPECT_NEAR(renderer->GetStreamFrameRate(), 25.0, 1e-9) << c.name;
    EXPECT_EQ(renderer->GetFirstLayout(), layout) << c.name;
  }
}

TEST(DSSRendererMediaTypes, LaterTypesKeepTheFirstLayoutAndForcedAspectWins) {
  Held renderer(nullptr);
  const CMediaType first = MakeType(Yuy2(64, 48));
  ASSERT_EQ(renderer->SetMediaType(&first), S_OK);
  renderer->SetForcedPixelAspect(8.0 / 9.0);
  const CMediaType second = MakeType(Yuy2(32, 24));
  ASSERT_EQ(renderer->SetMediaType(&second), S_OK);
  EXPECT_EQ(renderer->GetOutputLayout().mWidth, 32u);
  EXPECT_NEAR(renderer->GetOutputLayout().mPixelAspect, 8.0 / 9.0, 1e-12);
  EXPECT_EQ(renderer->GetFirstLayout().mWidth, 64u);

  TypeSpec broken = Yuy2(0, 48);
  const CMediaType invalid = MakeType(broken);
  EXPECT_EQ(renderer->SetMediaType(&invalid), E_FAIL);
  EXPECT_EQ(renderer->SetMediaType(nullptr), E_FAIL);
}

TEST(DSSRendererMediaTypes, AcceptedTypesFollowTheRequest) {
  struct Case {
    const char* name;
    RendererConfig config;
    TypeSpec spec;
    HRESULT result;
  };
  RendererConfig any;
  RendererConfig transparent;
  transparent.mTransparent = true;
  RendererConfig onlyNv12;
  onlyNv12.mFormats = {vek::gfx::PixelFormat_NV12};
  RendererConfig width1280;
  width1280.mWidth = 1280;
  RendererConfig fpsOnly;
  fpsOnly.mFps = 15.0;
  TypeSpec rgb32 = Rgb24(64, 48);
  rgb32.mSubtype = platform::ks::MEDIASUBTYPE_RGB32;
  rgb32.mBitCount = 32;
  const Case cases[] = {
      {"anything", any, Yuy2(64, 48), S_OK},
      {"transparent without alpha", transparent, Yuy2(64, 48), E_FAIL},
      {"transparent with alpha", transparent, rgb32, S_OK},
      {"not in the list", onlyNv12, Yuy2(64, 48), E_FAIL},
      {"in the list", onlyNv12, Nv12(64, 48), S_OK},
      {"other width", width1280, Yuy2(1920, 1080), E_FAIL},
      {"requested width", width1280, Yuy2(1280, 720), S_OK},
      {"frame rate is not compared", fpsOnly, Yuy2(1920, 1080), S_OK},
      // 4:2:0 chroma of an odd width or height has no place in our layouts; packed and RGB do.
      {"4:2:0 of an odd width", any, Nv12(5, 4), E_FAIL},
      {"4:2:0 of an odd height", any, Nv12(6, 3), E_FAIL},
      {"4:2:0 of one pixel", any, Nv12(1, 1), E_FAIL},
      {"4:2:2 of an odd width", any, Yuy2(5, 3), S_OK},
      {"RGB of one pixel", any, Rgb24(1, 1), S_OK},
  };
  for (const Case& c : cases) {
    Held renderer(nullptr);
    renderer->SetConfig(c.config);
    const CMediaType type = MakeType(c.spec);
    EXPECT_EQ(renderer->CheckMediaType(&type), c.result) << c.name;
  }
  Held renderer(nullptr);
  CMediaType other = MakeType(Yuy2(64, 48));
  other.SetFormatType(&platform::ks::FORMAT_MPEGVideo);
  EXPECT_EQ(renderer->CheckMediaType(&other), E_FAIL);
  EXPECT_EQ(renderer->CheckMediaType(nullptr), E_FAIL);
}

// A 25 fps YUY2 renderer fed directly on the test's thread.
class DSSRendererSamples : public ::testing::Test {
protected:
  void SetUp() override {
    const CMediaType type = MakeType(Yuy2(kWidth, kHeight));
    ASSERT_EQ(mRenderer->SetMediaType(&type), S_OK);
  }
  // Renders one sample stamped [inStart, inEnd) whose first byte is inMark.
  HRESULT Render(int64_t inStart, int64_t inEnd, uint8_t inMark = 0, long inLength = kBytes) {
    TestSample sample(kBytes, inMark);
    sample.SetTime(inStart, inEnd);
    sample.Get()->SetActualDataLength(inLength);
    return mRenderer->DoRenderSample(sample.Get());
  }
  // Reads the newest frame as the source's reader does.
  int Read(Image& outImage) {
    const int number = mRenderer->AcquireLatestFrame(outImage);
    mRenderer->ReleaseLastAcquired();
    return number;
  }

  static constexpr int kWidth = 16;
  static constexpr int kHeight = 4;
  static constexpr long kBytes = kWidth * kHeight * 2;
  static constexpr int64_t kPeriod = 400000;
  FakeObserver mObserver;
  Held mRenderer{&mObserver, false};
};

TEST_F(DSSRendererSamples, TimeStampsAndDropStatistics) {
  ASSERT_EQ(Render(0, kPeriod), S_OK);
  EXPECT_EQ(mObserver.NewFrames(), 1);
  EXPECT_EQ(mRenderer->GetLatestFrameNumber(), 1);

  // Three periods later: two frames were lost in one event.
  ASSERT_EQ(Render(3 * kPeriod, 4 * kPeriod), S_OK);
  FrameStatistics stats = mRenderer->GetStatistics();
  EXPECT_EQ(stats.mReceived, 2);
  EXPECT_EQ(stats.mDropped, 2);
  EXPECT_EQ(stats.mDropEvents, 1);

  // A sample whose end lies within a tenth of a period of its start is stamped a period before its end.
  ASSERT_EQ(Render(5 * kPeriod, 5 * kPeriod + 1000), S_OK);
  Image frame;
  EXPECT_EQ(Read(frame), 3);
  stats = mRenderer->GetStatistics();
  EXPECT_NEAR(stats.mReadSlotTime.GetSeconds(), (5 * kPeriod + 1000) / 1e7 - 0.04, 1e-9);
  EXPECT_EQ(stats.mDropped, 2);  // 0.1601 s after 0.12 s is one period on

  // Time going backwards (a seek or a loop) starts the statistics again.
  ASSERT_EQ(Render(kPeriod, 2 * kPeriod), S_OK);
  stats = mRenderer->GetStatistics();
  EXPECT_EQ(stats.mReceived, 1);
  EXPECT_EQ(stats.mDropped, 0);
  EXPECT_EQ(stats.mRead, 0);
  EXPECT_EQ(stats.mReadFrameNumber, -1);
  EXPECT_EQ(mRenderer->GetLatestFrameNumber(), 4);
}

TEST_F(DSSRendererSamples, ReadingTwiceWithoutANewFrameChangesNothing) {
  mRenderer->SetPositionBase(vek::Duration(vek::Duration::kSeconds, 10.0));
  ASSERT_EQ(Render(2 * kPeriod, 3 * kPeriod, 7), S_OK);
  Image first, second;
  const int number = Read(first);
  const FrameStatistics after = mRenderer->GetStatistics();
  EXPECT_EQ(after.mRead, 1);
  EXPECT_EQ(after.mSkippedByReader, 0);
  EXPECT_NEAR(after.mReadPosition.GetSeconds(), 10.08, 1e-9);
  EXPECT_EQ(after.mReadFrameNumber, 252);  // 10.08 s at 25 fps
  EXPECT_EQ(Read(second), number);
  EXPECT_EQ(second.GetPixels(), first.GetPixels());
  EXPECT_EQ(second.GetPixels()[0], 7);
  const FrameStatistics again = mRenderer->GetStatistics();
  EXPECT_EQ(again.mRead, 1);
  EXPECT_EQ(again.mReadFrameNumber, 252);

  Image current;
  ASSERT_TRUE(mRenderer->GetCurrentFrame(current));
  EXPECT_EQ(current.GetPixels(), first.GetPixels());
}

TEST_F(DSSRendererSamples, RefusedSamplesLeaveTheCountersAlone) {
  ASSERT_EQ(Render(0, kPeriod), S_OK);
  // A typed sample whose length does not fit its type.
  {
    TestSample sample(kBytes);
    sample.SetTime(kPeriod, 2 * kPeriod);
    CMediaType smaller = MakeType(Yuy2(kWidth / 2, kHeight));
    sample.Get()->SetMediaType(&smaller);
    EXPECT_EQ(mRenderer->DoRenderSample(sample.Get()), VFW_E_SAMPLE_REJECTED);
  }
  EXPECT_EQ(mRenderer->DoRenderSample(nullptr), E_FAIL);
  EXPECT_EQ(mRenderer->RejectSamples(), 0);
  EXPECT_EQ(Render(kPeriod, 2 * kPeriod), VFW_E_SAMPLE_REJECTED);
  EXPECT_EQ(mRenderer->GetStatistics().mReceived, 1);
  EXPECT_EQ(mRenderer->GetLatestFrameNumber(), 1);
  EXPECT_EQ(mObserver.NewFrames(), 1);
}

TEST_F(DSSRendererSamples, AShortSampleIsCountedButNotCopied) {
  ASSERT_EQ(Render(0, kPeriod, 5), S_OK);
  Image frame;
  Read(frame);
  ASSERT_EQ(Render(kPeriod, 2 * kPeriod, 9, kBytes - 1), S_OK);
  ASSERT_EQ(Read(frame), 2);
  EXPECT_NE(frame.GetPixels()[0], 9);
  EXPECT_NEAR(mRenderer->GetStatistics().mReadSlotTime.GetSeconds(), 0.04, 1e-9);
}

TEST(DSSRendererCopy, BottomUpRowsComeOutTopDown) {
  Held renderer(nullptr);
  const CMediaType type = MakeType(Rgb24(4, 3));  // stride 12
  ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
  TestSample sample(36);
  for (int row = 0; row < 3; ++row) std::memset(sample.Data() + row * 12, 10 * (row + 1), 12);
  ASSERT_EQ(renderer->DoRenderSample(sample.Get()), S_OK);
  Image frame;
  ASSERT_GE(renderer->AcquireLatestFrame(frame), 0);
  EXPECT_EQ(frame.GetDescriptor().mBottomUp, 0);
  EXPECT_EQ(frame.GetRow(0)[0], 30);  // the sample's last row is the picture's top
  EXPECT_EQ(frame.GetRow(2)[11], 10);
  renderer->ReleaseLastAcquired();
}

TEST(DSSRendererCopy, CroppedPlanarFramesTakeChromaFromTheCodedPlane) {
  Held renderer(nullptr, false);
  TypeSpec spec = Nv12(64, 1088);
  spec.mSecondForm = true;
  spec.mAspectX = 16;
  spec.mAspectY = 9;
  const CMediaType type = MakeType(spec);
  ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
  ASSERT_EQ(renderer->GetOutputLayout().mHeight, 1080u);
  // Luma 16 over the visible lines, 99 over the eight padding lines, chroma 200 after 1088 lines.
  TestSample sample(64 * 1088 * 3 / 2, 16);
  std::memset(sample.Data() + 64 * 1080, 99, 64 * 8);
  std::memset(sample.Data() + 64 * 1088, 200, 64 * 544);
  ASSERT_EQ(renderer->DoRenderSample(sample.Get()), S_OK);
  Image frame;
  ASSERT_GE(renderer->AcquireLatestFrame(frame), 0);
  EXPECT_EQ(frame.GetRow(1079)[63], 16);
  const uint8_t* chroma = frame.GetUPlane();
  ASSERT_NE(chroma, nullptr);
  for (int i = 0; i < 64 * 540; ++i) ASSERT_EQ(chroma[i], 200) << i;
  renderer->ReleaseLastAcquired();
}

// The renderer's own allocator with the renderer told that the upstream filter chose it.
class DSSRendererAllocator : public ::testing::Test {
protected:
  void SetUp() override {
    const CMediaType type = MakeType(Yuy2(16, 4));
    ASSERT_EQ(mRenderer->SetMediaType(&type), S_OK);
    mAllocator = mRenderer->GetOwnAllocator();
    ALLOCATOR_PROPERTIES request{2, 128, 1, 0}, actual{};
    ASSERT_EQ(mAllocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 128);
  }

  FakeObserver mObserver;
  Held mRenderer{&mObserver, true};
  IMemAllocator* mAllocator = nullptr;
};

TEST_F(DSSRendererAllocator, PropertiesCommitAndBuffers) {
  IMediaSample* sample = nullptr;
  EXPECT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(mAllocator->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
  ALLOCATOR_PROPERTIES request{2, 256, 1, 0}, actual{};
  EXPECT_EQ(mAllocator->SetProperties(nullptr, &actual), E_POINTER);
  ASSERT_EQ(mAllocator->Commit(), S_OK);
  EXPECT_GE(mRenderer->GetBufferPool()->GetBufferCount(), 4);  // kept ready
  EXPECT_EQ(mAllocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  EXPECT_EQ(actual.cbBuffer, 0);
  ALLOCATOR_PROPERTIES stored{};
  ASSERT_EQ(mAllocator->GetProperties(&stored), S_OK);
  EXPECT_EQ(stored.cbBuffer, 128);

  ASSERT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->GetSize(), 128);
  EXPECT_EQ(mRenderer->GetOwnAllocatorOutstanding(), 1);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);  // no change of format
  sample->Release();
  EXPECT_EQ(mRenderer->GetOwnAllocatorOutstanding(), 0);
  EXPECT_EQ(mAllocator->Decommit(), S_OK);
  EXPECT_EQ(mAllocator->Decommit(), S_OK);
}

TEST_F(DSSRendererAllocator, AChangedFormatResizesBuffersAndTravelsOnTheSample) {
  ASSERT_EQ(mAllocator->Commit(), S_OK);
  const CMediaType larger = MakeType(Yuy2(32, 4));
  ASSERT_EQ(mRenderer->SetMediaType(&larger), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->GetSize(), 256);
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(sample->GetMediaType(&type), S_OK);
  EXPECT_TRUE(CMediaType(*type) == larger);
  DeleteMediaType(type);
  sample->Release();
  mAllocator->Decommit();
}

TEST_F(DSSRendererAllocator, FramesViewTheSampleOnlyWhenItHoldsTheWholeLayout) {
  mRenderer->SetAllocatorInUse(mAllocator);
  ASSERT_TRUE(mRenderer->UsesOwnAllocator());
  ASSERT_EQ(mAllocator->Commit(), S_OK);
  struct Case {
    long length;
    bool inPlace;
  };
  for (const Case c : {Case{128, true}, Case{127, false}}) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memset(buffer, 33, 128);
    sample->SetActualDataLength(c.length);
    ASSERT_EQ(mRenderer->DoRenderSample(sample), S_OK);
    Image frame;
    ASSERT_GE(mRenderer->AcquireLatestFrame(frame), 0);
    EXPECT_EQ(frame.GetPixels() == buffer, c.inPlace) << c.length;
    // The view keeps the pool buffer after the sample is gone.
    sample->Release();
    if (c.inPlace) EXPECT_EQ(frame.GetPixels()[127], 33);
    mRenderer->ReleaseLastAcquired();
  }
  mAllocator->Decommit();
}

TEST(DSSRendererPin, PrivatePropertyAndFixedInterfaces) {
  FakeObserver observer;
  Held renderer(&observer);
  ComPtr<platform::ks::IKsPropertySet> properties;
  ASSERT_EQ(renderer->GetPin(0)->QueryInterface(platform::ks::IID_IKsPropertySet, properties.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(renderer->GetPin(1), nullptr);

  const GUID other = MakeGuid("00000000-0000-0000-0000-000000000001");
  struct Case {
    GUID set;
    DWORD id;
    HRESULT result;
    DWORD support;
  };
  const Case cases[] = {
      {kDSSPrivatePropertySet, 0xAE79CF75, S_OK, 2},
      {kDSSPrivatePropertySet, 0x1, MakeHResult(0x80070490), 0},
      {other, 0xAE79CF75, MakeHResult(0x80070492), 0},
  };
  int sets = 0;
  for (const Case& c : cases) {
    DWORD support = 7;
    EXPECT_EQ(properties->QuerySupported(c.set, c.id, &support), c.result);
    EXPECT_EQ(support, c.support);
    EXPECT_EQ(properties->Set(c.set, c.id, nullptr, 0, nullptr, 0), c.result);
    if (c.result == S_OK) ++sets;
    DWORD returned = 0;
    EXPECT_EQ(properties->Get(c.set, c.id, nullptr, 0, nullptr, 0, &returned), MakeHResult(0x80070492));
  }
  EXPECT_EQ(observer.mPropertySets.load(), sets);

  ComPtr<IVMRWindowlessControl> windowless;
  ASSERT_EQ(renderer->QueryInterface(IID_IVMRWindowlessControl, windowless.ReleaseAndGetVoidAddress()), S_OK);
  LONG width = 0, height = 0, ax = 0, ay = 0;
  EXPECT_EQ(windowless->GetNativeVideoSize(&width, &height, &ax, &ay), S_OK);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(ax, 1);
  EXPECT_EQ(ay, 1);
  RECT source{}, target{};
  EXPECT_EQ(windowless->GetVideoPosition(&source, &target), S_OK);
  EXPECT_EQ(target.right, 720);
  EXPECT_EQ(target.bottom, 480);
  EXPECT_EQ(windowless->SetVideoPosition(&source, &target), E_NOTIMPL);

  // Only the video renderer base answers the quality interfaces.
  void* quality = nullptr;
  EXPECT_EQ(renderer->QueryInterface(IID_IQualProp, &quality), S_OK);
  static_cast<IUnknown*>(quality)->Release();
  HRESULT hr = S_OK;
  auto* plain = new DSSVideoRenderer<CBaseRenderer>(nullptr, true, &hr);
  plain->NonDelegatingAddRef();
  EXPECT_EQ(plain->QueryInterface(IID_IQualProp, &quality), E_NOINTERFACE);
  EXPECT_EQ(plain->QueryInterface(IID_IVMRWindowlessControl, &quality), S_OK);
  static_cast<IUnknown*>(quality)->Release();
  plain->NonDelegatingRelease();
}

}  // namespace
}  // namespace lumora
