#include "unit_webcam_service/gfx/buffers/FrameConverter.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffersImpl.h"

#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/unit_webcam_service/gfx/colour/YUVTestImages.h"

#include "vek/PixelFormat.h"
#include "vek/FrameSections.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using namespace std::chrono_literals;

ImageDescriptor Format(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, bool inAlphaInvalid = false) {
  ImageDescriptor descriptor(inWidth, inHeight, inFormat);
  descriptor.mAlphaInvalid = inAlphaInvalid ? 1 : 0;
  return descriptor;
}

class SharedBuffersTest : public ::testing::Test {
protected:
  std::unique_ptr<SharedBuffersImpl> MakePool(bool inEvents = false, int32_t inCount = lumora::kFrameSectionCount) {
    return std::make_unique<SharedBuffersImpl>(MBString(lumora::kFrameSectionBaseName), true, inCount,
                                               lumora::kFrameSectionDigits, inEvents);
  }
  // Claims, fills with one byte value, stamps and publishes a master frame.
  static SharedBuffer* Publish(SharedBuffers& ioPool, const ImageDescriptor& inFormat, uint8_t inValue) {
    SharedBuffer* buffer = ioPool.Acquire(inFormat, -1, 0);
    if (!buffer) return nullptr;
    Image image;
    EXPECT_TRUE(buffer->GetImage(image));
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      std::memset(image.GetWritableRow(int(y)), inValue, size_t(image.GetWidth()) * image.GetBytesPerPixel());
    }
    ioPool.Release(buffer);
    return buffer;
  }
  // Claims and publishes a BGRA master frame whose pixel (x, y) gets the four bytes inPixel gives.
  static bool PublishBGRA(SharedBuffers& ioPool, const ImageDescriptor& inFormat,
                          const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& inPixel) {
    SharedBuffer* buffer = ioPool.Acquire(inFormat, -1, 0);
    Image image;
    if (!buffer || !buffer->GetImage(image)) return false;
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      uint8_t* row = image.GetWritableRow(int(y));
      for (uint32_t x = 0; x < image.GetWidth(); ++x) std::memcpy(row + 4 * x, inPixel(x, y).data(), 4);
    }
    ioPool.Release(buffer);
    return true;
  }
  // Waits (bounded) for a stream buffer with at least the given sequence.
  static SharedBuffer* WaitForStream(SharedBuffers& ioPool, const ImageDescriptor& inFormat, int64_t inSequence) {
    for (int i = 0; i < 400; ++i) {
      SharedBuffer* buffer = ioPool.FindNewest(inFormat, 0);
      if (buffer && buffer->GetSequence() >= inSequence) return buffer;
      ioPool.Release(buffer);
      std::this_thread::sleep_for(5ms);
    }
    return nullptr;
  }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(SharedBuffersTest, SectionNamesCarryTheIndexBeforeTheWordGlobal) {
  struct Case {
    bool global;
    int32_t digits;
    int32_t index;
    const char* name;
    const char* kernelName;
  };
  const Case cases[] = {
      {true, 2, 0, "Global\\000_VistaroOutput00Global", "\\BaseNamedObjects\\000_VistaroOutput00Global"},
      {true, 2, 7, "Global\\000_VistaroOutput07Global", "\\BaseNamedObjects\\000_VistaroOutput07Global"},
      {true, 2, 39, "Global\\000_VistaroOutput39Global", "\\BaseNamedObjects\\000_VistaroOutput39Global"},
      {false, 3, 5, "000_VistaroOutput005", ""},
  };
  for (const Case& c : cases) {
    MBString name;
    MBString kernelName;
    SharedBufferImpl::MakeNames(MBString(lumora::kFrameSectionBaseName), c.global, c.digits, c.index, name, kernelName);
    EXPECT_EQ(name.ToUTF8(), c.name);
    EXPECT_EQ(kernelName.ToUTF8(), c.kernelName);
  }
  auto pool = MakePool();
  const ImageDescriptor master = Format(8, 8, PixelFormat_BGRA);
  pool->SetFormats(master, {});
  SharedBuffer* buffer = pool->Acquire(master, -1, 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetIndex(), 0);
  EXPECT_EQ(buffer->GetName().ToUTF8(), "Global\\000_VistaroOutput00Global");
  EXPECT_EQ(buffer->GetKernelName().ToUTF8(), "\\BaseNamedObjects\\000_VistaroOutput00Global");
  pool->Release(buffer);
}

