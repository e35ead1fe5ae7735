#include "unit_webcam_service/playtime/motion/MotionCandidate.h"

#include <algorithm>

namespace vek::gfx {

void SortCandidates(std::vector<MotionCandidate>& ioCandidates) {
  std::stable_sort(ioCandidates.begin(), ioCandidates.end(), CompareScoreDescending);
}

}  // namespace vek::gfx
