// Remembers, for every pixel, a motion level that rises at once with new motion and fades slowly,
// so that a region that moved stays marked for a while after it stops. Works in place on the
// motion image the background motion detector has just written.
#pragma once

#include <memory>

namespace vek::gfx {

class Image;

class MotionMemory {
public:
  virtual ~MotionMemory() = default;
  // inFrame is the 3-byte colour frame, ioMotion the one-byte motion image, both of the memory's
  // size; ioMotion is read and rewritten. Any other size or pixel size is the caller's mistake:
  // it is refused (nothing changes) and asserts in debug builds.
  virtual void Process(const Image& inFrame, Image& ioMotion) = 0;
};

// Null when the cells cannot be allocated.
std::unique_ptr<MotionMemory> CreateMotionMemory(int inWidth, int inHeight);

}  // namespace vek::gfx
