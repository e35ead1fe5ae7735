// The scratch context of one block search of the macro-block matcher: the dissimilarity costs and
// correlation measures that compare a block of image A (the current frame's level) with a window
// of image B (the previous frame's level), and the searches that rank a block's displacement
// candidates with them. A fresh context lives on the stack of the thread that searches one block
// and is used by that thread only; its pool jobs read what it set up and write their own slots.
//
// Positions and sizes are integer pairs: block pixel (x, y) of a block at a in A is compared with
// B(p.x + x, p.y + y) for a candidate at p. The cut forms take the block already cut out of A as
// an image of its own (block at 0, 0). RGB images are compared per channel; every other format is
// read one byte per pixel, where 255 marks an unusable pixel for the dissimilarity costs. Aux
// images are optional Float32 weights aligned with A (cut forms: with the block) and with B; they
// count only when both are valid Float32 images. Margins are the strips of B (left, top and
// right, bottom) that the border-safe and segment costs never read.
//
// Costs are 0 for identical content and grow with the difference; measures and scores grow with
// the similarity. Each returns kNoMotion when nothing can be measured.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"
#include "unit_webcam_service/playtime/motion/blocks/SearchPattern.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// A real position relative to a search's base position.
struct DoublePair {
  double mX = 0.0;
  double mY = 0.0;
};

// How a search scores a candidate.
enum BlockCostKind : int32_t {
  BlockCostKind_Difference = 0,        // 5 / (cost + 5) of the dissimilarity costs
  BlockCostKind_Correlation = 1,       // (normalised cross-correlation + 1) / 2
  BlockCostKind_CorrelationRatio = 2,  // per-channel correlation ratio
};

class BasicStereoMatchFuncUtilsMC {
public:
  BasicStereoMatchFuncUtilsMC();
  ~BasicStereoMatchFuncUtilsMC();
  BasicStereoMatchFuncUtilsMC(const BasicStereoMatchFuncUtilsMC&) = delete;
  BasicStereoMatchFuncUtilsMC& operator=(const BasicStereoMatchFuncUtilsMC&) = delete;

  // Dissimilarity costs. The fast cost reads every pair (a checkerboard of them for blocks 16 or
  // more wide) without bounds checks: the block must lie inside A and the window inside B. The
  // border-safe cost reads a stepped grid of the pairs whose window pixel lies inside B's margins;
  // the segment cost every such pair whose block pixel carries the label of the block's centre in
  // inSegment (a one-byte image of the block's size). Centre weighting weighs pairs from 1.0 at the
  // block's centre down to 0.5 at its corners.
  double BlockDifference(const Image& inA, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                         IntPair inSize, IntPair inBlock, IntPair inCandidate, bool inCentreWeighting);
  double CutBlockDifference(const Image& inBlockImage, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                            IntPair inSize, IntPair inCandidate, bool inCentreWeighting);
  double BlockDifferenceInMargins(IntPair inLowMargins, IntPair inHighMargins, const Image& inA, const Image& inB,
                                  const Image& inAuxA, const Image& inAuxB, IntPair inSize, IntPair inBlock,
                                  IntPair inCandidate, bool inCentreWeighting);
  double CutBlockDifferenceInMargins(IntPair inLowMargins, IntPair inHighMargins, const Image& inBlockImage,
                                     const Image& inB, const Image& inAuxA, const Image& inAuxB, IntPair inSize,
                                     IntPair inCandidate, bool inCentreWeighting);
  double SegmentDifference(IntPair inLowMargins, IntPair inHighMargins, const Image& inA, const Image& inB,
                           const Image& inAuxA, const Image& inAuxB, IntPair inSize, IntPair inBlock,
                           IntPair inCandidate, const Image& inSegment, bool inCentreWeighting);
  double CutSegmentDifference(IntPair inLowMargins, IntPair inHighMargins, const Image& inBlockImage,
                              const Image& inB, const Image& inAuxA, const Image& inAuxB, IntPair inSize,
                              IntPair inCandidate, const Image& inSegment, bool inCentreWeighting);

  // Correlation measures, in [0, 1]: the normalised cross-correlation of grey values mapped as
  // (ncc + 1) / 2 ("RGB" and "UInt8" only), and the mean per-channel correlation ratio. Every
  // pixel of the block is read; the window must lie inside B.
  double BlockCorrelation(const Image& inA, const Image& inB, IntPair inSize, IntPair inBlock, IntPair inCandidate);
  double CutBlockCorrelation(const Image& inBlockImage, const Image& inB, IntPair inSize, IntPair inCandidate);
  double BlockCorrelationRatio(const Image& inA, const Image& inB, IntPair inSize, IntPair inBlock,
                               IntPair inCandidate);
  double CutBlockCorrelationRatio(const Image& inBlockImage, const Image& inB, IntPair inSize, IntPair inCandidate);

