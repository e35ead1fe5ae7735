#include "unit_webcam_service/playtime/motion/blocks/MotionCandidate.h"

#include <algorithm>

namespace vek::gfx {

void SortCandidates(std::vector<MotionCandidate>& ioCandidates) {
  const auto better = [](const MotionCandidate& inA, const MotionCandidate& inB) { return inA.score > inB.score; };
  if (ioCandidates.size() > 128) {
    std::stable_sort(ioCandidates.begin(), ioCandidates.end(), better);
    return;
  }
  // The lists of one search: an insertion sort keeps ties in order without a scratch buffer.
  for (size_t i = 1; i < ioCandidates.size(); ++i) {
    const MotionCandidate moving = ioCandidates[i];
    size_t j = i;
    for (; j > 0 && better(moving, ioCandidates[j - 1]); --j) ioCandidates[j] = ioCandidates[j - 1];
    ioCandidates[j] = moving;
  }
}

}  // namespace vek::gfx
