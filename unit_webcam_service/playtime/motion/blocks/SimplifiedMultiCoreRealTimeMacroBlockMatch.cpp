#include "unit_webcam_service/playtime/motion/blocks/SimplifiedMultiCoreRealTimeMacroBlockMatch.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/playtime/matte/segments/NeighbourhoodOffsets.h"
#include "unit_webcam_service/playtime/motion/blocks/AffineMotionFit.h"
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"
#include "unit_webcam_service/playtime/motion/blocks/BlockCandidates.h"
#include "unit_webcam_service/playtime/motion/blocks/BlockGrid.h"
#include "unit_webcam_service/playtime/motion/blocks/BlockPyramid.h"
#include "unit_webcam_service/playtime/motion/blocks/GFX_Relaxation.h"
#include "unit_webcam_service/playtime/motion/blocks/ImageFeatureUtils.h"
#include "unit_webcam_service/playtime/motion/blocks/MotionFieldImage.h"
#include "unit_webcam_service/playtime/motion/blocks/VectorStatistics.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vek::gfx {

namespace {

constexpr double kEdgeRatio = 10.0;
constexpr double kConfirmThreshold = 0.9;
// A matching pass over fewer blocks costs less on the calling thread than the hand-over to
// workers: the coarse levels of a 256 x 192 frame have 12 and 48 blocks of 16 x 16.
constexpr int32_t kMinPooledMatchBlocks = 64;

// The processor count the matching steps split over. Linux sets no NUMBER_OF_PROCESSORS, so its
// absence means the machine's count rather than one thread; a value below 2 keeps every step on
// the calling thread.
int32_t ReadProcessorCount() {
  const char* text = std::getenv("NUMBER_OF_PROCESSORS");
  if (text == nullptr) return std::max(1, int32_t(vek::GetProcessorCount()));
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || errno != 0 || value < 2) return 1;
  return int32_t(std::min<long>(value, 1024));
}

// Halves away from zero.
int32_t RoundHalfAway(double inValue) {
  return int32_t(inValue < 0.0 ? std::ceil(inValue - 0.5) : std::floor(inValue + 0.5));
}

void MarkUnmatched(MacroBlock* ioBlocks, int32_t inCount) {
  for (int32_t i = 0; i < inCount; ++i) {
    ioBlocks[i].candidateCount = 0;
    ioBlocks[i].state = MacroBlockState_Unmatched;
  }
}

void SetNoVector(MacroBlock& ioBlock) {
  ioBlock.candidates.front() = MotionCandidate{kNoMotion, kNoMotion, 0.0};
  ioBlock.state = MacroBlockState_NoMotion;
  ioBlock.candidateCount = 0;
}

// The predictor a finer level takes from a coarser block: its first candidate doubled.
MotionCandidate DoubledBest(const MacroBlock& inBlock) {
  if (inBlock.candidates.empty() || !IsValidMotion(inBlock.candidates.front())) return MotionCandidate{};
  const MotionCandidate& best = inBlock.candidates.front();
  return MotionCandidate{best.x * 2.0, best.y * 2.0, best.score};
}

}  // namespace

SimplifiedMultiCoreRealTimeMacroBlockMatch::SimplifiedMultiCoreRealTimeMacroBlockMatch(IntPair inTopRange,
                                                                                       IntPair inLevelRange)
    : mTopRange(inTopRange.mX, inTopRange.mY),
      mLevelRange(inLevelRange.mX, inLevelRange.mY),
      mPixelType(PixelFormat_UInt8) {
  mGradient.SetKernelSizes(3, 3);
}

