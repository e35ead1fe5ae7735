// The per-frame context: settings read from the parameters, frame loading with each history bit,
// the grey caches, size changes, and the edge weighter it configures; plus the stage interface's
// defaults.
#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using vek::Variant;
using vek::gfx::Image;
using vek::gfx::PixelFormat_RGB;
using vek::gfx::PixelFormat_UInt8;

PlayTimeParams WithCustom(std::initializer_list<std::pair<const char*, Variant>> inEntries) {
  PlayTimeParams params;
  params.mCustom = Variant(Variant::kStringMap);
  for (const auto& [key, value] : inEntries) params.mCustom[key] = value;
  return params;
}

Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth) * image.GetBytesPerPixel());
  return image;
}

TEST(PlayTimeContext, SegmentCountIsHundredsCappedBySixteenBitLabelsAndPixels) {
  const struct {
    Variant count;
    int width, height;
    int expected;
  } cases[] = {
      {Variant(), 160, 90, 1000},       {Variant(0), 160, 90, 10},       {Variant(5), 160, 90, 500},
      {Variant(-3), 160, 90, 10},       {Variant(1000), 320, 180, 57600}, {Variant(1000), 640, 480, 65535},
      {Variant(2000000), 640, 480, 65535}, {Variant(5), 10, 20, 200},   {Variant(700), 0, 0, 65535},
  };
  for (const auto& c : cases) {
    PlayTimeContext context;
    context.SetProcessingSize(c.width, c.height, false);
    context.SetParams(c.count.IsNull() ? PlayTimeParams() : WithCustom({{"segmentCount", c.count}}));
    EXPECT_EQ(context.mSegmentCount, c.expected) << c.count.AsInt() << " at " << c.width << "x" << c.height;
  }
  // A later size change caps again.
  PlayTimeContext context;
  context.SetParams(WithCustom({{"segmentCount", 5}}));
  context.SetProcessingSize(16, 9, true);
  EXPECT_EQ(context.mSegmentCount, 144);
}

TEST(PlayTimeContext, WeightersFollowTheSegmentSettings) {
  PlayTimeContext context;
  EXPECT_DOUBLE_EQ(context.mFilterWeighter.GetColourCoefficient(), -1.0 / 1024.0);
  EXPECT_DOUBLE_EQ(context.mFilterWeighter.GetPositionCoefficient(), -1.0 / 900.0);
  EXPECT_DOUBLE_EQ(context.mFilterWeighter.GetScale(), 1.0);

  context.SetProcessingSize(160, 120, false);
  context.SetParams(PlayTimeParams());
  EXPECT_DOUBLE_EQ(context.mFilterWeighter.GetColourCoefficient(), -1.0 / 1089.0);
  EXPECT_EQ(context.mFilterWeighter.GetPositionCoefficient(), 0.0);
  EXPECT_DOUBLE_EQ(context.mCutWeighter.GetColourCoefficient(), -1.0 / 1089.0);
  EXPECT_DOUBLE_EQ(context.mCutWeighter.GetScale(), 50 * 0.033);

  // 160 x 120 / (4 x 4) = 1200.
  context.SetParams(WithCustom({{"segmentDRgb", 0}, {"segmentFilterInverseRad", 4}, {"segCutEdge", 10}}));
  EXPECT_EQ(context.mFilterWeighter.GetColourCoefficient(), 0.0);
  EXPECT_DOUBLE_EQ(context.mFilterWeighter.GetPositionCoefficient(), -1.0 / 1200.0);
  EXPECT_DOUBLE_EQ(context.mFilterWeighter.GetScale(), 1.0);
  EXPECT_DOUBLE_EQ(context.mCutWeighter.GetPositionCoefficient(), -1.0 / 1200.0);
  EXPECT_DOUBLE_EQ(context.mCutWeighter.GetScale(), 10 * 0.033);

  // A radius beyond the size gives t = 0 and no position term.
  context.SetParams(WithCustom({{"segmentFilterInverseRad", 1000}}));
  EXPECT_EQ(context.mFilterWeighter.GetPositionCoefficient(), 0.0);
}

