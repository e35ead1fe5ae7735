#include "unit_webcam_service/playtime/motion/blocks/BlockGrid.h"

namespace vek::gfx {

namespace {

bool GridFits(int32_t inCapacity, const MacroBlock* inBlocks, IntPair inGridSize) {
  return inBlocks != nullptr && int64_t(inCapacity) >= int64_t(inGridSize.mX) * inGridSize.mY;
}

void UpdateExtent(MacroBlock& ioBlock) {
  ioBlock.right = ioBlock.left + ioBlock.width;
  ioBlock.bottom = ioBlock.top + ioBlock.height;
  MacroBlockUpdateCentre(ioBlock);
}

// The edge rules shared by both adjustments; inFit gives the new length of a block starting at
// inStart of inLength within inLimit, or the old length when it stays.
template <class Fit>
bool AdjustEdges(int32_t inCapacity, MacroBlock* ioBlocks, IntPair inGridSize, int32_t inWidth, int32_t inHeight,
                 Fit inFit) {
  if (!GridFits(inCapacity, ioBlocks, inGridSize)) return false;
  const int32_t nx = inGridSize.mX, ny = inGridSize.mY;
  if (nx <= 0 || ny <= 0) return true;
  const auto fitWidth = [&](MacroBlock& ioBlock) {
    const int32_t width = inFit(ioBlock.left, ioBlock.width, inWidth);
    if (width == ioBlock.width) return false;
    ioBlock.width = width;
    return true;
  };
  const auto fitHeight = [&](MacroBlock& ioBlock) {
    const int32_t height = inFit(ioBlock.top, ioBlock.height, inHeight);
    if (height == ioBlock.height) return false;
    ioBlock.height = height;
    return true;
  };
  for (int32_t r = 0; r + 1 < ny; ++r) {
    MacroBlock& block = ioBlocks[int64_t(r) * nx + nx - 1];
    if (fitWidth(block)) UpdateExtent(block);
  }
  for (int32_t c = 0; c + 1 < nx; ++c) {
    MacroBlock& block = ioBlocks[int64_t(ny - 1) * nx + c];
    if (fitHeight(block)) UpdateExtent(block);
  }
  MacroBlock& last = ioBlocks[int64_t(ny) * nx - 1];
  const bool widthChanged = fitWidth(last);
  if (fitHeight(last) || widthChanged) UpdateExtent(last);
  return true;
}

}  // namespace

int32_t DivideRoundingUp(int32_t inA, int32_t inB) { return (inA - 1) / inB + 1; }

bool LayoutBlockGrid(int32_t inCapacity, MacroBlock* ioBlocks, IntPair inBlockSize, IntPair inGridSize,
                     int32_t inWidth, int32_t inHeight, int32_t inMode) {
  if (!GridFits(inCapacity, ioBlocks, inGridSize)) return false;
  const int32_t w = inBlockSize.mX, h = inBlockSize.mY;
  for (int32_t r = 0; r < inGridSize.mY; ++r)
    for (int32_t c = 0; c < inGridSize.mX; ++c) {
      MacroBlock& block = ioBlocks[int64_t(r) * inGridSize.mX + c];
      block.width = w;
      block.height = h;
      block.left = c * w;
      block.top = r * h;
      UpdateExtent(block);
    }
  if (inMode == BlockGridMode_Shrink) ShrinkEdgeBlocks(inCapacity, ioBlocks, inGridSize, inWidth, inHeight);
  else if (inMode == BlockGridMode_Grow) GrowEdgeBlocks(inCapacity, ioBlocks, inGridSize, inWidth, inHeight);
  return true;
}

bool ShrinkEdgeBlocks(int32_t inCapacity, MacroBlock* ioBlocks, IntPair inGridSize, int32_t inWidth,
                      int32_t inHeight) {
  return AdjustEdges(inCapacity, ioBlocks, inGridSize, inWidth, inHeight,
                     [](int32_t inStart, int32_t inLength, int32_t inLimit) {
                       return int64_t(inStart) + inLength > inLimit ? inLimit - inStart : inLength;
                     });
}

bool GrowEdgeBlocks(int32_t inCapacity, MacroBlock* ioBlocks, IntPair inGridSize, int32_t inWidth,
                    int32_t inHeight) {
  return AdjustEdges(inCapacity, ioBlocks, inGridSize, inWidth, inHeight,
                     [](int32_t inStart, int32_t inLength, int32_t inLimit) {
                       const int64_t end = int64_t(inStart) + inLength;
                       return end < inLimit && inLimit - end < inLength ? inLimit - inStart : inLength;
                     });
}

}  // namespace vek::gfx
