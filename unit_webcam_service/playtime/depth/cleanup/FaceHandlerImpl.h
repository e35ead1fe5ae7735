// The face handler: its own 8-bit depth image kept across frames (faded in boxes mode, redrawn in
// glow mode), the remembered face boxes, and the hair search beside the face.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/depth/cleanup/FaceHandler.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

struct FaceBox {
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
  int32_t mValue = 0;
};

class FaceHandlerImpl : public FaceHandler {
public:
  static constexpr int kGlowMode = 8;
  static constexpr int kNoBoxesMode = 11;
  static constexpr double kGlowDecay = 0.995;
  static constexpr double kFadeBias = 0.025;
  static constexpr int kSilhouetteLoss = 4;
  static constexpr int kHairPasses = 7;
  // Debug colours, alpha red green blue from the top byte.
  static constexpr uint32_t kFaceColour = 0xFF0000FF;
  static constexpr uint32_t kBoxColour = 0xFF00;
  static constexpr uint32_t kHairRegionColour = 0xFF0000FF;
  static constexpr uint32_t kHairStepColour = 0x400000FF;
  static constexpr uint32_t kHairRectColour = 0xFFFF0000;

  explicit FaceHandlerImpl(const lumora::PlayTimeParams& inParams);
  ~FaceHandlerImpl() override;

  bool GetDepthImage(lumora::PlayTimeContext& ioContext, void* inUnused, bool inWithHair) override;
  bool GetBestFace(lumora::PlayTimeContext& ioContext, void* inUnused, bool inFlag,
                   lumora::PlayTimeRect& outRect) override;
  bool SetParams(const lumora::PlayTimeParams& inParams) override;

  // Inspection.
  const Image& GetOwnDepthImage() const { return mDepthImage; }
  const std::vector<FaceBox>& GetBoxes() const { return mBoxes; }
  const lumora::PlayTimeRect& GetHairRect() const { return mHairRect; }
  const lumora::PlayTimeRect& GetHairSearchRegion() const { return mHairSearchRegion; }
  double GetGlowStrength() const { return mGlowStrength; }
  void SetEnabled(bool inEnabled) { mEnabled = inEnabled; }

  // Values spread downward without loss and sideways and upward losing 4 per pixel.
  static void GrowSilhouette(Image& ioImage);
  // Integer mean of an 8-bit grey image; 0 for any other.
  static int MeanValue(const Image& inImage);
  // Score of a candidate: taller faces of the same confidence score higher.
  static int64_t Score(const FaceCandidate& inCandidate, int inWidth, int inHeight);

private:
  lumora::PlayTimeRect DetectHairRect(const Image& inInput, const lumora::PlayTimeRect& inFace);
  void RenderHairDepth(const Image& inInput);
  void DrawGlow(int inWidth, int inHeight);
  void DrawBoxes(const std::vector<FaceCandidate>& inCandidates, int inWidth, int inHeight, bool inDebug);
  void DrawDebug(lumora::PlayTimeContext& ioContext, int inWidth, int inHeight) const;

  bool mEnabled = true;
  bool mGlowMode = false;
  Image mDepthImage;
  std::vector<FaceBox> mBoxes;
  std::vector<lumora::PlayTimeRect> mHairSteps;
  uint8_t mHairColour[3] = {0, 0, 0};
  lumora::PlayTimeRect mHairSearchRegion;
  lumora::PlayTimeRect mHairRect;
  lumora::PlayTimeRect mGlowRect;
  double mGlowStrength = 0.0;
  bool mBoxesMode = true;
};

}  // namespace vek::gfx
