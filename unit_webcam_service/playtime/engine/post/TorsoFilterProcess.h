// The torso filter stage: cleans the foreground estimate in the matte against the colour frame, per
// superpixel, by trimap interpolation, or by growing the sure foreground and the sure background
// through the frame and mixing the two, as "trimapFilter" chooses.
#pragma once

#include "unit_webcam_service/playtime/core/Maximiser.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolator.h"

#include <memory>

namespace lumora {

class TorsoFilterProcess : public PlayTimeProcess {
public:
  enum Mode : int {
    kNone = 0,
    kInner = 1,
    kOuter = 2,
    kMixed = 3,
    kInterpolated = 4,
    kSuperPixels = 5,
    kSuperPixelsLBP = 6,
    kSegmentCut = 7,
    kSegments = 8,
  };

  TorsoFilterProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);
  ~TorsoFilterProcess() override;

  // Always this stage, with the new settings.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  int mMode = kNone;
  int mSuperPasses = 20;
  std::unique_ptr<vek::gfx::TriMapInterpolator> mInterpolator;
  int mSmoothing = 1;  // 0 the frame as it is, 1 smooth, 2 very smooth
  std::unique_ptr<vek::gfx::Maximiser> mMaximiser;
  int mWidth = -1;
  int mHeight = -1;
  int mInOffset = 12;
  int mInDiagonal = 8;
  int mOutOffset = 12;
  int mOutDiagonal = 8;
  int mEdgeGain = 3;

private:
  void ReadSettings(const PlayTimeParams& inParams, int inWidth, int inHeight);
  void Mix(const vek::gfx::Image& inColour, vek::gfx::Image& ioMatte);
};

// A new stage owned by the caller.
PlayTimeProcess* CreateTorsoFilterProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
