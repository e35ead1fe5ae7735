// A plain reading of the block-matching rules for the suites to compare with: every sum is taken in
// full (no early abandonment) over the grey frames the detector converts itself.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <cstdint>
#include <cstdlib>

namespace vek::gfx::mattetest {

inline Image GreyOf(const Image& inFrame) {
  Image grey;
  inFrame.ConvertInto(grey, PixelFormat_UInt8, 1);
  return grey;
}

inline Image NaiveBlockMotion(const Image& inPrevious, const Image& inCurrent) {
  const Image p = GreyOf(inPrevious), c = GreyOf(inCurrent);
  const int w = int(c.GetWidth()), h = int(c.GetHeight());
  Image motion(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
  motion.Clear();
  auto sum = [&](const Image& a, const Image& b, int x, int y, int dx, int dy, int s) {
    int total = 0;
    for (int v = 0; v < s; ++v)
      for (int u = 0; u < s; ++u) total += std::abs(a.GetRow(y + v)[x + u] - b.GetRow(y + dy + v)[x + dx + u]);
    return total;
  };
  auto inside = [&](int x, int y, int s) { return x >= 0 && y >= 0 && x + s <= w && y + s <= h; };
  const int shifts[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  const int ox = (w % 32) / 4, oy = h % 32;
  for (int by = 0; by < h / 32; ++by) {
    for (int bx = 0; bx < w / 32; ++bx) {
      for (int level = 0; level < 5; ++level) {
        const int s = 32 >> level;
        const int penalty = (level + 1) * s * s / 4;
        for (int y = oy + 32 * by; y < oy + 32 * by + 32; y += s) {
          for (int x = ox + 32 * bx; x < ox + 32 * bx + 32; x += s) {
            const int base = sum(c, p, x, y, 0, 0, s);
            for (const auto& d : shifts) {
              if (!inside(x + d[0], y + d[1], s)) continue;
              const int forward = penalty + sum(c, p, x, y, d[0], d[1], s);
              const int backward = inside(x - d[0], y - d[1], s) ? penalty + sum(p, c, x, y, -d[0], -d[1], s) : forward;
              if (forward < base && backward < base) {
                for (int v = 0; v < s; ++v)
                  for (int u = 0; u < s; ++u) motion.GetWritableRow(y + v)[x + u] += 51;
                break;
              }
            }
          }
        }
      }
    }
  }
  return motion;
}

}  // namespace vek::gfx::mattetest
