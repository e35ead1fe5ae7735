#include "unit_webcam_service/gfx/image/Image.h"

#include "unit_webcam_service/gfx/image/SharedImageData.h"
#include "unit_webcam_service/gfx/image/SmartImageData.h"

#include "vek/SmartAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

// A byte pattern that differs between neighbouring bytes and rows.
uint8_t Pattern(size_t inIndex) { return uint8_t(inIndex * 7 + inIndex / 251); }

void FillStorage(Image& ioImage) {
  uint8_t* base = ioImage.GetWritablePixels() - ioImage.GetDescriptor().mOffset;
  const size_t size = ioImage.GetDescriptor().GetDataSize();
  for (size_t i = 0; i < size; ++i) base[i] = Pattern(i);
}

const uint8_t* Storage(const Image& inImage) {
  return static_cast<const uint8_t*>(inImage.GetData()->GetData());
}

int32_t SmartCount(const Image& inImage) {
  return const_cast<SmartImageData*>(static_cast<const SmartImageData*>(inImage.GetData()))->GetReferenceCount();
}

TEST(Image, EmptyImage) {
  const Image empty;
  EXPECT_EQ(empty.GetFormat(), 0);
  EXPECT_EQ(empty.GetDescriptor().mPixelAspect, 1.0);
  EXPECT_EQ(empty.GetBytesPerPixel(), 0);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_FALSE(empty.IsView());
  EXPECT_EQ(empty.GetRow(0), nullptr);
  EXPECT_EQ(empty.GetUPlane(), nullptr);

  // A zero size gives the empty image, format and all.
  const Image zero(0, 0, PixelFormat_RGB);
  EXPECT_EQ(zero.GetFormat(), 0);
  EXPECT_EQ(zero.GetData(), nullptr);
  // So does a side beyond the limit or a negative size read as unsigned.
  EXPECT_EQ(Image(16385, 2, PixelFormat_UInt8).GetData(), nullptr);
  EXPECT_EQ(Image(uint32_t(-2), 2, PixelFormat_UInt8).GetData(), nullptr);
}

TEST(Image, BuiltFromSizeAndFormatHasGaplessRows) {
  const Image image(640, 480, PixelFormat_RGB);
  ASSERT_NE(image.GetData(), nullptr);
  EXPECT_EQ(image.GetData()->GetKind(), ImageDataKind_Smart);
  EXPECT_EQ(image.GetStride(), 1920);
  EXPECT_EQ(image.GetBytesPerPixel(), 3);
  EXPECT_EQ(image.GetRow(1) - image.GetRow(0), 1920);
  EXPECT_EQ(image.GetPixels(), Storage(image));
}

TEST(Image, CopiesShareStorageUntilWrittenForCopyOnWriteKind) {
  Image original(640, 480, PixelFormat_RGB);
  std::memset(original.GetWritablePixels(), 0x11, original.GetDescriptor().GetDataSize());
  Image copy = original;
  // A copy never copies pixels.
  EXPECT_EQ(copy.GetRow(0), original.GetRow(0));
  EXPECT_EQ(SmartCount(original), 2);

  std::memset(copy.GetWritableRow(5), 0x22, 1920);
  EXPECT_NE(copy.GetRow(0), original.GetRow(0));
  EXPECT_EQ(original.GetRow(5)[0], 0x11);
  EXPECT_EQ(copy.GetRow(5)[0], 0x22);
  EXPECT_EQ(copy.GetRow(4)[0], 0x11);  // the rest was carried over
  EXPECT_EQ(SmartCount(original), 1);
  EXPECT_EQ(SmartCount(copy), 1);

  // The last holder writes in place.
  const uint8_t* before = original.GetRow(0);
  EXPECT_EQ(original.GetWritableRow(0), before);
}

