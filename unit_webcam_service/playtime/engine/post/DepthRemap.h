// The remap stage: every matte value through a lookup table chosen by "Remap": 1 stretches the
// used levels over the whole range, 2 equalises, 3 to 6 apply a fixed contrast gain about the
// middle level, 7 thresholds at it, any other non-zero mode is the identity.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {
class Image;
}

namespace lumora {

class DepthRemap : public PlayTimeProcess {
public:
  static constexpr int kTableEntries = 65536;

  explicit DepthRemap(const PlayTimeParams& inParams);

  // Takes the new mode; the fixed table is built again on the next frame.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  // "UInt8" and "UInt16" mattes only; a matte without pixels stays as it is.
  void Process(PlayTimeContext& ioContext) override;

  int GetRemapMode() const { return mRemapMode; }
  // The table of the last frame: entry v is the new value of level v.
  const uint32_t* GetTable() const { return mTable.data(); }

private:
  // Counts of the matte's levels, inLevels of them.
  void CountLevels(const vek::gfx::Image& inMatte, int inLevels);
  void BuildStretch(int inLevels);
  void BuildEqualise(int inLevels, int64_t inWidth, int64_t inHeight);
  void BuildFixed(int inLevels);

  int mTableSizeBuilt = -1;
  std::vector<uint32_t> mTable;
  int mRemapMode;
  std::vector<uint32_t> mHistogram;
  std::vector<uint16_t> mNarrowTable;
};

}  // namespace lumora
