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

// The activations on the calling thread, laid out as kernels with vector twins are
// (vek/CpuFeatures.h), from the centres stored by column (inColumns[j x inCount + c] is value j of
// centre c): activation c = the sum over ascending j, from 0.0, of centre c's value j times
// inSample[j], each product rounded before it is added. The plain function writes the centres
// from inFrom on; the AVX2 twin writes whole groups of four from centre 0 and returns how many
// (0 where the build has no AVX2).
void ColumnActivationsPlain(const double* inSample, const double* inColumns, int inCount, int inDimension, int inFrom,
                            double* outActivations);
int ColumnActivationsAVX2(const double* inSample, const double* inColumns, int inCount, int inDimension,
                          double* outActivations);

// Trains on the rows of data (unit-length copies; data is unchanged) and replaces centres with the
// centres that won at least one sample, at most clusterCount rows. Progress goes to standard output.
// A sample of zeros (no direction) moves no centre.
void TrainKMeans(const Matrix& inData, Matrix& outCentres, int inClusterCount, int inMaxIterations,
                 double inLearningRate);

}  // namespace vek
