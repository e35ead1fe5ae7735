// The quantizer whose per-channel level tables equalise the image's histograms (optionally weighted
// by a template image), with an optional fourth axis of local green contrast; too many bins are
// hashed into the allowed number.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/RGBQuantizer.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

class Image;

class DynamicQuantizer : public RGBQuantizer {
public:
  // Types: 1 and 2 R, G and B; 3 also the contrast attribute (4 levels); 4 R only; 5 G only;
  // 6 B only. Modes: 0 histograms count pixels, 1 they add the template's bytes, 2 the channel
  // tables stay uniform.
  DynamicQuantizer(int32_t inType, int32_t inLevels, int32_t inMaxBins, int32_t inMode);
  ~DynamicQuantizer() override;

  int32_t GetBinCount() const override { return mBinCount; }
  // The index image must have the colour image's size; otherwise nothing is written.
  void Quantize(const ImageView<vekBGR>& inColour, const ImageView<uint16_t>& ioIndices,
                int32_t* outHistogram) override;
  // Nothing while not valid or when the image has not the size of the last build.
  void GetBinColours(const ImageView<vekBGR>& inColour, uint8_t* ioColours) override;
  void Build(const ImageView<vekBGR>& inColour, const ImageView<vekA>& inTemplate) override;
  void Invalidate() override { mValid = false; }
  bool IsValid() const override { return mValid; }

  bool IsHashed() const { return mHashed; }
  int32_t GetIndexMask() const { return mIndexMask; }
  // Axis 0 R, 1 G, 2 B, 3 the attribute.
  int32_t GetStride(int inAxis) const { return mStrides[inAxis]; }
  int32_t GetLevels(int inAxis) const { return inAxis == 3 ? mAttributeLevels : mLevels[inAxis]; }
  const int32_t* GetTable(int inAxis) const { return mTables[inAxis]; }

  // The blurred local green contrast of every pixel (UInt8, the colour image's size).
  static Image ComputeAttribute(const ImageView<vekBGR>& inColour);

private:
  // Bin indices of the image into ioIndices, pixel counts into outHistogram; with ioSums, also the
  // R, G, B sums of each bin.
  void QuantizePixels(const ImageView<vekBGR>& inColour, const ImageView<uint16_t>& ioIndices, int32_t* outHistogram,
                      uint64_t* ioSums);

  int32_t mBinCount = 1;
  bool mFixed;
  bool mWeighted;
  int32_t mAttributeLevels;
  int32_t mTables[4][256];
  int32_t mLevels[3];
  int32_t mStrides[4];
  int32_t mWidth = 1;
  int32_t mHeight = 1;
  bool mValid = false;
  bool mHashed = false;
  int32_t mIndexMask = 0xffff;
  int32_t mType;
};

std::unique_ptr<DynamicQuantizer> CreateDynamicQuantizer(int32_t inType, int32_t inLevels, int32_t inMaxBins,
                                                         int32_t inMode);

}  // namespace vek::gfx
