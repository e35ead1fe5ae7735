#include "unit_webcam_service/gfx/buffers/FrameConverter.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

// A BGRA frame whose colours and alpha change from pixel to pixel (seeded), so a step made from
// the wrong pixels, or left over from an earlier frame, shows in the bytes.
void Paint(Image& ioImage, int inSeed) {
  for (uint32_t y = 0; y < ioImage.GetHeight(); ++y) {
    uint8_t* row = ioImage.GetWritableRow(int(y));
    for (uint32_t x = 0; x < ioImage.GetWidth(); ++x) {
      const int k = int(x * 7 + y * 13) + inSeed;
      const uint8_t pixel[4] = {uint8_t(k * 3), uint8_t(255 - k), uint8_t(k * 5 + 40), uint8_t(k * 11)};
      std::memcpy(row + 4 * x, pixel, 4);
    }
  }
}

Image Checker(uint32_t inWidth, uint32_t inHeight) {
  const int cell = std::max(int(inHeight / 36), 1);
  return MakeCheckerImage(int(inWidth), int(inHeight), cell, cell, Colour(0xD0 / 255.0f, 0xD0 / 255.0f, 0xD0 / 255.0f, 1.0f),
                          Colour(0xBB / 255.0f, 0xBB / 255.0f, 0xBB / 255.0f, 1.0f));
}

bool SameBytes(const Image& inA, const Image& inB) {
  const size_t bytes = GetImageDataSize(inA.GetFormat(), uint32_t(inA.GetStride()), inA.GetHeight());
  return inA.GetFormat() == inB.GetFormat() && inA.GetStride() == inB.GetStride() &&
         inA.GetHeight() == inB.GetHeight() && std::memcmp(inA.GetPixels(), inB.GetPixels(), bytes) == 0;
}

// One master frame into the streams of many clients: at its size, smaller and larger, in colour
// and YUV layouts, with their own pixel aspect and with alpha that is valid or not. Every step two
// streams have in common is made once, and what each stream gets is byte for byte what a
// conversion of its own gives.
TEST(FrameConverter, StreamsOfOneFrameShareEachStepAndMatchTheirOwnConversion) {
  struct Target {
    uint32_t width, height;
    int32_t format;
    double aspect = 1.0;
    bool alphaInvalid = false;
    bool frameAlphaInvalid = false;  // the frame's pixels, its alpha marked as carrying nothing
  };
  const Target targets[] = {{64, 48, PixelFormat_BGR},  {64, 48, PixelFormat_YUY2}, {64, 48, PixelFormat_I420},
                            {64, 48, PixelFormat_NV12}, {32, 24, PixelFormat_BGR},  {32, 24, PixelFormat_YUY2},
                            {32, 24, PixelFormat_I420}, {128, 96, PixelFormat_YUY2}, {128, 96, PixelFormat_I420},
                            // Streams that differ from one above only in pixel aspect: a fit of
                            // their own shape, never the square one.
                            {32, 24, PixelFormat_BGR, 4.0 / 3.0}, {128, 96, PixelFormat_I420, 0.75},
                            // Only in whether alpha is valid: the checkerboard for the one without.
                            {64, 48, PixelFormat_BGRA, 1.0, false}, {64, 48, PixelFormat_BGRA, 1.0, true},
                            {32, 24, PixelFormat_RGBA, 1.0, false}, {32, 24, PixelFormat_RGBA, 1.0, true},
                            {128, 96, PixelFormat_RGBA, 1.0, false}, {128, 96, PixelFormat_RGBA, 1.0, true},
                            {32, 24, PixelFormat_BGR, 1.0, false, true}};
  // Made once per frame: at 64 x 48 the flattened frame and its packed YUV; at 32 x 24 the fit, its
  // flattening and its packed YUV; for the upscaled streams the frame converted into YUY2 and into
  // I420 (each from the flattened frame and its packed YUV, both made already). The streams of
  // another shape add their fit at 32 x 24 and its flattening (the upscale converts first and fits
  // after, so it shares); the ones with alpha add only the frame converted into RGBA for the
  // upscale (no checkerboard: it keeps the alpha, as the stream's own conversion does). The frame
  // whose alpha carries nothing adds its own fit, which is never flattened.
  constexpr uint64_t kStepsPerFrame = 11;

  Image master(64, 48, PixelFormat_BGRA);
  FrameConverter shared(Checker);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    // The same pixels written again: the steps of the earlier frame must not be reused.
    Paint(master, 17 * frame);
    const uint64_t madeBefore = shared.GetStepsMade();
    for (const Target& t : targets) {
      SCOPED_TRACE(::testing::Message() << t.width << "x" << t.height << " format " << t.format << " aspect "
                                        << t.aspect << (t.alphaInvalid ? " alpha invalid" : "")
                                        << (t.frameAlphaInvalid ? " frame's alpha invalid" : ""));
      Image source = master;
      source.SetAlphaInvalid(t.frameAlphaInvalid);
      Image ownTarget(t.width, t.height, t.format), sharedTarget(t.width, t.height, t.format);
      for (Image* target : {&ownTarget, &sharedTarget}) {
        target->SetPixelAspect(t.aspect);
        target->SetAlphaInvalid(t.alphaInvalid);
      }
      FrameConverter own(Checker);
      ASSERT_TRUE(own.Convert(source, ownTarget));
      ASSERT_TRUE(shared.Convert(source, sharedTarget, 40 + frame));
      EXPECT_TRUE(SameBytes(ownTarget, sharedTarget));
    }
    EXPECT_EQ(shared.GetStepsMade() - madeBefore, kStepsPerFrame);
  }
}

