#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAAAlpha.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

bool ThreadedAAAlpha::Run(Image& ioMatte) {
  ThreadedAAAlpha job;
  const int32_t width = int32_t(ioMatte.GetWidth());
  const int32_t height = int32_t(ioMatte.GetHeight());
  job.mPaddedImage = Image(uint32_t(width) + 2, uint32_t(height) + 2, PixelFormat_UInt8);
  if (!job.mPaddedImage.IsValid() || job.mPaddedImage.GetWritablePixels() == nullptr) return false;
  job.mMatte = ImageView<vekA>::Writable(ioMatte);
  if (job.mMatte.GetFirstPixel() == nullptr) return false;
  job.mPadded = ImageView<vekA>::Writable(job.mPaddedImage);
  // The ring repeats the nearest edge pixel: columns first, then the outer rows copy their
  // neighbours (corners included).
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* source = job.mMatte.GetRow(y);
    uint8_t* padded = job.mPadded.GetRow(y + 1);
    std::memcpy(padded + 1, source, size_t(width));
    padded[0] = source[0];
    padded[width + 1] = source[width - 1];
  }
  std::memcpy(job.mPadded.GetRow(0), job.mPadded.GetRow(1), size_t(width) + 2);
  std::memcpy(job.mPadded.GetRow(height + 1), job.mPadded.GetRow(height), size_t(width) + 2);
  for (int v = 0; v < 256; ++v) job.mClass[v] = v < 128 ? 0 : 255;
  job.mRowCounter.store(0);
  RunJobOnPool(job, &ThreadedAAAlpha::Rows);
  return true;
}

void ThreadedAAAlpha::Rows(int) {
  const int32_t width = mMatte.GetWidth();
  const int32_t height = mMatte.GetHeight();
  for (int32_t y = mRowCounter.fetch_add(1); y < height; y = mRowCounter.fetch_add(1)) {
    // Pixel x of the matte is column x + 1 of the padded rows.
    const uint8_t* above = PaddedRow(y);
    const uint8_t* here = PaddedRow(y + 1);
    const uint8_t* below = PaddedRow(y + 2);
    uint8_t* out = mMatte.GetRow(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v = here[x + 1];
      const uint8_t c = mClass[v];
      if (c == mClass[here[x]] && c == mClass[here[x + 2]] && c == mClass[above[x + 1]] && c == mClass[below[x + 1]]) {
        out[x] = c;
        continue;
      }
      // A class change: count the neighbourhood (the pixel itself counts when v >= 128).
      const int limit = 256 - v;
      int count = 0;
      for (int i = 0; i < 3; ++i) {
        count += (above[x + i] >= limit) + (here[x + i] >= limit) + (below[x + i] >= limit);
      }
      out[x] = uint8_t(count * 255 / 9);
    }
  }
}

}  // namespace vek::gfx