  // The score of one candidate position in B by the cost kind; kNoMotion when it has none.
  double ScoreCandidate(const Image& inA, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                        IntPair inLowMargins, IntPair inHighMargins, IntPair inSize, IntPair inBlock,
                        IntPair inCandidate, int32_t inCostKind, const Image& inSegment);
  double ScoreCutCandidate(const Image& inBlockImage, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                           IntPair inLowMargins, IntPair inHighMargins, IntPair inSize, IntPair inCandidate,
                           int32_t inCostKind, const Image& inSegment);

  // Scores every offset of the pattern around the prediction; outResults holds the valid ones as
  // motion vectors, best first. Returns their number.
  int32_t FullSearch(const Image& inA, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                     IntPair inLowMargins, IntPair inHighMargins, int32_t inMinimumSize, const SearchPattern& inPattern,
                     IntPair inPrediction, IntPair inSize, IntPair inBlock, std::vector<MotionCandidate>& outResults,
                     int32_t inCostKind, const Image& inSegment);
  // Walks downhill from the prediction with five-offset stencils, never scoring a position of
  // ioVisited twice; outResults holds at most inListLength motion vectors, best first. Returns
  // their number, 0 when none.
  int32_t DescentSearch(const Image& inA, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                        IntPair inLowMargins, IntPair inHighMargins, int32_t inMinimumSize,
                        const SearchPattern& inPattern, IntPair inPrediction, IntPair inSize, IntPair inBlock,
                        std::vector<IntPair>& ioVisited, int32_t inListLength, std::vector<MotionCandidate>& outResults,
                        int32_t inCostKind, const Image& inSegment);
  // One step of the descent from inCentre (relative to inBase): -1 nothing found, 0 settled, 1 the
  // best moved (to the first result).
  int32_t DescentStep(const Image& inBlockImage, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                      IntPair inLowMargins, IntPair inHighMargins, const SearchPattern& inPattern, IntPair inBase,
                      IntPair inSize, DoublePair inCentre, int32_t& ioCount, std::vector<IntPair>& ioVisited,
                      int32_t inListLength, std::vector<MotionCandidate>& ioResults, int32_t inCostKind,
                      const Image& inSegment);
  // Adds the scores of the first five pattern offsets around inCentre to ioResults (re-sorted and
  // held to the list length); ioCount becomes the list's length.
  void EvaluateStencil(const Image& inBlockImage, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                       IntPair inLowMargins, IntPair inHighMargins, const SearchPattern& inPattern, IntPair inBase,
                       IntPair inSize, DoublePair inCentre, int32_t& ioCount, std::vector<IntPair>& ioVisited,
                       int32_t inListLength, std::vector<MotionCandidate>& ioResults, int32_t inCostKind,
                       const Image& inSegment);

  // Searches around each of the block's first candidates (at least one), merges the results and
  // stores the best; when nothing is found the rounded first candidate stays with score 0. A block
  // without a valid first candidate, or in state 0, is left as it is. inExhaustive chooses the
  // full search over the descent.
  void MatchBlockFromCandidates(const Image& inA, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                                IntPair inLowMargins, IntPair inHighMargins, int32_t inMinimumSize,
                                const SearchPattern& inPattern, int32_t inExhaustive, MacroBlock& ioBlock,
                                int32_t inCostKind);
  // Searches around the block's first candidate and stores the result; a block with nothing found
  // gets kNoMotion and state 0. With the ambiguity test, a best match whose cost is within 0.5 of
  // the second's is rejected (kRejectedMotion, state 0).
  void MatchBlockFromBest(const Image& inA, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                          IntPair inLowMargins, IntPair inHighMargins, int32_t inMinimumSize,
                          const SearchPattern& inPattern, int32_t inExhaustive, MacroBlock& ioBlock,
                          int32_t inCostKind, bool inAmbiguityTest);

  // Resamples the source (the previous frame, "RGB" or "UInt8") into the destination: shifted by
  // the offset (mode non-zero; the destination must have the source's size) or by the per-pixel
  // flow of an "RGB32f" image of the source's size (mode 0; plus the offset when asked; any other
  // flow image leaves the destination as it is). A destination of another pixel type is redrawn
  // in the source's first. Pixels whose four neighbours all lie outside keep their content. False
  // when an image is invalid, the source's type is another or the sizes differ in offset mode.
  bool WarpImage(const Image& inSource, const Image& inFlow, Image& ioDestination, bool inAddOffset, double inOffsetX,
                 double inOffsetY, int32_t inMode);
  // Rejects every block (kRejectedMotion, state 0) whose best vector does not lead to a block of
  // the previous image that correlates with it at least by the threshold (score in [0, 1]).
  void confirmByCorrelation(const Image& inCurrent, const Image& inPrevious, MacroBlock* ioBlocks, int32_t inCount,
                            double inThreshold);

