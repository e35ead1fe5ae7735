// The per-frame context the engine hands every stage: the input at processing size, the matte
// being built, flags stages raise for the engine, detector outputs, side images, full-resolution
// copies of the input, derived data built lazily (grey copies, statistics, the superpixel graph)
// and the face state. The engine owns it; stages borrow it during their calls.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/DRgbXyWeighter.h"
#include "unit_webcam_service/playtime/core/FaceState.h"
#include "unit_webcam_service/playtime/core/PlayTimeDebugView.h"
#include "unit_webcam_service/playtime/core/PlayTimeOverlay.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/GreyStats.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "vek/Variant.h"

#include <cstdint>
#include <memory>

namespace lumora {

class PlayTimeContext {
public:
  // History bits of NewInput, one per full-resolution copy (the stages' history indexes).
  static constexpr int kHistoryFullGrey = 1 << 0;
  static constexpr int kHistoryPreviousFullGrey = 1 << 1;
  static constexpr int kHistoryFullRGB = 1 << 2;
  static constexpr int kHistoryPreviousFullRGB = 1 << 3;
  // The side images: the caller sets the first two every frame; stages may use the rest.
  static constexpr int kSideImageCount = 7;
  static constexpr int kSideDepthView = 0;        // the source's depth view
  static constexpr int kSideSecondView = 1;       // the source's second side view
  static constexpr int kSideDepthPersonMask = 2;  // a depth-derived person mask merged into the matte
  static constexpr int kSideIslandGuide = 3;      // the island-filter guide the background detector writes
  static constexpr int kSideGroundTruth = 4;      // ground truth for a debug view
  // Labels of the superpixel graph are 16-bit.
  static constexpr int32_t kMaxSegmentCount = 65535;
  static constexpr int32_t kMinSegmentCount = 10;

  PlayTimeContext();
  ~PlayTimeContext();
  PlayTimeContext(const PlayTimeContext&) = delete;
  PlayTimeContext& operator=(const PlayTimeContext&) = delete;

  void SetParams(const PlayTimeParams& inParams);
  // inKeep carries the images over to the new size; without it (or a zero side) they are dropped.
  void SetProcessingSize(int inWidth, int inHeight, bool inKeep);
  // Loads a new frame: the processing image (copied when the caller holds its pixels) and the
  // full-resolution copies the history bits ask for.
  void NewInput(const vek::gfx::Image& inProcessing, const vek::gfx::Image& inFull, int inHistoryBits);
  // A new frame id for a current image the engine converted in place.
  void NewFrame();
  // The current or reference image as "UInt8" grey at processing size, made once per frame id; an
  // empty image when there is no such frame.
  const vek::gfx::Image& GetCurrentImage();
  const vek::gfx::Image& GetReferenceImage();
  vek::gfx::GreyStats GetCurrentStats();
  // Built on demand and run at most once per frame; null when no graph can be had.
  vek::gfx::SegmentGraph* GetSegmentGraph();
  void StoreResult();

  vek::gfx::Image mCurrentImage;
  uint32_t mCurrentFrameId = 0;
  vek::gfx::Image mReferenceImage;
  uint32_t mReferenceFrameId = 0;
  vek::gfx::Image mMatte;
  // The last frame's matte when it was scaled away and nothing else held it: a stage that needs a
  // new matte of the processing size moves it out instead of allocating one.
  vek::gfx::Image mSpareMatte;
  vek::gfx::Image mPreviousMatte;
  bool mPreviousMatteValid = false;
  bool mPersonValid = false;
  bool mFastFrame = false;
  vek::gfx::Image mScratchImage;
  vek::gfx::Image mTextImage;
  bool mTextPresent = false;
  double mSceneChange = 0.0;
  double mNonNaturalScore = 1.0;
  int32_t mBlackBars[2] = {0, 0};
  bool mContinue = false;
  bool mRunStages = false;
  const uint8_t* mFadeTable = nullptr;  // 256 entries, owned by the fader stage
  bool mVideoMode = false;
  int32_t mDebugViewCode = 0;
  // Which stages draw their debug overlays (kDebugFace, kDebugText) into the debug view.
  int32_t mDebugFlags = 0;
  static constexpr int32_t kDebugFace = 2;
  static constexpr int32_t kDebugText = 8;
  // The size debug drawing is scaled to; 0 draws at processing size.
  int32_t mDisplayWidth = 0;
  int32_t mDisplayHeight = 0;
  std::unique_ptr<PlayTimeDebugView> mDebugView;
  // The host's debug overlay from the process-wide hook at construction; null when none is set.
  PlayTimeOverlay* mOverlay = nullptr;
  int32_t mMode = 0;
  vek::gfx::Image mDebugImage;
  bool mPreferredSizeActive = false;
  int32_t mPreferredPixelCount = 0;
  vek::Variant mProperties;
  vek::gfx::Image mSideImages[kSideImageCount];
  uint8_t mOption = 0;
  PlayTimeParams mParams;
  int32_t mProcessingWidth = 0;
  int32_t mProcessingHeight = 0;
  int32_t mInputWidth = 0;
  int32_t mInputHeight = 0;
  vek::gfx::Image mFullGrey;
  vek::gfx::Image mPreviousFullGrey;
  vek::gfx::Image mFullRGB;
  vek::gfx::Image mPreviousFullRGB;
  vek::gfx::Image mRecolouredImage;
  vek::gfx::Image mGreyCurrent;
  uint32_t mGreyCurrentId = 0;
  vek::gfx::GreyStats mCurrentStats;
  uint32_t mCurrentStatsId = 0;
  vek::gfx::Image mGreyReference;
  uint32_t mGreyReferenceId = 0;
  vek::gfx::GreyStats mReferenceStats;
  uint32_t mReferenceStatsId = 0;
  FaceState mFaceState;
  bool mGraphDone = false;
  std::unique_ptr<vek::gfx::SegmentGraph> mSegmentGraph;
  int32_t mSegmentCount = kMinSegmentCount;
  vek::gfx::DRgbXyWeighter mFilterWeighter;
  vek::gfx::DRgbXyWeighter mCutWeighter;

private:
  // The segment count the settings asked for, before the cap by the processing size.
  int64_t mRequestedSegmentCount = kMinSegmentCount;
  void UpdateSegmentCount();
};

}  // namespace lumora
