// The cells of the RGB-XY cubes: a weight, a weighted value sum and, for the two kinds that forget,
// the pass that last reached the cell. Touch runs when a pass first reaches a cell.
#pragma once

#include <cstdint>

namespace vek::gfx {

// Holds only the data of the last pass that reached it.
struct CellClearIIR {
  static constexpr bool kStamped = true;
  static constexpr const char* kScopeName = "Cell Clear IIR";
  float mWeight;
  float mValueSum;
  int32_t mStamp;
  void Touch(int32_t inPass, double) {
    mStamp = inPass;
    mWeight = 0.0f;
    mValueSum = 0.0f;
  }
};

// Scales its older contents down to the pass's memory weight before the pass adds to it.
struct CellIIR {
  static constexpr bool kStamped = true;
  static constexpr const char* kScopeName = "Cell IIR";
  float mWeight;
  float mValueSum;
  int32_t mStamp;
  void Touch(int32_t inPass, double inCurrentWeight) {
    mStamp = inPass;
    if (double(mWeight) > inCurrentWeight) {
      const double scale = inCurrentWeight / double(mWeight);
      mWeight = float(double(mWeight) * scale);
      mValueSum = float(double(mValueSum) * scale);
    }
  }
};

// Accumulates everything since the cells were allocated.
struct CellNoIIR {
  static constexpr bool kStamped = false;
  static constexpr const char* kScopeName = "Cell";
  float mWeight;
  float mValueSum;
  void Touch(int32_t, double) {}
};

}  // namespace vek::gfx
