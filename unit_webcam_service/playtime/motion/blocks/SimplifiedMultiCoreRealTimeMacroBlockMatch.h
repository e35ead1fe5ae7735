// Motion between consecutive frames of one stream by hierarchical block matching: the current and
// the previous frame are kept as image pyramids, a grid of macro-blocks is matched from the
// coarsest level down to full resolution, optionally refined with smaller blocks at full
// resolution, smoothed by relaxation and checked by correlation. Offers the block motion field
// (and an 8-bit motion image blended over time along it), the global translation of the frame,
// and a foreground mask of the current frame against the previous one moved by that translation.
// Used from one thread; the block work is split over the worker pool.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/cues/CalcBackForegroundProb.h"
#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"
#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"
#include "unit_webcam_service/playtime/motion/blocks/SearchPattern.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

class SimplifiedMultiCoreRealTimeMacroBlockMatch {
public:
  // Candidates kept per block.
  static constexpr int32_t kCandidateCount = 25;

  SimplifiedMultiCoreRealTimeMacroBlockMatch(IntPair inTopRange, IntPair inLevelRange);
  ~SimplifiedMultiCoreRealTimeMacroBlockMatch();
  SimplifiedMultiCoreRealTimeMacroBlockMatch(const SimplifiedMultiCoreRealTimeMacroBlockMatch&) = delete;
  SimplifiedMultiCoreRealTimeMacroBlockMatch& operator=(const SimplifiedMultiCoreRealTimeMacroBlockMatch&) = delete;

  // Settings taken by Initialise.
  void SetPixelType(int32_t inType) { mPixelType = inType; }
  void SetBlockSize(int32_t inWidth, int32_t inHeight) {
    mBlockWidth = inWidth;
    mBlockHeight = inHeight;
  }
  void SetSubBlocks(bool inOn) { mSubBlocks = inOn; }
  void SetMinimumSubBlockSize(int32_t inSize) { mMinimumSubBlockSize = inSize; }

  bool Initialise(int32_t inWidth, int32_t inHeight);
  // -1 failure (not initialised, another frame size, a step failed), 0 the first frame (kept as
  // the previous one), 1 the motion field was computed.
  int32_t Analyse(const Image& inFrame);
  // Analyse, then the field relative to the global motion into ioVectors ("RGB32f" of the vector
  // grid; anything else is replaced by one), small vectors of the common motion removed.
  bool Analyse(const Image& inFrame, Image& ioVectors);
  // As Analyse, but only the global motion.
  int32_t AnalyseGlobal(const Image& inFrame);
  // The foreground probability ("UInt8" of the frame size; anything else is replaced by one) of
  // the frame against the previous frame moved by the global motion.
  bool CalcForeground(const Image& inFrame, Image& ioMask);
  // The per-block motion image of the last field, blended along it with the previous one.
  const Image& GetMotionImage();
  bool IsMatchValid() const { return mInitialised && mMatchValid; }
  // The next frame is taken as a first frame.
  void Reset();

  bool IsInitialised() const { return mInitialised; }
  int32_t GetLevelCount() const { return mLevelCount; }
  int32_t GetSubBlockLevelCount() const { return mSubBlockLevelCount; }
  IntPair GetVectorGrid() const { return mVectorGrid; }
  int32_t GetProcessorCount() const { return mProcessorCount; }
  double GetGlobalMotionX() const { return mGlobalX; }
  double GetGlobalMotionY() const { return mGlobalY; }
  const MacroBlock* GetBlocks() const { return mBlocksA.data(); }
  // Block sizes of the refinement passes of the last field, in order.
  const std::vector<IntPair>& GetSubBlockPasses() const { return mSubBlockPasses; }

  // Zeroes every entry with a valid vector of at most one pixel each way that follows the affine
  // motion fitted to all such entries (at least five) within a pixel.
  static void RemoveModelMotion(Image& ioVectors);
  // Each entry's distance from the dominant vector, spread over 0..255 by the typical range; all 0
  // when the range is unusable.
  static void DrawVectorDeviation(const Image& inVectors, Image& outImage);

  // Pool jobs (argument: the job index).
  void MatchLevelJob(int inJob);
  void MatchSubBlocksJob(int inJob);

private:
  void PerFrameReset();
  // First half of Analyse and AnalyseGlobal: -1, 0 (first frame) or 1 (a pair to compare).
  int32_t TakeFrame(const Image& inFrame);
  bool ComputeGradients();
  bool Correlation();
  bool MatchLevels(MacroBlock* ioBlocks, int32_t inCount);
  bool MatchLevel(int32_t inCount, int32_t inLevel, const SearchPattern& inRange);
  bool RefineSubBlocks();
  bool MatchSubBlocks(IntPair inGrid, const SearchPattern& inRange);
  bool globalMotionSAD();
  void Relax(IntPair inGrid);
  // Runs the job over the blocks [0, inCount): on the pool unless the processor count is 1 or the
  // blocks are too few to gain.
  void RunBlockJob(void (SimplifiedMultiCoreRealTimeMacroBlockMatch::*inJob)(int), int32_t inCount,
                   const SearchPattern& inRange, int32_t inLevel);
  void JobBlocks(int inJob, int32_t& outBegin, int32_t& outEnd) const;
  // The job's share of blocks: the search from the first candidate with the ambiguity test, or
  // (sub-blocks) from every predictor without it.
  void MatchBlocks(int inJob, bool inFromPredictors);
  bool WriteVectors(Image& ioVectors) const;

  bool mInitialised = false;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  std::vector<Image> mCurrent;
  int32_t mMinimumTestWindow = 8;
  double mStructureThreshold = 50.0;
  SearchPattern mTopRange;
  SearchPattern mLevelRange;
  ImageGradient1D mGradient;
  std::vector<Image> mGradients;
  bool mGradientsComputed = false;
  int32_t mPixelType;
  int32_t mLevelCount = 0;
  std::vector<IntPair> mLevelSizes;
  std::vector<Image> mPrevious;
  bool mHasPrevious = false;
  std::vector<IntPair> mpNumBlockLevel;
  int32_t mBlockWidth = 32;
  int32_t mBlockHeight = 32;
  std::vector<MacroBlock> mBlocksA;
  std::vector<MacroBlock> mBlocksB;
  Image mMotionImage;
  bool mMatchValid = false;
  bool mRelaxation = true;
  double mGlobalX = 0.0;
  double mGlobalY = 0.0;
  bool mSubBlocks = true;
  int32_t mSubBlockLevelCount = 1;
  int32_t mMinimumSubBlockSize = 16;
  std::vector<IntPair> mSubBlockGrids;
  IntPair mLevel0Grid;
  IntPair mMinimumSubBlockGrid;
  IntPair mVectorGrid;
  int32_t mVectorCount = 0;
  IntPair mMarginLow{2, 2};
  IntPair mMarginHigh{2, 2};
  int32_t mProcessorCount = 1;
  // Shared by the jobs of one matching step; written before they start.
  int mJobCount = 1;
  int32_t mJobFirst = 0;
  int32_t mJobItems = 0;
  SearchPattern mJobRange;
  int32_t mJobLevel = 0;
  IntPair mJobLow;
  IntPair mJobHigh;
  CalcBackForegroundProb mForeground;
  std::vector<IntPair> mSubBlockPasses;
};

}  // namespace vek::gfx
