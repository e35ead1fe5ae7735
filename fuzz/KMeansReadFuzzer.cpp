// Any bytes as a "km" stream: a model either is refused or answers its queries within its counts.
#include "unit_webcam_service/playtime/learning/clusters/KMeans.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  std::vector<uint8_t> bytes(inData, inData + inSize);
  FILE* stream = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return 0;
  const auto model = vek::CreateKMeans(stream);
  std::fclose(stream);
  // Without clusters no byte bounds the dimension; a caller's samples are small.
  if (model == nullptr || model->GetDimension() > (1 << 16)) return 0;
  const std::vector<double> sample(static_cast<size_t>(model->GetDimension()), 0.5);
  int index = -2;
  model->FindNearest(sample.data(), &index);
  if (index < -1 || index >= model->GetClusterCount()) __builtin_trap();
  std::vector<vek::Clusterer::Neighbour> nearest;
  model->FindNearestK(sample.data(), &nearest, 3);
  std::vector<double> centre;
  model->GetCentre(model->GetClusterCount(), &centre);
  if (model->GetClusterCount() > 0) model->GetCentre(0, &centre);
  return 0;
}
