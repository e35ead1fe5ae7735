// The block format of the first Haar face detector's model ("VEKHFD", versions 0 and 1): its weak
// classifiers as stored and in memory, the reader that checks every byte it takes, and the
// colour table of version 1 with its form for "YUV" frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx::fdetector {

inline constexpr char kHaarFaceMagic[6] = {'V', 'E', 'K', 'H', 'F', 'D'};
inline constexpr size_t kHaarHeaderSize = 10;  // magic and version
inline constexpr size_t kHaarColourTableSize = 32 * 32 * 32;
inline constexpr size_t kHaarYUVColourTableSize = 64 * 64 * 64;
inline constexpr size_t kHaarFeatureRecordSize = 33;
// The window every stored feature lies in.
inline constexpr int kHaarWindowSize = 20;
inline constexpr int kHaarKindCount = 7;

// One weak classifier: the stored record, then what a scale of it needs in memory: the cell area
// and the integral-image offsets of the corners (c, r) of its cell grid at index r x 4 + c.
struct HaarFeature {
  uint8_t mKind = 0;
  int32_t mCellWidth = 0;
  int32_t mCellHeight = 0;
  int32_t mX = 0;
  int32_t mY = 0;
  int32_t mThreshold = 0;
  int32_t mPolarity = 0;
  int32_t mWeight = 0;
  int32_t mRejectThreshold = 0;
  int32_t mArea = 0;
  int32_t mOffsets[16] = {};
  // The vote without a division: the feature votes when its numerator (the value times its
  // divisor, before the division truncates) is below this bound, or for polarity other than 1 when
  // it is not. Set from the threshold, polarity, kind and area by the detector.
  int64_t mNumeratorBound = 0;
};

// Why a block cannot be used; kNone for a usable one.
enum class HaarModelFault : int32_t {
  kNone = 0,
  kMissing = 1,    // no block at all
  kShort = 2,      // ends inside the header, the colour table, the count or a record
  kMagic = 3,      // not "VEKHFD"
  kVersion = 4,    // neither 0 nor 1
  kNoFeature = 5,  // a count below 1
  kKind = 6,       // a kind outside 0..6
  kCellSize = 7,   // a cell under 1 x 1
  kOutside = 8,    // cells reaching outside the 20 x 20 window
};

const char* DescribeHaarModelFault(HaarModelFault inFault);

struct HaarFaceModel {
  int32_t mVersion = 0;
  std::vector<uint8_t> mColourTable = std::vector<uint8_t>(kHaarColourTableSize, 0);  // zero for version 0
  std::vector<HaarFeature> mFeatures;  // stored fields only
};

// Cells across and down of a kind (0..6); 1 x 1 for any other.
void HaarKindCells(int inKind, int& outAcross, int& outDown);

// Reads a whole block. Nothing of it is trusted: the count must fit in the bytes that follow and
// every record must describe cells of at least 1 x 1 inside the window. On a fault the model is
// left as it was.
HaarModelFault ReadHaarFaceModel(const uint8_t* inBytes, size_t inLength, HaarFaceModel& ioModel);

// The 64 x 64 x 64 table for "YUV" frames, indexed (Y >> 2) x 4096 + (U >> 2) x 64 + (V >> 2),
// from the 32 x 32 x 32 table of "RGB" frames: each cell the rounded mean of the table at the
// eight corner colours of the cell, converted to RGB.
void ExpandColourTableForYUV(const uint8_t* inRGBTable, uint8_t* outYUVTable);

}  // namespace vek::gfx::fdetector
