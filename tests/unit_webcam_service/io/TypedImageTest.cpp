#include "unit_webcam_service/io/RGBAImage.h"
#include "unit_webcam_service/io/RawImageData.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::image {
namespace {

template <class F>
std::string ThrownText(F inCall) {
  try {
    inCall();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "no exception";
}

TEST(TypedImage, ConstructionZeroesOrCopiesRowMajorPixels) {
  const RGBUB24 source[6] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}};
  ImageTmpl<RGBUB24> copied(3, 2, source);
  uint32_t width = 0;
  const RGBUB24* row1 = copied.GetRow(1, &width);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(row1[0].r, 10);
  EXPECT_EQ(copied.At(2, 1).b, 18);

  ImageTmpl<unsigned char> zeroed(5, 4);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(zeroed.At(x, y), 0);
  }
}

TEST(TypedImage, OutOfRangeAccessThrowsWithItsText) {
  const RGBAUB32 pixels[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  ImageTmpl<RGBAUB32> image(2, 2, pixels);
  EXPECT_EQ(ThrownText([&] { image.GetRow(2); }), "Image: Row index out of range");
  EXPECT_EQ(ThrownText([&] { image.At(0, 2); }), "Image: Row index out of range");
  EXPECT_EQ(ThrownText([&] { image.At(2, 0); }), "Image: Column index out of range");

  ImageTmpl<unsigned char> empty(0, 0);  // allocated, but no row exists
  EXPECT_NE(empty.GetPixels(), nullptr);
  EXPECT_EQ(ThrownText([&] { empty.GetRow(0); }), "Image: Row index out of range");

  ImageTmpl<RGBAUB32> moved(std::move(image));
  EXPECT_EQ(ThrownText([&] { image.GetRow(0); }), "Image: No image");
  EXPECT_EQ(ThrownText([&] { image.At(0, 0); }), "Image: No image");
  // The pixels moved with the image.
  for (uint32_t i = 0; i < 4; ++i) {
    const RGBAUB32& pixel = moved.At(i % 2, i / 2);
    EXPECT_EQ(pixel.r, pixels[i].r);
    EXPECT_EQ(pixel.g, pixels[i].g);
    EXPECT_EQ(pixel.b, pixels[i].b);
    EXPECT_EQ(pixel.a, pixels[i].a);
  }
}

TEST(TypedImage, AllocationThatCannotBeMadeThrowsBadAlloc) {
  EXPECT_THROW(ImageTmpl<RGBAUB32>(0xFFFFFFFFu, 0xFFFFFFFFu), std::bad_alloc);
}

struct FlattenCase {
  RGBAUB32 pixel;
  RGBUB24 background;
  RGBUB24 expected;
};

TEST(TypedImage, ToRGBCompositesOverTheBackgroundInIntegers) {
  // e = floor(256a/255); c = floor(((256-e)b + e f)/256), worked by hand.
  const FlattenCase cases[] = {
      {{255, 0, 0, 128}, {0, 0, 0}, {127, 0, 0}},
      {{255, 0, 0, 128}, {255, 255, 255}, {255, 127, 127}},
      {{12, 34, 56, 255}, {200, 100, 50}, {12, 34, 56}},
      {{12, 34, 56, 0}, {200, 100, 50}, {200, 100, 50}},
      {{200, 0, 255, 64}, {10, 10, 10}, {57, 7, 71}},  // e 64: (192*10+64*200)/256 = 57.5
  };
  for (const FlattenCase& c : cases) {
    RGBAImage image(1, 1, &c.pixel);
    EXPECT_EQ(image.mBackground.r + image.mBackground.g + image.mBackground.b, 0);  // black by default
    image.mBackground = c.background;
    const ImageTmpl<RGBUB24> flat = image.ToRGB();
    ASSERT_EQ(flat.GetWidth(), 1u);
    EXPECT_EQ(flat.At(0, 0).r, c.expected.r);
    EXPECT_EQ(flat.At(0, 0).g, c.expected.g);
    EXPECT_EQ(flat.At(0, 0).b, c.expected.b);
  }
}

RawImageData MakeRaw(const std::string& inText, int32_t inFormat) {
  return RawImageData(ByteBuffer(reinterpret_cast<const uint8_t*>(inText.data()), unsigned(inText.size())),
                      inFormat);
}

std::string TextOf(const RawImageData& inData) {
  return std::string(reinterpret_cast<const char*>(inData.GetBytes().GetData()), inData.GetSize());
}

TEST(RawImageData, DefaultsAndAssign) {
  RawImageData data;
  EXPECT_EQ(data.GetFormat(), kImageFormatUnknown);
  EXPECT_EQ(data.GetSize(), 0u);
  EXPECT_EQ(data.GetCompanion(), nullptr);
  const uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xD9};
  data.Assign(bytes, 4, kImageFormatJPEG);
  EXPECT_EQ(data.GetSize(), 4u);
  EXPECT_EQ(data.GetFormat(), kImageFormatJPEG);
  EXPECT_EQ(data.GetBytes().GetData()[1], 0xD8);
  data.SetCompanion(new RawImageData(MakeRaw("alpha", kImageFormatPNG)));
  data.Clear();
  EXPECT_EQ(data.GetFormat(), kImageFormatUnknown);
  EXPECT_EQ(data.GetSize(), 0u);
  EXPECT_EQ(data.GetCompanion(), nullptr);
}

