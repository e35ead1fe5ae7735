// The convolution layer: its record (reading, writing, refusing what it cannot run), and its
// outputs against the rule computed here pixel by pixel.
#include "tests/support/HeldPool.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/unit_webcam_service/playtime/learning/cnn/SqueezeNetModel.h"
#include "unit_webcam_service/playtime/learning/cnn/Conv2DOp.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"
#include "vek/ByteBuffer.h"
#include "vek/IByteStream.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <memory>

namespace vek {
namespace {

using testing::ConvRecord;
using testing::ConvSpec;
using testing::ConvWeights;

std::unique_ptr<Conv2DOp> ReadRecord(const std::vector<uint8_t>& inBytes, uint64_t* outConsumed = nullptr) {
  ByteBuffer buffer(inBytes.data(), unsigned(inBytes.size()));
  IByteStream stream(&buffer);
  std::unique_ptr<Conv2DOp> layer(Conv2DOp::Read(stream));
  if (outConsumed) *outConsumed = stream.Tell64();
  return layer;
}

TensorPtr RandomFixed(int inH, int inW, int inC, uint32_t inSeed, int inLimit = 4000) {
  TensorPtr t = MakeFixedTensor(1, inH, inW, inC, "in");
  std::mt19937 random(inSeed);
  for (int32_t i = 0; i < t->mElementCount; ++i) t->Data<int16_t>()[i] = int16_t(int(random() % (2 * inLimit + 1)) - inLimit);
  return t;
}

// The rule's accumulator of output (y, x, oc) for an ordinary layer: the window over the input with
// zeros outside, summed modulo 2^32.
uint32_t Accumulate(const ConvSpec& s, const ConvWeights& w, const Tensor& in, int y, int x, int oc, int padT, int padL) {
  const int p = testing::PatchLength(s);
  uint32_t acc = uint32_t(w.mBias[size_t(oc)]);
  for (int r = 0; r < s.mKernel; ++r)
    for (int c = 0; c < s.mKernel; ++c)
      for (int ch = 0; ch < s.mInputs; ++ch) {
        const int iy = y * s.mStride - padT + r, ix = x * s.mStride - padL + c;
        if (iy < 0 || iy >= in.GetHeight() || ix < 0 || ix >= in.GetWidth()) continue;
        const int v = in.Data<int16_t>()[(iy * in.GetWidth() + ix) * s.mInputs + ch];
        acc += uint32_t(v * w.mWeights[size_t(oc) * p + (r * s.mKernel + c) * s.mInputs + ch]);
      }
  return acc;
}

int16_t Finish(uint32_t inAcc, const ConvSpec& s) {
  const int32_t acc = int32_t(inAcc);
  const bool four = s.mShift == 0 && s.mOutputs % 4 == 0;
  if (four) {
    int32_t v = acc >> s.mAccShift;
    if (s.mReLU && v < 0) v = 0;
    return int16_t(std::clamp(v, -32768, 32767));
  }
  if (s.mReLU && acc < 0) return 0;
  return int16_t(std::clamp(acc >> s.mAccShift, -32767, 32767));
}

struct ConvCase {
  const char* what;
  ConvSpec spec;
  int h, w;
  int outH, outW, padT, padL;  // from the size rule, worked out by hand
  int32_t biasOffset;
};

TEST(Conv2DOpTest, OrdinaryLayersFollowTheRuleInBothKernelFormsAndOnThePool) {
  WorkerPool::InitialiseWithCount(0, 8);
  const ConvCase cases[] = {
      // P = 28: 27 real positions and one zero; four outputs at once.
      {"3x3 stride 2 valid", {3, 2, 0, 3, 8, 0, 1, 0, 7}, 9, 11, 4, 5, 0, 0, 0},
      // Six outputs: one at a time; borders read zeros.
      {"3x3 same", {3, 1, 1, 5, 6, 0, 0, 1, 8}, 7, 6, 7, 6, 1, 1, 0},
      {"1x1 in place", {1, 1, 0, 8, 4, 0, 1, 1, 6}, 5, 4, 5, 4, 0, 0, 0},
      // inC 6 is no whole patch: gathered although direct input is set.
      {"1x1 gathered", {1, 1, 1, 6, 4, 0, 0, 1, 7}, 4, 4, 4, 4, 0, 0, 0},
      // Window 4 at stride 1, same: padding ((16-1) - 16 + 4) >> 1 = 1.
      {"4x4 same", {4, 1, 1, 4, 4, 0, 0, 1, 5}, 6, 5, 6, 5, 1, 1, 0},
      // Stride 2 on an even side: padding ((4-1)*2 - 8 + 1) >> 1 = -1 (rounds down).
      {"1x1 stride 2 same", {1, 2, 1, 4, 4, 0, 0, 0, 7}, 8, 8, 4, 4, -1, -1, 0},
      // Accumulators past 31 bits wrap, in both forms.
      {"wrapping, one at a time", {3, 1, 1, 4, 5, 0, 0, 1, 8}, 5, 5, 5, 5, 1, 1, INT32_MAX - 200000},
      {"wrapping, four at once", {3, 1, 1, 4, 8, 0, 0, 1, 8}, 5, 5, 5, 5, 1, 1, INT32_MAX - 200000},
  };
  for (const ConvCase& c : cases) {
    std::mt19937 random(5);
    ConvWeights w = testing::RandomWeights(c.spec, random, 3.0);
    for (int32_t& b : w.mBias) b = int32_t(uint32_t(b) + uint32_t(c.biasOffset));
    std::unique_ptr<Conv2DOp> layer = ReadRecord(ConvRecord(c.spec, w, true));
    ASSERT_TRUE(layer) << c.what;
    TensorPtr input = RandomFixed(c.h, c.w, c.spec.mInputs, 3);
    for (int mode = 0; mode < 3; ++mode) {
      SetPlainTensorKernels(mode == 1);
      TensorPtr cache;
      const auto runFixed = [&] { return layer->RunFixed(input, &cache); };
      TensorPtr out = mode == 2 ? vek::testing::OnCallingThreadOnly(runFixed) : runFixed();
      SetPlainTensorKernels(false);
      ASSERT_TRUE(out) << c.what;
      ASSERT_EQ(out->GetHeight(), c.outH) << c.what;
      ASSERT_EQ(out->GetWidth(), c.outW) << c.what;
      ASSERT_EQ(out->GetChannels(), c.spec.mOutputs) << c.what;
      for (int y = 0; y < c.outH; ++y)
        for (int x = 0; x < c.outW; ++x)
          for (int oc = 0; oc < c.spec.mOutputs; ++oc)
            ASSERT_EQ(out->Data<int16_t>()[(y * c.outW + x) * c.spec.mOutputs + oc],
                      Finish(Accumulate(c.spec, w, *input, y, x, oc, c.padT, c.padL), c.spec))
                << c.what << " mode " << mode << " at " << y << "," << x << "," << oc;
    }
  }
}

TEST(Conv2DOpTest, ClampsDifferBetweenTheTwoForms) {
  struct Case {
    int outputs, relu;
    int16_t expected;
  };
  // An accumulator of -40000 * 2^shift: bias alone, weights zero.
  for (const Case c : {Case{4, 0, -32768}, Case{3, 0, -32767}, Case{4, 1, 0}, Case{3, 1, 0}}) {
    const ConvSpec spec = {1, 1, 0, 4, c.outputs, 0, c.relu, 1, 6};
    ConvWeights w;
    w.mWeights.assign(size_t(4 * c.outputs), 0);
    w.mBias.assign(size_t(c.outputs), -40000 * 64);
    std::unique_ptr<Conv2DOp> layer = ReadRecord(ConvRecord(spec, w, true));
    ASSERT_TRUE(layer);
    for (bool plain : {false, true}) {
      SetPlainTensorKernels(plain);
      TensorPtr out = layer->RunFixed(RandomFixed(2, 2, 4, 1), nullptr);
      ASSERT_TRUE(out);
      for (int32_t i = 0; i < out->mElementCount; ++i)
        EXPECT_EQ(out->Data<int16_t>()[i], c.expected) << c.outputs << " outputs, relu " << c.relu << " plain " << plain;
    }
    SetPlainTensorKernels(false);
  }
}

// The x2 upsampling form as its rule reads: output (y, x) takes the 2x2 block from
// ((y - 1) >> 1, (x - 1) >> 1), in reversed order, with the weight phase of its parity.
TEST(Conv2DOpTest, UpsamplingTakesReversedBlocksByPhase) {
  WorkerPool::InitialiseWithCount(0, 8);
  const ConvSpec spec = {4, 1, 1, 3, 4, 1, 0, 1, 6};
  std::mt19937 random(8);
  const ConvWeights w = testing::RandomWeights(spec, random, 3.0);
  std::unique_ptr<Conv2DOp> layer = ReadRecord(ConvRecord(spec, w, true));
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->GetPatchLength(), 12);
  const int h = 8, wd = 8, inC = 3, p = 12;
  TensorPtr input = RandomFixed(h, wd, inC, 4);
  for (bool plain : {false, true}) {
    SetPlainTensorKernels(plain);
    TensorPtr out = layer->RunFixed(input, nullptr);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetHeight(), 16);
    ASSERT_EQ(out->GetWidth(), 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int iy = (y - 1) >> 1, ix = (x - 1) >> 1;
        const int py = (y % 2 == 1) ? 0 : 1, px = (x % 2 == 1) ? 0 : 1;
        const int blocks[4][2] = {{iy + 1, ix + 1}, {iy + 1, ix}, {iy, ix + 1}, {iy, ix}};
        for (int oc = 0; oc < 4; ++oc) {
          uint32_t acc = uint32_t(w.mBias[size_t(oc)]);
          for (int b = 0; b < 4; ++b) {
            const int sy = blocks[b][0], sx = blocks[b][1];
            if (sy < 0 || sy >= h || sx < 0 || sx >= wd) continue;
            for (int ch = 0; ch < inC; ++ch)
              acc += uint32_t(input->Data<int16_t>()[(sy * wd + sx) * inC + ch] *
                              w.mWeights[(size_t(py * 2 + px) * 4 + oc) * p + b * inC + ch]);
          }
          ASSERT_EQ(out->Data<int16_t>()[(y * 16 + x) * 4 + oc], int16_t(std::clamp(int32_t(acc) >> 6, -32767, 32767)))
              << y << "," << x << "," << oc << " plain " << plain;
        }
      }
  }
  SetPlainTensorKernels(false);
}

