// Pictures for the motion tests: the real photos in a chosen format, made-up images, and the
// worker pool settings the suites compare.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace vek::testing {

// The photo (a PNG of the test data) in the format ("RGB" or "UInt8"); the empty image when it
// is missing.
gfx::Image LoadPhoto(std::string_view inName, int32_t inFormat);
// An image of the format whose byte i of pixel (x, y) is inByte(x, y, i).
gfx::Image MakeImage(int inWidth, int inHeight, int32_t inFormat, const std::function<uint8_t(int, int, int)>& inByte);
// A private copy of the pixels.
gfx::Image Copy(const gfx::Image& inImage);
// Channel c of pixel (x, y) of a float image of inChannels channels.
float FloatAt(const gfx::Image& inImage, int inX, int inY, int inChannel, int inChannels = 3);

// Runs the work while the test holds the pool, so the code under test finds no workers and does
// everything as band 0 of 1.
template <class F>
void OnCallingThreadOnly(F&& inWork);

}  // namespace vek::testing

#include "vek/WorkerPool.h"

template <class F>
void vek::testing::OnCallingThreadOnly(F&& inWork) {
  const int held = WorkerPool::Acquire();
  inWork();
  if (held > 0) WorkerPool::Release();
}
