// The torso model stage and the torso filter stage: the settings each reads, what the model stage
// hands its model and takes back (through a recording model), the filter stage's mixer against its
// formula over plain reference growths, and both stages on the made head-and-shoulders video.
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeOverlay.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/playtime/engine/post/TorsoFilterProcess.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"
#include "unit_webcam_service/playtime/torso/TorsoProcess.h"
#include "unit_webcam_service/playtime/torso/TorsoStages.h"

#include "vek/Random.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::TorsoFilterProcess;

PlayTimeParams Params(const std::vector<std::pair<std::string, Variant>>& inPairs) {
  PlayTimeParams params;
  Variant map;
  map["none"] = 0;
  for (const auto& [key, value] : inPairs) map[key] = value;
  params.mCustom = map;
  return params;
}

// The template model's shape type shares its name with the torso modeller's, so the two headers do
// not meet here: a model that is none of the three shape families is the template model.
bool IsTemplateModel(Torso* inModel) {
  return inModel != nullptr && dynamic_cast<TorsoImpl<TorsoModeller>*>(inModel) == nullptr &&
         dynamic_cast<TorsoImpl<RelaxedModeller>*>(inModel) == nullptr &&
         dynamic_cast<TorsoImpl<PointModeller>*>(inModel) == nullptr;
}

template <class Stage>
std::unique_ptr<Stage> Make(lumora::PlayTimeProcess* inStage) {
  return std::unique_ptr<Stage>(dynamic_cast<Stage*>(inStage));
}

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth));
  return image;
}

// The debug overlay a host would install; the product installs none.
struct CapturedOverlay : lumora::PlayTimeOverlay {
  void DrawRect(int32_t, int32_t, int32_t, int32_t, uint32_t, int) override {}
  void DrawLines(const std::vector<lumora::OverlayLine>& inLines) override { mLines = inLines; }
  std::vector<lumora::OverlayLine> mLines;
};
CapturedOverlay gOverlay;

TEST(TorsoProcessTest, SettingsChooseTheModel) {
  enum Expect { kNone, kTorso, kRelaxed, kPoint, kTemplate };
  const struct {
    const char* process;
    const char* histo;
    Expect expect;
  } cases[] = {{"Off", "RGB", kNone},           {"Torso", "Normal", kTorso},   {"Relaxation", "", kRelaxed},
               {"Relaxed", "Normal", kRelaxed}, {"pointy", "", kTorso},        {"Pointy", "", kPoint},
               {"Pointy", "RGB", kTemplate},    {"Torso", "HSL", kTemplate},   {"Torso", "rgb", kTorso}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.process) + " / " + c.histo);
    auto stage = Make<TorsoProcess>(lumora::CreateTorsoProcess(
        Params({{"torsoProcess", c.process}, {"histoType", c.histo}}), 32, 24));
    ASSERT_TRUE(stage);
    Torso* model = stage->mModel.get();
    EXPECT_EQ(model == nullptr, c.expect == kNone);
    EXPECT_EQ(dynamic_cast<TorsoImpl<TorsoModeller>*>(model) != nullptr, c.expect == kTorso);
    EXPECT_EQ(dynamic_cast<TorsoImpl<RelaxedModeller>*>(model) != nullptr, c.expect == kRelaxed);
    EXPECT_EQ(dynamic_cast<TorsoImpl<PointModeller>*>(model) != nullptr, c.expect == kPoint);
    EXPECT_EQ(IsTemplateModel(model), c.expect == kTemplate);
    EXPECT_EQ(stage->GetInputType(PixelFormat_YUV), PixelFormat_RGB);
  }

  const struct {
    const char* value;
    int code;
  } bases[] = {{"trimap", 1},    {"torsoProb", 2},     {"torsoBlur", 3},        {"nmap", 4}, {"torsoBits", 5},
               {"torsoTemplate", 6}, {"torsoTriHistoMap", 7}, {"Trimap", 0}, {"mask", 0}};
  for (const auto& b : bases) {
    auto stage = Make<TorsoProcess>(lumora::CreateTorsoProcess(Params({{"torsoBase", b.value}}), 32, 24));
    EXPECT_EQ(stage->mBaseView, b.code) << b.value << " is read with the stage off too";
  }
  auto defaults = Make<TorsoProcess>(lumora::CreateTorsoProcess(Params({}), 32, 24));
  EXPECT_EQ(defaults->mBaseView, 1);
  EXPECT_EQ(defaults->mLineMode, 0);
  EXPECT_EQ(defaults->mHistoCode, -1);
  EXPECT_EQ(defaults->mModelKind, -1);
}