TEST(DRgbXyWeighter, WeightIsScaledExponentialOfColourAndPositionDistances) {
  vek::gfx::DRgbXyWeighter weighter;
  weighter.SetScale(2.0);
  const auto record = [](uint8_t inR, uint8_t inG, uint8_t inB, int32_t inX, int32_t inY) {
    vek::gfx::SegmentRecord segment{};
    segment.mColour[0] = inR;
    segment.mColour[1] = inG;
    segment.mColour[2] = inB;
    segment.mX = inX;
    segment.mY = inY;
    return segment;
  };
  const vek::gfx::SegmentRecord a = record(10, 20, 30, 0, 0);
  const vek::gfx::SegmentRecord b = record(13, 24, 30, 3, 4);
  // 2 exp(-25/1024 - 25/900)
  EXPECT_FLOAT_EQ(weighter.Weight(a, b), 1.898293529594368f);
  EXPECT_FLOAT_EQ(weighter.Weight(a, a), 2.0f);

  weighter.SetScale(1.0);
  weighter.SetDRgb(33);
  EXPECT_DOUBLE_EQ(weighter.SetXyScale(1200), -1.0 / 1200.0);
  // exp(-25/1089 - 25/1200)
  EXPECT_FLOAT_EQ(weighter.Weight(a, b), 0.957154771909713f);
  EXPECT_EQ(weighter.SetXyScale(0), 0.0);

  vek::gfx::DRgbXyWeighter copy;
  copy = weighter;
  EXPECT_FLOAT_EQ(copy.Weight(a, b), weighter.Weight(a, b));
}

TEST(PlayTimeContext, BeforeAnyFrameThereIsNothingToReadAndNoGraph) {
  PlayTimeContext context;
  context.SetProcessingSize(32, 24, false);
  EXPECT_FALSE(context.GetCurrentImage().IsValid());
  EXPECT_FALSE(context.GetReferenceImage().IsValid());
  const vek::gfx::GreyStats stats = context.GetCurrentStats();
  EXPECT_EQ(stats.mCount, 0);
  EXPECT_EQ(stats.mSum, 0.0);
  EXPECT_EQ(context.mNonNaturalScore, 1.0);
  EXPECT_EQ(context.mDebugView, nullptr);
  // The graph comes from the matte family's maker: none without it; with it the graph is made, but
  // without a frame it holds no segment.
  vek::gfx::SetSegmentGraphFactory(nullptr);
  EXPECT_EQ(context.GetSegmentGraph(), nullptr);
  vek::gfx::SetSegmentGraphFactory(&vek::gfx::CreateSLICSegmentGraph);
  vek::gfx::SegmentGraph* graph = context.GetSegmentGraph();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->GetSegmentCount(), 0);
  EXPECT_EQ(graph->GetEdgeCount(), 0);
}