TEST_F(SharedBuffersTest, AnotherProcessReadsTheCountAndPixelsThroughTheKernelName) {
  auto pool = MakePool();
  const ImageDescriptor rgb = Format(640, 480, PixelFormat_RGB);
  const ImageDescriptor yv12 = Format(640, 480, PixelFormat_YV12);
  ASSERT_EQ(rgb.mStride, 1920);
  pool->SetFormats(rgb, {yv12});
  SharedBuffer* frame = pool->Acquire(rgb, -1, 0);
  ASSERT_NE(frame, nullptr);
  Image image;
  ASSERT_TRUE(frame->GetImage(image));
  for (uint32_t y = 0; y < 480; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < 1920; ++x) row[x] = uint8_t(x * 7 + y * 13);
  }
  pool->Release(frame);
  SharedBuffer* planar = pool->Acquire(yv12, 3, 0);
  ASSERT_NE(planar, nullptr);
  pool->Release(planar);

  const std::string kernelName = frame->GetKernelName().ToUTF8();
  const std::string planarName = planar->GetKernelName().ToUTF8();
  vek::testing::ChildProcess child([&]() -> int {
    using namespace platform::sync;
    Handle section;
    if (OpenSection(section, kernelName, SectionAccess::Read) != kSuccess) return 1;
    uint64_t size = 0;
    if (GetSectionSize(section, size) != kSuccess || size != 921604) return 2;
    SectionView view;
    if (view.Map(section, SectionAccess::Read, 0, size) != kSuccess) return 3;
    const uint8_t* bytes = static_cast<const uint8_t*>(view.Data());
    if (bytes[0] != 0x00 || bytes[1] != 0x10 || bytes[2] != 0x0E || bytes[3] != 0x00) return 4;  // 921600
    for (uint32_t y = 0; y < 480; ++y) {
      for (uint32_t x = 0; x < 1920; ++x) {
        if (bytes[4 + y * 1920 + x] != uint8_t(x * 7 + y * 13)) return 5;
      }
    }
    SectionView writable;
    if (writable.Map(section, SectionAccess::ReadWrite, 0, size) == kSuccess) return 6;
    Handle other;
    if (OpenSection(other, planarName, SectionAccess::Read) != kSuccess) return 7;
    SectionView planarView;
    if (planarView.Map(other, SectionAccess::Read, 0, 4) != kSuccess) return 8;
    uint32_t count = 0;
    std::memcpy(&count, planarView.Data(), 4);
    return count == 460800 ? 0 : 9;
  });
  EXPECT_EQ(child.Wait(10000), 0);
}

TEST_F(SharedBuffersTest, MasterFramesNumberThemselvesAndConversionsKeepTheirSequence) {
  auto pool = MakePool();
  const ImageDescriptor master = Format(16, 8, PixelFormat_BGRA);
  const ImageDescriptor stream = Format(16, 8, PixelFormat_RGB);
  pool->SetFormats(master, {stream});
  SharedBuffer* first = Publish(*pool, master, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSequence(), 0);
  SharedBuffer* converted = pool->Acquire(stream, 5, 0);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->GetSequence(), 5);
  pool->Release(converted);
  SharedBuffer* second = Publish(*pool, master, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetSequence(), 1);
  // The second frame skipped the buffer holding the first; the third reuses it.
  EXPECT_NE(second, first);
  SharedBuffer* third = Publish(*pool, master, 3);
  EXPECT_EQ(third, first);
  EXPECT_EQ(third->GetSequence(), 2);
  // Formats that are neither the master nor a stream format are refused; keys never mix.
  EXPECT_EQ(pool->Acquire(Format(16, 8, PixelFormat_RGBA), -1, 0), nullptr);
  EXPECT_EQ(pool->FindNewest(Format(16, 8, PixelFormat_RGBA), 0), nullptr);
  EXPECT_EQ(pool->FindNewest(master, 1), nullptr);
  EXPECT_EQ(pool->GetMasterFormat(), master);
}

