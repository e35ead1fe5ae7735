#include "unit_webcam_service/render/SubpixelKernels.h"
#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The AVX2 twin and the plain row give the same bytes for view counts up to the twin's limit, odd
// widths, steps that wrap the phase, and both channel orders; the fourth bytes are left alone. Past
// the limit the twin declines.
TEST(SubpixelKernels, VectorTwinMatchesThePlainRow) {
#if defined(__x86_64__)
  if (!vek::CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(7);
  const struct {
    int source[3], target[3];
  } orders[] = {{{2, 1, 0}, {2, 1, 0}}, {{0, 1, 2}, {2, 1, 0}}, {{2, 1, 0}, {0, 1, 2}}};
  for (int views : {1, 2, 4, 9, 16, 17}) {
    for (int width : {1, 7, 8, 9, 31, 67}) {
      for (uint32_t step : {0u, 1u, 14563u, 21845u, 65535u, 0x9000F00Du}) {
        for (const auto& order : orders) {
          std::vector<std::vector<uint8_t>> pictures(size_t(views), std::vector<uint8_t>(size_t(width) * 4));
          std::vector<const uint8_t*> rows;
          for (auto& picture : pictures) {
            for (uint8_t& b : picture) b = uint8_t(random());
            rows.push_back(picture.data());
          }
          lumora::SubpixelSpan span;
          span.mViewRows = rows.data();
          span.mViewCount = views;
          span.mStep = step;
          for (int c = 0; c < 3; ++c) span.mSourceChannels[c] = order.source[c], span.mTargetChannels[c] = order.target[c];
          const uint32_t phase = uint32_t(random());
          std::vector<uint8_t> plain(size_t(width) * 4);
          for (uint8_t& b : plain) b = uint8_t(random());
          std::vector<uint8_t> twin = plain;
          const std::vector<uint8_t> before = plain;
          lumora::InterleaveSubpixelsPlain(span, phase, 0, width, plain.data());
          const int done = lumora::InterleaveSubpixelsAVX2(span, phase, width, twin.data());
          EXPECT_EQ(done, views > lumora::kMaxVectorSubpixelViews ? 0 : width / 8 * 8);
          lumora::InterleaveSubpixelsPlain(span, phase, done, width, twin.data());
          EXPECT_EQ(twin, plain) << views << " views, width " << width << ", step " << step;
          for (int i = 0; i < width; ++i) EXPECT_EQ(plain[size_t(4 * i + 3)], before[size_t(4 * i + 3)]);
        }
      }
    }
  }
#else
  GTEST_SKIP() << "no vector twins in this build";
#endif
}

}  // namespace
