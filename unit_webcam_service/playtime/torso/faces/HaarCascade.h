// The cascade blocks of the second Haar face detector ("VEKHFD", versions 2 and later): the
// feature kinds as one table, the cascades and features as stored and in memory, the reader that
// checks every byte and every count it takes, and the writer of the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx::fdetector2 {

inline constexpr size_t kCascadeHeaderSize = 10;  // magic and version
inline constexpr size_t kCascadeColourTableSize = 32 * 32 * 32;
inline constexpr int kCascadeKindCount = 25;
inline constexpr int32_t kLargestWindow = 256;
// The window of blocks without window fields.
inline constexpr int32_t kDefaultWindow = 20;
inline constexpr int kGridPoints = 25;  // 5 x 5 corners

// Cascade flag bit 0: a gate, whose acceptance only enables its children.
inline constexpr int32_t kGateCascade = 1;
// Feature flag bit 0: the running sum restarts at 0 after this feature.
inline constexpr int32_t kEndOfStage = 1;

// One row of the kind table: the cell grid, the cells' weights row by row, the sum of the
// positive weights, the kind of the left-right mirror image (the kind itself with mFlipsPolarity
// when the mirror image is the negation), and whether it reads the colour-table integral.
struct HaarKind {
  int mColumns;
  int mRows;
  int mWeights[9];
  int mMultiplier;
  int mMirror;
  bool mFlipsPolarity;
  bool mColour;
};

extern const HaarKind kHaarKinds[kCascadeKindCount];

// The grid of a kind code; 1 x 1 for codes outside the table (whose value is always 128).
int KindColumns(int inKind);
int KindRows(int inKind);

struct HaarFeature {
  uint8_t mKind = 0;
  int32_t mCellWidth = 0;
  int32_t mCellHeight = 0;
  int32_t mX = 0;
  int32_t mY = 0;
  int32_t mThreshold = 0;
  uint8_t mPolarity = 0;
  float mVote = 0.0f;
  float mRejectThreshold = 0.0f;
  float mTrackingRejectThreshold = 0.0f;
  float mSecondThreshold = 0.0f;
  float mReserved = 10000.0f;
  float mAngleAVote = 0.0f;
  float mAngleBVote = 0.0f;
  int32_t mFlags = 0;
  // Bound to an integral image of row length S: the offset of grid corner (i, j) at j x 5 + i,
  // and the divisor of the weighted sum.
  int32_t mOffsets[kGridPoints] = {};
  int32_t mNormaliser = 1;

  void BindToStride(int32_t inStride);
  // The value at the window whose top-left integral index is inOrigin: 0..255 (128 = no contrast).
  // Box sums are unsigned differences, exact however far the integrals have wrapped.
  int32_t Evaluate(const uint32_t* inGrey, const uint32_t* inColour, int64_t inOrigin) const;
};

struct HaarCascade {
  int32_t mFlags = 0;
  int32_t mParent = -1;
  float mAngleAMin = -90.0f, mAngleAMax = 90.0f;
  float mAngleBMin = -90.0f, mAngleBMax = 90.0f;
  std::vector<HaarFeature> mFeatures;
};

// Bytes of one feature record of a version (2 and later).
size_t FeatureRecordSize(int32_t inVersion);

// Reads one record of the version; 0 when fewer than its size are left.
size_t ReadCascadeFeature(HaarFeature& outFeature, const uint8_t* inBytes, size_t inLeft, int32_t inVersion);

// Reads a whole block of version 2 or later. Refused (false, outputs as they were): a short
// block, a wrong magic, a version below 2, counts that announce more records than the block
// holds, a window outside 1..256, a feature whose cells are under 1 x 1 or leave the window, a
// parent that is not an earlier cascade. outWindow is width then height; the colour table must
// hold 32768 bytes.
bool ReadCascades(const uint8_t* inBytes, size_t inLength, int32_t outWindow[2], std::vector<HaarCascade>& outCascades,
                  uint8_t* outColourTable);

// The block of the version (2 and later) holding the cascades; fields that version lacks are left
// out, the window fields too below version 3.
std::vector<uint8_t> WriteCascades(int32_t inVersion, int32_t inWidth, int32_t inHeight,
                                   const std::vector<HaarCascade>& inCascades, const uint8_t* inColourTable);

}  // namespace vek::gfx::fdetector2
