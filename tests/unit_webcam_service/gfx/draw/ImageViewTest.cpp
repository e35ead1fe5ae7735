#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <gtest/gtest.h>

namespace vek::gfx {
namespace {

TEST(ImageView, RectangleViewKeepsTheStride) {
  const Image image(10, 8, PixelFormat_RGB);
  const ImageView<vekBGR> view(image, Rect{2, 3, 6, 5});
  EXPECT_EQ(view.GetPixels(), image.GetPixels() + 3 * image.GetStride() + 6);
  EXPECT_EQ(view.GetWidth(), 4);
  EXPECT_EQ(view.GetHeight(), 2);
  EXPECT_EQ(view.GetStride(), 30);
  EXPECT_EQ(view.GetDescriptor().mFormat, PixelFormat_RGB);
  const ImageView<vekBGR> whole(image);
  EXPECT_EQ(whole.GetPixels(), image.GetPixels());
  EXPECT_EQ(whole.GetWidth(), 10);
  EXPECT_EQ(whole.GetHeight(), 8);
}

TEST(ImageView, PlaneOffsetIsAppliedOnce) {
  const Image parent(16, 16, PixelFormat_UInt8);
  const Image child(parent, Rect{3, 5, 9, 10});
  ASSERT_NE(child.GetDescriptor().mOffset, 0u);
  const ImageView<vekA> view(child);
  EXPECT_EQ(view.GetPixels(), child.GetPixels());
  EXPECT_EQ(view.GetPixels(), parent.GetPixels() + 5 * 16 + 3);
  EXPECT_EQ(view.GetDescriptor().mOffset, child.GetDescriptor().mOffset);
}

TEST(ImageView, InvalidImagesGiveEmptyViews) {
  Image image(4, 4, PixelFormat_BGRA);
  image.SetPixelAspect(-1.0);
  const ImageView<vekBGRA> negativeAspect(image);
  EXPECT_EQ(negativeAspect.GetPixels(), nullptr);
  EXPECT_EQ(negativeAspect.GetWidth(), 0);
  EXPECT_EQ(negativeAspect.GetHeight(), 0);
  EXPECT_EQ(negativeAspect.GetDescriptor().mPixelAspect, 1.0);
  const ImageView<vekBGRA> empty(Image{}, Rect{0, 0, 2, 2});
  EXPECT_EQ(empty.GetPixels(), nullptr);
  EXPECT_EQ(empty.GetWidth(), 0);
}

TEST(ImageView, WritableViewMakesTheStorageUnique) {
  Image original(8, 4, PixelFormat_BGRA);
  Image copy = original;
  ASSERT_EQ(copy.GetPixels(), original.GetPixels());
  const auto view = ImageView<vekBGRA>::Writable(copy, Rect{1, 2, 5, 4});
  EXPECT_NE(copy.GetPixels(), original.GetPixels());
  EXPECT_EQ(view.GetPixels(), copy.GetPixels() + 2 * copy.GetStride() + 4);
  EXPECT_EQ(view.GetWidth(), 4);
}

TEST(ImageView, FlippedViewRunsUpward) {
  const Image image(3, 4, PixelFormat_UInt8);
  const ImageView<vekA> view = ImageView<vekA>(image).Flipped();
  EXPECT_EQ(view.GetPixels(), image.GetPixels() + 9);
  EXPECT_EQ(view.GetStride(), -3);
  EXPECT_EQ(view.GetRow(3), image.GetPixels());
}

TEST(ImageView, TopDownViewOfABottomUpImageStartsAtItsLastRow) {
  Image image(5, 4, PixelFormat_BGRA);
  image.SetBottomUp(true);
  const Rect rect{1, 1, 3, 2};
  for (const Rect* r : {static_cast<const Rect*>(nullptr), &rect}) {
    const ImageView<vekBGRA> view(image, r, true);
    EXPECT_EQ(view.GetPixels(), image.GetPixels() + 3 * 20);
    EXPECT_EQ(view.GetStride(), -20);
    EXPECT_EQ(view.GetRow(3), image.GetPixels());
    // The rectangle is ignored; the flag stays set.
    EXPECT_EQ(view.GetWidth(), 5);
    EXPECT_EQ(view.GetHeight(), 4);
    EXPECT_EQ(view.GetDescriptor().mBottomUp, 1);
  }
  // Without the flag the rectangle applies and rows keep their stored order.
  const ImageView<vekBGRA> cropped(image, &rect, false);
  EXPECT_EQ(cropped.GetPixels(), image.GetPixels() + 20 + 4);
  EXPECT_EQ(cropped.GetStride(), 20);
  EXPECT_EQ(cropped.GetWidth(), 2);
}

TEST(ImageView, TopDownViewOfATopDownImageIsThePlainView) {
  const Image image(5, 4, PixelFormat_RGB);
  const Rect rect{1, 2, 4, 4};
  const ImageView<vekBGR> view(image, &rect, true);
  EXPECT_EQ(view.GetPixels(), image.GetPixels() + 2 * 15 + 3);
  EXPECT_EQ(view.GetStride(), 15);
  EXPECT_EQ(view.GetWidth(), 3);
  EXPECT_EQ(view.GetHeight(), 2);
}

TEST(ImageView, InvalidImagesGiveEmptyViewsWhateverTheArguments) {
  const Rect rect{0, 0, 2, 2};
  for (const ImageDescriptor& descriptor : {ImageDescriptor(0, 4, PixelFormat_BGRA), ImageDescriptor(4, 4, 0)}) {
    const Image image(descriptor);
    for (const bool topDown : {false, true}) {
      const ImageView<vekBGRA> view(image, &rect, topDown);
      EXPECT_EQ(view.GetPixels(), nullptr);
      const ImageDescriptor& d = view.GetDescriptor();
      EXPECT_EQ(d.mWidth | d.mHeight | uint32_t(d.mFormat) | uint32_t(d.mStride) | d.mBottomUp | d.mOffset, 0u);
      EXPECT_EQ(d.mPixelAspect, 1.0);
    }
  }
}

TEST(ImageViewDeathTest, AnotherPixelSizeEndsTheProcess) {
  const Image image(4, 4, PixelFormat_BGRA);
  EXPECT_EXIT(ImageView<vekBGR>{image}, ::testing::ExitedWithCode(3), "Assertion Failure");
}

}  // namespace
}  // namespace vek::gfx
