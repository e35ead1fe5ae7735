// The motion memory. A cell is the pixel's colour in the last frame and its remembered level;
// each call reads the levels and colours the call started with and writes the new ones into a
// second set (swapped afterwards), so rows are independent and are claimed on the worker pool.
// This gives what a row-by-row pass gives: the upper and left neighbours' colours are the current
// frame's there, the right and lower ones still the last frame's.
#pragma once

#include "unit_webcam_service/playtime/matte/cues/MotionMemory.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vek::gfx {

class MyMotionMemory : public MotionMemory {
public:
  struct Cell {
    uint8_t mColour[3];  // the pixel's colour in the last frame
    float mMemory;
    float mPreviousMemory;  // mMemory at the start of the last call
  };

  MyMotionMemory(int inWidth, int inHeight);
  bool IsAllocated() const { return mColours[0] != nullptr; }

  void Process(const Image& inFrame, Image& ioMotion) override;

  Cell GetCell(int32_t inX, int32_t inY) const;

  // Works on the pool.
  void UpdateRows(int inWorker);

private:
  bool Accepts(const Image& inImage, int inBytesPerPixel) const;
  void UpdateRow(int32_t inY, int32_t* ioDistances, float* ioLevels);

  int32_t mWidth;
  int32_t mHeight;
  // Colours (3 bytes a pixel, packed rows) and levels: index mCurrent holds the last frame's.
  std::unique_ptr<uint8_t[]> mColours[2];
  std::unique_ptr<float[]> mMemory[2];
  int32_t mCurrent = 0;
  // The current call's views and rows.
  std::atomic<int32_t> mRowCounter{0};
  ImageView<vekBGR> mFrame;
  ImageView<vekA> mMotion;
  ImageView<vekA> mBlurred;
};

}  // namespace vek::gfx