TEST(PlayTimeContext, StillInputIsANewSceneWithoutReferenceOrHistory) {
  PlayTimeContext context;
  context.SetProcessingSize(8, 6, false);
  context.mPreviousMatteValid = true;
  context.mFadeTable = reinterpret_cast<const uint8_t*>("x");
  context.mPersonValid = true;
  context.mTextPresent = true;
  context.NewInput(Filled(8, 6, PixelFormat_RGB, 100), Filled(32, 24, PixelFormat_RGB, 100), 0);
  EXPECT_EQ(context.mReferenceFrameId, 0u);
  EXPECT_EQ(context.mSceneChange, 1.0);
  EXPECT_FALSE(context.mPreviousMatteValid);
  EXPECT_TRUE(context.mContinue);
  EXPECT_EQ(context.mFadeTable, nullptr);
  EXPECT_FALSE(context.mPersonValid);
  EXPECT_FALSE(context.mTextPresent);
  EXPECT_EQ(context.mInputWidth, 32);
  EXPECT_EQ(context.mInputHeight, 24);
  for (const Image* copy : {&context.mFullGrey, &context.mPreviousFullGrey, &context.mFullRGB, &context.mPreviousFullRGB})
    EXPECT_FALSE(copy->IsValid());

  // The grey copy is made once per frame id.
  const Image& grey = context.GetCurrentImage();
  ASSERT_TRUE(grey.IsValid());
  EXPECT_EQ(grey.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(grey.GetWidth(), 8u);
  EXPECT_EQ(grey.GetHeight(), 6u);
  EXPECT_EQ(grey.GetRow(5)[7], 100);
  const uint8_t* pixels = grey.GetPixels();
  const_cast<uint8_t*>(pixels)[0] = 7;  // a recomputation would restore it
  EXPECT_EQ(context.GetCurrentImage().GetPixels(), pixels);
  EXPECT_EQ(context.GetCurrentImage().GetPixels()[0], 7);
  EXPECT_FALSE(context.GetReferenceImage().IsValid());
}

TEST(PlayTimeContext, VideoFramesMakeThePreviousFrameTheReference) {
  PlayTimeContext context;
  context.mVideoMode = true;
  context.SetProcessingSize(8, 6, false);
  context.NewInput(Filled(8, 6, PixelFormat_RGB, 40), Filled(8, 6, PixelFormat_RGB, 40), 0);
  const uint32_t first = context.mCurrentFrameId;
  EXPECT_NE(first, 0u);
  const uint8_t* firstGrey = context.GetCurrentImage().GetPixels();
  context.mSceneChange = 0.5;
  context.mPreviousMatteValid = true;

  context.NewInput(Filled(8, 6, PixelFormat_RGB, 200), Filled(8, 6, PixelFormat_RGB, 200), 0);
  EXPECT_EQ(context.mCurrentFrameId, first + 1);
  EXPECT_EQ(context.mReferenceFrameId, first);
  EXPECT_EQ(context.mSceneChange, 0.0);
  EXPECT_TRUE(context.mPreviousMatteValid);
  // The reference's grey copy is the one already made for it.
  EXPECT_EQ(context.GetReferenceImage().GetPixels(), firstGrey);
  EXPECT_EQ(context.GetReferenceImage().GetRow(0)[0], 40);
  EXPECT_EQ(context.GetCurrentImage().GetRow(0)[0], 200);
}

TEST(PlayTimeContext, NewFrameGivesAFreshIdSoGreyCopiesAreMadeAgain) {
  PlayTimeContext context;
  context.SetProcessingSize(4, 4, false);
  context.NewInput(Filled(4, 4, PixelFormat_RGB, 10), Filled(4, 4, PixelFormat_RGB, 10), 0);
  const uint32_t loaded = context.mCurrentFrameId;
  EXPECT_EQ(context.GetCurrentImage().GetRow(0)[0], 10);
  // The engine converts the current image in place, then asks for a new id.
  context.mCurrentImage = Filled(4, 4, PixelFormat_RGB, 90);
  context.mTextPresent = true;
  context.NewFrame();
  EXPECT_NE(context.mCurrentFrameId, loaded);
  EXPECT_FALSE(context.mTextPresent);
  EXPECT_EQ(context.GetCurrentImage().GetRow(0)[0], 90);
  // The next frame's id is newer still.
  const uint32_t renewed = context.mCurrentFrameId;
  context.NewInput(Filled(4, 4, PixelFormat_RGB, 10), Filled(4, 4, PixelFormat_RGB, 10), 0);
  EXPECT_GT(context.mCurrentFrameId, renewed);
}

Image LoadAstronaut(const std::filesystem::path& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return vek::gfx::DecodePNG(vek::ByteBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), unsigned(bytes.size())),
                             PixelFormat_RGB);
}

// A photo in a buffer the caller owns, loaded with every combination of history bits over two
// frames: each bit makes exactly its copy, and overwriting the caller's buffer afterwards changes
// none of them.
TEST(PlayTimeContext, HistoryBitsMakeTheirCopiesOfTheCallersPhoto) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kAstronaut);
  const Image photo = LoadAstronaut(path);
  ASSERT_TRUE(photo.IsValid());
  const int width = int(photo.GetWidth()), height = int(photo.GetHeight());
  const Image processing = photo.Subsample(4);

  // The caller's own buffers, wrapped without copying.
  std::vector<uint8_t> fullBytes(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) std::memcpy(&fullBytes[size_t(y) * width * 3], photo.GetRow(y), size_t(width) * 3);
  std::vector<uint8_t> smallBytes(size_t(processing.GetWidth()) * processing.GetHeight() * 3);
  for (uint32_t y = 0; y < processing.GetHeight(); ++y)
    std::memcpy(&smallBytes[y * processing.GetWidth() * 3], processing.GetRow(int(y)), processing.GetWidth() * 3);
  Image fullView(photo.GetDescriptor(), fullBytes.data(), vek::gfx::ImageDataKind_Dumb);
  vek::gfx::ImageDescriptor smallDescriptor = processing.GetDescriptor();
  smallDescriptor.mStride = int32_t(processing.GetWidth() * 3);
  Image smallView(smallDescriptor, smallBytes.data(), vek::gfx::ImageDataKind_Dumb);

  // The grey the full-grey copy must hold: the photo converted by the image core itself.
  Image expectedGrey(uint32_t(width), uint32_t(height), PixelFormat_UInt8);
  ASSERT_TRUE(photo.CopyRegion(expectedGrey, 0, 0, PixelFormat_UInt8, 1));

  auto same = [](const Image& inA, const Image& inB) {
    if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() || inA.GetFormat() != inB.GetFormat())
      return false;
    const size_t row = size_t(inA.GetWidth()) * inA.GetBytesPerPixel();
    for (uint32_t y = 0; y < inA.GetHeight(); ++y)
      if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), row) != 0) return false;
    return true;
  };

  for (int bits = 0; bits < 16; ++bits) {
    PlayTimeContext context;
    context.mVideoMode = true;
    context.SetProcessingSize(int(processing.GetWidth()), int(processing.GetHeight()), false);
    context.NewInput(smallView, fullView, bits);
    context.NewInput(smallView, fullView, bits);
    // Whatever the caller does with its buffers now stays outside the context.
    std::vector<uint8_t> savedFull = fullBytes, savedSmall = smallBytes;
    std::memset(fullBytes.data(), 0xAB, fullBytes.size());
    std::memset(smallBytes.data(), 0xAB, smallBytes.size());

    EXPECT_TRUE(same(context.mCurrentImage, processing)) << bits;
    EXPECT_EQ(context.mFullGrey.IsValid(), (bits & 1) != 0) << bits;
    EXPECT_EQ(context.mPreviousFullGrey.IsValid(), (bits & 3) == 3) << bits;
    EXPECT_EQ(context.mFullRGB.IsValid(), (bits & 4) != 0) << bits;
    EXPECT_EQ(context.mPreviousFullRGB.IsValid(), (bits & 12) == 12) << bits;
    if (bits & 1) {
      EXPECT_TRUE(same(context.mFullGrey, expectedGrey)) << bits;
    }
    if ((bits & 3) == 3) {
      EXPECT_TRUE(same(context.mPreviousFullGrey, expectedGrey)) << bits;
    }
    if (bits & 4) {
      EXPECT_TRUE(same(context.mFullRGB, photo)) << bits;
    }
    if ((bits & 12) == 12) {
      EXPECT_TRUE(same(context.mPreviousFullRGB, photo)) << bits;
    }
    fullBytes = savedFull;
    smallBytes = savedSmall;
  }
}

