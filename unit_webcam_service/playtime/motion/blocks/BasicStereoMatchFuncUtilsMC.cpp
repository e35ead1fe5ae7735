// The block search: scoring a candidate, the exhaustive and descent searches, and the two block
// operations the matcher calls per block.
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vek::gfx {

namespace {

constexpr double kLargestCost = std::numeric_limits<double>::max();

double ScoreOfCost(double inCost) { return IsValidMotionValue(inCost) ? 5.0 / (inCost + 5.0) : kNoMotion; }

double CostOfScore(double inScore) { return inScore == 0.0 ? kLargestCost : 5.0 / inScore - 5.0; }

// Far from the prediction costs a little more: the distance of the tried offset adds a fifth of
// itself to the cost.
double PenalisedScore(double inScore, double inDistance) {
  return 5.0 / (CostOfScore(inScore) + inDistance / 5.0 + 5.0);
}

// Moves (never shrinks, unless it is larger than the image) the block inside A after growing it to
// the minimum size. False when A has no width or height.
bool FitBlock(const Image& inA, int32_t inMinimumSize, IntPair& ioPosition, IntPair& ioSize) {
  auto fit = [inMinimumSize](int64_t inLimit, int32_t& ioStart, int32_t& ioLength) {
    if (ioLength < inMinimumSize) {
      ioStart -= (inMinimumSize - ioLength) / 2;
      ioLength = inMinimumSize;
    }
    ioStart = std::max(ioStart, 0);
    if (int64_t(ioStart) + ioLength > inLimit) {
      ioStart = int32_t(inLimit - ioLength);
      if (ioStart < 0) {
        if (inLimit <= 0) return false;
        ioLength = int32_t(inLimit);
        ioStart = 0;
      }
    }
    return true;
  };
  return fit(int64_t(inA.GetWidth()), ioPosition.mX, ioSize.mX) &&
         fit(int64_t(inA.GetHeight()), ioPosition.mY, ioSize.mY);
}

// The rectangle cut out of the image as a compact image of its own; the empty image when the image
// is invalid.
Image CutOut(const Image& inImage, IntPair inPosition, IntPair inSize) {
  Image cut;
  if (!inImage.IsValid() || inSize.mX <= 0 || inSize.mY <= 0) return cut;
  cut.Allocate(uint32_t(inSize.mX), uint32_t(inSize.mY), inImage.GetFormat());
  if (cut.IsValid()) inImage.CopyRegion(cut, inPosition.mX, inPosition.mY, inImage.GetFormat(), 1);
  return cut;
}

void AddPrediction(std::vector<MotionCandidate>& ioResults, IntPair inPrediction) {
  if (inPrediction.mX == 0 && inPrediction.mY == 0) return;
  for (MotionCandidate& result : ioResults) {
    result.x += inPrediction.mX;
    result.y += inPrediction.mY;
  }
}

}  // namespace

double BasicStereoMatchFuncUtilsMC::ScoreCandidate(const Image& inA, const Image& inB, const Image& inAuxA,
                                                   const Image& inAuxB, IntPair inLowMargins, IntPair inHighMargins,
                                                   IntPair inSize, IntPair inBlock, IntPair inCandidate,
                                                   int32_t inCostKind, const Image& inSegment) {
  if (inCostKind == BlockCostKind_Correlation) return BlockCorrelation(inA, inB, inSize, inBlock, inCandidate);
  if (inCostKind != BlockCostKind_Difference) return BlockCorrelationRatio(inA, inB, inSize, inBlock, inCandidate);
  if (inSegment.IsValid() && int64_t(inSegment.GetWidth()) == inSize.mX &&
      int64_t(inSegment.GetHeight()) == inSize.mY) {
    const double cost = SegmentDifference(inLowMargins, inHighMargins, inA, inB, inAuxA, inAuxB, inSize, inBlock,
                                          inCandidate, inSegment, false);
    if (IsValidMotionValue(cost)) return ScoreOfCost(cost);
  }
  const bool inside = inCandidate.mY >= inLowMargins.mY &&
                      int64_t(inCandidate.mY) + inSize.mY <= int64_t(inB.GetHeight()) - inHighMargins.mY &&
                      inCandidate.mX >= inLowMargins.mX &&
                      int64_t(inCandidate.mX) + inSize.mX <= int64_t(inB.GetWidth()) - inHighMargins.mX;
  const double cost = inside ? BlockDifference(inA, inB, inAuxA, inAuxB, inSize, inBlock, inCandidate, false)
                             : BlockDifferenceInMargins(inLowMargins, inHighMargins, inA, inB, inAuxA, inAuxB, inSize,
                                                        inBlock, inCandidate, false);
  return ScoreOfCost(cost);
}

double BasicStereoMatchFuncUtilsMC::ScoreCutCandidate(const Image& inBlockImage, const Image& inB,
                                                      const Image& inAuxA, const Image& inAuxB, IntPair inLowMargins,
                                                      IntPair inHighMargins, IntPair inSize, IntPair inCandidate,
                                                      int32_t inCostKind, const Image& inSegment) {
  if (inCostKind == BlockCostKind_Correlation) return CutBlockCorrelation(inBlockImage, inB, inSize, inCandidate);
  if (inCostKind != BlockCostKind_Difference)
    return CutBlockCorrelationRatio(inBlockImage, inB, inSize, inCandidate);
  if (inSegment.IsValid() && int64_t(inSegment.GetWidth()) == inSize.mX &&
      int64_t(inSegment.GetHeight()) == inSize.mY) {
    const double cost = CutSegmentDifference(inLowMargins, inHighMargins, inBlockImage, inB, inAuxA, inAuxB, inSize,
                                             inCandidate, inSegment, false);
    if (IsValidMotionValue(cost)) return ScoreOfCost(cost);
  }
  const bool inside = inCandidate.mY >= inLowMargins.mY &&
                      int64_t(inCandidate.mY) + inSize.mY <= int64_t(inB.GetHeight()) - inHighMargins.mY &&
                      inCandidate.mX >= inLowMargins.mX &&
                      int64_t(inCandidate.mX) + inSize.mX <= int64_t(inB.GetWidth()) - inHighMargins.mX;
  const double cost = inside ? CutBlockDifference(inBlockImage, inB, inAuxA, inAuxB, inSize, inCandidate, false)
                             : CutBlockDifferenceInMargins(inLowMargins, inHighMargins, inBlockImage, inB, inAuxA,
                                                           inAuxB, inSize, inCandidate, false);
  return ScoreOfCost(cost);
}

int32_t BasicStereoMatchFuncUtilsMC::FullSearch(const Image& inA, const Image& inB, const Image& inAuxA,
                                                const Image& inAuxB, IntPair inLowMargins, IntPair inHighMargins,
                                                int32_t inMinimumSize, const SearchPattern& inPattern,
                                                IntPair inPrediction, IntPair inSize, IntPair inBlock,
                                                std::vector<MotionCandidate>& outResults, int32_t inCostKind,
                                                const Image& inSegment) {
  outResults.clear();
  IntPair position = inBlock, size = inSize;
  if (!FitBlock(inA, inMinimumSize, position, size)) return 0;
  const int32_t rx = inPattern.GetRadiusX(), ry = inPattern.GetRadiusY();
  int32_t count = 0;
  for (const SearchOffset& offset : inPattern.GetOffsets()) {
    if (std::abs(offset.dx) > rx || std::abs(offset.dy) > ry) continue;
    const IntPair candidate{position.mX + inPrediction.mX + offset.dx, position.mY + inPrediction.mY + offset.dy};
    double score = ScoreCandidate(inA, inB, inAuxA, inAuxB, inLowMargins, inHighMargins, size, position, candidate,
                                  inCostKind, inSegment);
    if (!IsValidMotionValue(score)) continue;
    if (inCostKind == BlockCostKind_Difference) score = PenalisedScore(score, offset.distance);
    outResults.push_back({double(offset.dx), double(offset.dy), score});
    ++count;
  }
  SortCandidates(outResults);
  AddPrediction(outResults, inPrediction);
  return count;
}

int32_t BasicStereoMatchFuncUtilsMC::DescentSearch(const Image& inA, const Image& inB, const Image& inAuxA,
                                                   const Image& inAuxB, IntPair inLowMargins, IntPair inHighMargins,
                                                   int32_t inMinimumSize, const SearchPattern& inPattern,
                                                   IntPair inPrediction, IntPair inSize, IntPair inBlock,
                                                   std::vector<IntPair>& ioVisited, int32_t inListLength,
                                                   std::vector<MotionCandidate>& outResults, int32_t inCostKind,
                                                   const Image& inSegment) {
  outResults.clear();
  IntPair position = inBlock, size = inSize;
  if (!FitBlock(inA, inMinimumSize, position, size)) return 0;
  // Every position is scored against copies cut out once.
  const Image block = CutOut(inA, position, size);
  const Image auxA = CutOut(inAuxA, position, size);
  const Image segment = CutOut(inSegment, position, size);
  const IntPair base{position.mX + inPrediction.mX, position.mY + inPrediction.mY};
  DoublePair centre;
  int32_t count = 0;
  for (;;) {
    const int32_t step = DescentStep(block, inB, auxA, inAuxB, inLowMargins, inHighMargins, inPattern, base, size,
                                     centre, count, ioVisited, inListLength, outResults, inCostKind, segment);
    if (step < 0) {
      outResults.clear();
      return 0;
    }
    if (step == 0) break;
    centre = DoublePair{outResults.front().x, outResults.front().y};
  }
  AddPrediction(outResults, inPrediction);
  return int32_t(outResults.size());
}

int32_t BasicStereoMatchFuncUtilsMC::DescentStep(const Image& inBlockImage, const Image& inB, const Image& inAuxA,
                                                 const Image& inAuxB, IntPair inLowMargins, IntPair inHighMargins,
                                                 const SearchPattern& inPattern, IntPair inBase, IntPair inSize,
                                                 DoublePair inCentre, int32_t& ioCount,
                                                 std::vector<IntPair>& ioVisited, int32_t inListLength,
                                                 std::vector<MotionCandidate>& ioResults, int32_t inCostKind,
                                                 const Image& inSegment) {
  auto evaluate = [&](DoublePair inAt) {
    EvaluateStencil(inBlockImage, inB, inAuxA, inAuxB, inLowMargins, inHighMargins, inPattern, inBase, inSize, inAt,
                    ioCount, ioVisited, inListLength, ioResults, inCostKind, inSegment);
  };
  auto at = [](const MotionCandidate& inResult, DoublePair inPoint) {
    return inResult.x == inPoint.mX && inResult.y == inPoint.mY;
  };
  evaluate(inCentre);
  if (ioCount <= 0) return -1;
  if (ioCount == 1) return 0;
  if (at(ioResults[0], inCentre) && ioVisited.size() > 5) return 0;
  const DoublePair best{ioResults[0].x, ioResults[0].y}, second{ioResults[1].x, ioResults[1].y};
  if (!(best.mX == inCentre.mX && best.mY == inCentre.mY)) evaluate(best);
  if (!(second.mX == inCentre.mX && second.mY == inCentre.mY)) evaluate(second);
  return at(ioResults[0], best) || at(ioResults[0], second) ? 0 : 1;
}

void BasicStereoMatchFuncUtilsMC::EvaluateStencil(const Image& inBlockImage, const Image& inB, const Image& inAuxA,
                                                  const Image& inAuxB, IntPair inLowMargins, IntPair inHighMargins,
                                                  const SearchPattern& inPattern, IntPair inBase, IntPair inSize,
                                                  DoublePair inCentre, int32_t& ioCount,
                                                  std::vector<IntPair>& ioVisited, int32_t inListLength,
                                                  std::vector<MotionCandidate>& ioResults, int32_t inCostKind,
                                                  const Image& inSegment) {
  const size_t entries = ioResults.size();
  const std::vector<SearchOffset>& offsets = inPattern.GetOffsets();
  const size_t stencil = std::min<size_t>(offsets.size(), 5);
  for (size_t i = 0; i < stencil; ++i) {
    const double dx = offsets[i].dx + inCentre.mX, dy = offsets[i].dy + inCentre.mY;
    // The search never leaves the window around the prediction.
    if (std::fabs(dx) > inPattern.GetRadiusX() || std::fabs(dy) > inPattern.GetRadiusY()) continue;
    const IntPair position{inBase.mX + int32_t(dx), inBase.mY + int32_t(dy)};
    if (std::find(ioVisited.begin(), ioVisited.end(), position) != ioVisited.end()) continue;
    double score = ScoreCutCandidate(inBlockImage, inB, inAuxA, inAuxB, inLowMargins, inHighMargins, inSize, position,
                                     inCostKind, inSegment);
    ioVisited.push_back(position);
    if (!IsValidMotionValue(score)) continue;
    if (inCostKind == BlockCostKind_Difference) score = PenalisedScore(score, std::sqrt(dx * dx + dy * dy));
    ioResults.push_back({dx, dy, score});
  }
  SortCandidates(ioResults);
  const size_t limit = std::min<size_t>(entries + 25, size_t(std::max(inListLength, 0)));
  if (ioResults.size() > limit) ioResults.resize(limit);
  ioCount = int32_t(ioResults.size());
}

void BasicStereoMatchFuncUtilsMC::MatchBlockFromCandidates(const Image& inA, const Image& inB, const Image& inAuxA,
                                                           const Image& inAuxB, IntPair inLowMargins,
                                                           IntPair inHighMargins, int32_t inMinimumSize,
                                                           const SearchPattern& inPattern, int32_t inExhaustive,
                                                           MacroBlock& ioBlock, int32_t inCostKind) {
  if (!MacroBlockHasValidBest(ioBlock)) return;
  const int32_t listLength = int32_t(ioBlock.candidates.size());
  const IntPair first = RoundCandidate(ioBlock.candidates.front());
  const int32_t predictions =
      std::min(ioBlock.candidateCount <= 0 ? 1 : ioBlock.candidateCount, listLength);
  // Positions scored for one prediction are not scored again for the next.
  std::vector<IntPair> visited;
  std::vector<MotionCandidate> merged, results;
  const Image noSegment;
  const IntPair size{ioBlock.width, ioBlock.height}, position{ioBlock.left, ioBlock.top};
  for (int32_t i = 0; i < predictions; ++i) {
    const IntPair prediction = RoundCandidate(ioBlock.candidates[size_t(i)]);
    const int32_t found =
        inExhaustive != 0
            ? FullSearch(inA, inB, inAuxA, inAuxB, inLowMargins, inHighMargins, inMinimumSize, inPattern, prediction,
                         size, position, results, inCostKind, noSegment)
            : DescentSearch(inA, inB, inAuxA, inAuxB, inLowMargins, inHighMargins, inMinimumSize, inPattern,
                            prediction, size, position, visited, listLength, results, inCostKind, noSegment);
    const size_t take = std::min(size_t(std::max(found, 0)), results.size());
    merged.insert(merged.end(), results.begin(), results.begin() + std::ptrdiff_t(take));
  }
  SortCandidates(merged);
  if (merged.size() > size_t(listLength)) merged.resize(size_t(listLength));
  ioBlock.SetCandidates(merged);
  if (ioBlock.candidateCount == 0) {
    ioBlock.candidates.front() = MotionCandidate{double(first.mX), double(first.mY), 0.0};
    ioBlock.candidateCount = 1;
    ioBlock.state = MacroBlockState_Candidates;
  }
}

void BasicStereoMatchFuncUtilsMC::MatchBlockFromBest(const Image& inA, const Image& inB, const Image& inAuxA,
                                                     const Image& inAuxB, IntPair inLowMargins, IntPair inHighMargins,
                                                     int32_t inMinimumSize, const SearchPattern& inPattern,
                                                     int32_t inExhaustive, MacroBlock& ioBlock, int32_t inCostKind,
                                                     bool inAmbiguityTest) {
  if (!MacroBlockHasValidBest(ioBlock)) return;
  const int32_t listLength = int32_t(ioBlock.candidates.size());
  const IntPair prediction = RoundCandidate(ioBlock.candidates.front());
  std::vector<IntPair> visited;
  std::vector<MotionCandidate> results;
  const Image noSegment;
  const IntPair size{ioBlock.width, ioBlock.height}, position{ioBlock.left, ioBlock.top};
  if (inExhaustive != 0)
    FullSearch(inA, inB, inAuxA, inAuxB, inLowMargins, inHighMargins, inMinimumSize, inPattern, prediction, size,
               position, results, inCostKind, noSegment);
  else
    DescentSearch(inA, inB, inAuxA, inAuxB, inLowMargins, inHighMargins, inMinimumSize, inPattern, prediction, size,
                  position, visited, listLength, results, inCostKind, noSegment);
  ioBlock.SetCandidates(results);
  if (ioBlock.candidateCount == 0) {
    ioBlock.candidates.front() = MotionCandidate{kNoMotion, kNoMotion, 0.0};
    ioBlock.state = MacroBlockState_NoMotion;
  }
  // Two best matches that cost about the same say nothing about which one is right.
  if (inAmbiguityTest && inCostKind == BlockCostKind_Difference && ioBlock.candidateCount >= 2) {
    const double c1 = CostOfScore(ioBlock.candidates[0].score), c2 = CostOfScore(ioBlock.candidates[1].score);
    if (std::fabs(c1 - c2) < 0.5) {
      ioBlock.candidates.front() = MotionCandidate{kRejectedMotion, kRejectedMotion, 0.0};
      ioBlock.state = MacroBlockState_NoMotion;
    }
  }
}

}  // namespace vek::gfx
