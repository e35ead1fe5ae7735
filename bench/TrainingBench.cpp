// One scaled-conjugate-gradient epoch of a 20-30-5 perceptron over 10,000 rows against one RPROP
// iteration of OpenCV's perceptron on the same layout and data, both on one thread; the pooled
// epoch beside them. Also reports the allocations of an epoch per data row.
#include "bench/support/BenchRatio.h"
#include "bench/support/CountingAllocator.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/learning/networks/MLP.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>
#endif

#include <random>

namespace {

constexpr int kInputs = 20;
constexpr int kHidden = 30;
constexpr int kOutputs = 5;
constexpr int kRows = 10000;

struct Fixture {
  Fixture() : inputs(kRows, kInputs), targets(kRows, kOutputs) {
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int r = 0; r < kRows; ++r) {
      double sum = 0.0;
      for (int c = 0; c < kInputs; ++c) sum += inputs[r][c] = value(generator);
      for (int j = 0; j < kOutputs; ++j) targets[r][j] = std::tanh(0.1 * sum * (j + 1)) + 0.01 * value(generator);
    }
    record.mInputs = kInputs;
    record.mOutputs = kOutputs;
    record.mUnitsH1 = kHidden;
    record.mHiddenTransfer = vek::kTanSig;
    record.mOutputTransfer = vek::kPureLin;
    record.mMaxEpochs = 1;
    record.mSaveInterval = 0;
    network.Prepare(record);
    weights = network.BuildWeights();
    vek::MLP::InitWeights(weights, record);
  }
  vek::MLPParameters record;
  vek::MLP network;
  std::vector<vek::Matrix> weights;
  vek::Matrix inputs;
  vek::Matrix targets;
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void RunEpochs(benchmark::State& state) {
  Fixture& f = GetFixture();
  vek::MLP::NoValidator validator;
  uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.network.Assign(f.record, {}, {}, f.weights);
    state.ResumeTiming();
    const uint64_t before = vek::bench::AllocationCount();
    f.network.TrainSCG(validator, f.inputs, f.targets);
    allocations = vek::bench::AllocationCount() - before;
  }
  state.counters["allocs_per_row"] = static_cast<double>(allocations) / kRows;
}

void BM_SCGEpochOurs(benchmark::State& state) {
  vek::bench::OneThread one;
  RunEpochs(state);
}
BENCHMARK(BM_SCGEpochOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SCGEpochPooled(benchmark::State& state) {
  vek::WorkerPool::Initialise(0);
  RunEpochs(state);
}
BENCHMARK(BM_SCGEpochPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VEK_HAVE_OPENCV
void BM_RPROPIterationOpenCV(benchmark::State& state) {
  Fixture& f = GetFixture();
  cv::setNumThreads(1);
  cv::Mat samples(kRows, kInputs, CV_32F);
  cv::Mat responses(kRows, kOutputs, CV_32F);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kInputs; ++c) samples.at<float>(r, c) = static_cast<float>(f.inputs[r][c]);
    for (int j = 0; j < kOutputs; ++j) responses.at<float>(r, j) = static_cast<float>(f.targets[r][j]);
  }
  const cv::Ptr<cv::ml::TrainData> data = cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses);
  cv::Ptr<cv::ml::ANN_MLP> mlp = cv::ml::ANN_MLP::create();
  mlp->setLayerSizes(std::vector<int>{kInputs, kHidden, kOutputs});
  mlp->setActivationFunction(cv::ml::ANN_MLP::SIGMOID_SYM);
  mlp->setTrainMethod(cv::ml::ANN_MLP::RPROP);
  mlp->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 1, 0.0));
  mlp->train(data, cv::ml::ANN_MLP::NO_INPUT_SCALE | cv::ml::ANN_MLP::NO_OUTPUT_SCALE);
  for (auto _ : state) {
    mlp->train(data, cv::ml::ANN_MLP::UPDATE_WEIGHTS | cv::ml::ANN_MLP::NO_INPUT_SCALE |
                         cv::ml::ANN_MLP::NO_OUTPUT_SCALE);
  }
  cv::setNumThreads(-1);
}
BENCHMARK(BM_RPROPIterationOpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_SCGEpochOurs/real_time", "BM_RPROPIterationOpenCV/real_time", 2.0,
                       "ours runs the whole rule of an epoch: the gradient at W, at W + sigma p and at the new W, "
                       "the error at both W, and the error without inputs; one RPROP iteration takes one gradient");
#else
  vek::bench::AddNote("OpenCV's ml module is missing: no reference for the training epoch.");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