TEST(PlayTimeContext, FullRGBIsConvertedFromOtherPixelTypes) {
  PlayTimeContext context;
  context.SetProcessingSize(4, 3, false);
  context.NewInput(Filled(4, 3, PixelFormat_RGB, 5), Filled(16, 12, PixelFormat_UInt8, 77), PlayTimeContext::kHistoryFullRGB);
  ASSERT_TRUE(context.mFullRGB.IsValid());
  EXPECT_EQ(context.mFullRGB.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(context.mFullRGB.GetWidth(), 16u);
  EXPECT_EQ(context.mFullRGB.GetRow(11)[47], 77);
}

// The full RGB copy is converted into the context's own pixels from frame to frame: frames that
// shrink, grow and come back, with and without the previous copy kept, each hold their own pixels,
// and the previous copy keeps the frame before's.
TEST(PlayTimeContext, FullRGBOfFramesOfChangingSizesHoldsEachFramesOwnPixels) {
  struct Frame {
    int mWidth, mHeight;
    bool mKeepPrevious;
  };
  const Frame frames[] = {{16, 12, false}, {16, 12, false}, {8, 6, false}, {16, 12, true},
                          {16, 12, true},  {24, 12, false}, {16, 12, false}, {16, 12, false}};
  PlayTimeContext context;
  context.mVideoMode = true;
  context.SetProcessingSize(4, 3, false);
  Image before;
  uint32_t seed = 17;
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.mWidth << "x" << f.mHeight << (f.mKeepPrevious ? " keeping the previous" : ""));
    Image full(uint32_t(f.mWidth), uint32_t(f.mHeight), vek::gfx::PixelFormat_BGR);
    for (int y = 0; y < f.mHeight; ++y)
      for (int x = 0; x < 3 * f.mWidth; ++x) full.GetWritableRow(y)[x] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    Image expected;
    ASSERT_TRUE(full.ConvertInto(expected, PixelFormat_RGB, 1));
    const int bits = PlayTimeContext::kHistoryFullRGB | (f.mKeepPrevious ? PlayTimeContext::kHistoryPreviousFullRGB : 0);
    context.NewInput(Filled(4, 3, PixelFormat_RGB, 5), full, bits);
    ASSERT_TRUE(context.mFullRGB.GetDescriptor().Matches(uint32_t(f.mWidth), uint32_t(f.mHeight), PixelFormat_RGB));
    for (int y = 0; y < f.mHeight; ++y)
      EXPECT_EQ(std::memcmp(context.mFullRGB.GetRow(y), expected.GetRow(y), size_t(3 * f.mWidth)), 0) << "row " << y;
    if (f.mKeepPrevious && before.IsValid()) {
      ASSERT_TRUE(context.mPreviousFullRGB.GetDescriptor().Matches(before.GetWidth(), before.GetHeight(), PixelFormat_RGB));
      for (int y = 0; y < int(before.GetHeight()); ++y)
        EXPECT_EQ(std::memcmp(context.mPreviousFullRGB.GetRow(y), before.GetRow(y), size_t(3) * before.GetWidth()), 0)
            << "previous row " << y;
    }
    before = expected;
  }
}