TEST(TorsoProcessTest, ReconfigureKeepsTheModelUnlessItsKindChangesAndASizeChangeReplacesTheStage) {
  lumora::PlayTimeProcess* stage = lumora::CreateTorsoProcess(Params({{"torsoProcess", "Torso"}}), 32, 24);
  Torso* model = dynamic_cast<TorsoProcess*>(stage)->mModel.get();
  for (const auto& change : {Params({{"torsoProcess", "Torso"}, {"torsoBase", "nmap"}, {"torsoLines", "all"}}),
                             Params({{"torsoProcess", "Torso"}, {"histoType", "something else"}})}) {
    EXPECT_EQ(stage->Reconfigure(change, 32, 24), stage);
    EXPECT_EQ(dynamic_cast<TorsoProcess*>(stage)->mModel.get(), model);
  }
  EXPECT_EQ(dynamic_cast<TorsoProcess*>(stage)->mLineMode, 0);
  stage->Reconfigure(Params({{"torsoProcess", "Torso"}, {"torsoLines", "current"}, {"histoType", "RGB"}}), 32, 24);
  auto* same = dynamic_cast<TorsoProcess*>(stage);
  EXPECT_EQ(same->mLineMode, 1);
  EXPECT_TRUE(IsTemplateModel(same->mModel.get()));
  EXPECT_EQ(same->mHistoCode, 0);
  lumora::PlayTimeProcess* replaced = stage->Reconfigure(Params({{"torsoProcess", "Relaxed"}}), 64, 48);
  ASSERT_NE(replaced, nullptr);
  auto* next = dynamic_cast<TorsoProcess*>(replaced);
  EXPECT_EQ(next->mWidth, 64);
  EXPECT_NE(dynamic_cast<TorsoImpl<RelaxedModeller>*>(next->mModel.get()), nullptr);
  delete replaced;
}

// A model that records what the stage hands it and answers each output with its own value.
class RecordingTorso : public Torso {
public:
  bool Update(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace) override {
    mFrameWidth = inFrame.GetWidth();
    mFace = inFace;
    return mFitted;
  }
  void GetTrimap(Image& outImage) override { outImage = Grey(60, 10, 1); }
  void GetTrimap4(Image& outImage) override { outImage = Grey(60, 10, 4); }
  void GetShapeMask(Image& outImage) override { outImage = Grey(60, 10, 2); }
  void GetRefinedTrimap(Image& outImage, int) override { outImage = Grey(60, 10, 7); }
  void GetProbabilityImage(Image& outImage, bool inCached) override { outImage = Grey(60, 10, inCached ? 6 : 5); }
  void GetTorsoMask(Image& outImage) override {
    outImage = Grey(60, 10, 0);
    outImage.GetWritableRow(5)[30] = 250;
  }
  void GetTorsoRect(Rect&) override {}
  void GetHeadRect(Rect&) override {}
  void GetCellImage(const ImageView<vekBGR>&, Image& outImage, bool inRandom) override {
    outImage = Grey(1, 1, inRandom ? 14 : 13);
  }
  void DrawOverlay(const ImageView<vekBGR>&) override {}
  void SetVideoMode(bool inVideo) override { mVideo = inVideo; }
  void SetLineMode(bool inLines) override { mLineMode = inLines; }
  void GetLines(std::vector<TorsoLine>& outLines) override {
    TorsoLine line;
    line.mX0 = 30;
    line.mY0 = 5;
    line.mX1 = 60;
    line.mY1 = 10;
    line.mG = 1;
    outLines.push_back(line);
  }
  void Configure(const Variant&) override {}
  bool UsesEdges() override { return false; }
  void SetSegmentation(SegmentGraph* inGraph) override {
    mSegmentationSet = true;
    mSegmentation = inGraph;
  }
  void SetTemplateImage(const Image& inTemplate) override { mTemplate = inTemplate; }
  void SetDepthForeground(const Image&, double) override {}

