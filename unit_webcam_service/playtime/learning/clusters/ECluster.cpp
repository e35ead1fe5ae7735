#include "unit_webcam_service/playtime/learning/clusters/ECluster.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include <algorithm>

namespace vek {

ECluster::ECluster(int inDimension)
    : mCentre(static_cast<size_t>(std::max(inDimension, 0)), 0.0), mDimension(std::max(inDimension, 0)) {}

bool ECluster::IsCloser(const double* inSample, double* ioBest) {
  double distance = 0.0;
  for (int j = 0; j < mDimension; ++j) {
    const double difference = mCentre[j] - inSample[j];
    distance += difference * difference;
  }
  if (!(distance < *ioBest)) return false;
  *ioBest = distance;
  return true;
}

void ECluster::Reset() {
  mCount = 0;
  std::fill(mCentre.begin(), mCentre.end(), 0.0);
}

void ECluster::Add(const double* inSample) {
  ++mCount;
  for (int j = 0; j < mDimension; ++j) mCentre[j] += inSample[j];
}

void ECluster::Finish() {
  if (mCount == 0) return;
  const double scale = 1.0 / mCount;
  for (double& value : mCentre) value = scale * value;
}

void ECluster::GetCentre(std::vector<double>* outCentre) {
  std::copy(mCentre.begin(), mCentre.end(), outCentre->begin());
}

bool ECluster::Write(FILE* inStream) { return learning::WriteDoubles(inStream, mCentre.data(), mDimension); }

bool ECluster::Read(FILE* inStream) {
  if (mDimension == 0) return false;
  std::vector<double> values;
  if (!learning::ReadDoubles(inStream, mDimension, values)) return false;
  mCentre = std::move(values);
  return true;
}

}  // namespace vek
