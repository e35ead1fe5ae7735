// The colour cube as its rules state it, one pixel and one corner at a time, for the suites of
// the cube and of the grids built from it.
#pragma once

#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vek::testing {

using gfx::ColourCube;
using gfx::Image;
using gfx::PixelFormat_UInt8;

struct ReferenceCube {
  std::vector<int> table = std::vector<int>(4096, 128);
  std::vector<uint64_t> sums = std::vector<uint64_t>(4096, 0);
  std::vector<uint64_t> counts = std::vector<uint64_t>(4096, 0);

  static int Index(int r, int g, int b) { return r * 256 + g * 16 + b; }
  static int Lower(int v) { return v / 16; }
  static int Nearest(int v) { return std::min((v + 8) / 16, 15); }
  static int MediumUpper(int v) { return std::min((v + 15) / 16, 15); }
  static int HighUpper(int v) { return std::min(v / 16 + 1, 15); }
  // The cell of channel value v for the corner (lower or upper) in the mode, and its HQ weight.
  static int Cell(int mode, int v, bool upper) {
    return !upper ? Lower(v) : mode == ColourCube::kMQ ? MediumUpper(v) : HighUpper(v);
  }
  static int Weight(int v, bool upper) { return upper ? v % 16 : 16 - v % 16; }

  void Learn(int mode, const Image& colour, const Image& grey, float reset) {
    if (reset >= 0.5f) {
      std::fill(sums.begin(), sums.end(), 0);
      std::fill(counts.begin(), counts.end(), 0);
    }
    for (int y = 0; y < int(colour.GetHeight()); ++y)
      for (int x = 0; x < int(colour.GetWidth()); ++x) {
        const uint8_t* p = colour.GetRow(y) + 3 * x;
        const uint64_t g = grey.GetRow(y)[x];
        if (mode == ColourCube::kLQ) {
          const int i = Index(Nearest(p[0]), Nearest(p[1]), Nearest(p[2]));
          sums[i] += g;
          counts[i] += 1;
          continue;
        }
        for (int corner = 0; corner < 8; ++corner) {
          const bool ur = corner & 4, ug = corner & 2, ub = corner & 1;
          const int i = Index(Cell(mode, p[0], ur), Cell(mode, p[1], ug), Cell(mode, p[2], ub));
          const uint64_t w =
              mode == ColourCube::kMQ ? 1 : uint64_t(Weight(p[0], ur) * Weight(p[1], ug) * Weight(p[2], ub) / 16);
          sums[i] += w * g;
          counts[i] += w;
        }
      }
    for (int i = 0; i < 4096; ++i)
      if (counts[i] != 0) {
        const uint64_t mean = sums[i] / counts[i];
        table[i] = int(mean);
        counts[i] /= 2;
        sums[i] = mean * counts[i];
      }
  }

  int Paint(int mode, const uint8_t* p) const {
    if (mode == ColourCube::kLQ) return table[Index(Nearest(p[0]), Nearest(p[1]), Nearest(p[2]))];
    int sum = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const bool ur = corner & 4, ug = corner & 2, ub = corner & 1;
      const int t = table[Index(Cell(mode, p[0], ur), Cell(mode, p[1], ug), Cell(mode, p[2], ub))];
      sum += mode == ColourCube::kMQ ? t : t * Weight(p[0], ur) * Weight(p[1], ug) * Weight(p[2], ub);
    }
    return mode == ColourCube::kMQ ? sum / 8 : sum / 4096;
  }

  Image PaintAll(int mode, const Image& colour) const {
    return MakeImage(int(colour.GetWidth()), int(colour.GetHeight()), PixelFormat_UInt8,
                     [&](int x, int y, int) { return uint8_t(Paint(mode, colour.GetRow(y) + 3 * x)); });
  }
};

}  // namespace vek::testing
