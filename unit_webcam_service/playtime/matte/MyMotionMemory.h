// The motion memory: one cell per pixel, updated row by row (a cell reads its upper and left
// neighbours' colours as this frame already set them).
#pragma once

#include "unit_webcam_service/playtime/matte/MotionMemory.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

class MyMotionMemory : public MotionMemory {
public:
  struct Cell {
    uint8_t mColour[3];  // the pixel's colour in the last frame
    uint8_t mSpare;
    float mMemory;
    float mPreviousMemory;  // mMemory at the start of the current call
  };

  MyMotionMemory(int inWidth, int inHeight);
  bool IsAllocated() const { return mCells != nullptr; }

  void Process(const Image& inFrame, Image& ioMotion) override;

  const Cell& GetCell(int32_t inX, int32_t inY) const { return mCells[size_t(inY) * size_t(mWidth) + size_t(inX)]; }

  // One cell's update with the pixel's colour, motion byte and blurred motion byte; returns the
  // new motion byte. The neighbours are up, left, right and down.
  static uint8_t UpdateCell(Cell& ioCell, const uint8_t* inColour, uint8_t inMotion, uint8_t inBlurred,
                            const Cell* const inNeighbours[4]);

private:
  bool Accepts(const Image& inImage, int inBytesPerPixel) const;

  std::unique_ptr<Cell[]> mCells;
  int32_t mWidth;
  int32_t mHeight;
};

}  // namespace vek::gfx
