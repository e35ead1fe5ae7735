// The row kernel of the YUV region conversions: the plain row against the tables' formulas, and the
// AVX2 twin followed by the plain rest against the plain row, on every width up to 301 and a long
// one, every chroma layout the kernel takes (packed 4:2:2 in its three byte orders, one interleaved
// chroma plane in both orders, separate planes) and every output, with guard bytes after the row.
#include "unit_webcam_service/gfx/colour/YUVRowKernels.h"
#include "unit_webcam_service/gfx/rowops/YUVToRGBTables.h"
#include "tests/unit_webcam_service/gfx/colour/YUVTestImages.h"
#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vek::gfx {
namespace {

struct RowLayout {
  const char* name;
  int chromaStep;
  int y, u, v;  // offsets of the first luma, U and V samples in their buffers
  bool oneBuffer;  // luma and chroma in one buffer (packed); else chroma in a second one
};

const RowLayout kRowLayouts[] = {
    {"YUY2", 4, 0, 1, 3, true}, {"YVYU", 4, 0, 3, 1, true}, {"UYVY", 4, 1, 0, 2, true},
    {"UV plane", 2, 0, 0, 1, false}, {"VU plane", 2, 0, 1, 0, false}, {"planes", 1, 0, 0, 0, false},
};

struct RowOutput {
  YUVRowKernelOutput kind;
  int bytes;
  bool redFirst;
};

const RowOutput kRowOutputs[] = {{YUVRowKernelOutput::BGRA, 4, false},
                                 {YUVRowKernelOutput::RGBA, 4, true},
                                 {YUVRowKernelOutput::BGR, 3, false},
                                 {YUVRowKernelOutput::RGB, 3, true}};

// Every width from 1 to 301 (whole blocks of 32 and every tail after them), and a long row.
std::vector<int> TwinWidths() {
  std::vector<int> widths;
  for (int w = 1; w <= 301; ++w) widths.push_back(w);
  widths.push_back(1031);
  return widths;
}

TEST(YUVRowKernels, VectorTwinMatchesThePlainRowOnEveryWidth) {
  InitYUVToRGBTables();
  std::mt19937 random(77);
  constexpr int kGuard = 64;  // bytes after the row that no kernel may touch
  for (const RowLayout& l : kRowLayouts) {
    for (int width : TwinWidths()) {
      // Packed: two bytes per pixel in one buffer. Planar: a luma buffer, then a chroma buffer of
      // width / 2 + 1 pairs; separate planes keep V half a buffer after U.
      const int pairs = width / 2 + 1;
      std::vector<uint8_t> luma(size_t(2 * width + 8)), chroma(size_t(4 * pairs + 8));
      for (uint8_t& b : luma) b = uint8_t(random());
      for (uint8_t& b : chroma) b = uint8_t(random());
      const uint8_t* y = luma.data() + l.y;
      const uint8_t* u = l.oneBuffer ? luma.data() + l.u : chroma.data() + l.u;
      const uint8_t* v = l.oneBuffer ? luma.data() + l.v : chroma.data() + l.v + (l.chromaStep == 1 ? 2 * pairs : 0);
      const int yStep = l.chromaStep == 4 ? 2 : 1;
      for (const RowOutput& o : kRowOutputs) {
        SCOPED_TRACE(::testing::Message() << l.name << " width " << width << " bytes " << o.bytes
                                          << (o.redFirst ? " red first" : " blue first"));
        std::vector<uint8_t> plain(size_t(width * o.bytes + kGuard), 0xA5);
        ConvertYUVRowPlain(y, u, v, l.chromaStep, plain.data(), width, o.kind);
        for (int i = 0; i < width; ++i) {
          const int k = i / 2 * l.chromaStep;
          const RGB c = ToRGB(y[i * yStep], u[k], v[k]);
          const uint8_t* p = plain.data() + i * o.bytes;
          ASSERT_EQ(p[0], o.redFirst ? c.r : c.b) << "pixel " << i;
          ASSERT_EQ(p[1], c.g) << "pixel " << i;
          ASSERT_EQ(p[2], o.redFirst ? c.b : c.r) << "pixel " << i;
          if (o.bytes == 4) {
            ASSERT_EQ(p[3], 255) << "pixel " << i;
          }
        }
        for (int g = 0; g < kGuard; ++g) ASSERT_EQ(plain[size_t(width * o.bytes + g)], 0xA5) << "wrote past the row";
        if (!CpuHasAVX2()) continue;
        std::vector<uint8_t> twin(plain.size(), 0xA5);
        const int done = ConvertYUVRowAVX2(y, u, v, l.chromaStep, twin.data(), width, o.kind);
        ASSERT_EQ(done, width / 32 * 32);
        // The twin writes its whole blocks and nothing after them.
        for (size_t b = size_t(done * o.bytes); b < twin.size(); ++b)
          ASSERT_EQ(twin[b], 0xA5) << "the twin wrote past its " << done << " pixels, byte " << b;
        ConvertYUVRowPlain(y + done * yStep, u + done / 2 * l.chromaStep, v + done / 2 * l.chromaStep, l.chromaStep,
                           twin.data() + done * o.bytes, width - done, o.kind);
        EXPECT_EQ(twin, plain);
      }
    }
  }
}

}  // namespace
}  // namespace vek::gfx
