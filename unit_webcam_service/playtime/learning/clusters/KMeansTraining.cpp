#include "unit_webcam_service/playtime/learning/clusters/KMeansTraining.h"

#include "vek/Random.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace vek {

namespace {

// Multiply-adds of one activation job from which the worker pool pays off.
constexpr int64_t kPooledWork = 1 << 16;

void ScaleRowsToUnitLength(Matrix& ioMatrix) {
  for (int i = 0; i < ioMatrix.Rows(); ++i) {
    double* row = ioMatrix[i];
    double sum = 0.0;
    for (int j = 0; j < ioMatrix.Columns(); ++j) sum += row[j] * row[j];
    const double scale = 1.0 / std::sqrt(sum);
    for (int j = 0; j < ioMatrix.Columns(); ++j) row[j] *= scale;
  }
}

void DotJob(DotJobData* inData, int /*inWorker*/) {
  const Matrix& centres = *inData->mCentres;
  const int count = centres.Rows();
  const int dimension = centres.Columns();
  for (;;) {
    const int32_t row = inData->mNextRow.fetch_add(1);
    if (row >= count) break;
    const double* centre = centres[row];
    double sum = 0.0;
    for (int j = 0; j < dimension; ++j) sum += centre[j] * inData->mSample[j];
    (*inData->mActivations)[static_cast<size_t>(row)] = sum;
  }
}

// The same rows on the calling thread, four centres at a time so their sums overlap; each sum
// still runs in ascending j from 0.0.
void ComputeActivationsHere(const double* inSample, const Matrix& inCentres, std::vector<double>& ioActivations) {
  const int count = inCentres.Rows();
  const int dimension = inCentres.Columns();
  int row = 0;
  for (; row + 4 <= count; row += 4) {
    const double* c0 = inCentres[row];
    const double* c1 = inCentres[row + 1];
    const double* c2 = inCentres[row + 2];
    const double* c3 = inCentres[row + 3];
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int j = 0; j < dimension; ++j) {
      const double x = inSample[j];
      s0 += c0[j] * x;
      s1 += c1[j] * x;
      s2 += c2[j] * x;
      s3 += c3[j] * x;
    }
    ioActivations[row] = s0;
    ioActivations[row + 1] = s1;
    ioActivations[row + 2] = s2;
    ioActivations[row + 3] = s3;
  }
  for (; row < count; ++row) {
    const double* centre = inCentres[row];
    double sum = 0.0;
    for (int j = 0; j < dimension; ++j) sum += centre[j] * inSample[j];
    ioActivations[row] = sum;
  }
}

void ComputeActivations(const double* inSample, const Matrix& inCentres, std::vector<double>& ioActivations) {
  const size_t count = static_cast<size_t>(inCentres.Rows() > 0 ? inCentres.Rows() : 0);
  if (ioActivations.size() != count) ioActivations.resize(count);
  // Handing a few thousand multiplications to the workers costs more than doing them here; the
  // rows come out the same either way.
  const int64_t work = static_cast<int64_t>(count) * static_cast<int64_t>(inCentres.Columns());
  if (work < kPooledWork) {
    ComputeActivationsHere(inSample, inCentres, ioActivations);
    return;
  }
  DotJobData data;
  data.mSample = inSample;
  data.mCentres = &inCentres;
  data.mActivations = &ioActivations;
  if (WorkerPool::Acquire() > 0) {
    WorkerPool::Run(NewBoundCallback1Arg<int, void, DotJobData*, DotJobData*>(&DotJob, &data), true);
  } else {
    DotJob(&data, 0);
  }
}

// The centre with the greatest activation, the lower index winning ties; -1 when none compares
// (a sample without direction gives NaN everywhere).
int Winner(const std::vector<double>& inActivations) {
  int winner = -1;
  double best = 0.0;
  for (size_t c = 0; c < inActivations.size(); ++c) {
    const double value = inActivations[c];
    if (std::isnan(value)) continue;
    if (winner < 0 || value > best) {
      winner = static_cast<int>(c);
      best = value;
    }
  }
  return winner;
}

void SwapRows(Matrix& ioMatrix, int inFirst, int inSecond) {
  if (inFirst == inSecond) return;
  double* first = ioMatrix[inFirst];
  double* second = ioMatrix[inSecond];
  for (int j = 0; j < ioMatrix.Columns(); ++j) std::swap(first[j], second[j]);
}

}  // namespace

void TrainKMeans(const Matrix& inData, Matrix& outCentres, int inClusterCount, int inMaxIterations,
                 double inLearningRate) {
  const int count = inData.Rows() > 0 ? inData.Rows() : 0;
  const int dimension = inData.Columns() > 0 ? inData.Columns() : 0;
  const int clusters = inClusterCount > 0 ? inClusterCount : 0;
  Matrix samples(inData);
  ScaleRowsToUnitLength(samples);

  Matrix centres(clusters, dimension);
  for (int c = 0; c < clusters; ++c) {
    double* row = centres[c];
    for (int j = 0; j < dimension; ++j) row[j] = Rand15() / 32767.0 - 0.5;
  }
  ScaleRowsToUnitLength(centres);

  std::printf("# Starting KMeans\n");
  std::printf("# Initial clusters: %i\n", inClusterCount);

  std::vector<double> activations;
  int iteration = 0;
  if (inMaxIterations >= 1) {
    for (;;) {
      for (int i = 0; i < count; ++i) SwapRows(samples, i, Rand15() % count);
      const Matrix previous = centres;
      const Matrix& sampleRows = samples;
      for (int i = 0; i < count; ++i) {
        const double* sample = sampleRows[i];
        ComputeActivations(sample, centres, activations);
        const int winner = Winner(activations);
        if (winner < 0) continue;
        double* centre = centres[winner];
        for (int j = 0; j < dimension; ++j) centre[j] = (sample[j] - centre[j]) * inLearningRate + centre[j];
      }
      const Matrix& now = centres;
      double sum = 0.0;
      for (int c = 0; c < clusters; ++c) {
        for (int j = 0; j < dimension; ++j) {
          const double difference = now[c][j] - previous[c][j];
          sum += difference * difference;
        }
      }
      const double movement = std::sqrt(sum / static_cast<double>(clusters * dimension));
      ++iteration;
      std::printf("# Iteration: %05d, Avg Weight Movement: %f \r", iteration, movement);
      if (iteration >= inMaxIterations) break;
    }
  }

  std::vector<bool> used(static_cast<size_t>(clusters), false);
  const Matrix& sampleRows = samples;
  for (int i = 0; i < count; ++i) {
    ComputeActivations(sampleRows[i], centres, activations);
    const int winner = Winner(activations);
    if (winner >= 0) used[static_cast<size_t>(winner)] = true;
  }
  int usedCount = 0;
  for (bool flag : used) usedCount += flag ? 1 : 0;
  Matrix result(usedCount, dimension);
  const Matrix& trained = centres;
  int row = 0;
  for (int c = 0; c < clusters; ++c) {
    if (!used[static_cast<size_t>(c)]) continue;
    double* target = result[row++];
    for (int j = 0; j < dimension; ++j) target[j] = trained[c][j];
  }
  outCentres = result;
  std::printf("\n# Finished.\n");
}

}  // namespace vek