TEST_F(SharedBuffersTest, ClaimsAndReadersExcludeEachOther) {
  auto pool = MakePool();
  const ImageDescriptor master = Format(16, 8, PixelFormat_BGRA);
  pool->SetFormats(master, {});
  SharedBuffer* published = Publish(*pool, master, 9);
  SharedBuffer* writing = pool->Acquire(master, -1, 0);
  ASSERT_NE(writing, nullptr);
  // The frame being written is skipped: readers get the newest completed one.
  SharedBuffer* read = pool->FindNewest(master, 0);
  EXPECT_EQ(read, published);
  Image image;
  Duration time;
  EXPECT_FALSE(read->GetImage(image));
  EXPECT_FALSE(read->SetTime(Duration(Duration::kSeconds, 1.0)));
  EXPECT_TRUE(writing->SetTime(Duration(Duration::kSeconds, 2.5)));
  EXPECT_TRUE(writing->GetTime(time));
  EXPECT_DOUBLE_EQ(time.Get(Duration::kSeconds), 2.5);
  EXPECT_FALSE(read->GetTime(time));
  pool->Release(writing);
  // The read buffer is not claimed while it has a reader, so a third buffer is made.
  SharedBuffer* next = pool->Acquire(master, -1, 0);
  EXPECT_NE(next, read);
  EXPECT_NE(next, writing);
  EXPECT_EQ(next->GetIndex(), 2);
  pool->Release(next);
  pool->Release(read);
  pool->Release(nullptr);
}

TEST_F(SharedBuffersTest, ReturnedTokensGiveBackOnlyTheReaderUsesHandedOut) {
  auto pool = MakePool();
  const ImageDescriptor master = Format(16, 8, PixelFormat_BGRA);
  pool->SetFormats(master, {});
  SharedBuffer* published = Publish(*pool, master, 4);
  auto* impl = static_cast<SharedBufferImpl*>(published);
  const int32_t token = published->GetIndex();
  ASSERT_EQ(pool->FindNewest(master, 0), published);
  ASSERT_EQ(pool->FindNewest(master, 0), published);
  EXPECT_EQ(impl->GetReaders(), 2);

  // A token nobody handed out (another index, out of range, negative) changes nothing.
  pool->ReleaseByIndex(token + 1);
  pool->ReleaseByIndex(40);
  pool->ReleaseByIndex(-1);
  EXPECT_EQ(impl->GetReaders(), 2);

  // A token never ends a write claim.
  SharedBuffer* writing = pool->Acquire(master, -1, 0);
  ASSERT_NE(writing, nullptr);
  pool->ReleaseByIndex(writing->GetIndex());
  Image image;
  EXPECT_TRUE(writing->GetImage(image));
  pool->Release(writing);

  // Stopped: the buffer is kept while it has readers and deleted by the last returned token; a
  // duplicated token afterwards is ignored.
  pool->Stop();
  EXPECT_EQ(pool->GetBufferCount(), 1u);
  pool->ReleaseByIndex(token);
  EXPECT_EQ(pool->GetBufferCount(), 1u);
  pool->ReleaseByIndex(token);
  EXPECT_EQ(pool->GetBufferCount(), 0u);
  pool->ReleaseByIndex(token);
  EXPECT_EQ(pool->Acquire(master, -1, 0), nullptr);
  pool->Restart();
  SharedBuffer* again = pool->Acquire(master, -1, 0);
  ASSERT_NE(again, nullptr);
  // Freed indices go to the end of the free list, behind the ones never used.
  EXPECT_EQ(again->GetIndex(), 2);
  pool->Release(again);
}

