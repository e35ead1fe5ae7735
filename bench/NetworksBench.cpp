// A 20-30-5 LOGSIG perceptron: Analyze over many vectors and the error gradient over many rows,
// against the same arithmetic written with Eigen matrix products, both on one thread. Also counts
// the allocations of Analyze once its scratch exists.
#include "bench/support/BenchRatio.h"
#include "bench/support/CountingAllocator.h"
#include "unit_webcam_service/playtime/learning/networks/MLP.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kInputs = 20;
constexpr int kHidden = 30;
constexpr int kOutputs = 5;
constexpr int kRows = 100000;
constexpr double kBias = -1.0;

using EigenMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using EigenVector = Eigen::VectorXd;

vek::Matrix RandomMatrix(int inRows, int inColumns, unsigned inSeed) {
  std::mt19937 generator(inSeed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  vek::Matrix m(inRows, inColumns);
  for (int i = 0; i < inRows; ++i) {
    for (int j = 0; j < inColumns; ++j) m[i][j] = value(generator);
  }
  return m;
}

EigenMatrix ToEigen(const vek::Matrix& inM) {
  EigenMatrix m(inM.Rows(), inM.Columns());
  for (int i = 0; i < inM.Rows(); ++i) {
    for (int j = 0; j < inM.Columns(); ++j) m(i, j) = inM[i][j];
  }
  return m;
}

struct Fixture {
  Fixture() {
    vek::MLPParameters record;
    record.mInputs = kInputs;
    record.mOutputs = kOutputs;
    record.mUnitsH1 = kHidden;
    record.mHiddenTransfer = vek::kLogSig;
    record.mOutputTransfer = vek::kLogSig;
    record.mBias = kBias;
    weights = {RandomMatrix(kHidden, kInputs + 1, 1), RandomMatrix(kOutputs, kHidden + 1, 2)};
    network.Assign(record, {}, {}, weights);
    inputs = RandomMatrix(kRows, kInputs, 3);
    targets = RandomMatrix(kRows, kOutputs, 4);
    w0 = ToEigen(weights[0]);
    w1 = ToEigen(weights[1]);
    eigenInputs = ToEigen(inputs);
    eigenTargets = ToEigen(targets);
  }
  vek::MLP network;
  std::vector<vek::Matrix> weights;
  vek::Matrix inputs;
  vek::Matrix targets;
  EigenMatrix w0, w1, eigenInputs, eigenTargets;
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

EigenVector LogSig(const EigenVector& inX) { return (1.0 / ((-inX.array()).exp() + 1.0)).matrix(); }

void BM_AnalyzeOurs(benchmark::State& state) {
  Fixture& f = GetFixture();
  std::vector<double> in(kInputs);
  std::vector<double> out(kOutputs);
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      const double* row = f.inputs[r];
      in.assign(row, row + kInputs);
      f.network.Analyze(in, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  static bool noted = false;
  if (noted) return;
  noted = true;
  const uint64_t before = vek::bench::AllocationCount();
  f.network.Analyze(in, out);
  const uint64_t after = vek::bench::AllocationCount();
  vek::bench::AddNote("allocations per Analyze after the first: " + std::to_string(after - before));
}
BENCHMARK(BM_AnalyzeOurs)->Unit(benchmark::kMillisecond);

void BM_AnalyzeEigen(benchmark::State& state) {
  Fixture& f = GetFixture();
  EigenVector a0(kInputs + 1), a1(kHidden + 1), y(kOutputs);
  a0[kInputs] = kBias;
  a1[kHidden] = kBias;
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      a0.head(kInputs) = f.eigenInputs.row(r).transpose();
      a1.head(kHidden).noalias() = f.w0 * a0;
      a1.head(kHidden) = LogSig(a1.head(kHidden));
      y.noalias() = f.w1 * a1;
      y = LogSig(y);
      benchmark::DoNotOptimize(y.data());
    }
  }
}
BENCHMARK(BM_AnalyzeEigen)->Unit(benchmark::kMillisecond);

void BM_GradientOurs(benchmark::State& state) {
  Fixture& f = GetFixture();
  std::vector<vek::Matrix> gradient;
  for (auto _ : state) {
    f.network.ComputeGradient(f.inputs, f.targets, f.weights, gradient);
    benchmark::DoNotOptimize(gradient[0][0]);
  }
}
BENCHMARK(BM_GradientOurs)->Unit(benchmark::kMillisecond);

void BM_GradientEigen(benchmark::State& state) {
  Fixture& f = GetFixture();
  EigenVector a0(kInputs + 1), a1(kHidden + 1), y(kOutputs), d1(kHidden + 1), dOut(kOutputs);
  EigenMatrix g0(kHidden, kInputs + 1), g1(kOutputs, kHidden + 1);
  a0[kInputs] = kBias;
  a1[kHidden] = kBias;
  for (auto _ : state) {
    g0.setZero();
    g1.setZero();
    for (int r = 0; r < kRows; ++r) {
      a0.head(kInputs) = f.eigenInputs.row(r).transpose();
      a1.head(kHidden).noalias() = f.w0 * a0;
      a1.head(kHidden) = LogSig(a1.head(kHidden));
      y = LogSig(f.w1 * a1);
      dOut = ((f.eigenTargets.row(r).transpose() - y).array() * (1.0 - y.array()) * y.array()).matrix();
      d1.noalias() = f.w1.transpose() * dOut;
      d1[kHidden] = 0.0;
      d1 = (d1.array() * (1.0 - a1.array()) * a1.array()).matrix();
      g1.noalias() -= dOut * a1.transpose();
      g0.noalias() -= d1.head(kHidden) * a0.transpose();
    }
    benchmark::DoNotOptimize(g0.data());
    benchmark::DoNotOptimize(g1.data());
  }
}
BENCHMARK(BM_GradientEigen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // No worker pool: both sides run on this thread.
  vek::bench::AddRatio("BM_AnalyzeOurs", "BM_AnalyzeEigen", 2.0);
  vek::bench::AddRatio("BM_GradientOurs", "BM_GradientEigen", 3.0);
  return vek::bench::RunWithRatios(argc, argv);
}
