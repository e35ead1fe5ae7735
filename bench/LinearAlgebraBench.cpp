// Inversion, the singular value decomposition and a k-means epoch against Eigen and OpenCV on the
// same inputs.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/playtime/learning/clusters/KMeansTraining.h"
#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"
#include "unit_webcam_service/playtime/learning/linalg/SingularValueDecomposition.h"
#include "vek/WorkerPool.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace {

using EigenMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

EigenMatrix RandomMatrix(int inRows, int inColumns, unsigned inSeed, double inDiagonal = 0.0) {
  std::mt19937 generator(inSeed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  EigenMatrix m(inRows, inColumns);
  for (int i = 0; i < inRows; ++i) {
    for (int j = 0; j < inColumns; ++j) m(i, j) = value(generator) + (i == j ? inDiagonal : 0.0);
  }
  return m;
}

vek::Matrix ToOurs(const EigenMatrix& inM) {
  vek::Matrix m(static_cast<int>(inM.rows()), static_cast<int>(inM.cols()));
  for (int i = 0; i < m.Rows(); ++i) {
    for (int j = 0; j < m.Columns(); ++j) m[i][j] = inM(i, j);
  }
  return m;
}

void BM_InvertOurs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const vek::Matrix a = ToOurs(RandomMatrix(n, n, 3, 2.0));
  vek::Matrix inverse;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vek::Invert(a, inverse));
  }
}
BENCHMARK(BM_InvertOurs)->Arg(3)->Arg(12);

void BM_InvertEigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const EigenMatrix a = RandomMatrix(n, n, 3, 2.0);
  EigenMatrix inverse;
  for (auto _ : state) {
    inverse = a.partialPivLu().inverse();
    benchmark::DoNotOptimize(inverse.data());
  }
}
BENCHMARK(BM_InvertEigen)->Arg(3)->Arg(12);

void BM_SVDOurs(benchmark::State& state) {
  const vek::Matrix a = ToOurs(RandomMatrix(200, 65, 5));
  for (auto _ : state) {
    const vek::SingularValueDecomposition svd(a, true, true, true);
    benchmark::DoNotOptimize(svd.GetSingularValues());
  }
}
BENCHMARK(BM_SVDOurs);

void BM_SVDEigen(benchmark::State& state) {
  const EigenMatrix a = RandomMatrix(200, 65, 5);
  for (auto _ : state) {
    const Eigen::JacobiSVD<EigenMatrix> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    benchmark::DoNotOptimize(svd.singularValues().data());
  }
}
BENCHMARK(BM_SVDEigen);

constexpr int kSamples = 10000;
constexpr int kDimension = 16;
constexpr int kCentres = 64;

// The training reports its progress on standard output; the benchmark table stays readable.
class QuietOutput {
public:
  QuietOutput() : mSaved(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    dup2(mSaved, STDOUT_FILENO);
    close(mSaved);
  }

private:
  int mSaved;
};

void BM_KMeansEpochOurs(benchmark::State& state) {
  vek::WorkerPool::Initialise(1);
  const vek::Matrix data = ToOurs(RandomMatrix(kSamples, kDimension, 9));
  vek::Matrix centres;
  QuietOutput quiet;
  for (auto _ : state) {
    vek::TrainKMeans(data, centres, kCentres, 1, 0.25);
    benchmark::DoNotOptimize(centres.Rows());
  }
}
BENCHMARK(BM_KMeansEpochOurs)->Unit(benchmark::kMillisecond);

#ifdef VEK_HAVE_OPENCV
void BM_KMeansEpochOpenCV(benchmark::State& state) {
  cv::Mat data(kSamples, kDimension, CV_32F);
  cv::RNG generator(9);
  generator.fill(data, cv::RNG::UNIFORM, -1.0, 1.0);
  cv::Mat labels, centres;
  cv::setNumThreads(1);  // ours runs on one thread too
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::kmeans(data, kCentres, labels, cv::TermCriteria(cv::TermCriteria::MAX_ITER, 1, 0), 1,
                                        cv::KMEANS_RANDOM_CENTERS, centres));
  }
}
BENCHMARK(BM_KMeansEpochOpenCV)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::bench::AddRatio("BM_InvertOurs/3", "BM_InvertEigen/3", 2.0);
  vek::bench::AddRatio("BM_InvertOurs/12", "BM_InvertEigen/12", 2.0);
  vek::bench::AddRatio("BM_SVDOurs", "BM_SVDEigen", 3.0);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_KMeansEpochOurs", "BM_KMeansEpochOpenCV", 2.0,
                       "ours moves the winning double centre after every sample, then assigns every sample "
                       "once more to keep the used centres (two passes); OpenCV assigns once in float and "
                       "averages");
#else
  vek::bench::AddNote("k-means epoch: OpenCV is not installed, no reference");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
