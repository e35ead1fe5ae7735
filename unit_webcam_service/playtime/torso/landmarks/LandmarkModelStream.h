// The landmark model reader's bytes: the block as it is, or a gzip inflate stream read through a
// window of 16,384 bytes.
#pragma once

#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorNode.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vek::gfx {

class LandmarkModelStream {
public:
  static constexpr size_t kWindowSize = 16384;
  // A tree node deeper than this (the root is depth 1) is refused: the reader recurses per level.
  static constexpr int kMaxTreeDepth = 32;

  // Inflates when the block is longer than 10 bytes and starts with the gzip signature.
  LandmarkModelStream(const uint8_t* inBytes, size_t inLength);
  ~LandmarkModelStream();
  LandmarkModelStream(const LandmarkModelStream&) = delete;
  LandmarkModelStream& operator=(const LandmarkModelStream&) = delete;

  bool IsCompressed() const { return mCompressed; }
  // Copies n bytes, refilling the window as it empties; false when the data ends first.
  bool ReadBytes(void* outData, size_t inCount);
  // Moves the unread bytes to the start of the window and inflates behind them until the window
  // is full or the stream ends.
  void Refill();
  // Whether inCount items of at least inBytesEach bytes can still follow: against the bytes left of
  // a plain block, against inCap for an inflate stream (whose length is unknown ahead).
  bool Holds(int32_t inCount, size_t inBytesEach, int32_t inCap) const;
  // One node and its subtrees: float leaves of 2N values with a step of 0, byte leaves keeping the
  // step otherwise. Null when the data ends inside the tree, a split names a feature outside
  // 0 .. inFeatureCount - 1, or the tree is deeper than kMaxTreeDepth.
  TreeRegressorNode* ReadTree(int32_t inLandmarkCount, float inStep, int32_t inFeatureCount, int inDepth = 1);

private:
  const uint8_t* mInput;
  size_t mInputLength;
  bool mCompressed = false;
  bool mStreamEnded = false;
  z_stream mZ{};
  std::unique_ptr<uint8_t[]> mWindow;
  // The unread bytes: window positions (inflate) or block positions (plain).
  size_t mPosition = 0;
  size_t mEnd = 0;
};

}  // namespace vek::gfx
