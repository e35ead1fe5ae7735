#include "unit_webcam_service/playtime/matte/background/ThreadedUpdateBackground.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

namespace {

// One background pixel: colour and confidence side by side in one vector.
typedef float Float4 __attribute__((vector_size(16)));

}  // namespace

ThreadedUpdateBackground::ThreadedUpdateBackground(const Image& inFrame, const Image& inReference,
                                                   const Image& inLabels, Image& ioBackground, uint8_t inValue)
    : mWidth(int32_t(inFrame.GetWidth())),
      mHeight(int32_t(inFrame.GetHeight())),
      mFrame(inFrame),
      mReference(inReference),
      mLabels(inLabels),
      mBackground(ioBackground.GetWritablePixels()),
      mBackgroundStride(ioBackground.GetStride()),
      mValue(inValue) {}

void ThreadedUpdateBackground::Run() {
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedUpdateBackground::Rows);
}

void ThreadedUpdateBackground::Rows(int) {
  for (int32_t y = mRowCounter.fetch_add(1); y < mHeight; y = mRowCounter.fetch_add(1)) {
    const uint8_t* frame = mFrame.GetRow(y);
    const uint8_t* reference = mReference.GetRow(y);
    const uint8_t* labels = mLabels.GetRow(y);
    float* background = reinterpret_cast<float*>(mBackground + int64_t(y) * mBackgroundStride);
    for (int32_t x = 0; x < mWidth; ++x, frame += 3, reference += 3, background += 4) {
      if (labels[x] != mValue) continue;
      const int still =
          std::abs(frame[0] - reference[0]) + std::abs(frame[1] - reference[1]) + std::abs(frame[2] - reference[2]);
      // A pixel that did not move since the reference learns up to 0.05 faster.
      const float r = float(std::max(0, 16 - still)) * 0.05f * 0.0625f;
      Float4 learned;
      std::memcpy(&learned, background, sizeof(learned));
      const float w = learned[3];
      const float rate = r + (1.0f - r) * (1.0f - w);
      const Float4 shown = {float(frame[0]), float(frame[1]), float(frame[2]), 0.0f};
      learned = shown * rate + (1.0f - rate) * learned;
      learned[3] = w + 0.05f * (1.0f - w);
      std::memcpy(background, &learned, sizeof(learned));
    }
  }
}

}  // namespace vek::gfx