  bool mFitted = true;
  int mFrameWidth = -1;
  TorsoFace mFace;
  bool mVideo = false;
  bool mLineMode = false;
  bool mSegmentationSet = false;
  SegmentGraph* mSegmentation = reinterpret_cast<SegmentGraph*>(1);
  Image mTemplate;
};

TEST(TorsoProcessTest, ProcessHandsTheModelItsFrameAndFaceAndTakesTheChosenOutput) {
  lumora::SetPlayTimeOverlayHook([]() -> lumora::PlayTimeOverlay* { return &gOverlay; });
  PlayTimeContext context;
  lumora::SetPlayTimeOverlayHook(nullptr);
  ASSERT_EQ(context.mOverlay, &gOverlay);
  context.SetProcessingSize(60, 10, false);
  context.NewInput(testing::MakeRGB(60, 10, 9, 9, 9), testing::MakeRGB(60, 10, 9, 9, 9), 0);
  auto newFrame = [&] {
    context.mFaceState.mFace = lumora::PlayTimeRect{3, 2, 8, 9};
    context.mFaceState.mAngle = 12.5;
    context.mFaceState.mDone = true;
    context.mVideoMode = true;
    context.mMatte = Grey(60, 10, 77);
  };

  const struct {
    const char* base;
    uint8_t value;
  } outputs[] = {{"trimap", 1}, {"torsoProb", 2}, {"nmap", 4}, {"torsoBits", 5}, {"torsoTemplate", 6},
                 {"torsoTriHistoMap", 7}};
  auto stage = Make<TorsoProcess>(lumora::CreateTorsoProcess(Params({{"torsoProcess", "Torso"}}), 60, 10));
  for (const auto& o : outputs) {
    stage->Reconfigure(Params({{"torsoProcess", "Torso"}, {"torsoBase", o.base}, {"torsoLines", "current"}}), 60, 10);
    auto* model = new RecordingTorso;
    stage->mModel.reset(model);
    newFrame();
    stage->Process(context);
    EXPECT_EQ(context.mMatte.GetRow(3)[10], o.value) << o.base;
    EXPECT_EQ(model->mTemplate.GetRow(0)[0], 77) << "the matte before the stage is the template";
    EXPECT_TRUE(model->mVideo);
    EXPECT_FALSE(model->mLineMode) << "only \"all\" keeps every evaluated shape";
    EXPECT_TRUE(model->mSegmentationSet);
    EXPECT_EQ(model->mSegmentation, nullptr);
    EXPECT_EQ(model->mFrameWidth, 60);
    // The 5 x 7 face's centre rounds down: (3 + 2, 2 + 3).
    EXPECT_EQ(model->mFace.mCentreX, 5.0);
    EXPECT_EQ(model->mFace.mCentreY, 5.0);
    EXPECT_EQ(model->mFace.mWidth, 5.0);
    EXPECT_EQ(model->mFace.mHeight, 7.0);
    EXPECT_EQ(model->mFace.mRoll, 12.5);
    EXPECT_EQ(std::tuple(model->mFace.mX0, model->mFace.mY0, model->mFace.mX1, model->mFace.mY1),
              std::tuple(3, 2, 8, 9));
    EXPECT_EQ(model->mFace.mFullFrame, nullptr) << "the full frame is no larger";
    EXPECT_FALSE(model->mFace.mHasEarPoints);
    // The line in unit coordinates of the 60 x 10 picture.
    ASSERT_EQ(gOverlay.mLines.size(), 1u);
    const lumora::OverlayLine& l = gOverlay.mLines[0];
    EXPECT_EQ(std::vector<float>({l.mX0, l.mY0, l.mZ0, l.mX1, l.mY1, l.mZ1, l.mR, l.mG, l.mB}),
              std::vector<float>({0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f}));
    gOverlay.mLines.clear();
  }

  // "torsoBlur": the torso mask box-blurred by width / 30 = 2; anything else the plain torso mask.
  for (const char* base : {"torsoBlur", "other"}) {
    stage->Reconfigure(Params({{"torsoProcess", "Torso"}, {"torsoBase", base}, {"bgDebug", "torso index rand"}}), 60,
                       10);
    stage->mModel.reset(new RecordingTorso);
    newFrame();
    stage->Process(context);
    const bool blurred = std::string(base) == "torsoBlur";
    EXPECT_EQ(context.mMatte.GetRow(5)[30], blurred ? 10 : 250) << base;  // 250 / 25
    EXPECT_EQ(context.mMatte.GetRow(3)[28], blurred ? 10 : 0) << base;
    EXPECT_EQ(context.mDebugImage.GetRow(0)[0], 14) << "random cell colours for \"torso index rand\"";
  }

  // A model that cannot fit leaves the matte alone.
  auto* unfitted = new RecordingTorso;
  unfitted->mFitted = false;
  stage->mModel.reset(unfitted);
  newFrame();
  stage->Process(context);
  EXPECT_EQ(context.mMatte.GetRow(0)[0], 77);

  // Switched off: nothing happens.
  stage->Reconfigure(Params({}), 60, 10);
  EXPECT_EQ(stage->mModel, nullptr);
  newFrame();
  stage->Process(context);
  EXPECT_EQ(context.mMatte.GetRow(0)[0], 77);
}