TEST_F(SharedBuffersTest, TokensOfADriverThatWentAreAllGivenBack) {
  auto pool = MakePool();
  const ImageDescriptor master = Format(16, 8, PixelFormat_BGRA);
  pool->SetFormats(master, {});
  SharedBuffer* first = Publish(*pool, master, 1);
  const int32_t firstToken = first->GetIndex();
  ASSERT_EQ(pool->FindNewest(master, 0), first);
  ASSERT_EQ(pool->FindNewest(master, 0), first);
  SharedBuffer* second = Publish(*pool, master, 2);
  ASSERT_EQ(pool->FindNewest(master, 0), second);
  ASSERT_EQ(pool->FindNewest(master, 0), second);
  pool->Release(second);  // one of its two came back
  SharedBuffer* writing = pool->Acquire(master, -1, 0);
  ASSERT_NE(writing, nullptr);

  pool->Stop();
  EXPECT_EQ(pool->GetBufferCount(), 3u);
  pool->ReleaseAllTokens();
  // Both buffers the driver held are free and go with the stop; the write claim stays.
  EXPECT_EQ(pool->GetBufferCount(), 1u);
  Image image;
  EXPECT_TRUE(writing->GetImage(image));
  // Nothing is given back twice.
  pool->ReleaseAllTokens();
  pool->ReleaseByIndex(firstToken);
  EXPECT_TRUE(writing->GetImage(image));
  pool->Release(writing);
  EXPECT_EQ(pool->GetBufferCount(), 0u);
}

TEST_F(SharedBuffersTest, AFullPoolRefusesUntilABufferOfADroppedFormatIsDeleted) {
  auto pool = MakePool();
  const ImageDescriptor master = Format(8, 8, PixelFormat_BGRA);
  const ImageDescriptor stream = Format(8, 8, PixelFormat_RGB);
  pool->SetFormats(master, {stream});
  SharedBuffer* dropped = pool->Acquire(stream, 0, 0);
  ASSERT_NE(dropped, nullptr);
  std::vector<SharedBuffer*> held;
  for (int i = 0; i < 39; ++i) held.push_back(pool->Acquire(master, -1, 0));
  EXPECT_EQ(held.back()->GetIndex(), 39);
  EXPECT_EQ(pool->Acquire(master, -1, 0), nullptr);
  pool->SetFormats(master, {});
  EXPECT_EQ(pool->GetBufferCount(), 40u);
  const int32_t index = dropped->GetIndex();
  pool->Release(dropped);
  EXPECT_EQ(pool->GetBufferCount(), 39u);
  SharedBuffer* fresh = pool->Acquire(master, -1, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetIndex(), index);
  pool->Release(fresh);
  for (SharedBuffer* buffer : held) pool->Release(buffer);
}

TEST_F(SharedBuffersTest, OnlyTheReleaseOfAMasterFrameAnnouncesANewFrame) {
  auto pool = MakePool(true);
  const ImageDescriptor master = Format(8, 8, PixelFormat_BGRA);
  pool->SetFormats(master, {master});
  EXPECT_FALSE(pool->IsConversionRunning());
  Publish(*pool, master, 1);
  EXPECT_EQ(pool->GetNewFrameSignalCount(), 1u);
  SharedBuffer* converted = pool->Acquire(master, 7, 0);
  ASSERT_NE(converted, nullptr);
  pool->Release(converted);
  SharedBuffer* read = pool->FindNewest(master, 0);
  ASSERT_NE(read, nullptr);
  pool->Release(read);
  EXPECT_EQ(pool->GetNewFrameSignalCount(), 1u);
}

TEST_F(SharedBuffersTest, TheConversionThreadFlattensOverTheCheckerboardOnlyForValidAlpha) {
  struct Case {
    bool alphaInvalid;
    uint8_t red, green, blue;
  };
  // Source BGRA bytes 50, 100, 200, alpha 128 over the first cell (0xD0):
  // d + ((c - d) x 128 >> 8) gives red 204, green 154, blue 129.
  const Case cases[] = {{false, 204, 154, 129}, {true, 200, 100, 50}};
  for (const Case& c : cases) {
    auto pool = MakePool(true);
    const ImageDescriptor master = Format(64, 48, PixelFormat_BGRA, c.alphaInvalid);
    const ImageDescriptor stream = Format(64, 48, PixelFormat_RGB);
    pool->SetFormats(master, {master});
    ASSERT_TRUE(PublishBGRA(*pool, master, [](uint32_t, uint32_t) { return std::array<uint8_t, 4>{50, 100, 200, 128}; }));
    // Adding a stream format starts the thread, which converts the newest master frame at once.
    pool->SetFormats(master, {master, stream});
    EXPECT_TRUE(pool->IsConversionRunning());
    SharedBuffer* converted = WaitForStream(*pool, stream, 0);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->GetSequence(), 0);
    const uint8_t* pixel = converted->GetImagePointer()->GetRow(0);
    EXPECT_EQ(pixel[0], c.red);
    EXPECT_EQ(pixel[1], c.green);
    EXPECT_EQ(pixel[2], c.blue);
    pool->Release(converted);
    // A new master frame is converted too.
    Publish(*pool, master, 255);
    converted = WaitForStream(*pool, stream, 1);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->GetImagePointer()->GetRow(47)[3 * 63], 255);
    pool->Release(converted);
    // Only the master left: the thread stops and the stream buffers go.
    pool->SetFormats(master, {master});
    EXPECT_FALSE(pool->IsConversionRunning());
    EXPECT_EQ(pool->FindNewest(stream, 0), nullptr);
  }
}

