// The separable resampler of the drawing path: whole images against a separable reference built
// from the sampling tables and the reference rules, the row cache, and the cases of single axes,
// upward views, blending and sources that cannot be read.
#include "unit_webcam_service/gfx/draw/Compositing.h"
#include "unit_webcam_service/gfx/draw/ImageBlitter.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleRowCache.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleVector.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include "tests/unit_webcam_service/gfx/draw/ResampleReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Ref;
using testing::RefEntry;
using testing::RuleFor;
using testing::SamePixel;

template <class P>
Image RandomImage(int inWidth, int inHeight, std::mt19937& r) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), P::kCode);
  for (int y = 0; y < inHeight; ++y) {
    P* row = reinterpret_cast<P*>(image.GetWritableRow(y));
    for (int x = 0; x < inWidth; ++x) row[x] = Ref<P>::Random(r);
  }
  return image;
}

template <class P>
std::vector<P> Row(const Image& inImage, int inY, int inX0 = 0, int inWidth = -1) {
  const P* row = reinterpret_cast<const P*>(inImage.GetRow(inY)) + inX0;
  return std::vector<P>(row, row + (inWidth < 0 ? int(inImage.GetWidth()) : inWidth));
}

// Source rows resampled horizontally, then each destination row copied or combined.
template <class P>
std::vector<std::vector<P>> RefResample(const std::vector<std::vector<P>>& inRows, int inWidth, int inDstWidth,
                                        int inDstHeight, int inKind) {
  const ResampleTableOf<P> h(inWidth, inDstWidth, inKind), v(int(inRows.size()), inDstHeight, inKind);
  std::vector<std::vector<P>> resampled;
  for (const auto& row : inRows) {
    std::vector<P> out;
    for (const auto& e : h.entries) out.push_back(RefEntry(row, e, RuleFor(h, e)));
    resampled.push_back(out);
  }
  std::vector<std::vector<P>> out;
  for (const auto& e : v.entries) {
    if (!e.twoTap) {
      out.push_back(resampled[size_t(e.index0)]);
      continue;
    }
    std::vector<P> row;
    for (int x = 0; x < inDstWidth; ++x) {
      std::vector<P> middle;
      for (int j = 0; j < e.middleCount; ++j) middle.push_back(resampled[size_t(e.index0 + 1 + j)][size_t(x)]);
      row.push_back(e.middleCount == 0
                        ? testing::RefTwoSample(resampled[size_t(e.index0)][size_t(x)],
                                                resampled[size_t(e.index1)][size_t(x)], e.weight0, e.weight1)
                        : testing::RefMean(resampled[size_t(e.index0)][size_t(x)], middle,
                                           resampled[size_t(e.index1)][size_t(x)], e.weight0, e.weight1, true));
    }
    out.push_back(row);
  }
  return out;
}

template <class P>
class Resampler : public ::testing::Test {};
using ResampledTypes = ::testing::Types<PixelBGRA, PixelRGBA, PixelRGB, PixelRGB565, PixelUInt8, PixelRGBA16,
                                        PixelUInt16, PixelRGBA32f, PixelFloat32, PixelDouble64, PixelGreyAlpah8,
                                        PixelGreyAlpah32f, Pixel2D32f>;
TYPED_TEST_SUITE(Resampler, ResampledTypes);

TYPED_TEST(Resampler, WholeImagesMatchTheSeparableReference) {
  using P = TypeParam;
  std::mt19937 random(31);
  const Image source = RandomImage<P>(67, 43, random);
  const Rect rect{3, 2, 64, 41};  // 61 x 39
  std::vector<std::vector<P>> rows;
  for (int y = rect.y0; y < rect.y1; ++y) rows.push_back(Row<P>(source, y, rect.x0, rect.Width()));
  const std::vector<std::pair<int, int>> sizes = {{20, 13}, {30, 19}, {130, 80}, {61, 20}, {40, 39}, {122, 78}, {7, 3}};
  for (const auto& [w, h] : sizes) {
    for (int kind : {1, 2, 4}) {
      SCOPED_TRACE(::testing::Message() << w << " x " << h << " kind " << kind);
      Image dst(uint32_t(w), uint32_t(h + 1), P::kCode);
      std::memset(dst.GetWritablePixels(), 0x6B, size_t(dst.GetStride()) * size_t(h + 1));
      const std::vector<P> canary = Row<P>(dst, h);
      ImageBlitter<P, P> blitter(source, rect);
      ASSERT_TRUE(blitter.CanReadSource());
      blitter.ResampleInto(ImageView<PixelBytes<int(sizeof(P))>>::Writable(dst, Rect{0, 0, w, h}), kind, false, false);
      const auto expected = RefResample(rows, rect.Width(), w, h, kind);
      for (int y = 0; y < h; ++y) {
        const auto got = Row<P>(dst, y);
        for (int x = 0; x < w; ++x) ASSERT_TRUE(SamePixel(got[size_t(x)], expected[size_t(y)][size_t(x)])) << x << ", " << y;
      }
      const auto after = Row<P>(dst, h);
      for (int x = 0; x < w; ++x) ASSERT_TRUE(SamePixel(after[size_t(x)], canary[size_t(x)]));
    }
  }
}