// A frame whose every pixel is opaque needs no checkerboard (the merge would give its own bytes);
// one pixel that is not, wherever it lies, and the whole frame is merged.
TEST(FrameConverter, AFrameWithAlphaIsFlattenedUnlessEveryPixelIsOpaque) {
  constexpr uint32_t kWidth = 37, kHeight = 5;  // rows of whole vectors and a ragged end
  struct Case {
    const char* name;
    int x, y;  // the one pixel that is not opaque; -1 for none
  };
  const Case cases[] = {{"opaque", -1, -1}, {"first pixel", 0, 0}, {"middle", 17, 2}, {"last pixel", 36, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image master(kWidth, kHeight, PixelFormat_BGRA);
    Paint(master, 3);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        master.GetWritableRow(int(y))[4 * x + 3] = int(x) == c.x && int(y) == c.y ? 40 : 255;
    // Flattened through the image's own merge, then converted.
    Image flattened = master;
    flattened.MergeBackdrop(Checker(kWidth, kHeight), false);
    Image expected(kWidth, kHeight, PixelFormat_BGR), converted(kWidth, kHeight, PixelFormat_BGR);
    ASSERT_TRUE(flattened.CopyRegion(expected, 0, 0, 0, 1));
    FrameConverter converter(Checker);
    ASSERT_TRUE(converter.Convert(master, converted, 1));
    EXPECT_TRUE(SameBytes(converted, expected));
  }
}

// Without a frame number nothing is shared: a caller whose source changes between calls under the
// same pixels (the processing thread's own buffer) always gets the current pixels converted.
TEST(FrameConverter, WithoutAFrameNumberEveryCallConvertsTheCurrentPixels) {
  Image master(64, 48, PixelFormat_BGRA);
  FrameConverter converter(Checker);
  for (int frame = 0; frame < 2; ++frame) {
    Paint(master, 29 * frame);
    Image converted(64, 48, PixelFormat_I420), expected(64, 48, PixelFormat_I420);
    ASSERT_TRUE(converter.Convert(master, converted));
    FrameConverter fresh(Checker);
    ASSERT_TRUE(fresh.Convert(master, expected));
    EXPECT_TRUE(SameBytes(converted, expected)) << "frame " << frame;
  }
  EXPECT_EQ(converter.GetStepsReused(), 0u);
}

}  // namespace
}  // namespace vek::gfx
