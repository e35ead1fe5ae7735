#include "unit_webcam_service/playtime/motion/stages/DetectSceneChange.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lumora {

using vek::gfx::Image;

int SceneChangeStep(int inWidth, int inHeight) {
  int step = 1;
  if (inWidth > 64) {
    for (;;) {
      if (inHeight / step <= 48) break;
      ++step;
      if (inWidth / step <= 64) break;
    }
  }
  return step;
}

bool DetectSceneChange(const Image& inCurrent, const Image& inPrevious, float& outWeight) {
  vek::ProfileScope scope("DetectSceneChange");
  outWeight = 1.0f;
  const int width = int(inCurrent.GetWidth()), height = int(inCurrent.GetHeight());
  if (!inCurrent.IsValid() || !inPrevious.IsValid() || inCurrent.GetFormat() != vek::gfx::PixelFormat_RGB ||
      inPrevious.GetFormat() != vek::gfx::PixelFormat_RGB || int(inPrevious.GetWidth()) != width ||
      int(inPrevious.GetHeight()) != height || width <= 0 || height <= 0)
    return false;
  const int step = SceneChangeStep(width, height);
  // 32-bit counters: a tall frame sampled at every pixel may put more than 65,535 samples in a bin.
  // Kept per thread, so a frame allocates none.
  thread_local std::vector<int32_t> difference;
  difference.assign(4096, 0);
  for (int y = 0; y < height; y += step) {
    const uint8_t* current = inCurrent.GetRow(y);
    const uint8_t* previous = inPrevious.GetRow(y);
    for (int x = 0; x < width; x += step) {
      const uint8_t* c = current + 3 * x;
      const uint8_t* p = previous + 3 * x;
      ++difference[size_t((c[0] >> 4) << 8 | (c[1] >> 4) << 4 | (c[2] >> 4))];
      --difference[size_t((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4))];
    }
  }
  int64_t sum = 0;
  for (const int32_t d : difference) sum += std::abs(d);
  const int64_t samples = 2 * int64_t(height / step) * int64_t(width / step);
  // The step leaves at least one whole sample row and 32 columns.
  const float distance = float(sum) / float(samples);
  if (distance < 0.1f)
    outWeight = 0.0f;
  else if (distance < 0.3f)
    outWeight = (distance - 0.1f) * 0.5f;
  else if (distance < 0.5f)
    outWeight = (distance - 0.3f) * 4.5f + 0.1f;
  else
    outWeight = 1.0f;
  return true;
}

}  // namespace lumora