TEST_F(SharedBuffersTest, ResizedStreamsKeepTheAspectAndCropTheExcess) {
  auto pool = MakePool(true);
  // 80 x 40 master: the 20 columns at each side are red, the middle 40 green.
  const ImageDescriptor master = Format(80, 40, PixelFormat_BGRA);
  const ImageDescriptor sameFormat = Format(20, 20, PixelFormat_BGRA);
  const ImageDescriptor smaller = Format(20, 20, PixelFormat_RGB);
  const ImageDescriptor larger = Format(100, 100, PixelFormat_BGR);
  pool->SetFormats(master, {sameFormat, smaller, larger});
  ASSERT_TRUE(PublishBGRA(*pool, master, [](uint32_t x, uint32_t) {
    const bool side = x < 20 || x >= 60;
    return std::array<uint8_t, 4>{0, uint8_t(side ? 0 : 255), uint8_t(side ? 255 : 0), 255};
  }));
  struct Expect {
    ImageDescriptor format;
    int green;  // byte index of green in a pixel
    int red;
  };
  const Expect expects[] = {{sameFormat, 1, 2}, {smaller, 1, 0}, {larger, 1, 2}};
  for (const Expect& e : expects) {
    SharedBuffer* converted = WaitForStream(*pool, e.format, 0);
    ASSERT_NE(converted, nullptr) << e.format.mWidth << " " << e.format.mFormat;
    const Image* out = converted->GetImagePointer();
    const int bytes = out->GetBytesPerPixel();
    for (uint32_t y = 0; y < out->GetHeight(); ++y) {
      for (uint32_t x = 0; x < out->GetWidth(); ++x) {
        const uint8_t* pixel = out->GetRow(int(y)) + bytes * x;
        ASSERT_EQ(pixel[e.green], 255) << x << "," << y;
        ASSERT_EQ(pixel[e.red], 0) << x << "," << y;
      }
    }
    pool->Release(converted);
  }
}

