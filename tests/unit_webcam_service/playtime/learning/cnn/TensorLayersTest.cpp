// Tensors, their conversions and cache slots, and the parameter-free layers of the network.
#include "unit_webcam_service/playtime/learning/cnn/AddTensorsOp.h"
#include "unit_webcam_service/playtime/learning/cnn/BilinearOp.h"
#include "unit_webcam_service/playtime/learning/cnn/ConcatChannelsOp.h"
#include "unit_webcam_service/playtime/learning/cnn/MaxPoolOp.h"
#include "unit_webcam_service/playtime/learning/cnn/Sigmoid255Op.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"
#include "tests/support/HeldPool.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <random>

namespace vek {
namespace {

TensorPtr Fixed(int inH, int inW, int inC, uint32_t inSeed) {
  TensorPtr t = MakeFixedTensor(1, inH, inW, inC, "in");
  std::mt19937 random(inSeed);
  for (int32_t i = 0; i < t->mElementCount; ++i) t->Data<int16_t>()[i] = int16_t(random());
  return t;
}

TensorPtr FixedOf(int inH, int inW, int inC, std::initializer_list<int16_t> inValues) {
  TensorPtr t = MakeFixedTensor(1, inH, inW, inC, "in");
  std::copy(inValues.begin(), inValues.end(), t->Data<int16_t>());
  return t;
}

TEST(TensorTest, WindowSizes) {
  struct Case {
    int input, window, stride;
    bool same;
    int output, padding;
  };
  const Case cases[] = {
      {127, 3, 2, true, 64, 1}, {255, 3, 2, false, 127, 0}, {16, 4, 1, true, 16, 1}, {16, 2, 2, true, 8, 0},
      {16, 4, 1, true, 16, 1},  {16, 1, 2, true, 8, -1},    {2, 3, 1, false, 0, 0},  {33, 3, 2, true, 17, 1},
  };
  for (const Case& c : cases) {
    int32_t padding = 99;
    EXPECT_EQ(ConvOutputSize(c.input, c.window, c.stride, c.same, &padding), c.output) << c.input << "/" << c.window;
    EXPECT_EQ(padding, c.padding) << c.input << "/" << c.window << "/" << c.stride;
  }
}

TEST(TensorTest, ConversionsRoundAndClampAsTheirRules) {
  const std::pair<float, int16_t> toFixed[] = {{200.0f, 32575}, {-0.001f, 0},       {-1.0f, -255},
                                               {1.0f, 256},     {-200.0f, -32575},  {0.5f / 256, 1}};
  TensorPtr floats = MakeFloatTensor(1, 1, 2, 3, "f");
  for (int i = 0; i < 6; ++i) floats->Data<float>()[i] = toFixed[i].first;
  TensorPtr fixed = TensorToFixed(floats);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->mName, "f");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fixed->Data<int16_t>()[i], toFixed[i].second) << toFixed[i].first;
  TensorPtr back = TensorToFloat(fixed);
  EXPECT_EQ(back->Data<float>()[2], -255.0f / 256.0f);

  TensorPtr image = MakeByteTensor(1, 1, 5, 1, "image");
  const uint8_t samples[5] = {255, 0, 248, 247, 120};
  std::copy(samples, samples + 5, image->Data<uint8_t>());
  TensorPtr cache;
  TensorPtr converted = ImageToFixedTensor(image, &cache, 120);
  const int16_t expected[5] = {32767, -30720, 32767, 32512, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(converted->Data<int16_t>()[i], expected[i]) << int(samples[i]);
  EXPECT_EQ(cache.Get(), converted.Get());
  TensorPtr floatCache;
  EXPECT_EQ(ImageToFloatTensor(image, &floatCache, 120)->Data<float>()[1], -120.0f);
}

TEST(TensorTest, ReferencesAndCacheSlots) {
  TensorPtr first = MakeFixedTensor(1, 2, 2, 2, "a");
  TensorPtr second = first;
  EXPECT_EQ(first->mReferenceCount, 2);
  second.Reset();
  EXPECT_EQ(first->mReferenceCount, 1);

  // Same shape: the slot's tensor comes back renamed; another shape replaces it and releases it.
  TensorPtr slot = first;
  const int32_t same[4] = {1, 2, 2, 2}, other[4] = {1, 2, 3, 2};
  TensorPtr reused = MakeCachedTensor(TensorElement::kFixed, same, &slot, "layer");
  EXPECT_EQ(reused.Get(), first.Get());
  EXPECT_EQ(first->mName, "layer");
  reused.Reset();
  EXPECT_EQ(first->mReferenceCount, 2);
  TensorPtr made = MakeCachedTensor(TensorElement::kFixed, other, &slot, "layer");
  EXPECT_NE(made.Get(), first.Get());
  EXPECT_EQ(slot.Get(), made.Get());
  EXPECT_EQ(first->mReferenceCount, 1) << "the slot let go of the old tensor";

  int16_t outside[8];
  TensorPtr wrapped = MakeFixedTensor(1, 2, 2, 2, "view", outside);
  EXPECT_EQ(wrapped->mOwnsData, 0);
  EXPECT_EQ(wrapped->mData, outside);
  EXPECT_FALSE(MakeFixedTensor(1, -1, 2, 2, "negative"));
  EXPECT_FALSE(MakeFloatTensor(1, 65536, 65536, 2, "too big"));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(MakeByteTensor(1, 3, 5, 1, "odd")->mData) % 16, 0u);
}

