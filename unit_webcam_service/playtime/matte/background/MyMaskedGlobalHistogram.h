// The masked global histogram over levels^3 colour bins, each bin holding a weight sum and a label
// sum (weight x 0 or weight x 255); Variant picks how learned frames are forgotten.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/BinInterpolation.h"
#include "unit_webcam_service/playtime/matte/background/MaskedGlobalHistogram.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

struct HistogramBin {
  float mWeight;
  float mLabel;
};

template <int Variant>
class MyMaskedGlobalHistogram : public MaskedGlobalHistogram {
public:
  explicit MyMaskedGlobalHistogram(int inLevels) { SetLevels(inLevels); }

  void Process(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte) override;
  void SetLevels(int inLevels) override;
  void ProcessWithBalance(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte,
                          const ImageView<vekA>& inBalance) override;
  void ProcessLearn(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte, bool inLearn) override;

  // The bins (null when they could not be allocated), for diagnostics.
  const HistogramBin* GetBins() const { return mBins.get(); }
  int32_t GetBinCount() const { return mBinCount; }
  int32_t GetLearnedFrames() const { return mLearnedFrames; }

private:
  void Run(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte, const ImageView<vekA>* inBalance,
           bool inLearn);
  void Learn(const ImageView<vekBGR>& inImage, const ImageView<vekA>& inMatte, const ImageView<vekA>& inBalance);
  void Refine(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte, bool inLearn);

  std::vector<BinInterpolationEntry> mChannelTables[3];
  int32_t mBinCount = 0;
  std::unique_ptr<HistogramBin[]> mBins;
  int32_t mLearnedFrames = 0;
  std::vector<int32_t> mScores;  // per bin, for one refinement
};

extern template class MyMaskedGlobalHistogram<0>;
extern template class MyMaskedGlobalHistogram<1>;

}  // namespace vek::gfx