TEST(PlayTimeContext, KeptSizeChangeResizesImagesAndKeepsAMatteAlreadyOfTheNewSize) {
  PlayTimeContext context;
  context.SetProcessingSize(8, 6, false);
  context.NewInput(Filled(8, 6, PixelFormat_RGB, 50), Filled(8, 6, PixelFormat_RGB, 50), 0);
  context.mMatte = Filled(8, 6, PixelFormat_UInt8, 255);
  context.mScratchImage = Filled(8, 6, PixelFormat_UInt8, 1);
  context.mSceneChange = 1.0;
  context.mNonNaturalScore = 0.25;

  // A previous matte of another size follows the new size.
  context.StoreResult();
  EXPECT_TRUE(context.mPreviousMatteValid);
  EXPECT_EQ(context.mPreviousMatte.GetPixels(), context.mMatte.GetPixels());
  context.SetProcessingSize(4, 3, true);
  EXPECT_EQ(context.mMatte.GetWidth(), 4u);
  EXPECT_EQ(context.mCurrentImage.GetWidth(), 4u);
  EXPECT_EQ(context.mCurrentImage.GetRow(2)[11], 50);
  EXPECT_TRUE(context.mPreviousMatteValid);
  EXPECT_EQ(context.mPreviousMatte.GetWidth(), 4u);
  EXPECT_FALSE(context.mScratchImage.IsValid());
  EXPECT_EQ(context.mSceneChange, 0.0);
  EXPECT_EQ(context.mNonNaturalScore, 1.0);
  EXPECT_EQ(context.mProcessingWidth, 4);

  // One already of the new size stays as it is.
  context.mPreviousMatte = Filled(4, 3, PixelFormat_UInt8, 9);
  const uint8_t* kept = context.mPreviousMatte.GetPixels();
  context.SetProcessingSize(4, 3, true);
  EXPECT_TRUE(context.mPreviousMatteValid);
  EXPECT_EQ(context.mPreviousMatte.GetPixels(), kept);

  // An invalid one is emptied.
  context.mPreviousMatteValid = false;
  context.SetProcessingSize(8, 6, true);
  EXPECT_FALSE(context.mPreviousMatte.IsValid());

  // Without keep everything of the old size goes.
  context.StoreResult();
  context.SetProcessingSize(8, 6, false);
  EXPECT_FALSE(context.mPreviousMatteValid);
  EXPECT_FALSE(context.mMatte.IsValid());
  EXPECT_EQ(context.mCurrentFrameId, 0u);
  EXPECT_FALSE(context.GetCurrentImage().IsValid());
}

TEST(PlayTimeContext, DebugViewComesFromTheRegisteredHook) {
  struct View : lumora::PlayTimeDebugView {
    void BeginFrame(int) override {}
    void DrawRect(const lumora::PlayTimeRect&, uint32_t) override {}
  };
  lumora::SetPlayTimeDebugViewFactory([]() -> lumora::PlayTimeDebugView* { return new View; });
  PlayTimeContext with;
  lumora::SetPlayTimeDebugViewFactory(nullptr);
  PlayTimeContext without;
  EXPECT_NE(with.mDebugView, nullptr);
  EXPECT_EQ(without.mDebugView, nullptr);
}

struct IdleStage : lumora::PlayTimeProcess {
  PlayTimeProcess* Reconfigure(const PlayTimeParams&, int, int) override { return this; }
  void Process(PlayTimeContext&) override {}
};

TEST(PlayTimeProcess, DefaultsOfTheStageInterface) {
  IdleStage stage;
  PlayTimeContext context;
  const struct {
    int in, out;
  } types[] = {{15, 17}, {35, 17}, {2, 2}, {6, 6}, {17, 17}, {0, 0}};
  for (const auto& t : types) EXPECT_EQ(stage.GetInputType(t.in), t.out) << t.in;
  for (int index = 0; index < 4; ++index) EXPECT_FALSE(stage.NeedsHistory(index));
  EXPECT_FALSE(stage.Wants(0));
  EXPECT_FALSE(stage.Wants(1));
  int width = -1, height = -1;
  EXPECT_FALSE(stage.GetPreferredSize(&width, &height, context));
  EXPECT_EQ(width, -1);
}

}  // namespace