// Each row worker layer, run pooled, inline (the pool held by this thread) and with the plain
// kernels, gives one result.
template <class Run>
std::vector<int16_t> SameEveryWay(Run inRun) {
  WorkerPool::InitialiseWithCount(0, 8);
  TensorPtr pooled = inRun();
  EXPECT_TRUE(pooled);
  if (!pooled) return {};
  std::vector<int16_t> expected(pooled->Data<int16_t>(), pooled->Data<int16_t>() + pooled->mElementCount);
  TensorPtr inlineRun;
  {
    const vek::testing::HeldPool held;
    EXPECT_GE(held.Workers(), 2);
    inlineRun = inRun();
  }
  SetPlainTensorKernels(true);
  TensorPtr plain = inRun();
  SetPlainTensorKernels(false);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), inlineRun->Data<int16_t>()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), plain->Data<int16_t>()));
  return expected;
}

TEST(MaxPoolOpTest, WindowsSkipPositionsOutsideTheInput) {
  struct Case {
    int size, window, stride, channels, out, pad;
  };
  for (const Case c : {Case{127, 3, 2, 48, 64, 1}, Case{16, 2, 2, 48, 8, 0}, Case{9, 3, 2, 37, 5, 1}}) {
    TensorPtr input = Fixed(c.size, c.size, c.channels, 4);
    MaxPoolOp pool("pool", c.window, c.stride, true);
    const std::vector<int16_t> got = SameEveryWay([&] { return pool.RunFixed(input, nullptr); });
    ASSERT_EQ(got.size(), size_t(c.out * c.out * c.channels));
    for (int y = 0; y < c.out; ++y)
      for (int x = 0; x < c.out; ++x)
        for (int ch = 0; ch < c.channels; ++ch) {
          int best = -40000;
          for (int r = 0; r < c.window; ++r)
            for (int q = 0; q < c.window; ++q) {
              const int iy = y * c.stride - c.pad + r, ix = x * c.stride - c.pad + q;
              if (iy >= 0 && iy < c.size && ix >= 0 && ix < c.size)
                best = std::max<int>(best, input->Data<int16_t>()[(iy * c.size + ix) * c.channels + ch]);
            }
          ASSERT_EQ(got[size_t((y * c.out + x) * c.channels + ch)], best) << c.size << ": " << y << "," << x << "," << ch;
        }
    // Float pooling takes the same maxima.
    TensorPtr floats = pool.Run(TensorToFloat(input), nullptr);
    ASSERT_TRUE(floats);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(floats->Data<float>()[i], float(got[i]) / 256.0f) << i;
  }
}

TEST(AddTensorsOpTest, SumsClampAndTheReLUFormDropsNegatives) {
  struct Case {
    int16_t a, b, plain, relu;
  };
  const Case cases[] = {{30000, 30000, 32767, 32767}, {-30000, -30000, -32767, 0}, {-32768, -1, -32767, 0},
                        {100, -300, -200, 0},         {5, 7, 12, 12}};
  for (bool plainKernels : {false, true}) {
    SetPlainTensorKernels(plainKernels);
    // Nine copies of each case: the vector loop and its tail.
    TensorPtr a = MakeFixedTensor(1, 1, 9, 5, "a"), b = MakeFixedTensor(1, 1, 9, 5, "b");
    for (int i = 0; i < 45; ++i) a->Data<int16_t>()[i] = cases[i % 5].a, b->Data<int16_t>()[i] = cases[i % 5].b;
    AddTensorsOp<0> add("add");
    AddTensorsOp<1> addReLU("add relu");
    TensorPtr sum = add.RunPairFixed(a, b, nullptr);
    TensorPtr inPlace = b;
    TensorPtr sumReLU = addReLU.RunPairFixed(a, b, &inPlace);
    ASSERT_TRUE(sum && sumReLU);
    EXPECT_EQ(sumReLU.Get(), b.Get()) << "written into the cached second input";
    for (int i = 0; i < 45; ++i) {
      EXPECT_EQ(sum->Data<int16_t>()[i], cases[i % 5].plain) << i;
      EXPECT_EQ(sumReLU->Data<int16_t>()[i], cases[i % 5].relu) << i;
    }
    EXPECT_FALSE(add.RunPairFixed(a, Fixed(1, 9, 4, 1), nullptr)) << "shapes differ";
  }
  SetPlainTensorKernels(false);
  TensorPtr fa = MakeFloatTensor(1, 1, 1, 2, "a"), fb = MakeFloatTensor(1, 1, 1, 2, "b");
  fa->Data<float>()[0] = -3.0f, fa->Data<float>()[1] = 2.0f, fb->Data<float>()[0] = 1.0f, fb->Data<float>()[1] = 0.5f;
  TensorPtr f0 = AddTensorsOp<0>("a").RunPair(fa, fb, nullptr);
  TensorPtr f1 = CreateAddTensorsOp("r", true)->RunPair(fa, fb, nullptr);
  EXPECT_EQ(f0->Data<float>()[0], -2.0f);
  EXPECT_EQ(f1->Data<float>()[0], 0.0f);
  EXPECT_EQ(f1->Data<float>()[1], 2.5f);
}