// The YUV layouts the clients ask for, at the master's size, smaller and larger. The 64 x 48 master
// is two blocks of colour meeting at column 32, so every shared chroma sample, and every pixel of
// an exact halving, lies inside one block: the samples follow the RGB-to-YUV formula exactly. The
// larger stream is converted before it is upscaled (twice through YUV), so it may be off by a step.
TEST_F(SharedBuffersTest, YUVStreamsCarryTheFormulaValuesOfTheMasterFrame) {
  struct Case {
    ImageDescriptor format;
    int tolerance;
  };
  const Case cases[] = {
      {Format(64, 48, PixelFormat_YUY2), 0}, {Format(64, 48, PixelFormat_UYVY), 0},
      {Format(64, 48, PixelFormat_I420), 0}, {Format(64, 48, PixelFormat_YV12), 0},
      {Format(64, 48, PixelFormat_NV12), 0}, {Format(32, 24, PixelFormat_YUY2), 0},
      {Format(32, 24, PixelFormat_I420), 0}, {Format(128, 96, PixelFormat_YUY2), 2},
  };
  const int left[3] = {200, 100, 50}, right[3] = {20, 180, 90};  // R, G, B
  const YUV leftYUV = ToYUV(left[0], left[1], left[2]), rightYUV = ToYUV(right[0], right[1], right[2]);
  // (200, 100, 50): Y = ((13200 + 12900 + 1250 + 128) >> 8) + 16 = 123, U = ((-7600 - 7400 + 5600 +
  // 128) >> 8) + 128 = 91, V = ((22400 - 9400 - 900 + 128) >> 8) + 128 = 175.
  ASSERT_EQ(leftYUV, (YUV{123, 91, 175}));

  auto pool = MakePool(true);
  // Valid, opaque alpha: the frames go over the checkerboard and come out unchanged.
  const ImageDescriptor master = Format(64, 48, PixelFormat_BGRA);
  std::vector<ImageDescriptor> formats = {master};
  for (const Case& c : cases) formats.push_back(c.format);
  pool->SetFormats(master, formats);
  ASSERT_TRUE(PublishBGRA(*pool, master, [&](uint32_t x, uint32_t) {
    const int* rgb = x < 32 ? left : right;
    return std::array<uint8_t, 4>{uint8_t(rgb[2]), uint8_t(rgb[1]), uint8_t(rgb[0]), 255};
  }));

  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format.mWidth << "x" << c.format.mHeight << " format " << c.format.mFormat);
    SharedBuffer* converted = WaitForStream(*pool, c.format, 0);
    ASSERT_NE(converted, nullptr);
    const Image* out = converted->GetImagePointer();
    const int width = int(out->GetWidth()), middle = width / 2;
    // The upscaled stream blends the two colours over a few columns around the middle.
    const int blend = c.tolerance ? 4 : 0;
    for (int y = 0; y < int(out->GetHeight()); ++y) {
      for (int x = 0; x < width; ++x) {
        if (x >= middle - blend && x < middle + blend) continue;
        const YUV expected = x < middle ? leftYUV : rightYUV;
        const YUV actual = SampleAt(*out, x, y);
        ASSERT_LE(std::abs(actual.y - expected.y), c.tolerance) << x << "," << y;
        ASSERT_LE(std::abs(actual.u - expected.u), c.tolerance) << x << "," << y;
        ASSERT_LE(std::abs(actual.v - expected.v), c.tolerance) << x << "," << y;
      }
    }
    pool->Release(converted);
  }
}

// Eight clients in four stream formats: clients of one format read the one buffer made for it, and
// each other format gets its own conversion of the same master frame.
TEST_F(SharedBuffersTest, ClientsOfOneFormatShareOneConversionAndOtherFormatsGetTheirOwn) {
  auto pool = MakePool(true);
  const ImageDescriptor master = Format(64, 48, PixelFormat_BGRA);
  const ImageDescriptor bgr = Format(64, 48, PixelFormat_BGR);
  const ImageDescriptor yuy2 = Format(64, 48, PixelFormat_YUY2);
  const ImageDescriptor i420 = Format(64, 48, PixelFormat_I420);
  const ImageDescriptor smaller = Format(32, 24, PixelFormat_I420);
  const std::vector<ImageDescriptor> clients = {master, bgr, yuy2, i420, master, bgr, yuy2, smaller};
  pool->SetFormats(master, clients);
  // Colours and alpha vary from pixel to pixel, so the flattening shows too.
  const auto pixel = [](uint32_t x, uint32_t y) {
    const int k = int(x * 5 + y * 3);
    return std::array<uint8_t, 4>{uint8_t(k * 7), uint8_t(200 - k), uint8_t(k * 3 + 9), uint8_t(k * 13)};
  };
  ASSERT_TRUE(PublishBGRA(*pool, master, pixel));
  Image source(64, 48, PixelFormat_BGRA);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) std::memcpy(source.GetWritableRow(int(y)) + 4 * x, pixel(x, y).data(), 4);

  std::vector<SharedBuffer*> held;
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "client " << i);
    SharedBuffer* buffer = WaitForStream(*pool, clients[i], 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSequence(), 0);
    for (size_t j = 0; j < i; ++j) {
      // The same buffer for the same format, another for any other.
      if (clients[j] == clients[i]) EXPECT_EQ(held[j]->GetIndex(), buffer->GetIndex());
      else EXPECT_NE(held[j]->GetIndex(), buffer->GetIndex());
    }
    if (clients[i] != master) {
      // What a conversion of this format alone gives.
      Image expected(clients[i]);
      FrameConverter own([&](uint32_t inWidth, uint32_t inHeight) { return pool->GetCheckerboard(inWidth, inHeight); });
      ASSERT_TRUE(own.Convert(source, expected));
      const size_t bytes = clients[i].GetDataSize();
      EXPECT_EQ(std::memcmp(buffer->GetImagePointer()->GetPixels(), expected.GetPixels(), bytes), 0);
    }
    held.push_back(buffer);
  }
  // One master buffer and one buffer per other format: three at 64 x 48, one at 32 x 24.
  EXPECT_EQ(pool->GetBufferCount(), 5u);
  for (SharedBuffer* buffer : held) pool->Release(buffer);
}

