#include "unit_webcam_service/playtime/depth/cleanup/FaceHandlerImpl.h"

#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using lumora::PlayTimeContext;
using lumora::PlayTimeRect;
using testing::MakeRGB;
using testing::SetPixel;

class RecordingView : public lumora::PlayTimeDebugView {
public:
  void BeginFrame(int) override {}
  void DrawRect(const PlayTimeRect& inRect, uint32_t inColour) override { mRects.push_back({inRect, inColour}); }
  std::vector<std::pair<PlayTimeRect, uint32_t>> mRects;
};

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) image.GetWritableRow(y)[x] = inValue;
  return image;
}

lumora::PlayTimeParams Mode(int inEnhanceMode) {
  lumora::PlayTimeParams params;
  params.mEnhanceMode = inEnhanceMode;
  return params;
}

// A context whose face state is already decided for the frame: the scripted candidates.
struct Frame {
  PlayTimeContext context;
  RecordingView* view = new RecordingView();
  Frame(int inWidth, int inHeight, uint8_t inDepth) {
    context.mCurrentImage = MakeRGB(inWidth, inHeight, 128, 128, 128);
    context.mMatte = Grey(inWidth, inHeight, inDepth);
    context.mDebugView.reset(view);
  }
  void Next(std::vector<FaceCandidate> inCandidates, double inChange = 0.0) {
    context.mFaceState.NewFrame();
    context.mFaceState.mDone = true;
    context.mFaceState.mCandidates = std::move(inCandidates);
    context.mSceneChange = inChange;
    view->mRects.clear();
  }
  int Depth(int inX, int inY) const { return context.mMatte.GetRow(inY)[inX]; }
};

int At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

TEST(FaceHandler, GrowSilhouetteSpreadsDownWithoutLossAndElsewhereLosingFour) {
  Image image = Grey(3, 3, 0);
  image.GetWritableRow(1)[1] = 100;
  FaceHandlerImpl::GrowSilhouette(image);
  const int expected[3][3] = {{92, 96, 92}, {96, 100, 96}, {96, 100, 96}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(image, x, y), expected[y][x]) << x << "," << y;
  EXPECT_EQ(FaceHandlerImpl::MeanValue(image), (92 + 96 + 92 + 96 + 100 + 96 + 96 + 100 + 96) / 9);
  EXPECT_EQ(FaceHandlerImpl::MeanValue(MakeRGB(2, 2, 9, 9, 9)), 0);
}

