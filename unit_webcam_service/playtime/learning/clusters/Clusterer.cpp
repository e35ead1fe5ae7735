#include "unit_webcam_service/playtime/learning/clusters/Clusterer.h"

namespace vek {

int Clusterer::FindNearestIndex(const double* inSample) {
  std::vector<Neighbour> nearest;
  FindNearestK(inSample, &nearest, 1);
  return nearest.empty() ? -1 : nearest[0].mIndex;
}

}  // namespace vek
