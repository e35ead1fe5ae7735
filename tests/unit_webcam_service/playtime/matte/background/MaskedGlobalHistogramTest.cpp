// The masked global histogram: sure matte values stay, unlearnable frames teach nothing, the
// refinement formulas on a one-bin picture, the two forgetting schedules, the level count and its
// range; then several frames of the coffee photo under a drawn matte against a naive reading of the
// soft-bin rules.
#include "unit_webcam_service/playtime/matte/background/MyMaskedGlobalHistogram.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/PhotoPrior.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

Image Grey(int inWidth, int inHeight, const std::vector<uint8_t>& inValues) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memcpy(image.GetWritableRow(y), &inValues[size_t(y * inWidth)], size_t(inWidth));
  return image;
}

using filtertest::Bytes;

// Every pixel black: each channel byte 0 lies in bin 0 alone, so the picture has one bin.
Image Black(int inWidth, int inHeight) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), 0, size_t(3 * inWidth));
  return image;
}

template <int V>
std::unique_ptr<MyMaskedGlobalHistogram<V>> Make(int inLevels = 20) {
  return std::unique_ptr<MyMaskedGlobalHistogram<V>>(
      static_cast<MyMaskedGlobalHistogram<V>*>(CreateMaskedGlobalHistogram(320, 240, inLevels, V)));
}

TEST(MaskedGlobalHistogram, FactoryPicksTheVariant) {
  std::unique_ptr<MaskedGlobalHistogram> one(CreateMaskedGlobalHistogram(0, 0, 20, 1));
  std::unique_ptr<MaskedGlobalHistogram> zero(CreateMaskedGlobalHistogram(0, 0, 20, 7));
  EXPECT_NE(dynamic_cast<MyMaskedGlobalHistogram<1>*>(one.get()), nullptr);
  EXPECT_NE(dynamic_cast<MyMaskedGlobalHistogram<0>*>(zero.get()), nullptr);
}

TEST(MaskedGlobalHistogram, SureValuesStayAndUnlearnableFramesTeachNothing) {
  const Image picture = Black(64, 4);
  auto histogram = Make<0>();
  // Only 0 and 255: learned from, never changed.
  std::vector<uint8_t> values(256);
  for (size_t i = 0; i < values.size(); ++i) values[i] = (i / 8) % 2 ? 255 : 0;
  Image matte = Grey(64, 4, values);
  histogram->Process(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(matte));
  EXPECT_EQ(Bytes(matte), values);
  EXPECT_EQ(histogram->GetLearnedFrames(), 1);

  // No balance value of 128 or more: nothing is learned. A colour in empty bins scores 0:
  // (100 + 64) x 64 - 20480 < 0 gives the floor 1 with learning on, and 0 without.
  auto fresh = Make<0>();
  Image uncertain = Grey(64, 4, std::vector<uint8_t>(256, 100));
  fresh->Process(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(uncertain));
  EXPECT_EQ(fresh->GetLearnedFrames(), 0);
  EXPECT_EQ(fresh->GetBins()[0].mWeight, 0.0f);
  EXPECT_EQ(Bytes(uncertain), std::vector<uint8_t>(256, 1));
  uncertain = Grey(64, 4, std::vector<uint8_t>(256, 100));
  fresh->ProcessLearn(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(uncertain), false);
  EXPECT_EQ(Bytes(uncertain), std::vector<uint8_t>(256, 0));
}