TEST(TorsoFilterProcessTest, SettingsReader) {
  const struct {
    const char* value;
    int mode;
  } modes[] = {{"inner", 1},          {"outer", 2},          {"mixed", 3},      {"interpolated", 4},
               {"superPixels", 5},    {"superPixelsLBP", 6}, {"segmentCut", 7}, {"segs", 8},
               {"Inner", 0},          {"none", 0}};
  for (const auto& m : modes) {
    auto stage = Make<TorsoFilterProcess>(lumora::CreateTorsoFilterProcess(Params({{"trimapFilter", m.value}}), 32, 24));
    EXPECT_EQ(stage->mMode, m.mode) << m.value;
    EXPECT_EQ(stage->mInterpolator != nullptr, m.mode == 4) << m.value;
  }
  const struct {
    const char* smoothing;
    int code;
  } smoothings[] = {{"raw", 0}, {"smooth", 1}, {"very smooth", 2}, {"Raw", 2}};
  for (const auto& s : smoothings) {
    auto stage = Make<TorsoFilterProcess>(lumora::CreateTorsoFilterProcess(Params({{"maximizer", s.smoothing}}), 32, 24));
    EXPECT_EQ(stage->mSmoothing, s.code) << s.smoothing;
  }
  const struct {
    int diagfact, in, out, inDiagonal, outDiagonal;
  } costs[] = {{70, 12, 12, 8, 8}, {100, 12, 20, 12, 20}, {0, 12, 12, 0, 0}, {50, 9, 7, 4, 3}};
  for (const auto& c : costs) {
    auto stage = Make<TorsoFilterProcess>(lumora::CreateTorsoFilterProcess(
        Params({{"diagfact", c.diagfact}, {"inoffset", c.in}, {"outoffset", c.out}}), 32, 24));
    EXPECT_EQ(std::tuple(stage->mInOffset, stage->mInDiagonal, stage->mOutOffset, stage->mOutDiagonal),
              std::tuple(c.in, c.inDiagonal, c.out, c.outDiagonal))
        << c.diagfact;
  }
  auto stage = Make<TorsoFilterProcess>(lumora::CreateTorsoFilterProcess(Params({}), 32, 24));
  EXPECT_EQ(std::tuple(stage->mMode, stage->mSmoothing, stage->mSuperPasses, stage->mEdgeGain, stage->mWidth),
            std::tuple(0, 1, 20, 3, 32));
  EXPECT_EQ(stage->Reconfigure(Params({{"trimapFilter", "interpolated"}}), 32, 24), stage.get());
  EXPECT_NE(stage->mInterpolator, nullptr);
  EXPECT_EQ(stage->Reconfigure(Params({{"trimapFilter", "mixed"}}), 32, 24), stage.get());
  EXPECT_EQ(stage->mInterpolator, nullptr);
}

