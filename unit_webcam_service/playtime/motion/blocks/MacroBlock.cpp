#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"

#include <algorithm>

namespace vek::gfx {

bool MacroBlock::Reset(int32_t inCandidateCapacity, int32_t inHistogramCount, int32_t inBinCount) {
  state = MacroBlockState_Unmatched;
  candidateCount = 0;
  reserved = false;
  if (inCandidateCapacity > 0) {
    if (candidates.size() != size_t(inCandidateCapacity)) candidates.resize(size_t(inCandidateCapacity));
    std::fill(candidates.begin(), candidates.end(), MotionCandidate{kNoMotion, kNoMotion, 0.0});
  }
  centreX = centreY = std::numeric_limits<double>::max();
  left = top = right = bottom = kUnsetBlockCoordinate;
  width = height = 0;
  ResetHistograms(inHistogramCount, inBinCount);
  colour[0] = colour[1] = colour[2] = 0;
  return true;
}

void MacroBlock::ResetHistograms(int32_t inCount, int32_t inBins) {
  if (inCount <= 0) return;
  histograms.resize(size_t(inCount));
  if (inBins <= 0) return;
  for (ColourHistogram& histogram : histograms) {
    histogram.bins.assign(size_t(inBins), 0.0f);
    histogram.total = 0.0f;
    histogram.firstBin = 0;
    histogram.lastBin = inBins - 1;
  }
}

void MacroBlock::CopyTo(MacroBlock& ioDestination) const {
  if (&ioDestination == this) return;
  ioDestination.width = width;
  ioDestination.height = height;
  ioDestination.left = left;
  ioDestination.top = top;
  ioDestination.right = right;
  ioDestination.bottom = bottom;
  ioDestination.centreX = centreX;
  ioDestination.centreY = centreY;
  ioDestination.candidateCount = std::max(candidateCount, 0);
  ioDestination.reserved = reserved;
  ioDestination.state = state;
  std::copy(colour, colour + 3, ioDestination.colour);
  if (!candidates.empty()) ioDestination.candidates = candidates;
  // Histograms only between lists of one layout; a list is never resized here.
  if (!histograms.empty() && histograms.size() == ioDestination.histograms.size()) {
    for (size_t i = 0; i < histograms.size(); ++i) {
      const ColourHistogram& source = histograms[i];
      ColourHistogram& destination = ioDestination.histograms[i];
      if (source.bins.size() != destination.bins.size()) continue;
      std::copy(source.bins.begin(), source.bins.end(), destination.bins.begin());
      destination.total = source.total;
      destination.firstBin = source.firstBin;
      destination.lastBin = source.lastBin;
    }
  }
}

void MacroBlock::SetCandidates(const std::vector<MotionCandidate>& inResults) {
  const size_t count = std::min(inResults.size(), candidates.size());
  std::copy(inResults.begin(), inResults.begin() + std::ptrdiff_t(count), candidates.begin());
  candidateCount = int32_t(count);
  state = count > 0 ? MacroBlockState_Candidates : MacroBlockState_Unmatched;
}

bool MacroBlockHasValidBest(const MacroBlock& inBlock) {
  return inBlock.state != MacroBlockState_NoMotion && !inBlock.candidates.empty() &&
         IsValidMotion(inBlock.candidates.front());
}

void MacroBlockUpdateCentre(MacroBlock& ioBlock) {
  if (ioBlock.left == kUnsetBlockCoordinate || ioBlock.top == kUnsetBlockCoordinate) return;
  // In 64 bits: an unset right or bottom must not overflow the difference.
  ioBlock.centreX = double(int64_t(ioBlock.left) + (int64_t(ioBlock.right) - ioBlock.left) / 2);
  ioBlock.centreY = double(int64_t(ioBlock.top) + (int64_t(ioBlock.bottom) - ioBlock.top) / 2);
}

}  // namespace vek::gfx
