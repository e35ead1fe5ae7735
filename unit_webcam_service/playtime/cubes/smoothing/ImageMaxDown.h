// The max-down image source: half the width and height of its source (rounded up), each channel
// of each output pixel the largest of that channel over a 2 x 2 block. A thin bright line of a
// guide survives the halving instead of being averaged away.
#pragma once

#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionRunner.h"

#include <vector>

namespace vek {

template <class P>
class DiffusionRunner::ImageMaxDown : public gfx::ImageSourceHelper {
public:
  explicit ImageMaxDown(gfx::ImageSourcePtr inSource);
  gfx::ImageSourcePtr Clone() const override;
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  void ReadRow(int inY, void* outRow) override;

private:
  int mWidth;
  int mHeight;
  std::vector<uint8_t> mFirstRow;  // the first source row, kept when the source reuses one buffer
};

}  // namespace vek
