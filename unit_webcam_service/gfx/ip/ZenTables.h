// The weights of the coarse map network: a first layer of 128 hidden rows over the 1152 bytes of a
// 24 by 16 RGB image, the shift that goes with them, a second layer of 384 output rows over the
// hidden values and one bias per output. No trained set ships: the built-in set is all zeros, for
// which every output is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::ip {

struct ZenTables {
  static constexpr int kWorkingWidth = 24;
  static constexpr int kWorkingHeight = 16;
  static constexpr int kInputs = kWorkingWidth * kWorkingHeight * 3;
  static constexpr int kHidden = 128;
  static constexpr int kOutputs = kWorkingWidth * kWorkingHeight;
  static constexpr int32_t kBuiltInShift = 18;

  // kHidden rows of kInputs weights.
  std::vector<int8_t> mFirstLayer;
  // The second layer's sums are shifted right by this less 5.
  int32_t mShift = kBuiltInShift;
  // kOutputs rows of kHidden weights.
  std::vector<int8_t> mSecondLayer;
  std::vector<uint8_t> mBiases;

  // Every table of its shape, and a shift that leaves a 32-bit sum something to keep.
  bool IsValid() const;

  // The built-in set: zeros of the right shapes, shift 18.
  static const ZenTables& BuiltIn();
};

}  // namespace vek::ip
