#include "unit_webcam_service/gfx/ImageView.h"

#include <gtest/gtest.h>

namespace vek::gfx {
namespace {

TEST(ImageView, RectangleViewKeepsTheStride) {
  const Image image(10, 8, PixelFormat_RGB);
  const ImageView<3> view(image, Rect{2, 3, 6, 5});
  EXPECT_EQ(view.GetPixels(), image.GetPixels() + 3 * image.GetStride() + 6);
  EXPECT_EQ(view.GetWidth(), 4);
  EXPECT_EQ(view.GetHeight(), 2);
  EXPECT_EQ(view.GetStride(), 30);
  EXPECT_EQ(view.GetDescriptor().mFormat, PixelFormat_RGB);
  const ImageView<3> whole(image);
  EXPECT_EQ(whole.GetPixels(), image.GetPixels());
  EXPECT_EQ(whole.GetWidth(), 10);
  EXPECT_EQ(whole.GetHeight(), 8);
}

TEST(ImageView, PlaneOffsetIsAppliedOnce) {
  const Image parent(16, 16, PixelFormat_UInt8);
  const Image child(parent, Rect{3, 5, 9, 10});
  ASSERT_NE(child.GetDescriptor().mOffset, 0u);
  const ImageView<1> view(child);
  EXPECT_EQ(view.GetPixels(), child.GetPixels());
  EXPECT_EQ(view.GetPixels(), parent.GetPixels() + 5 * 16 + 3);
  EXPECT_EQ(view.GetDescriptor().mOffset, child.GetDescriptor().mOffset);
}

TEST(ImageView, InvalidImagesGiveEmptyViews) {
  Image image(4, 4, PixelFormat_BGRA);
  image.SetPixelAspect(-1.0);
  const ImageView<4> negativeAspect(image);
  EXPECT_EQ(negativeAspect.GetPixels(), nullptr);
  EXPECT_EQ(negativeAspect.GetWidth(), 0);
  EXPECT_EQ(negativeAspect.GetHeight(), 0);
  EXPECT_EQ(negativeAspect.GetDescriptor().mPixelAspect, 1.0);
  const ImageView<4> empty(Image{}, Rect{0, 0, 2, 2});
  EXPECT_EQ(empty.GetPixels(), nullptr);
  EXPECT_EQ(empty.GetWidth(), 0);
}

TEST(ImageView, WritableViewMakesTheStorageUnique) {
  Image original(8, 4, PixelFormat_BGRA);
  Image copy = original;
  ASSERT_EQ(copy.GetPixels(), original.GetPixels());
  const auto view = ImageView<4>::Writable(copy, Rect{1, 2, 5, 4});
  EXPECT_NE(copy.GetPixels(), original.GetPixels());
  EXPECT_EQ(view.GetPixels(), copy.GetPixels() + 2 * copy.GetStride() + 4);
  EXPECT_EQ(view.GetWidth(), 4);
}

TEST(ImageView, FlippedViewRunsUpward) {
  const Image image(3, 4, PixelFormat_UInt8);
  const ImageView<1> view = ImageView<1>(image).Flipped();
  EXPECT_EQ(view.GetPixels(), image.GetPixels() + 9);
  EXPECT_EQ(view.GetStride(), -3);
  EXPECT_EQ(view.GetRow(3), image.GetPixels());
}

TEST(ImageViewDeathTest, AnotherPixelSizeEndsTheProcess) {
  const Image image(4, 4, PixelFormat_BGRA);
  EXPECT_EXIT(ImageView<3>{image}, ::testing::ExitedWithCode(3), "Assertion Failure");
}

}  // namespace
}  // namespace vek::gfx