// Exact halving by area (the camera's half-size frames and the block matcher's grey pyramid)
// against the reference, with row lengths that leave partial vector blocks.
template <class P>
void CheckHalvingByArea(std::mt19937& ioRandom) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{80, 42}, {34, 6}, {2, 2}, {150, 9}, {198, 5}}) {
    const Image source = RandomImage<P>(w + 3, h, ioRandom);
    std::vector<std::vector<P>> rows;
    for (int y = 0; y < h; ++y) rows.push_back(Row<P>(source, y, 1, w));
    Image dst(uint32_t(w / 2), uint32_t(h / 2), P::kCode);
    ImageBlitter<P, P>(source, Rect{1, 0, w + 1, h}).ResampleInto(ImageView<PixelBytes<int(sizeof(P))>>::Writable(dst), 4, false, false);
    const auto expected = RefResample(rows, w, w / 2, h / 2, 4);
    for (int y = 0; y < h / 2; ++y)
      ASSERT_EQ(std::memcmp(dst.GetRow(y), expected[size_t(y)].data(), size_t(w / 2) * sizeof(P)), 0) << w << " row " << y;
  }
}

TEST(ResamplerCases, HalvingByAreaMatchesTheReference) {
  std::mt19937 random(36);
  CheckHalvingByArea<PixelBGRA>(random);
  CheckHalvingByArea<PixelUInt8>(random);
}

