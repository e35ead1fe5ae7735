// Competitive (winner-take-all) k-means training, which places the centres of the RBF networks.
#pragma once

#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek {

// The activation job of one sample: every centre row's dot product with the sample, rows handed
// out through the atomic counter to whichever thread takes them.
struct DotJobData {
  const double* mSample = nullptr;
  const Matrix* mCentres = nullptr;
  std::vector<double>* mActivations = nullptr;
  std::atomic<int32_t> mNextRow{0};
};

// Trains on the rows of data (unit-length copies; data is unchanged) and replaces centres with the
// centres that won at least one sample, at most clusterCount rows. Progress goes to standard output.
// A sample of zeros (no direction) moves no centre.
void TrainKMeans(const Matrix& inData, Matrix& outCentres, int inClusterCount, int inMaxIterations,
                 double inLearningRate);

}  // namespace vek