TEST(RawImageData, CopiesTheWholeCompanionChainDeeply) {
  RawImageData source = MakeRaw("top", kImageFormatJPEG);
  RawImageData* middle = new RawImageData(MakeRaw("middle", kImageFormatPNG));
  middle->SetCompanion(new RawImageData(MakeRaw("bottom", kImageFormatBMP)));
  source.SetCompanion(middle);

  {
    RawImageData copy(source);
    ASSERT_NE(copy.GetCompanion(), nullptr);
    ASSERT_NE(copy.GetCompanion()->GetCompanion(), nullptr);
    EXPECT_NE(copy.GetCompanion(), source.GetCompanion());
    EXPECT_NE(copy.GetCompanion()->GetCompanion(), middle->GetCompanion());
    EXPECT_EQ(TextOf(*copy.GetCompanion()->GetCompanion()), "bottom");
    EXPECT_EQ(copy.GetCompanion()->GetCompanion()->GetFormat(), kImageFormatBMP);
    EXPECT_NE(copy.GetBytes().GetData(), source.GetBytes().GetData());
  }
  // The copy is gone; the source chain is untouched.
  EXPECT_EQ(TextOf(source), "top");
  EXPECT_EQ(TextOf(*source.GetCompanion()), "middle");
  EXPECT_EQ(TextOf(*source.GetCompanion()->GetCompanion()), "bottom");

  RawImageData assigned = MakeRaw("other", kImageFormatTGA);
  assigned = source;
  EXPECT_EQ(TextOf(assigned), "top");
  EXPECT_EQ(assigned.GetFormat(), kImageFormatJPEG);
  EXPECT_EQ(TextOf(*assigned.GetCompanion()->GetCompanion()), "bottom");

  // Assigning an object without a companion drops (and destroys) the old chain.
  assigned = MakeRaw("plain", kImageFormatPNG);
  EXPECT_EQ(assigned.GetCompanion(), nullptr);
  EXPECT_EQ(TextOf(assigned), "plain");

  // Assigning a member of our own chain copies it before the chain is released.
  source = *source.GetCompanion();
  EXPECT_EQ(TextOf(source), "middle");
  EXPECT_EQ(TextOf(*source.GetCompanion()), "bottom");
  EXPECT_EQ(source.GetCompanion()->GetCompanion(), nullptr);
}

}  // namespace
}  // namespace vek::image
