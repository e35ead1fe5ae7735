// Smoothing of a block grid's motion field: the scores of the candidates that agree with the
// motion around a block are raised, the list renormalised, re-sorted and thinned of candidates
// below 0.1, until the best candidates stop changing. A block's first candidate is then its
// smoothed motion. One object relaxes one grid; the passes run as jobs on the worker pool.
#pragma once

#include "unit_webcam_service/playtime/matte/segments/NeighbourhoodOffsets.h"
#include "unit_webcam_service/playtime/motion/blocks/ColourHistogram.h"
#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vek::gfx {

// A window mean (kNoMotion when there is none).
struct MotionMean {
  double mX = kNoMotion;
  double mY = kNoMotion;
};

class GFX_Relaxation {
public:
  GFX_Relaxation() = default;
  ~GFX_Relaxation() = default;
  GFX_Relaxation(const GFX_Relaxation&) = delete;
  GFX_Relaxation& operator=(const GFX_Relaxation&) = delete;

  // Relaxes the nx x ny blocks in place; the offsets name a block's neighbourhood (a square of
  // them, the block included, gives window means; any other list weighs the neighbours one by
  // one). False, nothing changed, for an empty grid.
  bool Relax(IntPair inGridSize, MacroBlock* ioBlocks, std::span<const NeighbourOffset> inOffsets);

  // The mean best vector over each active block's window (blocks with motion only); empty when the
  // offsets do not form a square.
  std::vector<MotionMean> ComputeNeighbourMeans(const std::vector<std::atomic<int32_t>>& inActive, IntPair inGridSize,
                                                const MacroBlock* inBlocks, std::span<const NeighbourOffset> inOffsets);
  // Pool jobs (argument: the job index).
  void NeighbourMeanRows(int inJob);
  void RelaxRows(int inJob);
  // 1 when the block's best candidate changed. Without means the neighbours are weighed one by one.
  int32_t RelaxTowardMean(const MotionMean* inMeans, MacroBlock* ioBlocks, IntPair inGridSize, int32_t inIndex,
                          int32_t inX, int32_t inY, std::span<const NeighbourOffset> inOffsets,
                          std::vector<double>& ioScratch);
  int32_t RelaxFromNeighbours(MacroBlock* ioBlocks, IntPair inGridSize, int32_t inIndex, int32_t inX, int32_t inY,
                              std::span<const NeighbourOffset> inOffsets, std::vector<double>& ioScratch);

private:
  // What the neighbours read of a block: taken before each iteration, so that no job reads a block
  // another job is re-sorting and the result does not depend on the job count or order.
  struct BestSnapshot {
    double mX = kNoMotion;
    double mY = kNoMotion;
    bool mHasMotion = false;
  };

  // Runs the job on the pool when the grid is large enough to gain and the pool grants 2 or more
  // workers, else as job 0 here.
  void RunJobs(void (GFX_Relaxation::*inJob)(int));
  void TakeSnapshot();
  // Steps 4 to 10 of relaxing toward (mx, my).
  static int32_t PullTowards(MacroBlock& ioBlock, double inMeanX, double inMeanY, std::vector<double>& ioScratch);

  int32_t mMaxIterations = 100;
  double mStopPercentage = 0.1;
  int32_t mJobCount = 1;
  int32_t mChangedCount = 0;
  int32_t mNx = 0, mNy = 0;
  MacroBlock* mBlocks = nullptr;
  std::vector<NeighbourOffset> mOffsets;
  std::vector<std::atomic<int32_t>> mActive;
  // Set by several jobs at once, hence atomic.
  std::vector<std::atomic<int32_t>> mNext;
  // The running iteration's means (empty: none) and window side.
  std::vector<MotionMean> mMeans;
  int32_t mWindowSide = 0;
  // Per-job changed counts of the running pass, summed after it.
  std::vector<int32_t> mJobChanged;
  std::vector<BestSnapshot> mSnapshot;
  // The means pass's blocks and flags.
  const MacroBlock* mMeanBlocks = nullptr;
  const std::vector<std::atomic<int32_t>>* mMeanActive = nullptr;
};

// Scores of the first count candidates divided by (their sum + 1e-8); nothing for count <= 0.
void NormaliseCandidateScores(int32_t inCount, std::vector<MotionCandidate>& ioCandidates);
// count values divided by (their sum + 1e-8).
void NormaliseValues(int32_t inCount, double* ioValues);
// The Bhattacharyya coefficient over the common bin range; 0 when a total is not positive, -1 in
// mode 1 when both are exactly 0.
float HistogramSimilarity(const ColourHistogram& inP, const ColourHistogram& inQ, int32_t inMode);
// The product of the entries' similarities.
float HistogramListSimilarity(const std::vector<ColourHistogram>& inA, const std::vector<ColourHistogram>& inB,
                              int32_t inMode);
// The relaxation's neighbourhood for a grid of inBlocksPerRow: a table of 9 gives the 3 x 3
// square, the block included.
bool BuildRelaxationOffsets(int32_t inBlocksPerRow, std::span<NeighbourOffset> ioOffsets);

}  // namespace vek::gfx