// The grey halving row on every length up to 300: the truncated mean of each pair, the same as the
// area rule's (256 a + 256 b) / 512, and nothing written after the row.
TEST(ResamplerCases, GreyHalvingRowTruncatesEachPairsMean) {
  std::mt19937 random(37);
  for (int count = 1; count <= 300; ++count) {
    std::vector<uint8_t> source(size_t(2 * count));
    for (uint8_t& b : source) b = uint8_t(random());
    std::vector<uint8_t> out(size_t(count) + 40, 0xA5);
    resample::Halve8(out.data(), source.data(), count);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(out[size_t(i)], (256 * source[size_t(2 * i)] + 256 * source[size_t(2 * i + 1)]) / 512) << count << " at " << i;
    for (size_t i = size_t(count); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << count;
  }
}

TEST(ResampleRowCache, SlotOneTakesTiesAndTheFirstFill) {
  ResampleRowCache<4> cache(8, 2);
  EXPECT_EQ(cache.middleRows.size(), 2u);
  std::vector<int> fills;
  auto fetch = [&](int i) { return cache.Fetch(i, [&](uint8_t*) { fills.push_back(i); }); };
  EXPECT_EQ(fetch(0), cache.row1.get());
  EXPECT_EQ(fetch(1), cache.row0.get());  // -1 < 0: slot 0
  EXPECT_EQ(fetch(0), cache.row1.get());  // found, not filled
  EXPECT_EQ(fetch(2), cache.row1.get());  // 1 > 0: slot 1 holds the older row
  EXPECT_EQ(fetch(1), cache.row0.get());
  EXPECT_EQ(fills, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(cache.rowIndex0, 1);
  EXPECT_EQ(cache.rowIndex1, 2);
  EXPECT_THROW(ResampleRowCache<4>(-1, 0), std::bad_alloc);
}

TEST(ResamplerCases, LinearRowsAndNearestAndArea) {
  // One column, rows 10, 20, 30, 40 (UInt8).
  Image source(1, 4, PixelFormat_UInt8);
  for (int y = 0; y < 4; ++y) source.GetWritableRow(y)[0] = uint8_t(10 * (y + 1));
  auto column = [](const Image& inImage) {
    std::vector<int> v;
    for (uint32_t y = 0; y < inImage.GetHeight(); ++y) v.push_back(inImage.GetRow(int(y))[0]);
    return v;
  };
  auto draw = [&](Rect inSource, int inHeight, int inKind) {
    Image dst(1, uint32_t(inHeight), PixelFormat_UInt8);
    ImageBlitter<PixelUInt8, PixelUInt8>(source, inSource).ResampleInto(ImageView<vekA>::Writable(dst), inKind, false, false);
    return column(dst);
  };
  EXPECT_EQ(draw(Rect{0, 0, 1, 3}, 6, 2), (std::vector<int>{10, 15, 20, 25, 30, 30}));
  EXPECT_EQ(draw(Rect{0, 0, 1, 3}, 2, 1), (std::vector<int>{10, 30}));
  EXPECT_EQ(draw(Rect{0, 0, 1, 4}, 2, 4), (std::vector<int>{15, 35}));
  EXPECT_EQ(draw(Rect{0, 1, 1, 2}, 4, 2), (std::vector<int>{20, 20, 20, 20}));
}

TEST(ResamplerCases, UpwardViewAndEmptyViews) {
  std::mt19937 random(32);
  const Image source = RandomImage<PixelBGRA>(5, 3, random);
  Image dst(10, 6, PixelFormat_BGRA);
  ImageBlitter<PixelBGRA, PixelBGRA>(source, Rect{0, 0, 5, 3})
      .ResampleInto(ImageView<vekBGRA>::Writable(dst).Flipped(), 1, false, false);
  // Nearest 3 -> 6: rows 0, 0, 1, 1, 2, 2 written from the bottom up.
  for (int y = 0; y < 6; ++y)
    EXPECT_EQ(std::memcmp(dst.GetRow(5 - y), dst.GetRow(5 - (y / 2) * 2), 40), 0);
  EXPECT_EQ(std::memcmp(dst.GetRow(5), source.GetRow(0), 4), 0);
  EXPECT_EQ(std::memcmp(dst.GetRow(0) + 4, source.GetRow(2), 4), 0);

  // A view of height 0 writes nothing.
  Image untouched(4, 4, PixelFormat_BGRA);
  std::memset(untouched.GetWritablePixels(), 0x11, 64);
  ImageBlitter<PixelBGRA, PixelBGRA>(source, Rect{0, 0, 5, 3})
      .ResampleInto(ImageView<vekBGRA>::Writable(untouched, Rect{0, 0, 4, 0}), 2, false, false);
  EXPECT_EQ(untouched.GetRow(0)[0], 0x11);
}

TEST(ResamplerCases, NothingIsReadOutsideTheSource) {
  std::mt19937 random(33);
  const Image source = RandomImage<PixelBGRA>(5, 3, random);
  Image dst(4, 4, PixelFormat_BGRA);
  std::memset(dst.GetWritablePixels(), 0x22, 64);
  for (const Rect& outside : {Rect{3, 0, 7, 3}, Rect{0, -1, 5, 3}, Rect{0, 0, 5, 0}, Rect{0, 2, 5, 4}}) {
    ImageBlitter<PixelBGRA, PixelBGRA> blitter(source, outside);
    EXPECT_FALSE(blitter.CanReadSource());
    blitter.ResampleInto(ImageView<vekBGRA>::Writable(dst), 2, false, false);
    EXPECT_EQ(dst.GetRow(3)[15], 0x22);
  }
  // A source format without a row transform into the working type is not read either.
  const Image yuy2(4, 4, PixelFormat_YUY2);
  EXPECT_FALSE((ImageBlitter<PixelBGRA, PixelBGRA>(yuy2, Rect{0, 0, 4, 4}).CanReadSource()));

}

TEST(ResamplerCases, ConvertedSourceRows) {
  // An RGBA source drawn through BGRA rows: red and blue exchanged, then resampled.
  std::mt19937 random(34);
  const Image rgba = RandomImage<PixelRGBA>(9, 7, random);
  Image bgra(9, 7, PixelFormat_BGRA);
  std::unique_ptr<VirtualRowTransform> swap(CreateRowTransform(PixelFormat_RGBA, PixelFormat_BGRA, RowOp_Copy));
  for (int y = 0; y < 7; ++y) swap->TransformRow(rgba.GetRow(y), bgra.GetWritableRow(y), 9);
  Image fromRGBA(5, 4, PixelFormat_BGRA), fromBGRA(5, 4, PixelFormat_BGRA);
  ImageBlitter<PixelBGRA, PixelBGRA>(rgba, Rect{0, 0, 9, 7}).ResampleInto(ImageView<vekBGRA>::Writable(fromRGBA), 4, false, false);
  ImageBlitter<PixelBGRA, PixelBGRA>(bgra, Rect{0, 0, 9, 7}).ResampleInto(ImageView<vekBGRA>::Writable(fromBGRA), 4, false, false);
  EXPECT_EQ(std::memcmp(fromRGBA.GetPixels(), fromBGRA.GetPixels(), 5 * 4 * 4), 0);
}

TEST(ResamplerCases, BlendingWritesThroughTheCompositingRules) {
  std::mt19937 random(35);
  const Image source = RandomImage<PixelRGBA32f>(6, 5, random);
  const Image backdrop = RandomImage<PixelBGR>(9, 9, random);
  for (bool premultiplied : {false, true}) {
    Image dst = backdrop;
    dst.MakeWritable();
    ImageBlitter<PixelRGBA32f, PixelBGR>(source, Rect{0, 0, 6, 5})
        .ResampleInto(ImageView<vekBGR>::Writable(dst), 2, true, premultiplied);
    // The expected rows: the working rows of the reference, merged by the same row loops.
    std::vector<std::vector<PixelRGBA32f>> rows;
    for (int y = 0; y < 5; ++y) rows.push_back(Row<PixelRGBA32f>(source, y));
    const ResampleTable<float> h(6, 9, 2), v(5, 9, 2);
    std::vector<std::vector<PixelRGBA32f>> resampled;
    for (const auto& row : rows) {
      std::vector<PixelRGBA32f> out;
      for (const auto& e : h.entries) out.push_back(RefEntry(row, e, RuleFor(h, e)));
      resampled.push_back(out);
    }
    for (int y = 0; y < 9; ++y) {
      const auto& e = v.entries[size_t(y)];
      auto expected = Row<PixelBGR>(backdrop, y);
      if (!e.twoTap) {
        if (premultiplied) CompositeRow<RowOp_BlendPremultiplied>(expected.data(), 9, resampled[size_t(e.index0)].data());
        else CompositeRow<RowOp_Blend>(expected.data(), 9, resampled[size_t(e.index0)].data());
      } else if (premultiplied) {
        CompositeRows<RowOp_BlendPremultiplied>(expected.data(), 9, resampled[size_t(e.index0)].data(),
                                                resampled[size_t(e.index1)].data(), static_cast<const PixelRGBA32f* const*>(nullptr), e.weight0, e.weight1, 0);
      } else {
        CompositeRows<RowOp_Blend>(expected.data(), 9, resampled[size_t(e.index0)].data(),
                                   resampled[size_t(e.index1)].data(), static_cast<const PixelRGBA32f* const*>(nullptr), e.weight0, e.weight1, 0);
      }
      ASSERT_EQ(std::memcmp(dst.GetRow(y), expected.data(), 27), 0) << "row " << y;
    }
  }

  // Alpha8 with the premultiplied rule stays unchanged on both paths; grey+alpha becomes opaque.
  const Image mask = RandomImage<PixelAlpha8>(4, 4, random);
  Image alpha(7, 7, PixelFormat_Alpha8);
  std::memset(alpha.GetWritablePixels(), 0x44, 49);
  ImageBlitter<PixelAlpha8, PixelAlpha8>(mask, Rect{0, 0, 4, 4}).ResampleInto(ImageView<vekA>::Writable(alpha), 2, true, true);
  for (int i = 0; i < 49; ++i) ASSERT_EQ(alpha.GetPixels()[i], 0x44);
  const Image greyAlpha = RandomImage<PixelGreyAlpah8>(4, 4, random);
  Image grey(7, 7, PixelFormat_GreyAlpah8);
  std::memset(grey.GetWritablePixels(), 0x44, 98);
  ImageBlitter<PixelGreyAlpah8, PixelGreyAlpah8>(greyAlpha, Rect{0, 0, 4, 4})
      .ResampleInto(ImageView<PixelBytes<2>>::Writable(grey), 2, true, false);
  for (int i = 0; i < 49; ++i) ASSERT_EQ(grey.GetPixels()[2 * i + 1], 255);
}

}  // namespace
}  // namespace vek::gfx