// Red left, blue right with a little texture; 255 on the left third, 0 on the right third.
struct MixerScene {
  static constexpr int kW = 64, kH = 48;
  MixerScene() : frame(testing::MakeRGB(kW, kH, 0, 0, 0)), trimap(Grey(kW, kH, 128)) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t t = uint8_t((x * 7 + y * 13) % 9);
        const bool left = x < 30 + (y % 8) / 2;
        testing::SetPixel(frame, x, y, left ? uint8_t(200 + t) : uint8_t(20 + t), 40, left ? uint8_t(30 + t) : 190);
        if (x < 20) trimap.GetWritableRow(y)[x] = 255;
        if (x >= 44) trimap.GetWritableRow(y)[x] = 0;
      }
    trimap.GetWritableRow(10)[50] = 255;  // a sure pixel inside the background
  }
  Image frame;
  Image trimap;
};

// A plain reference of the stage's colour frame and growths, written from their rules apart from the
// engine's code: the 3 x 3 box blur with replicated borders (the sum of the nine pixels over 9,
// rounded down), and the growth of 8-bit strengths from the strongest down.
std::vector<uint8_t> ReferenceSmoothed(const Image& inFrame) {
  const int w = int(inFrame.GetWidth()), h = int(inFrame.GetHeight());
  std::vector<uint8_t> out(size_t(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
            sum += inFrame.GetRow(sy)[sx * 3 + c];
          }
        out[size_t((y * w + x) * 3 + c)] = uint8_t(sum / 9);
      }
  return out;
}

// Seeds: with inInvert the 0 pixels are the seeds (255) and the 255 pixels barriers (0), else the
// 255 pixels are seeds and the 0 pixels barriers; every other value is open (1). From bucket 255
// down to 20, the last pushed first, a strength d raises a neighbour c (0 < c < d) to
// n = d - step when n > c and n >= 20, the raised pixel taking over the colour its chain started from;
// step = max(edge gain, min(colour difference - allowance, 255)).
std::vector<uint8_t> ReferenceGrowth(const std::vector<uint8_t>& inColour, const Image& inValues, bool inInvert,
                                     int inDirect, int inDiagonal, int inEdgeGain) {
  const int w = int(inValues.GetWidth()), h = int(inValues.GetHeight());
  std::vector<int> value(size_t(w * h)), ref(size_t(w * h));
  std::vector<std::vector<int>> buckets(256);
  for (int i = 0; i < w * h; ++i) {
    const int v = inValues.GetRow(i / w)[i % w];
    value[size_t(i)] = v == (inInvert ? 0 : 255) ? 255 : v == (inInvert ? 255 : 0) ? 0 : 1;
    ref[size_t(i)] = i;
    if (value[size_t(i)] >= 20) buckets[size_t(value[size_t(i)])].push_back(i);
  }
  // Neighbours in the order they are visited: left column, right column, up, down.
  const int order[8][3] = {{-1, -1, 1}, {-1, 0, 0}, {-1, 1, 1}, {1, -1, 1}, {1, 0, 0}, {1, 1, 1}, {0, -1, 0}, {0, 1, 0}};
  for (int b = 255; b >= 20; --b) {
    auto& bucket = buckets[size_t(b)];
    while (!bucket.empty()) {
      const int p = bucket.back();
      bucket.pop_back();
      if (value[size_t(p)] != b) continue;  // raised since it was pushed here
      const int px = p % w, py = p / w;
      for (const auto& o : order) {
        const int qx = px + o[0], qy = py + o[1];
        if (qx < 0 || qx >= w || qy < 0 || qy >= h) continue;
        const int q = qy * w + qx, c = value[size_t(q)];
        if (c == 0 || c >= b) continue;
        int difference = 0;
        for (int k = 0; k < 3; ++k)
          difference += std::abs(inColour[size_t(ref[size_t(p)] * 3 + k)] - inColour[size_t(q * 3 + k)]);
        const int cost = difference - (o[2] ? inDiagonal : inDirect);
        const int step = cost < inEdgeGain ? inEdgeGain : std::min(cost, 255);
        const int n = b - step;
        if (n <= c || n < 20) continue;
        value[size_t(q)] = n;
        ref[size_t(q)] = ref[size_t(p)];
        buckets[size_t(n)].push_back(q);
      }
    }
  }
  return std::vector<uint8_t>(value.begin(), value.end());
}

