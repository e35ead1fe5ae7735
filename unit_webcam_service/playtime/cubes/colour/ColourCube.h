// A colour cube: for each of 16 x 16 x 16 colour cells, the typical value of a companion 8-bit grey
// image (a matte, a depth estimate, a motion measure) learned from a colour image, painted back over
// any colour image in one of three qualities.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::gfx {

class Image;

class ColourCube {
public:
  static constexpr int32_t kLQ = 0;
  static constexpr int32_t kMQ = 1;
  static constexpr int32_t kHQ = 2;

  explicit ColourCube(uint8_t inInitialValue);
  ~ColourCube();
  ColourCube(const ColourCube&) = default;
  ColourCube(ColourCube&&) noexcept = default;
  ColourCube& operator=(const ColourCube&) = default;
  ColourCube& operator=(ColourCube&&) noexcept = default;

  // One sample into the lower cell of each channel (values above 255 count as cell 15).
  void Add(int32_t inR, int32_t inG, int32_t inB, int32_t inValue);
  // Means of the cells with samples into the table; their weights halved.
  void Average();
  // Learns the grey image by colour in the quality mode, clearing first when inReset >= 0.5, and
  // averages. False, with nothing changed, when the images do not fit.
  bool ProcessColourDepths(const Image& inColour, const Image& inGrey, float inReset);
  // Paints the grey image from the table in the quality mode; nothing when the images do not fit.
  void Apply(const Image& inColour, Image& ioGrey);

  // LQ, MQ or HQ; other values learn and paint nothing.
  int32_t GetQualityMode() const { return mQualityMode; }
  void SetQualityMode(int32_t inMode) { mQualityMode = inMode; }

  const uint8_t* GetTable() const { return mTable.data(); }
  // Sums and counts are 64-bit: a frame of few colours overflows 32 bits in HQ.
  const uint64_t* GetSums() const { return mSums.data(); }
  const uint64_t* GetCounts() const { return mCounts.data(); }

private:
  std::vector<uint8_t> mTable;
  std::vector<uint64_t> mSums;
  std::vector<uint64_t> mCounts;
  int32_t mQualityMode = kHQ;
};

}  // namespace vek::gfx
