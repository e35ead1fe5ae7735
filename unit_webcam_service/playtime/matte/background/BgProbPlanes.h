// The probability model's records kept as planes: each field of each mode a plane of the model's
// size, and the matched index one more, so the row kernels read and write whole vectors of a
// field. The records exist only in memory; a record is put together on demand.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BgProb.h"
#include "unit_webcam_service/playtime/matte/background/BgProbRowKernels.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vek::gfx {

class BgProbPlanes {
public:
  BgProbPlanes() = default;

  // Planes for width x height records at their initial values, matched -1; false (and no
  // planes) when they cannot be had.
  bool Allocate(int inWidth, int inHeight);
  bool IsValid() const { return mFloats != nullptr; }

  BgProbRow Row(int inY) const;
  BgProb Get(int inX, int inY) const { return LoadProbRecord(Row(inY), inX); }
  // Every mode back to its initial values; the matched indices stay.
  void ClearModes();

private:
  static constexpr int kFloatPlanes = 12;
  static constexpr int kBytePlanes = 6;

  int mWidth = 0;
  size_t mCount = 0;
  std::unique_ptr<float[]> mFloats;
  std::unique_ptr<uint8_t[]> mBytes;
  std::unique_ptr<int32_t[]> mMatched;
};

}  // namespace vek::gfx
