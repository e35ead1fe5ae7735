// The record the block matcher keeps for each block of a grid: its rectangle, its ranked
// displacement candidates, a state, optional colour histograms and a colour. One thread at a time
// writes a record; the matcher's jobs write disjoint ones.
#pragma once

#include "unit_webcam_service/playtime/motion/blocks/ColourHistogram.h"
#include "unit_webcam_service/playtime/motion/blocks/MotionCandidate.h"

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

namespace vek::gfx {

inline constexpr int32_t kUnsetBlockCoordinate = INT_MAX;

// What a block's match came to.
enum MacroBlockState : int32_t {
  MacroBlockState_NoMotion = 0,    // rejected
  MacroBlockState_Candidates = 1,  // candidates present
  MacroBlockState_Unmatched = 2,   // not matched yet
};

class MacroBlock {
public:
  // Every field to its unset value; the candidate list to inCandidateCapacity entries of
  // (kNoMotion, kNoMotion, 0) when that is positive (left as it is otherwise). Always true.
  bool Reset(int32_t inCandidateCapacity, int32_t inHistogramCount, int32_t inBinCount);
  // inCount histograms of inBins zeroed bins each; a count or bin count of 0 or less leaves them.
  void ResetHistograms(int32_t inCount, int32_t inBins);
  // Copies this record into ioDestination without shrinking what it cannot fill: an empty
  // candidate list keeps the destination's, histograms are copied only between matching layouts.
  void CopyTo(MacroBlock& ioDestination) const;
  // The front of inResults (as many as the candidate list holds) becomes the candidates; the state
  // says whether any were stored.
  void SetCandidates(const std::vector<MotionCandidate>& inResults);

  int32_t width = 0;
  int32_t height = 0;
  // Valid candidates at the front of the list; never negative.
  int32_t candidateCount = 0;
  int32_t left = kUnsetBlockCoordinate;
  int32_t top = kUnsetBlockCoordinate;
  // Exclusive: left + width, top + height.
  int32_t right = kUnsetBlockCoordinate;
  int32_t bottom = kUnsetBlockCoordinate;
  double centreX = std::numeric_limits<double>::max();
  double centreY = std::numeric_limits<double>::max();
  // Best first.
  std::vector<MotionCandidate> candidates;
  // Not read by the matcher.
  bool reserved = false;
  int32_t state = MacroBlockState_Unmatched;
  std::vector<ColourHistogram> histograms;
  uint8_t colour[3] = {0, 0, 0};
};

// The block has a state other than 0 and a valid first candidate.
bool MacroBlockHasValidBest(const MacroBlock& inBlock);
// The centre from the rectangle (integer halving toward zero) when left and top are set.
void MacroBlockUpdateCentre(MacroBlock& ioBlock);

}  // namespace vek::gfx
