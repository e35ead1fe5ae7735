#include "unit_webcam_service/playtime/learning/clusters/KMeansTraining.h"

#include "vek/CpuFeatures.h"
#include "vek/Random.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

const bool kHaveAVX2 = CpuHasAVX2();

// The centres by column for the calling thread's activations, kept beside the rows: a centre's
// values one column apart in memory let each vector add hold four centres' sums, each still in
// the rule's order.
void StoreColumn(std::vector<double>& ioColumns, int inCount, int inCentre, const double* inRow, int inDimension) {
  for (int j = 0; j < inDimension; ++j)
    ioColumns[static_cast<size_t>(j) * static_cast<size_t>(inCount) + static_cast<size_t>(inCentre)] = inRow[j];
}

void ColumnActivations(const double* inSample, const std::vector<double>& inColumns, int inCount, int inDimension,
                       std::vector<double>& ioActivations) {
  if (ioActivations.size() != static_cast<size_t>(inCount)) ioActivations.resize(static_cast<size_t>(inCount));
  const int done =
      kHaveAVX2 ? ColumnActivationsAVX2(inSample, inColumns.data(), inCount, inDimension, ioActivations.data()) : 0;
  ColumnActivationsPlain(inSample, inColumns.data(), inCount, inDimension, done, ioActivations.data());
}

void ComputeActivations(const double* inSample, const Matrix& inCentres, std::vector<double>& ioActivations) {
  const size_t count = static_cast<size_t>(inCentres.Rows() > 0 ? inCentres.Rows() : 0);
  if (ioActivations.size() != count) ioActivations.resize(count);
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

void ColumnActivationsPlain(const double* inSample, const double* inColumns, int inCount, int inDimension, int inFrom,
                            double* outActivations) {
  for (int c = inFrom; c < inCount; ++c) {
    double sum = 0.0;
    for (int j = 0; j < inDimension; ++j) sum += inColumns[static_cast<size_t>(j) * inCount + c] * inSample[j];
    outActivations[c] = sum;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight sums of four centres at once keep the adders busy while each sum waits on its last add.
// Multiply and add stay two roundings, as the rule has them (no fused multiply-add).
VEK_AVX2 int ColumnActivationsAVX2(const double* inSample, const double* inColumns, int inCount, int inDimension,
                                   double* outActivations) {
  const size_t stride = static_cast<size_t>(inCount);
  int c = 0;
  for (; c + 32 <= inCount; c += 32) {
    // Named sums rather than an array, so they stay in registers.
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    const double* column = inColumns + c;
    for (int j = 0; j < inDimension; ++j, column += stride) {
      const __m256d x = _mm256_broadcast_sd(inSample + j);
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(column), x));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(column + 4), x));
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_loadu_pd(column + 8), x));
      s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_loadu_pd(column + 12), x));
      s4 = _mm256_add_pd(s4, _mm256_mul_pd(_mm256_loadu_pd(column + 16), x));
      s5 = _mm256_add_pd(s5, _mm256_mul_pd(_mm256_loadu_pd(column + 20), x));
      s6 = _mm256_add_pd(s6, _mm256_mul_pd(_mm256_loadu_pd(column + 24), x));
      s7 = _mm256_add_pd(s7, _mm256_mul_pd(_mm256_loadu_pd(column + 28), x));
    }
    double* out = outActivations + c;
    _mm256_storeu_pd(out, s0);
    _mm256_storeu_pd(out + 4, s1);
    _mm256_storeu_pd(out + 8, s2);
    _mm256_storeu_pd(out + 12, s3);
    _mm256_storeu_pd(out + 16, s4);
    _mm256_storeu_pd(out + 20, s5);
    _mm256_storeu_pd(out + 24, s6);
    _mm256_storeu_pd(out + 28, s7);
  }
  for (; c + 4 <= inCount; c += 4) {
    __m256d sum = _mm256_setzero_pd();
    const double* column = inColumns + c;
    for (int j = 0; j < inDimension; ++j, column += stride)
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(column), _mm256_broadcast_sd(inSample + j)));
    _mm256_storeu_pd(outActivations + c, sum);
  }
  return c;
}
#else
int ColumnActivationsAVX2(const double*, const double*, int, int, double*) { return 0; }
#endif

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

  // Handing a few thousand multiplications to the workers costs more than doing them here; the
  // activations come out the same either way.
  const bool here = static_cast<int64_t>(clusters) * dimension < kPooledWork;
  std::vector<double> columns;
  if (here) {
    columns.resize(static_cast<size_t>(clusters) * static_cast<size_t>(dimension));
    for (int c = 0; c < clusters; ++c) StoreColumn(columns, clusters, c, centres[c], dimension);
  }
  auto activate = [&](const double* inSample, std::vector<double>& ioActivations) {
    if (here) ColumnActivations(inSample, columns, clusters, dimension, ioActivations);
    else ComputeActivations(inSample, centres, ioActivations);
  };
  std::vector<double> activations;
  int iteration = 0;
  if (inMaxIterations >= 1) {
    for (;;) {
      for (int i = 0; i < count; ++i) SwapRows(samples, i, Rand15() % count);
      const Matrix previous = centres;
      const Matrix& sampleRows = samples;
      for (int i = 0; i < count; ++i) {
        const double* sample = sampleRows[i];
        activate(sample, activations);
        const int winner = Winner(activations);
        if (winner < 0) continue;
        double* centre = centres[winner];
        for (int j = 0; j < dimension; ++j) centre[j] = (sample[j] - centre[j]) * inLearningRate + centre[j];
        if (here) StoreColumn(columns, clusters, winner, centre, dimension);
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
    activate(sampleRows[i], activations);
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