TEST(Image, SharedStorageIsWrittenByEveryHolder) {
  Image original(ImageDescriptor(640, 480, PixelFormat_RGB), nullptr, ImageDataKind_Shared);
  ASSERT_EQ(original.GetData()->GetKind(), ImageDataKind_Shared);
  Image copy = original;
  EXPECT_EQ(copy.GetRow(0), original.GetRow(0));
  copy.GetWritableRow(5)[0] = 0x33;
  EXPECT_EQ(copy.GetRow(0), original.GetRow(0));
  EXPECT_EQ(original.GetRow(5)[0], 0x33);
}

TEST(Image, WrappedPixelsStayTheCallersAndInternalBuffersAreNeverShared) {
  std::vector<uint8_t> pixels(4 * 3 * 2, 9);
  {
    Image wrapped(ImageDescriptor(4, 2, PixelFormat_RGB), pixels.data(), ImageDataKind_Dumb);
    ASSERT_EQ(wrapped.GetData()->GetKind(), ImageDataKind_Dumb);
    EXPECT_EQ(wrapped.GetPixels(), pixels.data());
    Image copy = wrapped;
    EXPECT_EQ(copy.GetPixels(), pixels.data());
    EXPECT_NE(copy.GetData(), wrapped.GetData());  // a new wrapper of the same pixels
    copy.GetWritableRow(1)[0] = 1;
    EXPECT_EQ(pixels[12], 1);
  }
  EXPECT_EQ(pixels[0], 9);  // the wrappers are gone, the pixels are still the caller's

  // Kind 1 needs pixels.
  EXPECT_EQ(Image(ImageDescriptor(4, 2, PixelFormat_RGB), nullptr, ImageDataKind_Dumb).GetData(), nullptr);

  Image internal(ImageDescriptor(4, 2, PixelFormat_RGB), pixels.data(), ImageDataKind_InternalBuffer);
  EXPECT_NE(internal.GetPixels(), pixels.data());  // a copy of the given pixels
  EXPECT_EQ(internal.GetPixels()[12], 1);
  Image copy = internal;
  EXPECT_NE(copy.GetPixels(), internal.GetPixels());
  EXPECT_EQ(std::memcmp(copy.GetPixels(), internal.GetPixels(), pixels.size()), 0);
  copy.GetWritableRow(0)[0] = 77;
  EXPECT_EQ(internal.GetRow(0)[0], 9);
}