  // Pool jobs (argument: the worker index) of the costs above: fast, border-safe and segment, plain,
  // with aux weights, centre-weighted, or both.
  void DifferenceJob(int inWorker);
  void WeightedDifferenceJob(int inWorker);
  void CentreDifferenceJob(int inWorker);
  void CentreWeightedDifferenceJob(int inWorker);
  void MarginDifferenceJob(int inWorker);
  void MarginRmsDifferenceJob(int inWorker);
  void CentreMarginDifferenceJob(int inWorker);
  void SegmentDifferenceJob(int inWorker);
  void WeightedSegmentDifferenceJob(int inWorker);
  void CentreSegmentDifferenceJob(int inWorker);
  void CentreWeightedSegmentDifferenceJob(int inWorker);
  // Of the correlation measures.
  void CorrelationJob(int inWorker);
  void ChannelCorrelationJob(int inWorker);
  // Of the warp and the confirmation.
  void WarpImageJob(int inWorker);
  void ConfirmBlocksJob(int inWorker);

private:
  using Job = void (BasicStereoMatchFuncUtilsMC::*)(int);

  // The rectangle, displacement and worker slots shared by the costs' jobs.
  void SetPass(const Image& inBlockImage, const Image& inB, int32_t inX0, int32_t inY0, int32_t inWidth,
               int32_t inHeight, IntPair inDisplacement);
  // Runs the job on the pool (inWorkers >= 2, claimed by the caller, released here) or as worker 0
  // on this thread.
  void RunJob(Job inJob, int inWorkers);
  // The costs' quotient of the workers' sums, kNoMotion without weight.
  double SumDifferences() const;
  double FastDifference(const Image& inBlockImage, const Image& inB, const Image& inAuxA, const Image& inAuxB,
                        IntPair inSize, IntPair inOrigin, IntPair inCandidate, bool inCentreWeighting);
  double FastDifferenceSingle(bool inAux, bool inCentreWeighting) const;
  double MarginDifference(IntPair inLowMargins, IntPair inHighMargins, const Image& inBlockImage, const Image& inB,
                          const Image& inAuxA, const Image& inAuxB, IntPair inSize, IntPair inOrigin,
                          IntPair inCandidate, bool inCentreWeighting);
  double SegmentDifferenceOf(IntPair inLowMargins, IntPair inHighMargins, const Image& inBlockImage, const Image& inB,
                             const Image& inAuxA, const Image& inAuxB, IntPair inAuxOffset, IntPair inSize,
                             IntPair inCandidate, const Image& inSegment, bool inCentreWeighting);
  template <bool kRms, int kWeighting, bool kSegment>
  void SteppedJob(int inWorker);
  template <int kWeighting>
  void FastJob(int inWorker);
  double Correlation(const Image& inBlockImage, const Image& inB, IntPair inSize, IntPair inOrigin,
                     IntPair inCandidate, bool inRatio);

  // Images of the running pass (borrowed for one call).
  const Image* mImageA = nullptr;
  const Image* mImageB = nullptr;
  const Image* mAuxA = nullptr;
  const Image* mAuxB = nullptr;
  const Image* mSegment = nullptr;
  // Window minus block.
  int32_t mDx = 0, mDy = 0;
  // Where aux A is read for block pixel (0, 0).
  int32_t mAuxOffsetX = 0, mAuxOffsetY = 0;
  // The block's rectangle in the image that holds it, end exclusive.
  int32_t mX0 = 0, mY0 = 0, mX1 = 0, mY1 = 0;
  int32_t mWorkerCount = 0;
  std::vector<double> mWeightSums;
  std::vector<double> mDifferenceSums;
  // Border-safe and segment costs: margins, grid steps, the centre's label.
  int32_t mMarginLeft = 0, mMarginTop = 0, mMarginRight = 0, mMarginBottom = 0;
  int32_t mStepX = 1, mStepY = 1;
  uint8_t mSegmentLabel = 0;
  // Correlation sums: per channel, one slot per worker.
  std::vector<std::vector<double>> mSumA, mSumB, mSumAA, mSumBB, mSumAB;
  std::vector<int32_t> mSampleCounts;
  int32_t mChannels = 1;
  // Confirmation: the blocks [first, end) of the array, the images and the threshold.
  int32_t mConfirmFirst = 0, mConfirmEnd = 0;
  const Image* mCurrent = nullptr;
  const Image* mPrevious = nullptr;
  MacroBlock* mConfirmBlocks = nullptr;
  double mConfirmThreshold = 0.0;
  // Warp: images, offset and mode.
  const Image* mWarpSource = nullptr;
  const Image* mWarpFlow = nullptr;
  Image* mWarpDestination = nullptr;
  uint8_t* mWarpPixels = nullptr;
  bool mWarpAddOffset = false;
  double mWarpOffsetX = 0.0, mWarpOffsetY = 0.0;
  int32_t mWarpMode = 0;
};

}  // namespace vek::gfx
