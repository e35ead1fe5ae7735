// The segmentation network in fixed point against the same graph and weights as floats in OpenCV's
// dnn module, on the same number of threads; the plain kernels and the tensor allocations of a
// steady run are reported beside.
#include "bench/support/BenchRatio.h"
#include "tests/unit_webcam_service/playtime/learning/cnn/SqueezeNetModel.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNet.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetStreamController.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"
#include "vek/ByteBuffer.h"
#include "vek/IByteStream.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#endif

#include <memory>
#include <string>

namespace {

constexpr uint32_t kSeed = 11;

struct Model {
  std::vector<uint8_t> bytes = vek::testing::SqueezeNetModelStream(kSeed, true);
  vek::ByteBuffer buffer{bytes.data(), unsigned(bytes.size()), false};
  std::unique_ptr<vek::SqueezeNet> net =
      vek::CreateSqueezeNet(new vek::SqueezeNetStreamController(std::make_unique<vek::IByteStream>(&buffer)));
};

Model& Ours() {
  vek::WorkerPool::Initialise(1);
  static Model sModel;
  return sModel;
}

vek::TensorPtr Picture(int inWidth, int inHeight) {
  vek::TensorPtr t = vek::MakeByteTensor(1, inHeight, inWidth, 3, "frame");
  for (int32_t i = 0; i < t->mElementCount; ++i) t->Data<uint8_t>()[i] = uint8_t((i * 7) ^ (i / 999));
  return t;
}

void RunOurs(benchmark::State& state, bool inPlain, bool inOneThread = false) {
  Model& model = Ours();
  if (!model.net) {
    state.SkipWithError("model did not build");
    return;
  }
  vek::TensorPtr input = Picture(int(state.range(0)), int(state.range(1)));
  vek::SetPlainTensorKernels(inPlain);
  // Holding the pool makes every layer run on this thread alone.
  const int held = inOneThread ? vek::WorkerPool::Acquire() : 0;
  model.net->Run(input, true);
  for (auto _ : state) benchmark::DoNotOptimize(model.net->Run(input, true).Get());
  if (held) vek::WorkerPool::Release();
  vek::SetPlainTensorKernels(false);
}

void BM_Ours_SqueezeNet(benchmark::State& state) { RunOurs(state, false); }
BENCHMARK(BM_Ours_SqueezeNet)->Args({256, 256})->Args({160, 128})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OursPlain_SqueezeNet(benchmark::State& state) { RunOurs(state, true); }
BENCHMARK(BM_OursPlain_SqueezeNet)->Args({256, 256})->Args({160, 128})->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread each: the kernels alone, without the cost of sharing rows on a busy machine.
void BM_OursOneThread_SqueezeNet(benchmark::State& state) { RunOurs(state, false, true); }
BENCHMARK(BM_OursOneThread_SqueezeNet)->Args({256, 256})->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
// The same graph with the weights as floats (w / 2^shift, bias / 2^(8 + shift)), channels first.
class OpenCVNet {
public:
  OpenCVNet() {
    std::mt19937 random(kSeed);
    specs = vek::testing::SqueezeNetSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
      weights.push_back(vek::testing::RandomWeights(specs[i], random, vek::testing::ModelGain(i)));
    int x = Conv(0, 0, "data");
    x = Pool(x, 3);
    for (int f = 0; f < 8; ++f) {
      if (f == 2 || f == 4) x = Pool(x, 3);
      if (f == 2) pooled2 = x;
      if (f == 4) pooled3 = x;
      const int s = Conv(1 + 3 * f, x);
      const int e1 = Conv(2 + 3 * f, s), e3 = Conv(3 + 3 * f, s);
      cv::dnn::LayerParams lp;
      lp.set("axis", 1);
      x = net.addLayer("concat" + std::to_string(f), "Concat", lp);
      net.connect(e1, 0, x, 0);
      net.connect(e3, 0, x, 1);
    }
    x = Pool(x, 2);
    x = Conv(25, x);
    x = Conv(26, x);
    x = Conv(27, x);
    x = Sum(x, Conv(28, pooled3), false);
    x = Conv(29, x);
    x = Sum(x, Conv(30, pooled2), true);
    x = Conv(31, x);
    cv::dnn::LayerParams resize;
    resize.set("interpolation", "bilinear");
    resize.set("align_corners", true);
    resize.set("zoom_factor", 8);
    x = Add("resize", "Resize", resize, x);
    cv::dnn::LayerParams sigmoid;
    Add("sigmoid", "Sigmoid", sigmoid, x);
  }

  cv::dnn::Net net;

private:
  int Add(const std::string& inName, const std::string& inType, cv::dnn::LayerParams& ioParams, int inInput) {
    const int id = net.addLayer(inName, inType, ioParams);
    net.connect(inInput, 0, id, 0);
    return id;
  }