TEST(MaskedGlobalHistogram, RefinementOfAKnownScore) {
  // 203 foreground, 199 background and 2 uncertain pixels (128) of one colour; a balance of 202
  // zeros and 202 255s gives t = 0.5, so the bin's score is
  // trunc(255 x (203 x 63.75 + 2 x 0.25) / (402 x 63.75 + 2 x 0.25)) = trunc(128.77) = 128.
  std::vector<uint8_t> matteValues(404, 255);
  std::fill(matteValues.begin() + 203, matteValues.begin() + 402, 0);
  matteValues[402] = matteValues[403] = 128;
  std::vector<uint8_t> balanceValues(404, 0);
  std::fill(balanceValues.begin(), balanceValues.begin() + 202, 255);
  const Image picture = Black(404, 1);
  const Image balance = Grey(404, 1, balanceValues);
  auto histogram = Make<0>();
  Image matte = Grey(404, 1, matteValues);
  histogram->ProcessWithBalance(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(matte), ImageView<vekA>(balance));
  EXPECT_EQ(int(histogram->GetBins()[0].mLabel / histogram->GetBins()[0].mWeight), 128);
  // Learning: ((128 + 64) x (128 + 64) - 16384 - 4096) / 256 = 64.
  EXPECT_EQ(matte.GetRow(0)[402], 64);
  EXPECT_EQ(matte.GetRow(0)[403], 64);

  // Without learning: min(4 m, 256) x 128 / 256 for m = 128, 40, 1; the bins stay as they were.
  const HistogramBin before = histogram->GetBins()[0];
  matteValues[401] = 40;
  matteValues[402] = 128;
  matteValues[403] = 1;
  matte = Grey(404, 1, matteValues);
  histogram->ProcessLearn(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(matte), false);
  EXPECT_EQ(matte.GetRow(0)[401], 80);
  EXPECT_EQ(matte.GetRow(0)[402], 128);
  EXPECT_EQ(matte.GetRow(0)[403], 2);
  EXPECT_EQ(histogram->GetBins()[0].mWeight, before.mWeight);
  EXPECT_EQ(histogram->GetLearnedFrames(), 1);
}

template <int V>
void ExpectForgetting(double (*inDecay)(int)) {
  // 202 pixels at 255 and 202 at 0 under a like balance: t = 0.5, each pixel adds 63.75 of weight.
  std::vector<uint8_t> values(404, 0);
  std::fill(values.begin(), values.begin() + 202, 255);
  const Image picture = Black(404, 1);
  const Image balance = Grey(404, 1, values);
  auto histogram = Make<V>();
  double weight = 0.0, label = 0.0;
  for (int call = 1; call <= 13; ++call) {
    SCOPED_TRACE(call);
    Image matte = Grey(404, 1, values);
    histogram->ProcessWithBalance(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(matte), ImageView<vekA>(balance));
    const double d = call > 1 ? inDecay(call - 1) : 1.0;
    weight = weight * d + 404 * 63.75;
    label = label * d + 202 * 63.75 * 255;
    EXPECT_NEAR(histogram->GetBins()[0].mWeight, weight, 1e-4 * weight);  // float sums of 404 terms
    EXPECT_NEAR(histogram->GetBins()[0].mLabel, label, 1e-4 * label);
    EXPECT_EQ(histogram->GetLearnedFrames(), call);
  }
}

TEST(MaskedGlobalHistogram, ForgettingSchedules) {
  // The decay before learning with n frames learned: 0.5; or 1 / (n + 1) below 10, then 0.1.
  ExpectForgetting<0>([](int) { return 0.5; });
  ExpectForgetting<1>([](int inLearned) { return inLearned < 10 ? 1.0 / (inLearned + 1) : 0.1; });
}

TEST(MaskedGlobalHistogram, LevelsKeepOrClearTheBins) {
  std::vector<uint8_t> values(64, 255);
  std::fill(values.begin(), values.begin() + 32, 0);
  const Image picture = Black(64, 1);
  auto histogram = Make<1>(12);
  EXPECT_EQ(histogram->GetBinCount(), 12 * 12 * 12);
  Image matte = Grey(64, 1, values);
  histogram->Process(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(matte));
  ASSERT_GT(histogram->GetBins()[0].mWeight, 0.0f);
  histogram->SetLevels(12);
  EXPECT_GT(histogram->GetBins()[0].mWeight, 0.0f);
  EXPECT_EQ(histogram->GetLearnedFrames(), 1);
  histogram->SetLevels(13);
  EXPECT_EQ(histogram->GetBins()[0].mWeight, 0.0f);
  EXPECT_EQ(histogram->GetLearnedFrames(), 0);

  // Counts outside 1..64 would mean no bins or gigabytes of them: the default 20 stands in.
  struct Case {
    int mLevels;
    int mBins;
  };
  for (const Case c : {Case{1, 1}, Case{64, 262144}, Case{0, 8000}, Case{-3, 8000}, Case{65, 8000}, Case{1291, 8000}}) {
    histogram->SetLevels(c.mLevels);
    EXPECT_EQ(histogram->GetBinCount(), c.mBins) << c.mLevels;
    Image again = Grey(64, 1, values);
    histogram->Process(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(again));
  }
}

