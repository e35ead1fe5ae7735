// The row job that teaches the handler's background the pixels of one label.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class Image;

// The rule for one row, laid out as kernels with vector twins are (vek/CpuFeatures.h): frame and
// reference rows of 3-byte pixels, the label row, the background row of four floats a pixel. The
// plain function teaches pixels inFrom up to inWidth; the AVX2 twin whole groups of eight from the
// row's start and returns how many (0 where the build has no AVX2).
void UpdateBackgroundRowPlain(const uint8_t* inFrame, const uint8_t* inReference, const uint8_t* inLabels,
                              uint8_t inValue, float* ioBackground, int inFrom, int inWidth);
int UpdateBackgroundRowAVX2(const uint8_t* inFrame, const uint8_t* inReference, const uint8_t* inLabels,
                            uint8_t inValue, float* ioBackground, int inWidth);

class ThreadedUpdateBackground {
public:
  // All four images of one size (checked by the caller); the background "RGBA32f".
  ThreadedUpdateBackground(const Image& inFrame, const Image& inReference, const Image& inLabels, Image& ioBackground,
                           uint8_t inValue);
  void Run();
  void Rows(int inWorker);

private:
  void Row(int32_t inY);

  std::atomic<int32_t> mRowCounter{0};
  int32_t mWidth;
  int32_t mHeight;
  const Image& mFrame;
  const Image& mReference;
  const Image& mLabels;
  uint8_t* mBackground;
  int32_t mBackgroundStride;
  uint8_t mValue;
};

}  // namespace vek::gfx
