#include <gtest/gtest.h>

#include "MFSinkTestSupport.h"
#include "platform/mf/FailureInjection.h"
#include "unit_webcam_service/win/MFImageSurface.h"

using namespace mfsinktest;
using lumora::MFImageSurface;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

namespace {

// A surface over a counting buffer of inLength valid bytes.
struct CountedSurface {
  CountedSurface(const ImageDescriptor& inLayout, DWORD inLength)
      : mBuffer(ComPtr<CountingBuffer>::Adopt(new CountingBuffer(inLength + 64, inLength))),
        mSample(CountingSample(mBuffer.Get())),
        mSurface(new MFImageSurface(mSample.Get(), inLayout)) {}
  ~CountedSurface() {
    if (mSurface != nullptr) mSurface->Release();
  }

  ComPtr<CountingBuffer> mBuffer;
  ComPtr<IMFSample> mSample;
  MFImageSurface* mSurface;
};

const ImageDescriptor kBGRA(8, 4, vek::gfx::PixelFormat_BGRA);  // 128 bytes

TEST(MFImageSurface, LoansNestAndTheLastOneUnlocksTheBufferOnce) {
  CountedSurface s(kBGRA, 128);
  {
    Image first, second;
    s.mSurface->Lock(first);
    s.mSurface->Lock(second);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(s.mBuffer->Data(), first.GetPixels());  // the buffer itself, not a copy
    EXPECT_EQ(first.GetPixels(), second.GetPixels());
    EXPECT_EQ(1, s.mBuffer->LockCalls());
    s.mSurface->Unlock();
    s.mSurface->Unlock();
    // The images hold the pixels on their own.
    EXPECT_EQ(1, s.mBuffer->Held());
    EXPECT_EQ(0x5A, first.GetPixels()[127]);
  }
  EXPECT_EQ(0, s.mBuffer->Held());
  EXPECT_EQ(1, s.mBuffer->UnlockCalls());
  EXPECT_EQ(0, s.mSurface->GetLoanCount());

  // Locked again after all loans ended.
  Image again;
  s.mSurface->Lock(again);
  EXPECT_EQ(2, s.mBuffer->LockCalls());
  s.mSurface->Unlock();
  EXPECT_EQ(1, s.mBuffer->Held());
  again.Reset();
  EXPECT_EQ(0, s.mBuffer->Held());
  s.mSurface->Unlock();  // one too many, with nothing lent, changes nothing
  EXPECT_EQ(0, s.mSurface->GetLoanCount());
  EXPECT_EQ(2, s.mBuffer->UnlockCalls());
}

// A reader's image keeps its sample: the surface and everything else may go first.
TEST(MFImageSurface, ImageOutlivesItsSurfaceAndItsCopies) {
  const long objects = platform::com::LiveObjectCount();
  const int32_t surfaces = vek::gfx::IImageSurface::GetLiveSurfaceCount();
  Image kept;
  {
    CountedSurface s(kBGRA, 128);
    Image image;
    s.mSurface->Lock(image);
    s.mSurface->Unlock();
    Image copy = image;
    image.Reset();
    kept = copy;
  }
  // Surface, sample and buffer are all alive, the buffer still locked.
  EXPECT_EQ(surfaces + 1, vek::gfx::IImageSurface::GetLiveSurfaceCount());
  EXPECT_EQ(objects + 2, platform::com::LiveObjectCount());
  ASSERT_TRUE(kept.IsValid());
  for (uint32_t i = 0; i < kBGRA.GetDataSize(); ++i) ASSERT_EQ(0x5A, kept.GetPixels()[i]);
  kept.Reset();
  EXPECT_EQ(surfaces, vek::gfx::IImageSurface::GetLiveSurfaceCount());
  EXPECT_EQ(objects, platform::com::LiveObjectCount());
}

TEST(MFImageSurface, CropGivesAViewIntoTheSameBuffer) {
  CountedSurface s(kBGRA, 128);
  s.mSurface->SetRect(2, 1, 6, 3);
  Image view;
  s.mSurface->Lock(view);
  ASSERT_TRUE(view.IsValid());
  EXPECT_TRUE(view.IsView());
  EXPECT_EQ(4u, view.GetWidth());
  EXPECT_EQ(2u, view.GetHeight());
  EXPECT_EQ(32, view.GetStride());
  EXPECT_EQ(s.mBuffer->Data() + 1 * 32 + 2 * 4, view.GetPixels());
  s.mSurface->Unlock();

  // A rectangle of the whole picture, or an empty one, is no crop.
  for (const vek::Rect& rect : {vek::Rect{0, 0, 8, 4}, vek::Rect{0, 0, 0, 0}, vek::Rect{3, 3, 3, 9}}) {
    s.mSurface->SetRect(rect.x0, rect.y0, rect.x1, rect.y1);
    Image whole;
    s.mSurface->Lock(whole);
    EXPECT_FALSE(whole.IsView());
    EXPECT_EQ(8u, whole.GetWidth());
    s.mSurface->Unlock();
  }
  view.Reset();
  EXPECT_EQ(0, s.mBuffer->Held());
}

// A buffer holding less than the layout needs gives no image and is not kept locked.
TEST(MFImageSurface, ShortBuffersGiveTheEmptyImage) {
  struct Case {
    const char* mName;
    ImageDescriptor mLayout;
    DWORD mLength;
    bool mImage;
  };
  ImageDescriptor narrowStride = kBGRA;
  narrowStride.mStride = 28;  // rows of 32 bytes would overlap and run past the end
  ImageDescriptor wideStride = kBGRA;
  wideStride.mStride = 40;
  const Case cases[] = {
      {"BGRA exact", kBGRA, 128, true},
      {"BGRA one byte short", kBGRA, 127, false},
      {"NV12 with chroma", ImageDescriptor(16, 8, vek::gfx::PixelFormat_NV12), 192, true},
      {"NV12 luma only", ImageDescriptor(16, 8, vek::gfx::PixelFormat_NV12), 128, false},
      {"YV12 with chroma", ImageDescriptor(16, 8, vek::gfx::PixelFormat_YV12), 192, true},
      {"YV12 one byte short", ImageDescriptor(16, 8, vek::gfx::PixelFormat_YV12), 191, false},
      {"padded rows", wideStride, 160, true},
      {"padded rows short", wideStride, 159, false},
      {"stride below the row", narrowStride, 200, false},
      {"no layout", ImageDescriptor(), 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    CountedSurface s(c.mLayout, c.mLength);
    Image image;
    s.mSurface->Lock(image);
    EXPECT_EQ(c.mImage, image.IsValid());
    EXPECT_EQ(c.mImage ? 1 : 0, s.mBuffer->Held());
    s.mSurface->Unlock();
    image.Reset();
    EXPECT_EQ(0, s.mBuffer->Held());
    EXPECT_EQ(s.mBuffer->LockCalls(), s.mBuffer->UnlockCalls());
  }
}

// A loan that could not lock still counts, so it cannot end another reader's loan.
TEST(MFImageSurface, FailedLocksStayMatched) {
  auto sample = MemorySample(128, 1, 0);
  auto surface = ComPtr<vek::gfx::IImageSurface>::Adopt(new MFImageSurface(sample.Get(), kBGRA));
  Image failed, good;
  {
    platform::mf::ScopedInjectedFailure noBuffer("IMFSample::GetBufferByIndex", E_FAIL, 1);
    surface->Lock(failed);
  }
  EXPECT_FALSE(failed.IsValid());
  surface->Lock(good);
  ASSERT_TRUE(good.IsValid());
  surface->Unlock();  // the failed loan's
  EXPECT_EQ(2, static_cast<MFImageSurface*>(surface.Get())->GetLoanCount());
  surface->Unlock();
  good.Reset();
  EXPECT_EQ(0, static_cast<MFImageSurface*>(surface.Get())->GetLoanCount());

  {
    platform::mf::ScopedInjectedFailure noLock("IMFMediaBuffer::Lock", E_FAIL, 1);
    surface->Lock(failed);
    EXPECT_FALSE(failed.IsValid());
    surface->Unlock();
  }
  surface->Lock(good);
  EXPECT_TRUE(good.IsValid());
  surface->Unlock();
}

}  // namespace