  int Conv(int inIndex, int inInput, const char* inFirst = nullptr) {
    const auto& s = specs[size_t(inIndex)];
    const auto& w = weights[size_t(inIndex)];
    const int p = vek::testing::PatchLength(s);
    const double unit = double(1 << s.mAccShift);
    cv::dnn::LayerParams lp;
    lp.set("bias_term", true);
    lp.set("num_output", s.mOutputs);
    cv::Mat bias(1, s.mOutputs, CV_32F);
    for (int oc = 0; oc < s.mOutputs; ++oc) bias.at<float>(oc) = float(w.mBias[size_t(oc)] / (256.0 * unit));
    std::string type = "Convolution";
    if (s.mShift) {
      // x2 transposed convolution: kernel 4, stride 2, padding 1.
      type = "Deconvolution";
      lp.set("kernel_size", 4);
      lp.set("stride", 2);
      lp.set("pad", 1);
      const int sizes[4] = {s.mInputs, s.mOutputs, 4, 4};
      cv::Mat k(4, sizes, CV_32F);
      for (size_t i = 0; i < k.total(); ++i) k.ptr<float>()[i] = float(w.mWeights[i % w.mWeights.size()] / unit);
      lp.blobs = {k, bias};
    } else {
      lp.set("kernel_size", s.mKernel);
      lp.set("stride", s.mStride);
      lp.set("pad", s.mSame ? s.mKernel / 2 : 0);
      const int sizes[4] = {s.mOutputs, s.mInputs, s.mKernel, s.mKernel};
      cv::Mat k(4, sizes, CV_32F);
      float* out = k.ptr<float>();
      for (int oc = 0; oc < s.mOutputs; ++oc)
        for (int ic = 0; ic < s.mInputs; ++ic)
          for (int r = 0; r < s.mKernel; ++r)
            for (int c = 0; c < s.mKernel; ++c)
              *out++ = float(w.mWeights[size_t(oc) * p + (r * s.mKernel + c) * s.mInputs + ic] / unit);
      lp.blobs = {k, bias};
    }
    const std::string name = "conv" + std::to_string(inIndex);
    int id = 0;
    if (inFirst) {
      id = net.addLayerToPrev(name, type, lp);
    } else {
      id = Add(name, type, lp, inInput);
    }
    if (s.mReLU) {
      cv::dnn::LayerParams relu;
      id = Add(name + "relu", "ReLU", relu, id);
    }
    return id;
  }

  int Pool(int inInput, int inWindow) {
    cv::dnn::LayerParams lp;
    lp.set("pool", "max");
    lp.set("kernel_size", inWindow);
    lp.set("stride", 2);
    lp.set("pad_mode", "SAME");
    return Add("pool" + std::to_string(++pools), "Pooling", lp, inInput);
  }

  int Sum(int inA, int inB, bool inReLU) {
    cv::dnn::LayerParams lp;
    lp.set("operation", "sum");
    const int id = net.addLayer("sum" + std::to_string(inA), "Eltwise", lp);
    net.connect(inA, 0, id, 0);
    net.connect(inB, 0, id, 1);
    if (!inReLU) return id;
    cv::dnn::LayerParams relu;
    return Add("sumrelu" + std::to_string(inA), "ReLU", relu, id);
  }

  std::vector<vek::testing::ConvSpec> specs;
  std::vector<vek::testing::ConvWeights> weights;
  int pooled2 = 0, pooled3 = 0, pools = 0;
};

void RunOpenCV(benchmark::State& state, int inThreads) {
  cv::setNumThreads(inThreads);
  static OpenCVNet sNet;
  const int width = int(state.range(0)), height = int(state.range(1));
  const int sizes[4] = {1, 3, height, width};
  cv::Mat blob(4, sizes, CV_32F);
  for (size_t i = 0; i < blob.total(); ++i) blob.ptr<float>()[i] = float(int((i * 7) & 255) - 120);
  try {
    sNet.net.setInput(blob);
    sNet.net.forward();
    for (auto _ : state) {
      sNet.net.setInput(blob);
      cv::Mat out = sNet.net.forward();
      benchmark::DoNotOptimize(out.data);
    }
  } catch (const cv::Exception& e) {
    state.SkipWithError(e.what());
  }
}
void BM_OpenCV_SqueezeNet(benchmark::State& state) { RunOpenCV(state, int(vek::GetProcessorCount())); }
BENCHMARK(BM_OpenCV_SqueezeNet)->Args({256, 256})->Args({160, 128})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVOneThread_SqueezeNet(benchmark::State& state) { RunOpenCV(state, 1); }
BENCHMARK(BM_OpenCVOneThread_SqueezeNet)->Args({256, 256})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

const bool kRatios = [] {
  for (const char* size : {"256/256", "160/128"}) {
#ifdef VEK_HAVE_OPENCV
    vek::bench::AddRatio(std::string("BM_Ours_SqueezeNet/") + size + "/real_time",
                         std::string("BM_OpenCV_SqueezeNet/") + size + "/real_time", 1.5);
#endif
    vek::bench::AddRatio(std::string("BM_OursPlain_SqueezeNet/") + size + "/real_time",
                         std::string("BM_Ours_SqueezeNet/") + size + "/real_time");
  }
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_OursOneThread_SqueezeNet/256/256/real_time", "BM_OpenCVOneThread_SqueezeNet/256/256/real_time",
                       1.5);
#else
  vek::bench::AddNote("OpenCV dnn: not available (network reference)");
#endif
  // Steady state: a second run of one size allocates no tensor memory.
  Model& model = Ours();
  if (model.net) {
    vek::TensorPtr input = Picture(256, 256);
    model.net->Run(input, true);
    const uint64_t before = vek::GetTensorMemoryAllocationCount();
    model.net->Run(input, true);
    vek::bench::AddNote("tensor allocations in a run after the first: " +
                        std::to_string(vek::GetTensorMemoryAllocationCount() - before) + " (goal 0)");
  }
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