TEST(TorsoFilterProcessTest, MixerIsItsFormulaOverTheTwoGrowths) {
  MixerScene scene;
  constexpr int kW = MixerScene::kW, kH = MixerScene::kH;
  // The two growths on the smoothed frame with the stage's costs: inner 10 and 7 diagonally, outer
  // 14 and 9, edge gain 3.
  const std::vector<uint8_t> colour = ReferenceSmoothed(scene.frame);
  const std::vector<uint8_t> fGrown = ReferenceGrowth(colour, scene.trimap, false, 10, 7, 3);
  const std::vector<uint8_t> eGrown = ReferenceGrowth(colour, scene.trimap, true, 14, 9, 3);
  auto f = [&](int x, int y) { return int(fGrown[size_t(y * kW + x)]); };
  auto e = [&](int x, int y) { return int(eGrown[size_t(y * kW + x)]); };

  for (const char* mode : {"inner", "outer", "mixed"}) {
    auto stage = Make<TorsoFilterProcess>(lumora::CreateTorsoFilterProcess(
        Params({{"trimapFilter", mode}, {"inoffset", 10}, {"outoffset", 14}}), kW, kH));
    PlayTimeContext context;
    context.SetProcessingSize(kW, kH, false);
    context.NewInput(scene.frame, scene.frame, 0);
    context.mMatte = scene.trimap;
    stage->Process(context);
    int grown = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int fv = f(x, y), ev = e(x, y);
        const int expected = mode[0] == 'i' ? fv : mode[0] == 'o' ? 255 - ev : std::clamp(fv - ev + 128, 0, 255);
        ASSERT_EQ(context.mMatte.GetRow(y)[x], expected) << mode << " at " << x << "," << y;
        grown += scene.trimap.GetRow(y)[x] == 128 && fv > 1;
      }
    EXPECT_GT(grown, 0) << "the foreground reached into the band";
    // The lone sure pixel is beyond the background's reach: it stays 255 in the outer result.
    if (mode[0] == 'o') {
      EXPECT_EQ(context.mMatte.GetRow(10)[50], 255);
    }
  }
}

TEST(TorsoFilterProcessTest, WrongInputsLeaveTheMatte) {
  MixerScene scene;
  auto stage = Make<TorsoFilterProcess>(lumora::CreateTorsoFilterProcess(Params({{"trimapFilter", "mixed"}}), 64, 48));
  PlayTimeContext context;
  context.SetProcessingSize(64, 48, false);
  context.NewInput(Grey(64, 48, 9), Grey(64, 48, 9), 0);
  context.mMatte = scene.trimap;
  stage->Process(context);
  EXPECT_EQ(context.mMatte.GetPixels(), scene.trimap.GetPixels()) << "a grey frame";
  context.NewInput(scene.frame, scene.frame, 0);
  context.mMatte = scene.frame;
  stage->Process(context);
  EXPECT_EQ(context.mMatte.GetFormat(), PixelFormat_RGB) << "a colour matte";
}

