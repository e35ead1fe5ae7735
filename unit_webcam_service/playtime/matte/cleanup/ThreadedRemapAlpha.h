// The row job of RemapAlpha: destination = curve[source], a few rows per claim; a small matte
// runs on the calling thread.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class ThreadedRemapAlpha {
public:
  // Both views are 8-bit and the destination covers the source's size.
  ThreadedRemapAlpha(const ImageView<vekA>& inSource, const uint8_t* inCurve, const ImageView<vekA>& inDestination)
      : mCurve(inCurve), mSource(inSource), mDestination(inDestination) {}
  void Run();

private:
  void Rows(int inWorker);
  void RemapRow(const uint8_t* inCurve, int32_t inY, int32_t inWidth);

  std::atomic<int32_t> mRowCounter{0};
  const uint8_t* mCurve;
  ImageView<vekA> mSource;
  ImageView<vekA> mDestination;
};

}  // namespace vek::gfx