TEST(ConcatChannelsOpTest, JoinsPixelByPixel) {
  TensorPtr a = FixedOf(1, 2, 2, {1, 2, 3, 4});
  TensorPtr b = FixedOf(1, 2, 3, {5, 6, 7, 8, 9, 10});
  ConcatChannelsOp concat("concat");
  TensorPtr out = concat.RunPairFixed(a, b, nullptr);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetChannels(), 5);
  const int16_t expected[10] = {1, 2, 5, 6, 7, 3, 4, 8, 9, 10};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out->Data<int16_t>()[i], expected[i]) << i;
  TensorPtr floats = concat.RunPair(TensorToFloat(a), TensorToFloat(b), nullptr);
  ASSERT_TRUE(floats);
  EXPECT_EQ(floats->Data<float>()[2], 5.0f / 256.0f);
  EXPECT_FALSE(concat.RunPairFixed(a, Fixed(2, 2, 3, 1), nullptr)) << "heights differ";
}

TEST(BilinearOpTest, CornersMeetAndTablesAreBuiltPerScale) {
  TensorPtr input = Fixed(32, 32, 2, 6);
  BilinearOp resize("resize");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(resize.RunFixed(input, nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "BilinearOp - size not set.\n");

  resize.SetOutputSize(256, 256);
  const std::vector<int16_t> out = SameEveryWay([&] { return resize.RunFixed(input, nullptr); });
  ASSERT_EQ(out.size(), 256u * 256u * 2u);
  const int16_t* in = input->Data<int16_t>();
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(out[size_t(ch)], in[ch]);
    EXPECT_EQ(out[size_t(255 * 2 + ch)], in[31 * 2 + ch]) << "column 255 is column 31, fraction 0";
    EXPECT_EQ(out[size_t((255 * 256 + 255) * 2 + ch)], in[(31 * 32 + 31) * 2 + ch]);
  }
  // Output (0, 1): x = 31/255 of the way from column 0 to 1; fraction in 1/256 units 31.
  const int a = in[0], b = in[2];
  EXPECT_EQ(out[2], int16_t((a * 256 + (b - a) * 31) >> 8));

  // Three runs so far: the size-not-set run built nothing, the first run built the tables once.
  EXPECT_EQ(resize.GetTableBuilds(), 1);
  resize.RunFixed(input, nullptr);
  EXPECT_EQ(resize.GetTableBuilds(), 1);
  resize.SetOutputSize(256, 256);
  resize.RunFixed(input, nullptr);
  EXPECT_EQ(resize.GetTableBuilds(), 2);

  // A side of 1 takes the first input position.
  resize.SetOutputSize(1, 1);
  TensorPtr one = resize.RunFixed(input, nullptr);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Data<int16_t>()[1], in[1]);
  TensorPtr oneFloat = resize.Run(TensorToFloat(input), nullptr);
  ASSERT_TRUE(oneFloat);
  EXPECT_EQ(oneFloat->Data<float>()[1], float(in[1]) / 256.0f);
}

TEST(Sigmoid255OpTest, MapsScoresToBytes) {
  TensorPtr scores = FixedOf(1, 4, 1, {0, -32768, 32767, 256});
  Sigmoid255Op sigmoid("sigmoid");
  TensorPtr bytes = sigmoid.RunFixedToBytes(scores, nullptr);
  ASSERT_TRUE(bytes);
  // 255 / (e^-1 + 1) + 0.5 = 186.90...
  const uint8_t expected[4] = {128, 0, 255, 186};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes->Data<uint8_t>()[i], expected[i]) << i;
  TensorPtr floatBytes = sigmoid.RunToBytes(TensorToFloat(scores), nullptr);
  ASSERT_TRUE(floatBytes);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(floatBytes->Data<uint8_t>()[i], expected[i]) << i;
  EXPECT_FALSE(sigmoid.RunFixedToBytes(Fixed(2, 2, 2, 1), nullptr)) << "one channel only";
}

}  // namespace
}  // namespace vek