TEST(Conv2DOpTest, WriteGivesBackTheRecordWithOrWithoutItsName) {
  const ConvSpec spec = {3, 2, 0, 3, 64, 0, 1, 0, 7};
  std::mt19937 random(2);
  const ConvWeights w = testing::RandomWeights(spec, random);
  const std::vector<uint8_t> named = ConvRecord(spec, w, true, "conv1");
  const std::vector<uint8_t> unnamed = ConvRecord(spec, w, true);
  uint64_t consumed = 0;
  std::unique_ptr<Conv2DOp> layer = ReadRecord(named, &consumed);
  ASSERT_TRUE(layer);
  EXPECT_EQ(consumed, named.size());
  EXPECT_EQ(layer->GetName(), "conv1");
  EXPECT_EQ(layer->GetPatchLength(), 28);
  EXPECT_TRUE(layer->IsFourAtOnce());
  for (bool names : {true, false}) {
    ByteBuffer out;
    IByteStream stream;
    ASSERT_TRUE(stream.Attach(&out));
    ASSERT_TRUE(layer->Write(stream, names));
    const std::vector<uint8_t>& expected = names ? named : unnamed;
    ASSERT_EQ(out.GetSize(), expected.size());
    EXPECT_EQ(std::memcmp(out.GetData(), expected.data(), expected.size()), 0) << names;
  }
  // A float record reads and writes back in its own form.
  const std::vector<uint8_t> floats = ConvRecord(spec, w, false);
  std::unique_ptr<Conv2DOp> floatLayer = ReadRecord(floats);
  ASSERT_TRUE(floatLayer);
  EXPECT_FALSE(floatLayer->IsQuantised());
  ByteBuffer out;
  IByteStream stream;
  ASSERT_TRUE(stream.Attach(&out));
  ASSERT_TRUE(floatLayer->Write(stream, false));
  ASSERT_EQ(out.GetSize(), floats.size());
  EXPECT_EQ(std::memcmp(out.GetData(), floats.data(), floats.size()), 0);
  testing::AddFuzzSeed("conv2d", "named", named);
  testing::AddFuzzSeed("conv2d", "float", floats);
}