TEST(Image, CreateImageData) {
  std::vector<uint8_t> pixels(1000, 5);
  EXPECT_EQ(CreateImageData(ImageDataKind_Dumb, 1000, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateImageData(4, 1000, pixels.data(), nullptr), nullptr);
  EXPECT_EQ(CreateImageData(-1, 1000, pixels.data(), nullptr), nullptr);
  EXPECT_EQ(CreateImageData(ImageDataKind_Smart, 0, nullptr, nullptr), nullptr);
  for (int kind : {0, 2, 3}) {
    ImageData* data = CreateImageData(kind, 1000, pixels.data(), nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetKind(), kind);
    EXPECT_NE(data->GetData(), pixels.data());
    EXPECT_EQ(static_cast<const uint8_t*>(data->GetData())[999], 5);
    data->Release();
  }
}

TEST(Image, PooledBuffersAreSharedButNeverWrittenThroughAnotherHolder) {
  SmartAllocator* pool = SmartAllocator::Create(0, 4 * 4 * 4, 1);
  void* buffer = pool->Alloc(64);
  std::memset(buffer, 3, 64);
  {
    // Storage made over one of the pool's buffers shares it instead of copying.
    Image image(ImageDescriptor(4, 4, PixelFormat_RGBA), buffer, ImageDataKind_Smart, pool);
    EXPECT_EQ(image.GetPixels(), buffer);
    Image copy = image;
    copy.GetWritableRow(0)[0] = 200;  // the copy gets its own bytes, not the pool's buffer again
    EXPECT_NE(copy.GetPixels(), buffer);
    EXPECT_EQ(static_cast<uint8_t*>(buffer)[0], 3);
  }
  pool->Free(buffer);
  EXPECT_EQ(pool->GetIdleCount(), pool->GetBufferCount());
  pool->Release();
}

TEST(Image, AssignmentTakesTheNewStorageBeforeReleasingTheOld) {
  Image image(8, 8, PixelFormat_UInt8);
  image.GetWritablePixels()[0] = 42;
  const Image& alias = image;
  image = alias;
  ASSERT_NE(image.GetData(), nullptr);
  EXPECT_EQ(image.GetPixels()[0], 42);
  EXPECT_EQ(SmartCount(image), 1);

  Image other(2, 2, PixelFormat_UInt8);
  other = image;
  EXPECT_EQ(SmartCount(image), 2);
  other.Reset();
  EXPECT_EQ(SmartCount(image), 1);
  EXPECT_EQ(other.GetFormat(), 0);

  Image moved = std::move(other = image);
  EXPECT_EQ(SmartCount(image), 2);
  EXPECT_EQ(other.GetData(), nullptr);
}

TEST(Image, SubImageOffsetsAndViews) {
  const Image parent(640, 480, PixelFormat_RGB);
  const Image sub(parent, Rect{10, 20, 110, 70});
  EXPECT_EQ(sub.GetWidth(), 100u);
  EXPECT_EQ(sub.GetHeight(), 50u);
  EXPECT_EQ(sub.GetStride(), 1920);
  EXPECT_EQ(sub.GetDescriptor().mOffset, 38430u);
  EXPECT_TRUE(sub.IsView());
  EXPECT_EQ(sub.GetData(), parent.GetData());
  EXPECT_EQ(sub.GetRow(0), parent.GetRow(20) + 30);

  const Image subSub(sub, Rect{5, 5, 15, 15});
  EXPECT_EQ(subSub.GetDescriptor().mOffset, 38430u + 5 * 1920 + 15);
  EXPECT_TRUE(subSub.IsView());
  // The whole of a view is still only part of the storage.
  EXPECT_TRUE(Image(sub, Rect{0, 0, 100, 50}).IsView());
  // The whole of the parent is no view.
  EXPECT_FALSE(Image(parent, Rect{0, 0, 640, 480}).IsView());
}

TEST(Image, SubImageRectanglesAreClippedToTheParent) {
  const Image parent(640, 480, PixelFormat_RGB);
  struct Case {
    Rect rect;
    uint32_t width, height, offset;
  } cases[] = {
      {{-10, -10, 50, 40}, 50, 40, 0},
      {{600, 400, 700, 500}, 40, 80, 400 * 1920 + 600 * 3},
      {{0, 0, 10000, 10000}, 640, 480, 0},
  };
  for (const Case& c : cases) {
    const Image sub(parent, c.rect);
    EXPECT_EQ(sub.GetWidth(), c.width);
    EXPECT_EQ(sub.GetHeight(), c.height);
    EXPECT_EQ(sub.GetDescriptor().mOffset, c.offset);
  }
  for (Rect rect : {Rect{700, 0, 800, 10}, Rect{10, 10, 10, 20}, Rect{50, 50, 20, 20}, Rect{0, -30, 10, -1}}) {
    const Image sub(parent, rect);
    EXPECT_EQ(sub.GetData(), nullptr);
    EXPECT_EQ(sub.GetFormat(), 0);
  }
  EXPECT_EQ(Image(Image(), Rect{0, 0, 1, 1}).GetData(), nullptr);
}

TEST(Image, SubImageChromaOffsets) {
  struct Case {
    int32_t format;
    uint32_t u, v;
  } cases[] = {
      {PixelFormat_YV12, 387205, 310405},
      {PixelFormat_I420, 307200 + 3205, 384000 + 3205},
      {PixelFormat_I422, 307200 + 6405, 460800 + 6405},
      {PixelFormat_I444, 307200 + 12810, 614400 + 12810},
      {PixelFormat_NV12, 307200 + 6400 + 10, 307200 + 6400 + 11},
      {PixelFormat_YUY2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetPixelFormatName(c.format).GetUTF8());
    const Image parent(640, 480, c.format);
    const Image sub(parent, Rect{10, 20, 110, 70});
    EXPECT_EQ(sub.GetDescriptor().mUOffset, c.u);
    EXPECT_EQ(sub.GetDescriptor().mVOffset, c.v);
  }
  // A sub-image of a sub-image starts from its parent's stored offsets: odd x0 and y0 halve down.
  const Image yv12(640, 480, PixelFormat_YV12);
  const Image sub(Image(yv12, Rect{10, 20, 110, 70}), Rect{3, 5, 13, 15});
  EXPECT_EQ(sub.GetDescriptor().mUOffset, 387205u + 2 * 320 + 1);
  EXPECT_EQ(sub.GetDescriptor().mVOffset, 310405u + 2 * 320 + 1);
  EXPECT_EQ(sub.GetDescriptor().mOffset, 25u * 640 + 13);
  // NV12 keeps U on an even byte: x0 has its lowest bit cleared.
  const Image nv12(Image(640, 480, PixelFormat_NV12), Rect{7, 3, 17, 13});
  EXPECT_EQ(nv12.GetDescriptor().mUOffset, 307200u + 1 * 640 + 6);
  EXPECT_EQ(nv12.GetDescriptor().mVOffset, 307200u + 1 * 640 + 7);
}

TEST(Image, FirstWriteThroughACopyOnWriteViewMakesCompactStorage) {
  Image parent(640, 480, PixelFormat_RGB);
  FillStorage(parent);
  Image view(parent, Rect{10, 20, 110, 70});
  view.GetWritableRow(0)[0] = 0xEE;
  EXPECT_FALSE(view.IsView());
  EXPECT_EQ(view.GetStride(), 300);
  EXPECT_EQ(view.GetDescriptor().mOffset, 0u);
  EXPECT_NE(view.GetData(), parent.GetData());
  EXPECT_EQ(SmartCount(parent), 1);
  EXPECT_EQ(parent.GetRow(20)[30], Pattern(20 * 1920 + 30));  // parent untouched
  for (int y = 0; y < 50; ++y)
    for (int x = (y == 0 ? 1 : 0); x < 300; ++x)
      ASSERT_EQ(view.GetRow(y)[x], Pattern(size_t(20 + y) * 1920 + 30 + x)) << y << "," << x;

  // A view of shared storage writes into it.
  Image shared(ImageDescriptor(640, 480, PixelFormat_RGB), nullptr, ImageDataKind_Shared);
  Image sharedView(shared, Rect{10, 20, 110, 70});
  sharedView.GetWritableRow(0)[0] = 0xAB;
  EXPECT_TRUE(sharedView.IsView());
  EXPECT_EQ(shared.GetRow(20)[30], 0xAB);
}

// Every plane of a compact copy holds the parent's samples of the rectangle, packed.
TEST(Image, CompactCopyOfPlanarViews) {
  struct Case {
    int32_t format;
    int cw, ch;  // chroma plane size for the 100 x 50 rectangle at (10, 20)
  } cases[] = {
      {PixelFormat_YV12, 50, 25}, {PixelFormat_I420, 50, 25}, {PixelFormat_I422, 50, 50},
      {PixelFormat_I444, 100, 50}, {PixelFormat_NV12, 100, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetPixelFormatName(c.format).GetUTF8());
    Image parent(640, 480, c.format);
    FillStorage(parent);
    const ImageDescriptor& pd = parent.GetDescriptor();
    for (int kind : {0, 3}) {
      const Image copy(parent, Rect{10, 20, 110, 70}, true, kind);
      ASSERT_NE(copy.GetData(), nullptr);
      EXPECT_EQ(copy.GetData()->GetKind(), kind);
      EXPECT_FALSE(copy.IsView());
      EXPECT_EQ(copy.GetStride(), 100);
      EXPECT_EQ(copy.GetDescriptor().mOffset, 0u);
      EXPECT_EQ(copy.GetDescriptor().mUOffset, 0u);
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(copy.GetRow(y)[x], Pattern(size_t(20 + y) * 640 + 10 + x));
      // Chroma samples of the rectangle in the parent, by the layouts of the formats.
      const uint8_t* base = Storage(copy);
      const size_t luma = 100 * 50;
      for (int y = 0; y < c.ch; ++y) {
        for (int x = 0; x < c.cw; ++x) {
          size_t parentU, parentV, copyU, copyV;
          switch (c.format) {
            case PixelFormat_NV12:
              parentU = pd.GetUOffset() + size_t(10 + y) * 640 + 10 + x;
              ASSERT_EQ(base[luma + y * 100 + x], Storage(parent)[parentU]);
              continue;
            case PixelFormat_I444:
              parentU = pd.GetUOffset() + size_t(20 + y) * 640 + 10 + x;
              parentV = pd.GetVOffset() + size_t(20 + y) * 640 + 10 + x;
              copyU = luma + y * 100 + x;
              copyV = 2 * luma + y * 100 + x;
              break;
            case PixelFormat_I422:
              parentU = pd.GetUOffset() + size_t(20 + y) * 320 + 5 + x;
              parentV = pd.GetVOffset() + size_t(20 + y) * 320 + 5 + x;
              copyU = luma + y * 50 + x;
              copyV = luma + 2500 + y * 50 + x;
              break;
            default:  // 4:2:0, first plane in memory order first
              parentU = pd.GetUOffset() + size_t(10 + y) * 320 + 5 + x;
              parentV = pd.GetVOffset() + size_t(10 + y) * 320 + 5 + x;
              copyU = luma + (c.format == PixelFormat_I420 ? 0 : 1250) + y * 50 + x;
              copyV = luma + (c.format == PixelFormat_I420 ? 1250 : 0) + y * 50 + x;
              break;
          }
          ASSERT_EQ(base[copyU], Storage(parent)[parentU]) << x << "," << y;
          ASSERT_EQ(base[copyV], Storage(parent)[parentV]) << x << "," << y;
          // The default offsets of the compact layout find the same samples.
          ASSERT_EQ(copy.GetUPlane() - base, ptrdiff_t(copyU - (y * (c.cw) + x)));
        }
      }
    }
  }
}

TEST(Image, Allocate) {
  Image image(64, 48, PixelFormat_BGRA);
  const uint8_t* pixels = image.GetPixels();
  EXPECT_FALSE(image.Allocate(64, 48, 0));
  EXPECT_FALSE(image.Allocate(64, 48, PixelFormat_BGRA));
  EXPECT_EQ(image.GetPixels(), pixels);

  Image keep = image;  // so the old storage cannot be handed back at the same address
  EXPECT_TRUE(image.Allocate(32, 48, 0));
  EXPECT_EQ(image.GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(image.GetStride(), 128);
  EXPECT_NE(image.GetData(), keep.GetData());
  EXPECT_EQ(SmartCount(keep), 1);

  EXPECT_TRUE(image.Allocate(32, 48, PixelFormat_RGB));
  EXPECT_EQ(image.GetStride(), 96);
  EXPECT_EQ(image.GetBytesPerPixel(), 3);

  // No storage: the layout still changes.
  EXPECT_TRUE(image.Allocate(20000, 4, 0));
  EXPECT_EQ(image.GetWidth(), 20000u);
  EXPECT_EQ(image.GetData(), nullptr);
}

TEST(Image, Planes) {
  Image rgb(8, 8, PixelFormat_RGB);
  ImageDescriptor plane;
  uint8_t* pixels = nullptr;
  EXPECT_EQ(rgb.GetWritableUPlane(), nullptr);
  EXPECT_EQ(rgb.GetWritableVPlane(), nullptr);
  EXPECT_FALSE(rgb.GetPlane(1, plane, pixels));
  ASSERT_TRUE(rgb.GetPlane(0, plane, pixels));
  EXPECT_EQ(pixels, rgb.GetPixels());

  Image yv12(640, 480, PixelFormat_YV12);
  ASSERT_TRUE(yv12.GetPlane(1, plane, pixels));
  EXPECT_EQ(pixels - Storage(yv12), 307200);  // V first
  EXPECT_EQ(plane.mWidth, 320u);
  ASSERT_TRUE(yv12.GetPlane(2, plane, pixels));
  EXPECT_EQ(pixels - Storage(yv12), 384000);

  Image i420(640, 480, PixelFormat_I420);
  ASSERT_TRUE(i420.GetPlane(1, plane, pixels));
  EXPECT_EQ(pixels - Storage(i420), 307200);  // U first
  ASSERT_TRUE(i420.GetPlane(2, plane, pixels));
  EXPECT_EQ(pixels - Storage(i420), 384000);

  Image nv12(640, 480, PixelFormat_NV12);
  ASSERT_TRUE(nv12.GetPlane(1, plane, pixels));
  EXPECT_EQ(pixels - Storage(nv12), 307200);
  EXPECT_EQ(plane.mFormat, PixelFormat_UInt16);
  EXPECT_FALSE(nv12.GetPlane(2, plane, pixels));

  Image empty;
  EXPECT_EQ(empty.GetWritableUPlane(), nullptr);
}

TEST(Image, ClearZeroesOnlyTheVisiblePixels) {
  Image whole(16, 8, PixelFormat_I420);
  FillStorage(whole);
  whole.Clear();
  for (size_t i = 0; i < whole.GetDescriptor().GetDataSize(); ++i) ASSERT_EQ(Storage(whole)[i], 0) << i;

  // Views of shared storage are cleared in place: the rectangle and nothing around it.
  struct Case {
    int32_t format;
    size_t cleared;  // bytes zeroed for the 4 x 4 rectangle at (2, 2) of a 16 x 8 image
  } cases[] = {
      {PixelFormat_RGBA, 4 * 4 * 4}, {PixelFormat_I420, 16 + 2 * 4}, {PixelFormat_NV12, 16 + 8},
      {PixelFormat_I422, 16 + 2 * 8}, {PixelFormat_I444, 3 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetPixelFormatName(c.format).GetUTF8());
    Image shared(ImageDescriptor(16, 8, c.format), nullptr, ImageDataKind_Shared);
    const size_t size = shared.GetDescriptor().GetDataSize();
    std::memset(shared.GetWritablePixels(), 0xFF, size);
    Image view(shared, Rect{2, 2, 6, 6});
    view.Clear();
    size_t zeros = 0;
    for (size_t i = 0; i < size; ++i) zeros += Storage(shared)[i] == 0;
    EXPECT_EQ(zeros, c.cleared);
    const int bpp = shared.GetBytesPerPixel();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4 * bpp; ++x) ASSERT_EQ(view.GetRow(y)[x], 0);
    EXPECT_EQ(view.GetUPlane()[0], c.format == PixelFormat_RGBA ? 0xFF : 0);
  }
}

TEST(Image, Subsample) {
  for (int32_t format : {PixelFormat_UInt8, PixelFormat_RGB565, PixelFormat_RGB, PixelFormat_BGRA,
                         PixelFormat_RGBA16, PixelFormat_RGBA32f}) {
    SCOPED_TRACE(GetPixelFormatName(format).GetUTF8());
    Image source(641, 481, format);
    FillStorage(source);
    const Image half = source.Subsample(2);
    ASSERT_EQ(half.GetWidth(), 320u);
    ASSERT_EQ(half.GetHeight(), 240u);
    EXPECT_EQ(half.GetFormat(), format);
    const int bpp = source.GetBytesPerPixel();
    EXPECT_EQ(half.GetStride(), 320 * bpp);
    for (int y : {0, 1, 239})
      for (int x : {0, 1, 2, 319})
        EXPECT_EQ(std::memcmp(half.GetRow(y) + x * bpp, source.GetRow(2 * y) + 2 * x * bpp, bpp), 0) << x << "," << y;
  }
  const Image three = Image(7, 7, PixelFormat_UInt8).Subsample(3);
  EXPECT_EQ(three.GetWidth(), 2u);
  EXPECT_EQ(Image(8, 8, PixelFormat_UInt8).Subsample(0).GetData(), nullptr);
  EXPECT_EQ(Image(1, 1, PixelFormat_UInt8).Subsample(2).GetData(), nullptr);
}

TEST(Image, AssignDetachedNeverAliasesWrappedOrSharedPixels) {
  std::vector<uint8_t> pixels(4 * 4 * 3, 6);
  const Image wrapped(ImageDescriptor(4, 4, PixelFormat_RGB), pixels.data(), ImageDataKind_Dumb);
  const Image shared(ImageDescriptor(4, 4, PixelFormat_RGB), pixels.data(), ImageDataKind_Shared);
  const Image smart(4, 4, PixelFormat_RGB);
  for (const Image* source : {&wrapped, &shared}) {
    Image detached;
    detached.AssignDetached(*source);
    ASSERT_NE(detached.GetData(), nullptr);
    EXPECT_EQ(detached.GetData()->GetKind(), ImageDataKind_Smart);
    EXPECT_NE(detached.GetPixels(), source->GetPixels());
    EXPECT_EQ(detached.GetPixels()[47], 6);
  }
  Image detached;
  detached.AssignDetached(smart);
  EXPECT_EQ(detached.GetPixels(), smart.GetPixels());
}

// A picture kept every frame from wrapped pixels of changing sizes and layouts: each copy holds that
// frame's pixels, goes into the kept storage when only it holds storage of the copy's size, and never
// into storage another image still holds.
TEST(Image, AssignDetachedReusesOnlyStorageItAloneHolds) {
  struct Frame {
    uint32_t mWidth, mHeight;
    int32_t mFormat, mStride;
    int mKind;
    bool mReused;
  };
  const Frame frames[] = {
      {8, 6, PixelFormat_RGB, 24, ImageDataKind_Shared, false}, {8, 6, PixelFormat_RGB, 32, ImageDataKind_Dumb, true},
      {4, 6, PixelFormat_RGB, 12, ImageDataKind_Shared, false}, {4, 6, PixelFormat_RGB, 16, ImageDataKind_Shared, false},
      {6, 4, PixelFormat_RGB, 18, ImageDataKind_Dumb, true},    {8, 6, PixelFormat_I420, 8, ImageDataKind_Shared, true},
  };
  Image kept;
  Image holder;  // takes the kept picture after the third frame
  for (size_t i = 0; i < std::size(frames); ++i) {
    const Frame& f = frames[i];
    SCOPED_TRACE(::testing::Message() << "frame " << i);
    ImageDescriptor layout(f.mWidth, f.mHeight, f.mFormat);
    layout.mStride = f.mStride;
    std::vector<uint8_t> pixels(layout.GetDataSize());
    for (size_t b = 0; b < pixels.size(); ++b) pixels[b] = uint8_t(b * 5 + i * 31 + 1);
    const Image source(layout, pixels.data(), f.mKind);
    const uint8_t* before = kept.GetPixels();
    const std::vector<uint8_t> heldBytes = holder.IsValid()
                                               ? std::vector<uint8_t>(holder.GetPixels(), holder.GetPixels() + holder.GetDescriptor().GetDataSize())
                                               : std::vector<uint8_t>();
    kept.AssignDetached(source);
    EXPECT_EQ(kept.GetPixels() == before, f.mReused);
    EXPECT_EQ(kept.GetData()->GetKind(), ImageDataKind_Smart);
    const int32_t rowBytes = int32_t(f.mWidth) * kept.GetBytesPerPixel();
    EXPECT_EQ(kept.GetStride(), rowBytes);
    for (uint32_t y = 0; y < f.mHeight; ++y)
      EXPECT_EQ(std::memcmp(kept.GetRow(int(y)), pixels.data() + size_t(y) * size_t(f.mStride), size_t(rowBytes)), 0) << y;
    if (holder.IsValid())
      EXPECT_EQ(std::vector<uint8_t>(holder.GetPixels(), holder.GetPixels() + holder.GetDescriptor().GetDataSize()), heldBytes);
    if (i % 3 == 2) holder = kept;
  }
}

}  // namespace
}  // namespace vek::gfx