// A client joining or leaving changes the pool's formats while the others stream, the master's
// too when a client with alpha comes or goes: each frame still reaches the stream, none skipped.
TEST_F(SharedBuffersTest, NoFrameOfAStreamIsLostWhileClientsJoinAndLeave) {
  auto pool = MakePool(true);
  const ImageDescriptor stream = Format(64, 48, PixelFormat_BGR);
  const ImageDescriptor withAlpha = Format(64, 48, PixelFormat_BGRA);
  const ImageDescriptor yuv = Format(64, 48, PixelFormat_I420);
  struct Step {
    ImageDescriptor master;
    std::vector<ImageDescriptor> formats;
  };
  // The stream alone is its own master; a client with alpha makes the master BGRA.
  const Step steps[] = {{stream, {stream}},
                        {stream, {stream, yuv}},
                        {withAlpha, {yuv, stream, withAlpha}},
                        {withAlpha, {withAlpha, stream}},
                        {stream, {stream}}};
  int64_t sequence = 0;
  for (const Step& step : steps) {
    pool->SetFormats(step.master, step.formats);
    for (int frame = 0; frame < 4; ++frame, ++sequence) {
      SCOPED_TRACE(::testing::Message() << "frame " << sequence << " with " << step.formats.size() << " formats");
      ASSERT_NE(Publish(*pool, step.master, uint8_t(10 + sequence)), nullptr);
      SharedBuffer* received = WaitForStream(*pool, stream, sequence);
      ASSERT_NE(received, nullptr);
      // Exactly this frame: waiting for each before the next is published, a skip would show here.
      EXPECT_EQ(received->GetSequence(), sequence);
      pool->Release(received);
    }
  }
}

TEST_F(SharedBuffersTest, CheckerboardCellsAreAThirtySixthOfTheHeightAndAtLeastOnePixel) {
  auto pool = MakePool(true);
  struct Case {
    uint32_t width, height;
    int cell;
  };
  const Case cases[] = {{8, 20, 1}, {16, 72, 2}, {8, 35, 1}};
  for (const Case& c : cases) {
    const Image checker = pool->GetCheckerboard(c.width, c.height);
    ASSERT_TRUE(checker.IsValid());
    EXPECT_EQ(checker.GetFormat(), PixelFormat_RGBA);
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        const bool first = ((x / c.cell) + (y / c.cell)) % 2 == 0;
        const uint8_t* pixel = checker.GetRow(int(y)) + 4 * x;
        ASSERT_EQ(pixel[0], first ? 0xD0 : 0xBB);
        ASSERT_EQ(pixel[3], 0xFF);
      }
    }
    // Cached: the same storage comes back.
    EXPECT_EQ(pool->GetCheckerboard(c.width, c.height).GetPixels(), checker.GetPixels());
  }
  // Rows A A B B, A A B B, B B A A, B B A A for 2 x 2 cells.
  const Image small = MakeCheckerImage(4, 4, 2, 2, Colour(1, 0, 0, 1), Colour(0, 0, 1, 1));
  const char* rows[] = {"AABB", "AABB", "BBAA", "BBAA"};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(small.GetRow(y)[4 * x] == 255 ? 'A' : 'B', rows[y][x]);
  }
}

}  // namespace
}  // namespace vek::gfx