// The cut-out as a trimap: 255 inside, 0 outside, 128 within 6 pixels of the edge (a 12-pixel band).
Image BandedTrimap(const Image& inCutOut) {
  const int w = int(inCutOut.GetWidth()), h = int(inCutOut.GetHeight());
  Image trimap(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = inCutOut.GetRow(y)[x] > 127;
      bool edge = false;
      for (int dy = -6; dy <= 6 && !edge; ++dy)
        for (int dx = -6; dx <= 6 && !edge; ++dx) {
          const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
          edge = (inCutOut.GetRow(yy)[xx] > 127) != in;
        }
      trimap.GetWritableRow(y)[x] = edge ? 128 : in ? 255 : 0;
    }
  return trimap;
}

// The share of the pixels of a sure value (255 or 0) that lie on the wrong side of the cut-out.
double WrongSide(const Image& inImage, const Image& inCutOut, uint8_t inValue) {
  int right = 0, wrong = 0;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x)
      if (inImage.GetRow(y)[x] == inValue) ++((inCutOut.GetRow(y)[x] > 127) == (inValue == 255) ? right : wrong);
  return right + wrong ? double(wrong) / (right + wrong) : 1.0;
}

Image Threshold(const Image& inImage, int inLowest) {
  Image out = inImage;
  out.MakeWritable();
  for (int y = 0; y < int(out.GetHeight()); ++y)
    for (int x = 0; x < int(out.GetWidth()); ++x)
      out.GetWritableRow(y)[x] = out.GetRow(y)[x] >= inLowest ? 255 : 0;
  return out;
}

constexpr int kW = 320, kH = 180;

void LoadFrame(PlayTimeContext& ioContext, const testing::HeadShouldersFrame& inFrame) {
  ioContext.NewInput(inFrame.mFrame, inFrame.mFrame, 0);
  ioContext.mFaceState.mFace = {inFrame.mFaceBox.x0, inFrame.mFaceBox.y0, inFrame.mFaceBox.x1, inFrame.mFaceBox.y1};
  ioContext.mFaceState.mDone = true;
}

// The torso search shares its work among eight workers here; the context's segment graph comes from
// the makers every engine installs.
class TorsoStagesVideoTest : public ::testing::Test {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(Thread::kLowest, 8);
    lumora::InstallPlayTimeFamilies();
  }
};

// The model stage on one worker (the search runs on the calling thread from the test's seed, so the
// fit repeats exactly) and on eight (the workers share the best shape as they find it, so the fit
// depends on their scheduling).
class TorsoModelStageTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(Thread::kLowest, GetParam());
    lumora::InstallPlayTimeFamilies();
  }
};

