// The counter model's records kept as planes: each field of each codeword a row of its own, and
// the matched indices one more, so the row kernels read and write whole vectors of a field. A
// row's planes lie side by side, so a row sweep walks one stretch of memory. The records exist
// only in memory; a record is put together on demand.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BgCounter.h"
#include "unit_webcam_service/playtime/matte/background/BgCounterRowKernels.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vek::gfx {

class BgCounterPlanes {
public:
  BgCounterPlanes() = default;

  // Planes for width x height records at their initial values; false (and no planes) when they
  // cannot be had.
  bool Allocate(int inWidth, int inHeight);
  bool IsValid() const { return mFloats != nullptr; }

  BgCounterRow Row(int inY) const;
  BgCounter Get(int inX, int inY) const { return LoadCounterRecord(Row(inY), inX); }

private:
  static constexpr int kFloatPlanes = 4 * 8;
  static constexpr int kBytePlanes = 4 * 3;

  int mWidth = 0;
  std::unique_ptr<float[]> mFloats;
  std::unique_ptr<uint8_t[]> mBytes;
  std::unique_ptr<int32_t[]> mMatched;
};

}  // namespace vek::gfx
