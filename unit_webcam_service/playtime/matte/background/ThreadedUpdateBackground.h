// The row job that teaches the handler's background the pixels of one label.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class Image;

class ThreadedUpdateBackground {
public:
  // All four images of one size (checked by the caller); the background "RGBA32f".
  ThreadedUpdateBackground(const Image& inFrame, const Image& inReference, const Image& inLabels, Image& ioBackground,
                           uint8_t inValue);
  void Run();
  void Rows(int inWorker);

private:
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
