// The global filter that splits the frame into 4-connected regions of one colour class and gives
// each region the mean of the matte over it. A pixel's class is which side of a cut point each of
// its three colour bytes lies; the cut points come from the frame's histograms, each in a sparse
// bin that splits the pixels into two large groups, and follow the picture with smoothing while
// the previous matte is valid.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementStage.h"

#include <cstdint>
#include <vector>

namespace lumora {

class VividProcess : public RefinementStage {
public:
  static constexpr int kBins = 32;

  // inWidth x inHeight is the processing size: every per-pixel buffer is sized for it once.
  VividProcess(const PlayTimeParams& inParams, int inWidth, int inHeight, const vek::gfx::ImageDescriptor& inDescriptor,
               RefinementNeighboursPtr inNeighbours);

  // "RGBA", "RGB", "RGB565", "BGRA" and "BGR" stay; every other input becomes "RGB".
  int GetInputType(int inPixelType) override;
  // Kept while Algorithm is 0 with the same template pixel type and size.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  // Nothing happens unless the current image is of a listed type and the matte "UInt8", both at the
  // processing size.
  void Process(PlayTimeContext& ioContext) override;

  // The cut points of pixel bytes 0, 1 and 2, and their 5-6-5 packed form.
  uint8_t GetThreshold(int inChannel) const { return mThresholds[inChannel]; }
  uint16_t GetPackedThresholds() const { return mPacked; }
  // The component of each pixel of the last frame, numbered in raster order of first pixels.
  const uint32_t* GetLabels() const { return mLabels.data(); }
  uint32_t GetComponentCount() const { return mComponentCount; }

private:
  void UpdatePackedThresholds();
  template <int BytesPerPixel>
  void BuildHistograms(const vek::gfx::Image& inImage, uint32_t (&outHistograms)[3][kBins]) const;
  void BuildHistograms565(const vek::gfx::Image& inImage, uint32_t (&outHistograms)[3][kBins]) const;
  void UpdateThresholds(const uint32_t (&inHistograms)[3][kBins]);
  template <int BytesPerPixel>
  void ClassifyRow(const uint8_t* inRow, uint8_t* outCodes) const;
  void ClassifyRow565(const uint8_t* inRow, uint8_t* outCodes) const;
  void FillCutRow(int inBytesPerPixel);
  template <int BytesPerPixel>
  uint32_t LabelComponents(const vek::gfx::Image& inImage, const vek::gfx::Image& inMatte);
  template <int Step>
  void LabelRow(int inY, const uint8_t* inCodes, const uint8_t* inCodesAbove, const uint8_t* inMatte,
                uint32_t& ioLabelCount);
  uint32_t Join(uint32_t inFirst, uint32_t inSecond);
  uint32_t Compact(uint32_t inLabelCount);
  void AverageMatte(vek::gfx::Image& ioMatte);

  std::vector<uint32_t> mLabels;
  std::vector<uint32_t> mCounts;
  std::vector<uint32_t> mSums;
  uint8_t mThresholds[3] = {127, 127, 127};
  uint32_t mThreshold16[3] = {30720, 992, 15};
  uint16_t mPacked = 0x7BEF;
  std::vector<uint8_t> mClassRows[2];
  std::vector<uint8_t> mCutRow;  // the cut point of each byte of a row of 3- or 4-byte pixels
  std::vector<uint32_t> mParents;
  std::vector<uint32_t> mNextMembers;
  // Pixel count and matte sum of each provisional label, folded into the components' at the end.
  std::vector<uint32_t> mLabelCounts;
  std::vector<uint32_t> mLabelSums;
  bool mSmoothing = false;
  PlayTimeParams mParams;
  int mWidth;
  int mHeight;
  uint32_t mComponentCount = 0;
};

}  // namespace lumora