SimplifiedMultiCoreRealTimeMacroBlockMatch::~SimplifiedMultiCoreRealTimeMacroBlockMatch() = default;

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::Initialise(int32_t inWidth, int32_t inHeight) {
  mInitialised = false;
  if (inWidth < 1 || inHeight < 1 || mBlockWidth < 1 || mBlockHeight < 1 || mMinimumSubBlockSize < 1) return false;
  mWidth = inWidth;
  mHeight = inHeight;
  if (mSubBlocks) mBlockHeight = mBlockWidth;

  const int32_t range = std::max(mTopRange.GetRadiusX(), mLevelRange.GetRadiusX());
  mLevelCount = PyramidLevelCount(inWidth, inHeight, std::max(range, 1), std::max(mBlockWidth, mBlockHeight));
  if (mLevelCount > 1) --mLevelCount;
  mProcessorCount = ReadProcessorCount();

  mLevelSizes.assign(size_t(mLevelCount), IntPair{});
  mpNumBlockLevel.assign(size_t(mLevelCount), IntPair{});
  mCurrent.assign(size_t(mLevelCount), Image());
  mPrevious.assign(size_t(mLevelCount), Image());
  for (int32_t l = 0; l < mLevelCount; ++l) {
    const IntPair size{inWidth >> l, inHeight >> l};
    mLevelSizes[size_t(l)] = size;
    mpNumBlockLevel[size_t(l)] = IntPair{DivideRoundingUp(size.mX, mBlockWidth), DivideRoundingUp(size.mY, mBlockHeight)};
    if (l == 0) continue;
    for (std::vector<Image>* pyramid : {&mCurrent, &mPrevious}) {
      Image& level = (*pyramid)[size_t(l)];
      if (!level.Allocate(uint32_t(size.mX), uint32_t(size.mY), mPixelType) && !level.IsValid()) return false;
      if (!level.IsValid()) return false;
      level.SetPixelAspect(1.0);
    }
  }

  mSubBlockLevelCount = 1;
  mSubBlockGrids.clear();
  if (mSubBlocks) {
    const double levels = std::log2(double(std::min(mBlockWidth, mBlockHeight)) / mMinimumSubBlockSize) + 1.0;
    mSubBlockLevelCount = std::max(1, RoundHalfAway(levels));
  }
  if (mSubBlockLevelCount > 1) {
    for (int32_t k = 0; k < mSubBlockLevelCount; ++k) {
      const int32_t w = std::max(1, mBlockWidth >> k), h = std::max(1, mBlockHeight >> k);
      mSubBlockGrids.push_back(IntPair{DivideRoundingUp(inWidth, w), DivideRoundingUp(inHeight, h)});
    }
  }
  mLevel0Grid = IntPair{DivideRoundingUp(inWidth, mBlockWidth), DivideRoundingUp(inHeight, mBlockHeight)};
  mMinimumSubBlockGrid =
      IntPair{DivideRoundingUp(inWidth, mMinimumSubBlockSize), DivideRoundingUp(inHeight, mMinimumSubBlockSize)};
  mVectorGrid = mpNumBlockLevel[0];
  if (!mSubBlockGrids.empty()) {
    mVectorGrid.mX = std::max(mVectorGrid.mX, mSubBlockGrids.back().mX);
    mVectorGrid.mY = std::max(mVectorGrid.mY, mSubBlockGrids.back().mY);
  }
  mVectorCount = mVectorGrid.mX * mVectorGrid.mY;

  mBlocksA.assign(size_t(mVectorCount), MacroBlock());
  mBlocksB.assign(size_t(mVectorCount), MacroBlock());
  for (std::vector<MacroBlock>* blocks : {&mBlocksA, &mBlocksB})
    for (MacroBlock& block : *blocks)
      if (!block.Reset(kCandidateCount, 0, 256)) return false;

  mMotionImage = Image(uint32_t(mVectorGrid.mX), uint32_t(mVectorGrid.mY), PixelFormat_UInt8);
  mMotionImage.Clear();
  mGlobalX = mGlobalY = 0.0;
  mGradient.SetKernelSizes(3, 3);
  mGradients.assign(size_t(mLevelCount), Image());
  for (int32_t l = 0; l < mLevelCount; ++l)
    mGradients[size_t(l)] = Image(uint32_t(mLevelSizes[size_t(l)].mX), uint32_t(mLevelSizes[size_t(l)].mY),
                                  PixelFormat_RGB32f);
  mForeground.SetSize(inWidth, inHeight);
  mHasPrevious = false;
  mMatchValid = false;
  mGradientsComputed = false;
  mInitialised = true;
  return true;
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::PerFrameReset() {
  mMatchValid = false;
  mGradientsComputed = false;
  mGlobalX = mGlobalY = 0.0;
  SetUniformMargins(2, 2, mMarginLow, mMarginHigh);
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::Reset() {
  if (!mInitialised) return;
  mHasPrevious = false;
  mMatchValid = false;
  mGlobalX = mGlobalY = 0.0;
}

int32_t SimplifiedMultiCoreRealTimeMacroBlockMatch::TakeFrame(const Image& inFrame) {
  if (!mInitialised || !inFrame.IsValid() || int64_t(inFrame.GetWidth()) != mWidth ||
      int64_t(inFrame.GetHeight()) != mHeight)
    return -1;
  PerFrameReset();
  std::swap(mCurrent, mPrevious);
  Image& level0 = mCurrent[0];
  bool taken = false;
  if (inFrame.GetFormat() == mPixelType) {
    if (level0.IsValid() && level0.GetWidth() == inFrame.GetWidth() && level0.GetHeight() == inFrame.GetHeight() &&
        level0.GetFormat() == mPixelType) {
      taken = inFrame.CopyRegion(level0, 0, 0, mPixelType, 1);
    } else {
      level0.AssignDetached(inFrame);
      taken = level0.IsValid();
    }
  } else {
    level0 = RedrawImage(inFrame, mPixelType, 0, 0, 0, 9);
    taken = level0.IsValid();
  }
  if (!taken || !BuildImagePyramid(mLevelCount, mCurrent.data())) {
    // The pyramid is not usable as a previous frame either: the next frame starts afresh.
    mHasPrevious = false;
    return -1;
  }
  if (!mHasPrevious) {
    mHasPrevious = true;
    return 0;
  }
  return 1;
}

int32_t SimplifiedMultiCoreRealTimeMacroBlockMatch::Analyse(const Image& inFrame) {
  vek::ProfileScope scope("Calc Matching Analyse");
  const int32_t taken = TakeFrame(inFrame);
  if (taken <= 0) return taken;
  return Correlation() ? 1 : -1;
}

int32_t SimplifiedMultiCoreRealTimeMacroBlockMatch::AnalyseGlobal(const Image& inFrame) {
  const int32_t taken = TakeFrame(inFrame);
  if (taken <= 0) return taken;
  return globalMotionSAD() ? 1 : -1;
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::ComputeGradients() {
  if (mGradientsComputed) return true;
  for (int32_t l = 0; l < mLevelCount; ++l)
    if (!mGradient.Compute(mCurrent[size_t(l)], mGradients[size_t(l)], 0)) return false;
  mGradientsComputed = true;
  return true;
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::Correlation() {
  vek::ProfileScope scope("RealTimeMacroBlockMatch::Correlation");
  PerFrameReset();
  if (!ComputeGradients()) return false;
  for (std::vector<MacroBlock>* blocks : {&mBlocksA, &mBlocksB})
    for (MacroBlock& block : *blocks)
      if (!block.Reset(kCandidateCount, 0, 256)) return false;
  mSubBlockPasses.clear();
  if (!MatchLevels(mBlocksA.data(), mVectorCount)) {
    mMatchValid = false;
    return false;
  }
  mMatchValid = true;
  if (mSubBlocks && mSubBlockLevelCount > 1 && !RefineSubBlocks()) {
    mMatchValid = false;
    return false;
  }
  BasicStereoMatchFuncUtilsMC worker;
  worker.confirmByCorrelation(mCurrent[0], mPrevious[0], mBlocksA.data(), mVectorCount, kConfirmThreshold);
  return true;
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchLevels(MacroBlock* ioBlocks, int32_t inCount) {
  if (inCount < mpNumBlockLevel[0].mX * mpNumBlockLevel[0].mY) return false;
  for (int32_t l = mLevelCount - 1; l >= 0; --l) {
    const IntPair grid = mpNumBlockLevel[size_t(l)];
    const int32_t count = grid.mX * grid.mY;
    if (!LayoutBlockGrid(inCount, ioBlocks, IntPair{mBlockWidth, mBlockHeight}, grid, mLevelSizes[size_t(l)].mX,
                         mLevelSizes[size_t(l)].mY, BlockGridMode_Shrink)) {
      std::fputs("resetBlock failed. return false\n", stdout);
      std::fflush(stdout);
      return false;
    }
    MarkUnmatched(ioBlocks, count);
    const SearchPattern* range = &mLevelRange;
    if (l == mLevelCount - 1) {
      for (int32_t i = 0; i < count; ++i) ioBlocks[i].candidates.front() = MotionCandidate{0.0, 0.0, 0.0};
      range = &mTopRange;
    } else {
      // The array still holds the coarser level in its grid order; each finer block takes the
      // coarser block it lies in, walked from the last so that no coarser entry is overwritten
      // before it is read. A finer row or column beyond twice the coarser grid takes the nearest.
      const IntPair coarse = mpNumBlockLevel[size_t(l + 1)];
      for (int32_t r = grid.mY - 1; r >= 0; --r)
        for (int32_t c = grid.mX - 1; c >= 0; --c) {
          const int32_t k = std::min(r / 2, coarse.mY - 1), j = std::min(c / 2, coarse.mX - 1);
          ioBlocks[r * grid.mX + c].candidates.front() = DoubledBest(ioBlocks[k * coarse.mX + j]);
        }
    }
    if (!MatchLevel(count, l, *range)) {
      std::fputs("bMatchCompleted == false. return\n", stdout);
      std::fflush(stdout);
      return false;
    }
    if (mRelaxation) Relax(grid);
  }
  return true;
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::Relax(IntPair inGrid) {
  std::array<NeighbourOffset, 9> offsets{};
  if (!BuildNeighbourhoodOffsets(inGrid.mX, offsets)) return;
  GFX_Relaxation relaxation;
  relaxation.Relax(inGrid, mBlocksA.data(), offsets);
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::RunBlockJob(void (SimplifiedMultiCoreRealTimeMacroBlockMatch::*inJob)(int),
                                                             int32_t inCount, const SearchPattern& inRange,
                                                             int32_t inLevel) {
  mJobFirst = 0;
  mJobItems = inCount;
  mJobRange = inRange;
  mJobLevel = inLevel;
  ScaleMarginsToLevel(inLevel, mMarginLow, mMarginHigh, mJobLow, mJobHigh);
  mJobCount = 1;
  if (mProcessorCount == 1) {
    (this->*inJob)(0);
    return;
  }
  if (inCount < kMinPooledMatchBlocks) {
    // The pool is held meanwhile so that each block's own steps stay on this thread too, as they
    // do inside a pool job, instead of handing a few rows to the workers per block.
    const int held = WorkerPool::Acquire();
    (this->*inJob)(0);
    if (held > 0) WorkerPool::Release();
    return;
  }
  RunJobOnPool(*this, inJob, &mJobCount);
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::JobBlocks(int inJob, int32_t& outBegin, int32_t& outEnd) const {
  const double step = double(mJobItems - mJobFirst) / std::max(1, mJobCount);
  outBegin = mJobFirst + RoundHalfAway(inJob * step);
  outEnd = std::min(mJobItems, mJobFirst + int32_t(std::trunc((inJob + 1) * step + 0.5)));
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchLevel(int32_t inCount, int32_t inLevel,
                                                            const SearchPattern& inRange) {
  if (inLevel < 0 || inLevel >= mLevelCount || inCount > mVectorCount) return false;
  RunBlockJob(&SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchLevelJob, inCount, inRange, inLevel);
  return true;
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchLevelJob(int inJob) { MatchBlocks(inJob, false); }

void SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchSubBlocksJob(int inJob) { MatchBlocks(inJob, true); }

void SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchBlocks(int inJob, bool inFromPredictors) {
  int32_t begin = 0, end = 0;
  JobBlocks(inJob, begin, end);
  const Image& gradient = mGradients[size_t(mJobLevel)];
  const Image& current = mCurrent[size_t(mJobLevel)];
  const Image& previous = mPrevious[size_t(mJobLevel)];
  const Image none;
  for (int32_t i = begin; i < end; ++i) {
    MacroBlock& block = mBlocksA[size_t(i)];
    if (!MacroBlockHasValidBest(block)) {
      if (!block.candidates.empty()) block.candidates.front().score = 0.0;
      block.state = MacroBlockState_NoMotion;
      continue;
    }
    ImageFeatureUtils texture;
    if (texture.IsWeakTexture(gradient, block, mJobLow, mJobHigh, mMinimumTestWindow, mStructureThreshold,
                              kEdgeRatio)) {
      SetNoVector(block);
      continue;
    }
    BasicStereoMatchFuncUtilsMC search;
    if (inFromPredictors)
      search.MatchBlockFromCandidates(current, previous, none, none, mJobLow, mJobHigh, mMinimumTestWindow, mJobRange,
                                      0, block, BlockCostKind_Difference);
    else
      search.MatchBlockFromBest(current, previous, none, none, mJobLow, mJobHigh, mMinimumTestWindow, mJobRange, 0,
                                block, BlockCostKind_Difference, true);
  }
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::RefineSubBlocks() {
  if (mMinimumSubBlockGrid == mLevel0Grid) return true;
  IntPair previousGrid = mLevel0Grid;
  const int32_t minimum = mMinimumSubBlockSize;
  const auto scaled = [minimum](int32_t inSide, double inFactor) {
    return std::max(int32_t(std::trunc(inSide * inFactor + 0.5)), minimum);
  };
  IntPair size{scaled(mBlockWidth, 0.5), scaled(mBlockHeight, 0.5)};
  for (;;) {
    const IntPair grid{DivideRoundingUp(mWidth, size.mX), DivideRoundingUp(mHeight, size.mY)};
    const bool smallest = size.mX == minimum && size.mY == minimum;
    if (grid == previousGrid) {
      if (smallest) break;
      size = IntPair{scaled(size.mX, 1.0 / 1.1), scaled(size.mY, 1.0 / 1.1)};
      continue;
    }
    const int32_t count = grid.mX * grid.mY;
    if (count > mVectorCount) return false;
    const int32_t previousCount = previousGrid.mX * previousGrid.mY;
    for (int32_t i = 0; i < previousCount; ++i) mBlocksA[size_t(i)].CopyTo(mBlocksB[size_t(i)]);
    MarkUnmatched(mBlocksA.data(), count);
    if (!LayoutBlockGrid(mVectorCount, mBlocksA.data(), size, grid, mWidth, mHeight, BlockGridMode_Shrink))
      return false;
    PropagateBlockCandidates(mBlocksB.data(), previousGrid, mBlocksA.data(), grid, mGlobalX, mGlobalY);
    mSubBlockPasses.push_back(size);
    if (!MatchSubBlocks(grid, mLevelRange)) return false;
    if (mRelaxation) Relax(grid);
    if (smallest) break;
    previousGrid = grid;
    size = IntPair{scaled(size.mX, 0.5), scaled(size.mY, 0.5)};
  }
  return true;
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchSubBlocks(IntPair inGrid, const SearchPattern& inRange) {
  RunBlockJob(&SimplifiedMultiCoreRealTimeMacroBlockMatch::MatchSubBlocksJob, inGrid.mX * inGrid.mY, inRange, 0);
  return true;
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::globalMotionSAD() {
  vek::ProfileScope scope("RealTimeMacroBlockMatch::globalMotionSAD");
  if (!mInitialised) return false;
  SetUniformMargins(2, 2, mMarginLow, mMarginHigh);
  if (!ComputeGradients()) return false;
  MacroBlock& block = mBlocksA[0];
  for (int32_t l = mLevelCount - 1; l >= 0; --l) {
    const IntPair size = mLevelSizes[size_t(l)];
    const MotionCandidate predictor = l == mLevelCount - 1 ? MotionCandidate{0.0, 0.0, 0.0}
                                      : MacroBlockHasValidBest(block) ? DoubledBest(block)
                                                                      : MotionCandidate{};
    if (!block.Reset(kCandidateCount, 0, 256) ||
        !LayoutBlockGrid(mVectorCount, mBlocksA.data(), size, IntPair{1, 1}, size.mX, size.mY, BlockGridMode_Shrink))
      return false;
    MarkUnmatched(mBlocksA.data(), 1);
    block.candidates.front() = predictor;
    if (!MatchLevel(1, l, l == mLevelCount - 1 ? mTopRange : mLevelRange)) return false;
  }
  if (MacroBlockHasValidBest(block) && block.candidateCount > 0) {
    mGlobalX = block.candidates.front().x;
    mGlobalY = block.candidates.front().y;
  }
  return true;
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::CalcForeground(const Image& inFrame, Image& ioMask) {
  vek::ProfileScope scope("RealTimeMacroBlockMatch::Calc Foreground Detection");
  if (!mInitialised || !inFrame.IsValid() || int64_t(inFrame.GetWidth()) != mWidth ||
      int64_t(inFrame.GetHeight()) != mHeight)
    return false;
  PerFrameReset();
  if (!ioMask.IsValid() || ioMask.GetFormat() != PixelFormat_UInt8 || int64_t(ioMask.GetWidth()) != mWidth ||
      int64_t(ioMask.GetHeight()) != mHeight) {
    ioMask = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
    ioMask.Clear();
  }
  const int32_t r = AnalyseGlobal(inFrame);
  if (r < 0) return false;
  if (r == 0) {
    ioMask.Clear();
    return true;
  }
  if (mGlobalX != 0.0 || mGlobalY != 0.0) {
    const Image& previous = mPrevious[0];
    Image shifted(previous.GetWidth(), previous.GetHeight(), previous.GetFormat());
    BasicStereoMatchFuncUtilsMC worker;
    if (!worker.WarpImage(previous, Image(), shifted, false, mGlobalX, mGlobalY, 1)) return false;
    mGlobalX = mGlobalY = 0.0;
    return mForeground.Analyse(mCurrent[0], shifted, mGradients[0], ioMask);
  }
  return mForeground.Analyse(mCurrent[0], mPrevious[0], mGradients[0], ioMask);
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::WriteVectors(Image& ioVectors) const {
  return BuildMotionFieldImage(true, mGlobalX, mGlobalY, mVectorGrid, mBlocksA.data(), ioVectors);
}

bool SimplifiedMultiCoreRealTimeMacroBlockMatch::Analyse(const Image& inFrame, Image& ioVectors) {
  vek::ProfileScope scope("Calc Matching Analyse");
  if (!mInitialised || !inFrame.IsValid() || int64_t(inFrame.GetWidth()) != mWidth ||
      int64_t(inFrame.GetHeight()) != mHeight)
    return false;
  PerFrameReset();
  if (!ioVectors.IsValid() || ioVectors.GetFormat() != PixelFormat_RGB32f ||
      int64_t(ioVectors.GetWidth()) != mVectorGrid.mX || int64_t(ioVectors.GetHeight()) != mVectorGrid.mY) {
    ioVectors = Image(uint32_t(mVectorGrid.mX), uint32_t(mVectorGrid.mY), PixelFormat_RGB32f);
    ioVectors.Clear();
  }
  const int32_t r = Analyse(inFrame);
  if (r < 0) return false;
  if (r == 0) {
    ioVectors.Clear();
    return true;
  }
  if (!WriteVectors(ioVectors)) return false;
  RemoveModelMotion(ioVectors);
  return true;
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::RemoveModelMotion(Image& ioVectors) {
  if (!ioVectors.IsValid() || ioVectors.GetFormat() != PixelFormat_RGB32f) return;
  ioVectors.MakeWritable();
  const int width = int(ioVectors.GetWidth()), height = int(ioVectors.GetHeight());
  const auto small = [](const float* inEntry) {
    return IsValidMotion(inEntry[0], inEntry[1]) && std::fabs(inEntry[0]) <= 1.0f && std::fabs(inEntry[1]) <= 1.0f;
  };
  std::vector<Point2d> sources, targets;
  for (int r = 0; r < height; ++r) {
    const float* entry = reinterpret_cast<const float*>(ioVectors.GetRow(r));
    for (int c = 0; c < width; ++c, entry += 3)
      if (small(entry)) {
        sources.push_back(Point2d{double(c), double(r)});
        targets.push_back(Point2d{c + double(entry[0]), r + double(entry[1])});
      }
  }
  if (sources.size() < 5) return;
  double xRow[3], yRow[3];
  if (!(FitAffineMotion(true, sources, targets, xRow, yRow) < std::numeric_limits<double>::max())) return;
  for (int r = 0; r < height; ++r) {
    float* entry = reinterpret_cast<float*>(ioVectors.GetWritableRow(r));
    for (int c = 0; c < width; ++c, entry += 3) {
      if (!small(entry)) continue;
      const double point[2] = {double(c), double(r)};
      double predicted[2];
      ApplyAffineMotion(predicted, point, xRow, yRow);
      if (std::fabs(predicted[0] - c - entry[0]) <= 1.0 && std::fabs(predicted[1] - r - entry[1]) <= 1.0)
        entry[0] = entry[1] = 0.0f;
    }
  }
}

void SimplifiedMultiCoreRealTimeMacroBlockMatch::DrawVectorDeviation(const Image& inVectors, Image& outImage) {
  const uint32_t width = inVectors.GetWidth(), height = inVectors.GetHeight();
  outImage = Image(width, height, PixelFormat_UInt8);
  outImage.Clear();
  if (!inVectors.IsValid() || inVectors.GetFormat() != PixelFormat_RGB32f) return;
  double rx = 0.0, ry = 0.0;
  DominantVector(inVectors, rx, ry);
  double smallest = std::numeric_limits<double>::max(), largest = -std::numeric_limits<double>::max();
  const double scale = VectorDistanceRange(inVectors, rx, ry, smallest, largest);
  if (scale < 0.0 || scale > 255.0) return;
  for (uint32_t y = 0; y < height; ++y) {
    const float* entry = reinterpret_cast<const float*>(inVectors.GetRow(int(y)));
    uint8_t* out = outImage.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x, entry += 3) {
      if (!IsValidMotion(entry[0], entry[1])) continue;
      const double distance = std::sqrt((entry[0] - rx) * (entry[0] - rx) + (entry[1] - ry) * (entry[1] - ry));
      out[x] = uint8_t(std::clamp(std::trunc((distance - smallest) * scale), 0.0, 255.0));
    }
  }
}

const Image& SimplifiedMultiCoreRealTimeMacroBlockMatch::GetMotionImage() {
  if (!IsMatchValid()) return mMotionImage;
  Image vectors(uint32_t(mVectorGrid.mX), uint32_t(mVectorGrid.mY), PixelFormat_RGB32f);
  if (!WriteVectors(vectors)) return mMotionImage;
  RemoveModelMotion(vectors);
  Image deviation;
  DrawVectorDeviation(vectors, deviation);
  Image blended(uint32_t(mVectorGrid.mX), uint32_t(mVectorGrid.mY), PixelFormat_UInt8);
  for (int32_t i = 0; i < mVectorGrid.mY; ++i) {
    uint8_t* out = blended.GetWritableRow(i);
    const uint8_t* dev = deviation.GetRow(i);
    for (int32_t j = 0; j < mVectorGrid.mX; ++j) {
      const MacroBlock& block = mBlocksA[size_t(i * mVectorGrid.mX + j)];
      int32_t si = i, sj = j;
      if (MacroBlockHasValidBest(block) && block.candidateCount > 0) {
        const int64_t x = int64_t(block.left) + RoundMotionValue(block.candidates.front().x);
        const int64_t y = int64_t(block.top) + RoundMotionValue(block.candidates.front().y);
        if (x >= 0 && x < mWidth && y >= 0 && y < mHeight) {
          si = std::min(int32_t(y / mBlockHeight), mVectorGrid.mY - 1);
          sj = std::min(int32_t(x / mBlockWidth), mVectorGrid.mX - 1);
        }
      }
      const double value = 0.5 * dev[j] + 0.5 * mMotionImage.GetRow(si)[sj];
      out[j] = uint8_t(std::min(255.0, std::trunc(value)));
    }
  }
  mMotionImage = blended;
  return mMotionImage;
}

}  // namespace vek::gfx