// Field offsets in a record without a name.
constexpr size_t kShiftAt = 4, kMarker456At = 16, kKernelAt = 20, kStrideAt = 28, kInputsAt = 36, kOutputsAt = 40,
                 kMarker91011At = 44;

TEST(Conv2DOpTest, RecordsItCannotRunAreRefusedWithTheirMessage) {
  const ConvSpec spec = {3, 1, 1, 4, 4, 0, 1, 1, 7};
  std::mt19937 random(3);
  const std::vector<uint8_t> good = ConvRecord(spec, testing::RandomWeights(spec, random), true);
  const size_t bias678At = kMarker91011At + 8 + 16;
  const size_t dimsAt = bias678At + 4, shiftFieldAt = dimsAt + 16 + 8, endAt = good.size() - 4;
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"marker 456", kMarker456At, 455, "Out of sync 456!\n"},
      {"marker 91011", kMarker91011At, 0, "Out of sync 678!\n"},
      {"marker 678", bias678At, 0, "Out of sync 678!\n"},
      {"marker 123", endAt, 0, "Out of sync!\n"},
      {"name length", 0, 1 << 30, "Conv2DOp - bad layer record.\n"},
      {"negative name length", 0, -5, "Conv2DOp - bad layer record.\n"},
      {"kernel 0", kKernelAt, 0, "Conv2DOp - bad layer record.\n"},
      {"stride 0", kStrideAt, 0, "Conv2DOp - bad layer record.\n"},
      {"upsampling shift 2", kShiftAt, 2, "Conv2DOp - bad layer record.\n"},
      {"inputs 0", kInputsAt, 0, "Conv2DOp - bad layer record.\n"},
      {"outputs past the bound", kOutputsAt, 1 << 20, "Conv2DOp - bad layer record.\n"},
      {"weights short of the layout", dimsAt + 12, 32, "Conv2DOp - bad layer record.\n"},
      {"negative dimension", dimsAt, -4, "Conv2DOp - bad layer record.\n"},
      {"accumulator shift 40", shiftFieldAt, 40, "Conv2DOp - bad layer record.\n"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + c.at, &c.value, 4);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadRecord(bytes)) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message) << c.what;
  }
  // A stream cut anywhere fails a check: the fields it lacks read as -1.
  for (size_t cut : {size_t(0), size_t(3), kMarker456At, kMarker91011At + 6, dimsAt + 2, good.size() - 1}) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadRecord(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)))) << cut;
    EXPECT_FALSE(::testing::internal::GetCapturedStdout().empty()) << cut;
  }
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(ReadRecord(good));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  testing::AddFuzzSeed("conv2d", "3x3-same", good);
}

TEST(Conv2DOpTest, AnInputOfOtherChannelsOrTooSmallGivesNoOutput) {
  const ConvSpec spec = {3, 1, 0, 4, 4, 0, 1, 1, 7};
  std::mt19937 random(3);
  std::unique_ptr<Conv2DOp> layer = ReadRecord(ConvRecord(spec, testing::RandomWeights(spec, random), true));
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->RunFixed(RandomFixed(5, 5, 3, 1), nullptr));
  EXPECT_FALSE(layer->RunFixed(RandomFixed(2, 5, 4, 1), nullptr)) << "valid 3x3 over 2 rows";
  EXPECT_FALSE(layer->Run(TensorToFloat(RandomFixed(5, 5, 4, 1)), nullptr)) << "no float weights";
}

}  // namespace
}  // namespace vek