TEST(FaceHandler, BoxesDrawHeadAndShouldersAndFadeBySixPerFrame) {
  FaceHandlerImpl handler(Mode(0));
  Frame frame(40, 40, 100);
  frame.context.mDebugFlags = PlayTimeContext::kDebugFace;
  // Score (10 + 40) x 100 / 80 = 62; head line on row 10 - 5, shoulders on row 20 + 5.
  frame.Next({{10, 10, 20, 20, 100}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  const Image own = handler.GetOwnDepthImage();
  EXPECT_EQ(At(own, 10, 5), 62);
  EXPECT_EQ(At(own, 19, 39), 62);  // down without loss
  EXPECT_EQ(At(own, 15, 4), 58);   // up losing 4
  EXPECT_EQ(At(own, 0, 25), 62);   // left shoulder from column 2 x 10 - 20 = 0
  EXPECT_EQ(At(own, 29, 25), 62);  // right shoulder to column 2 x 20 - 10 - 1
  EXPECT_EQ(At(own, 30, 25), 58);
  ASSERT_EQ(handler.GetBoxes().size(), 1u);
  EXPECT_EQ(handler.GetBoxes()[0].mValue, 62);
  // The figure is mixed into the context's depth around its mean.
  const int u = FaceHandlerImpl::MeanValue(own);
  EXPECT_EQ(frame.Depth(10, 5), std::min(255, 100 - u + 62));
  EXPECT_EQ(frame.Depth(39, 0), 100 - u + At(own, 39, 0));
  ASSERT_FALSE(frame.view->mRects.empty());
  EXPECT_EQ(frame.view->mRects[0].second, (62u << 24) | 0xFF00u);

  // No change and no face: everything fades by trunc(0.025 x 256) = 6.
  frame.Next({});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  const Image faded = handler.GetOwnDepthImage();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(faded, x, y), std::max(0, At(own, x, y) - 6)) << x << "," << y;
  EXPECT_EQ(handler.GetBoxes()[0].mValue, 56);
  // A scene change of 1.0 clears the figure.
  frame.Next({}, 1.0);
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  EXPECT_EQ(FaceHandlerImpl::MeanValue(handler.GetOwnDepthImage()), 0);
  EXPECT_TRUE(handler.GetBoxes().empty());
}

TEST(FaceHandler, CandidatesOutsideTheImageStayInside) {
  FaceHandlerImpl handler(Mode(0));
  Frame frame(30, 20, 0);
  frame.Next({{-50, -10, 500, 8, 50}, {25, 15, 90, 60, 50}, {-90, 40, -60, 80, 50}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  EXPECT_GT(At(handler.GetOwnDepthImage(), 29, 0), 0);
}

TEST(FaceHandler, Mode11LeavesTheDepthAndDrawsTheFace) {
  FaceHandlerImpl handler(Mode(11));
  Frame frame(40, 30, 77);
  frame.context.mDebugFlags = PlayTimeContext::kDebugFace;
  frame.context.mDisplayWidth = 80;
  frame.context.mDisplayHeight = 60;
  frame.Next({{4, 5, 14, 15, 90}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, true));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(frame.Depth(x, y), 77);
  ASSERT_EQ(frame.view->mRects.size(), 1u);
  EXPECT_EQ(frame.view->mRects[0].first, (PlayTimeRect{8, 10, 28, 30}));
  EXPECT_EQ(frame.view->mRects[0].second, 0xFF0000FFu);
  EXPECT_EQ(frame.context.mFaceState.mFace, (PlayTimeRect{4, 5, 14, 15}));
}

TEST(FaceHandler, GlowWithoutCandidatesTouchesNothing) {
  FaceHandlerImpl handler(Mode(8));
  Frame frame(20, 20, 33);
  frame.Next({});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  EXPECT_FALSE(handler.GetOwnDepthImage().IsValid());
  EXPECT_EQ(frame.Depth(10, 10), 33);
  EXPECT_EQ(handler.GetGlowStrength(), 0.0);
}

TEST(FaceHandler, GlowDrawsEllipseAndNeckAndDecaysWithoutAWinner) {
  FaceHandlerImpl handler(Mode(8));
  Frame frame(100, 120, 0);
  // Width 20, height 40: centre (50, 50), radii 15 and 40.
  frame.Next({{40, 40, 60, 80, 100}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  const Image& own = handler.GetOwnDepthImage();
  EXPECT_EQ(At(own, 50, 50), 255);
  EXPECT_EQ(At(own, 50, 80), 95);   // r = 0.75, g = 0.375
  EXPECT_EQ(At(own, 50, 81), 255);  // neck: F = 10, G = 10
  EXPECT_EQ(At(own, 65, 81), 127);  // k = 5: 255 x 5 / 10
  EXPECT_EQ(At(own, 69, 81), 25);
  EXPECT_EQ(At(own, 70, 81), 0);
  EXPECT_EQ(At(own, 50, 9), 0);     // above the ellipse
  // A candidate without width is no winner: the glow stays and weakens.
  frame.Next({{40, 40, 40, 80, 100}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  EXPECT_DOUBLE_EQ(handler.GetGlowStrength(), 255.0 * 0.995);
  EXPECT_EQ(At(handler.GetOwnDepthImage(), 50, 50), 253);
  EXPECT_TRUE(handler.SetParams(Mode(8)));
  EXPECT_FALSE(handler.SetParams(Mode(0)));
}

TEST(FaceHandler, GlowOfANarrowFaceSkipsTheNeck) {
  FaceHandlerImpl handler(Mode(8));
  Frame frame(30, 30, 0);
  frame.Next({{10, 5, 11, 15, 100}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, false));
  for (int y = 16; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(At(handler.GetOwnDepthImage(), x, y), 0);
}

TEST(FaceHandler, HairSearchOnlyBesideAnOffCentreFace) {
  FaceHandlerImpl handler(Mode(0));
  Frame frame(160, 120, 0);
  frame.context.mDebugFlags = PlayTimeContext::kDebugFace;
  // Centred: no search at all.
  frame.Next({{65, 40, 95, 70, 100}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, true));
  EXPECT_FALSE(handler.GetHairSearchRegion().IsValid());
  for (const auto& drawn : frame.view->mRects) EXPECT_NE(drawn.second, FaceHandlerImpl::kHairStepColour);
  // On the right: rows 40 - 30 to 70 + 15, columns 0 to min(80, 3 x 100 / 4).
  frame.Next({{100, 40, 130, 70, 100}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, true));
  EXPECT_EQ(handler.GetHairSearchRegion(), (PlayTimeRect{0, 10, 75, 85}));
  // The grey region is wider than the limit (column 80) allows: the search stops with no rectangle.
  EXPECT_FALSE(handler.GetHairRect().IsValid());
  bool stepDrawn = false, regionDrawn = false;
  for (const auto& drawn : frame.view->mRects) {
    stepDrawn = stepDrawn || drawn.second == FaceHandlerImpl::kHairStepColour;
    regionDrawn = regionDrawn || (drawn.second == FaceHandlerImpl::kHairRegionColour && drawn.first == PlayTimeRect{0, 10, 75, 85});
  }
  EXPECT_TRUE(stepDrawn);
  EXPECT_TRUE(regionDrawn);
}

TEST(FaceHandler, HairBesideTheFaceIsFoundAndRendered) {
  // The window statistics run on the pool when it has workers.
  WorkerPool::InitialiseWithCount(Thread::kLowest, 8);
  FaceHandlerImpl handler(Mode(0));
  Frame frame(160, 120, 0);
  // A dark-brown patch covering most of the search region left of a face on the right, on a
  // light background: the brown bin outweighs the light one, whose colour then weighs nothing.
  frame.context.mCurrentImage = MakeRGB(160, 120, 230, 230, 230);
  for (int y = 15; y < 80; ++y)
    for (int x = 5; x < 55; ++x) SetPixel(frame.context.mCurrentImage, x, y, 60, 40, 20);
  frame.Next({{100, 40, 130, 70, 100}});
  ASSERT_TRUE(handler.GetDepthImage(frame.context, nullptr, true));
  const PlayTimeRect hair = handler.GetHairRect();
  ASSERT_TRUE(hair.IsValid());
  EXPECT_LE(hair.mRight, 80);
  EXPECT_TRUE(hair.mLeft <= 30 && hair.mRight > 30 && hair.mTop <= 47 && hair.mBottom > 47)
      << hair.mLeft << " " << hair.mTop << " " << hair.mRight << " " << hair.mBottom;
  // The hair colour is the brown itself, so brown pixels of the rectangle's columns are marked 255.
  EXPECT_EQ(At(handler.GetOwnDepthImage(), 30, 60), 255);
  EXPECT_EQ(At(handler.GetOwnDepthImage(), 30, 79), 255);
}

TEST(FaceHandler, BestFaceByConfidenceAndDisabledHandler) {
  FaceHandlerImpl handler(Mode(0));
  Frame frame(50, 50, 5);
  PlayTimeRect best;
  frame.Next({});
  EXPECT_FALSE(handler.GetBestFace(frame.context, nullptr, false, best));
  frame.Next({{1, 1, 5, 5, 10}, {2, 2, 9, 9, 30}, {3, 3, 7, 7, 30}});
  ASSERT_TRUE(handler.GetBestFace(frame.context, nullptr, false, best));
  EXPECT_EQ(best, (PlayTimeRect{2, 2, 9, 9}));
  EXPECT_EQ(frame.context.mFaceState.mFace, best);

  handler.SetEnabled(false);
  frame.Next({{1, 1, 5, 5, 10}});
  EXPECT_FALSE(handler.GetDepthImage(frame.context, nullptr, false));
  EXPECT_EQ(frame.Depth(3, 3), 5);
}

}  // namespace
}  // namespace vek::gfx
