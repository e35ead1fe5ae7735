// The row job that lowers the alpha of pixels matching the handler's background.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class Image;

class ThreadedRemoveBackground {
public:
  // All four images of one size (checked by the caller); the background "RGBA32f", alpha one byte.
  ThreadedRemoveBackground(const Image& inFrame, const Image& inLabels, const Image& inBackground, Image& ioAlpha,
                           uint8_t inValue);
  void Run();
  void Rows(int inWorker);

private:
  void Row(int32_t inY);

  std::atomic<int32_t> mRowCounter{0};
  int32_t mWidth;
  int32_t mHeight;
  const Image& mFrame;
  const Image& mLabels;
  const Image& mBackground;
  uint8_t* mAlpha;
  int32_t mAlphaStride;
  uint8_t mValue;
};

}  // namespace vek::gfx
