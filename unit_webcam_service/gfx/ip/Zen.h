// Turns a colour frame into a coarse map of 12-bit values by a fixed two-layer integer network run
// on a small working copy of the frame, optionally blended over time.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"
#include "unit_webcam_service/gfx/ip/ZenSize.h"
#include "unit_webcam_service/gfx/ip/ZenTables.h"

#include <cstdint>
#include <memory>

namespace vek::ip {

template <class I>
class Zen {
public:
  // Flags: 1 coarse input weights, 2 a 32 by 32 working size with the network off, 4 smoothing
  // over time. The mode changes nothing. Nothing for a size of 0 or less or tables of the wrong shape.
  static std::unique_ptr<Zen> Create(const ZenSize& inInput, const ZenSize& inOutput, int32_t inMode, int32_t inFlags,
                                     const ZenTables& inTables = ZenTables::BuiltIn());

  virtual ~Zen() = default;
  // Maps one frame of the input size into outResult, of the output size. The third argument is not
  // used. False when an image has another size than the engine was made for.
  virtual bool Process(const I& inColour, GreyImage& outResult, const void* inUnused) = 0;
  // The working-size result, when the output has another size; else nothing.
  virtual GreyImage* GetResultBuffer() = 0;
  // A copy of the working-size colour image; false when the input is not resized (there is none).
  virtual bool GetWorkingImage(I& outImage) = 0;
};

extern template class Zen<RGBImage>;

}  // namespace vek::ip
