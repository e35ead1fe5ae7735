// The fixed frame sizes and frame-rate range the virtual camera offers, and the small lookups over
// them. A size packed into 64 bits holds the width in the low 32 bits and the height in the high.
#pragma once

#include <cstdint>
#include <vector>

namespace lumora {

using PackedSize = uint64_t;

PackedSize MakeSize(int32_t inWidth, int32_t inHeight);
int32_t SizeWidth(PackedSize inSize);
int32_t SizeHeight(PackedSize inSize);
// Width first, then height.
bool SizeLess(PackedSize inA, PackedSize inB);

struct OutputSizeList {
  std::vector<PackedSize> mSizes;  // the default, the table in order, the default again
  PackedSize mSmallest = 0;        // least table entry
  PackedSize mLargest = 0;         // greatest table entry
  PackedSize mDefault = 0;
};

struct FrameRateRange {
  double mMinimum = 0.0;
  double mMaximum = 0.0;
};

inline constexpr int32_t kFallbackDefaultWidth = 640;
inline constexpr int32_t kFallbackDefaultHeight = 360;
inline constexpr int32_t kDefaultMaxWidth = 1280;
inline constexpr int32_t kDefaultMaxHeight = 720;
inline constexpr int32_t kFallbackSmallestWidth = 160;
inline constexpr int32_t kFallbackSmallestHeight = 120;
inline constexpr double kFrameRateMinimum = 10.0;
inline constexpr double kFrameRateMaximum = 30.0;
// The rate of a stream whose application has none configured.
inline constexpr double kDefaultStreamRate = 30.0;
// A configured rate must be above this to count.
inline constexpr double kMinConfiguredRate = 0.001;

// The table sizes, largest first (16 entries).
const std::vector<PackedSize>& GetOutputSizeTable();

// The requested size is the default when it is a table entry exactly; otherwise 640 x 360.
OutputSizeList GetOutputSizes(PackedSize inRequested);
// The least table entry; 160 x 120 for an empty table.
PackedSize GetSmallestSize();
// 1280 x 720.
PackedSize GetDefaultMaxSize();
// 10 to 30 fps; the maximum is the given rate when it lies strictly between 9.999 and 30.001.
FrameRateRange GetFrameRateRange(double inRate);

// The "FPS" setting as a rate, or 0 (not set) when it is none the camera could offer: not finite,
// not above 0.001, or above the offered range's maximum.
double UsableConfiguredRate(double inConfigured);
// The rate a client stream is paced at: the usable configured rate, raised to the least rate the
// camera offers and never above the rate the client agreed to (inAgreed, when above 0); without
// a usable configured rate, the agreed one.
double BoundedStreamRate(double inConfigured, double inAgreed);

}  // namespace lumora