TEST_P(TorsoModelStageTest, OutputsAgreeWithTheCutOut) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  testing::HeadShouldersSequence sequence(kW, kH);
  ASSERT_TRUE(sequence.IsValid());
  auto settings = [](const char* inBase) {
    return Params({{"torsoProcess", "Torso"}, {"torsoTemplateWeight", 0}, {"torsoBase", inBase},
                   {"triMapShrink", 30}, {"triMapExpand", 30}});
  };
  auto stage = Make<TorsoProcess>(lumora::CreateTorsoProcess(settings("trimap"), kW, kH));
  PlayTimeContext context;
  context.SetProcessingSize(kW, kH, false);
  SeedRand15(12345);
  testing::HeadShouldersFrame frame;
  int index = 0;
  for (; index < 5; ++index) {
    frame = sequence.Frame(index);
    LoadFrame(context, frame);
    stage->Process(context);
  }
  // The primitives' shoulder ramps start a little above the cut-out's sloped shoulders: a few sure
  // pixels stray, nearly all lie on their side. On eight workers of a loaded machine up to 8 % of
  // the sure foreground strays.
  const double kStray = GetParam() == 1 ? 0.05 : 0.12;
  EXPECT_LE(WrongSide(context.mMatte, frame.mCutOut, 255), kStray);
  EXPECT_LE(WrongSide(context.mMatte, frame.mCutOut, 0), kStray);

  // Each other output on the next frames of the same fit.
  for (const char* base : {"nmap", "torsoTriHistoMap", "torsoMask", "torsoProb", "torsoBlur", "torsoBits",
                           "torsoTemplate"}) {
    SCOPED_TRACE(base);
    stage->Reconfigure(settings(base), kW, kH);
    frame = sequence.Frame(index++);
    LoadFrame(context, frame);
    const Image before = context.mMatte;
    stage->Process(context);
    const Image& out = context.mMatte;
    const std::string name = base;
    if (name == "nmap" || name == "torsoTriHistoMap") {
      EXPECT_LE(WrongSide(out, frame.mCutOut, 255), kStray);
      EXPECT_LE(WrongSide(out, frame.mCutOut, 0), kStray);
    } else if (name == "torsoMask" || name == "torsoProb") {
      EXPECT_GE(testing::MaskIoU(Threshold(out, 255), frame.mCutOut), 0.85);
    } else if (name == "torsoBlur") {
      EXPECT_GE(testing::MaskIoU(out, frame.mCutOut), 0.85);
    } else if (name == "torsoBits") {
      double inside = 0, outsideSum = 0;
      int insideCount = 0, outsideCount = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const bool in = frame.mCutOut.GetRow(y)[x] > 127;
          (in ? inside : outsideSum) += out.GetRow(y)[x];
          ++(in ? insideCount : outsideCount);
        }
      EXPECT_GT(inside / insideCount, outsideSum / outsideCount + 50);
    } else {
      // The cached template is the matte the stage was handed.
      EXPECT_EQ(out.GetPixels(), before.GetPixels());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, TorsoModelStageTest, ::testing::Values(1u, 8u));

// On one worker the fit is the same on every run from the same seed.
TEST(TorsoModelStageOneWorker, RepeatsFromItsSeed) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  WorkerPool::InitialiseWithCount(Thread::kLowest, 1);
  lumora::InstallPlayTimeFamilies();
  testing::HeadShouldersSequence sequence(kW, kH);
  ASSERT_TRUE(sequence.IsValid());
  auto run = [&] {
    auto stage = Make<TorsoProcess>(lumora::CreateTorsoProcess(
        Params({{"torsoProcess", "Torso"}, {"torsoTemplateWeight", 0}, {"torsoBase", "trimap"},
                {"triMapShrink", 30}, {"triMapExpand", 30}}),
        kW, kH));
    PlayTimeContext context;
    context.SetProcessingSize(kW, kH, false);
    SeedRand15(12345);
    for (int index = 0; index < 5; ++index) {
      LoadFrame(context, sequence.Frame(index));
      stage->Process(context);
    }
    std::vector<uint8_t> pixels;
    for (int y = 0; y < int(context.mMatte.GetHeight()); ++y)
      pixels.insert(pixels.end(), context.mMatte.GetRow(y), context.mMatte.GetRow(y) + context.mMatte.GetWidth());
    return pixels;
  };
  const std::vector<uint8_t> first = run();
  ASSERT_EQ(first.size(), size_t(kW * kH));
  EXPECT_EQ(first, run());
}

TEST_F(TorsoStagesVideoTest, FilterStageRecoversTheCutOutFromABandedTrimap) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  testing::HeadShouldersSequence sequence(kW, kH);
  ASSERT_TRUE(sequence.IsValid());
  const testing::HeadShouldersFrame frame = sequence.Frame(2);
  const Image trimap = BandedTrimap(frame.mCutOut);
  for (const char* mode : {"segmentCut", "interpolated", "inner", "outer", "mixed"}) {
    auto stage = Make<TorsoFilterProcess>(lumora::CreateTorsoFilterProcess(Params({{"trimapFilter", mode}}), kW, kH));
    PlayTimeContext context;
    context.SetParams(Params({{"trimapFilter", mode}}));
    context.SetProcessingSize(kW, kH, false);
    LoadFrame(context, frame);
    context.mMatte = trimap;
    stage->Process(context);
    EXPECT_GE(testing::MaskIoU(context.mMatte, frame.mCutOut), 0.85) << mode;
  }
}

}  // namespace
}  // namespace vek::gfx