// The soft bins of one channel byte, read from the interpolation rule: the position
// v x levels / 256 - 0.5 between two bin centres, snapped to one within 0.05 of it.
struct SoftBin {
  int mBin;
  float mWeight;
};
std::vector<SoftBin> SoftBins(int inValue, int inLevels) {
  const double p = double(inValue * inLevels) / 256.0 - 0.5;
  if (p <= 0.0) return {{0, 1.0f}};
  if (p >= inLevels - 1) return {{inLevels - 1, 1.0f}};
  const int m = int(p);
  const float f = float(p - m);
  if (f < 0.05) return {{m, 1.0f}};
  if (f > 0.95) return {{m + 1, 1.0f}};
  return {{m, float(1.0 - f)}, {m + 1, f}};
}

// One call of the rules with a given balance, naively: every bin combination looked up per pixel.
template <int V>
void NaiveCall(const Image& inPicture, Image& ioMatte, const Image& inBalance, bool inLearn, int inLevels,
               std::vector<HistogramBin>& ioBins, int& ioLearned) {
  const int w = int(inPicture.GetWidth()), h = int(inPicture.GetHeight());
  if (inLearn) {
    double b = 0.0, f = 0.0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int v = inBalance.GetRow(y)[x];
        (v < 128 ? b : f) += std::fabs(127.5 - v);
      }
    }
    if (f > 0.0) {
      if (ioLearned > 0) {
        const double d = V == 1 ? (ioLearned < 10 ? 1.0 / (ioLearned + 1) : 0.1) : 0.5;
        for (HistogramBin& bin : ioBins) {
          bin.mWeight = float(bin.mWeight * d);
          bin.mLabel = float(bin.mLabel * d);
        }
      }
      ++ioLearned;
      const double t = b / (b + f);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t* pixel = inPicture.GetRow(y) + 3 * x;
          const int m = ioMatte.GetRow(y)[x];
          const float label = m >= 128 ? 255.0f : 0.0f;
          const float side = float(m >= 128 ? t : 1.0 - t);
          const float base = std::fabs(127.5f - float(m)) * side;
          for (const SoftBin& b0 : SoftBins(pixel[0], inLevels)) {
            for (const SoftBin& b1 : SoftBins(pixel[1], inLevels)) {
              for (const SoftBin& b2 : SoftBins(pixel[2], inLevels)) {
                const float amount = base * b0.mWeight * b1.mWeight * b2.mWeight;
                HistogramBin& bin = ioBins[size_t(b0.mBin + b1.mBin * inLevels + b2.mBin * inLevels * inLevels)];
                bin.mWeight += amount;
                bin.mLabel += amount * label;
              }
            }
          }
        }
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* pixel = inPicture.GetRow(y) + 3 * x;
      uint8_t& m = ioMatte.GetWritableRow(y)[x];
      if (m == 0 || m == 255) continue;
      float u = 0.0f, s = 0.0f;
      for (const SoftBin& b0 : SoftBins(pixel[0], inLevels)) {
        for (const SoftBin& b1 : SoftBins(pixel[1], inLevels)) {
          for (const SoftBin& b2 : SoftBins(pixel[2], inLevels)) {
            const HistogramBin& bin = ioBins[size_t(b0.mBin + b1.mBin * inLevels + b2.mBin * inLevels * inLevels)];
            const int score = bin.mWeight == 0.0f ? 0 : int(bin.mLabel / bin.mWeight);
            const float weight = b0.mWeight * b1.mWeight * b2.mWeight;
            u += weight;
            s += weight * float(score);
          }
        }
      }
      if (!(u > 0.0f)) {
        m = 0;
        continue;
      }
      const float r = s / u;
      if (inLearn) {
        m = uint8_t(std::clamp(int((float(m + 64) * (r + 64.0f) - 16384.0f - 4096.0f) / 256.0f), 1, 254));
      } else {
        m = uint8_t(int(float(std::min(4 * m, 256)) * r / 256.0f));
      }
    }
  }
}

