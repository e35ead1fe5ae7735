#include "unit_webcam_service/playtime/motion/blocks/MotionFieldImage.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

bool BuildMotionFieldImage(bool inSubtractGlobal, double inGlobalX, double inGlobalY, IntPair inGridSize,
                           const MacroBlock* inBlocks, Image& ioField) {
  if (!ioField.IsValid() || ioField.GetFormat() != PixelFormat_RGB32f) return false;
  const int32_t nx = inGridSize.mX > 0 ? inGridSize.mX : 0, ny = inGridSize.mY > 0 ? inGridSize.mY : 0;
  // A field smaller than the grid would be written past its rows.
  if (int64_t(ioField.GetWidth()) < nx || int64_t(ioField.GetHeight()) < ny) return false;
  if (inBlocks == nullptr && nx > 0 && ny > 0) return false;
  ioField.MakeWritable();
  if (ioField.GetWritablePixels() == nullptr) return false;
  const size_t rowBytes = size_t(ioField.GetWidth()) * 3 * sizeof(float);
  for (uint32_t y = 0; y < ioField.GetHeight(); ++y) std::memset(ioField.GetWritableRow(int(y)), 0, rowBytes);

  for (int32_t r = 0; r < ny; ++r) {
    float* pixel = reinterpret_cast<float*>(ioField.GetWritableRow(r));
    for (int32_t c = 0; c < nx; ++c, pixel += 3) {
      const MacroBlock& block = inBlocks[int64_t(r) * nx + c];
      pixel[0] = pixel[1] = 0.0f;
      pixel[2] = 1.0f;
      if (!MacroBlockHasValidBest(block) || block.candidateCount <= 0) continue;
      const MotionCandidate& best = block.candidates.front();
      pixel[0] = float(inSubtractGlobal ? best.x - inGlobalX : best.x);
      pixel[1] = float(inSubtractGlobal ? best.y - inGlobalY : best.y);
    }
  }
  return true;
}

}  // namespace vek::gfx