template <int V>
void ExpectNaiveOnPhoto(const Image& inPicture, int inLevels) {
  auto histogram = Make<V>(inLevels);
  std::vector<HistogramBin> bins(static_cast<size_t>(inLevels * inLevels * inLevels), HistogramBin{0.0f, 0.0f});
  int learned = 0;
  int changed = 0;
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    // The drawn matte, its ring graded, some sure pixels flipped so the bins see both classes
    // per colour; the balance is the matte before the refinement, shifted per frame.
    Image matte = phototest::DrawPrior(true);
    for (int y = 0; y < phototest::kHeight; ++y) {
      uint8_t* row = matte.GetWritableRow(y);
      for (int x = 0; x < phototest::kWidth; ++x) {
        if ((x * 7 + y * 3 + frame) % 29 == 0) row[x] = uint8_t(255 - row[x]);
        if ((x + y * 5) % 41 == frame) row[x] = uint8_t(frame % 2 ? 1 : 254);
      }
    }
    Image balance = matte;
    if (frame == 2) {
      // No foreground in the balance: the call only refines.
      for (int y = 0; y < phototest::kHeight; ++y) std::memset(balance.GetWritableRow(y), 90, phototest::kWidth);
    }
    const bool learn = frame != 3;
    Image expected = matte;
    NaiveCall<V>(inPicture, expected, balance, learn, inLevels, bins, learned);
    const std::vector<uint8_t> before = Bytes(matte);
    if (learn) {
      histogram->ProcessWithBalance(ImageView<vekBGR>(inPicture), ImageView<vekA>::Writable(matte), ImageView<vekA>(balance));
    } else {
      histogram->ProcessLearn(ImageView<vekBGR>(inPicture), ImageView<vekA>::Writable(matte), false);
    }
    const std::vector<uint8_t> got = Bytes(matte);
    EXPECT_EQ(got, Bytes(expected));
    for (size_t i = 0; i < got.size(); ++i) changed += got[i] != before[i];
    EXPECT_EQ(histogram->GetLearnedFrames(), learned);
    for (size_t k = 0; k < bins.size(); ++k) {
      ASSERT_EQ(histogram->GetBins()[k].mWeight, bins[k].mWeight) << "bin " << k;
      ASSERT_EQ(histogram->GetBins()[k].mLabel, bins[k].mLabel) << "bin " << k;
    }
  }
  EXPECT_GT(changed, 1000);
}

using MaskedGlobalHistogramPhoto = phototest::CoffeePhoto;

TEST_F(MaskedGlobalHistogramPhoto, SoftBinsAgainstTheNaiveRules) {
  ExpectNaiveOnPhoto<0>(mPhoto, 20);
  ExpectNaiveOnPhoto<1>(mPhoto, 7);
}

TEST_F(MaskedGlobalHistogramPhoto, WithoutABalanceTheBlurredMatteWeighsTheClasses) {
  // Radius 320 / 32 = 10.
  const Image matte = phototest::DrawPrior(true);
  const Image blurred = BlurGreyBuffer(ImageView<vekA>(matte), 10, nullptr);
  auto plain = Make<0>();
  auto balanced = Make<0>();
  Image a = matte;
  Image b = matte;
  plain->Process(ImageView<vekBGR>(mPhoto), ImageView<vekA>::Writable(a));
  balanced->ProcessWithBalance(ImageView<vekBGR>(mPhoto), ImageView<vekA>::Writable(b), ImageView<vekA>(blurred));
  EXPECT_EQ(Bytes(a), Bytes(b));
  EXPECT_NE(Bytes(a), Bytes(matte));
}

}  // namespace
}  // namespace vek::gfx
