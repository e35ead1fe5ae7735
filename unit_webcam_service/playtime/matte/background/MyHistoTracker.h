// The histogram tracker: every counter and scratch array lives in the object (about 1.25 MiB),
// so tracking allocates nothing while the frame size stays; mode 1 keeps the averaged picture.
#pragma once

#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class MyHistoTracker : public HistoTracker {
public:
  MyHistoTracker();
  MyHistoTracker(const MyHistoTracker&) = delete;
  MyHistoTracker& operator=(const MyHistoTracker&) = delete;

  void Track(const ImageView<vekBGR>& inPrevious, const ImageView<vekBGR>& inCurrent, bool inPerChannel,
             int inMode) override;
  void Apply(const ImageView<vekBGR>& ioView) const override;
  double GetChange() const override { return mChange; }
  const uint8_t* GetTable0() const override { return mTables[0]; }
  const uint8_t* GetTable1() const override { return mTables[1]; }
  const uint8_t* GetTable2() const override { return mTables[2]; }

  int GetMode() const { return mMode; }
  const Image& GetAveraged() const { return mAveraged; }

private:
  // Fills inTable from the joint histogram (index previous x 256 + current) and returns the
  // table's signed (mode 0) or absolute (mode 1) shift sum.
  int32_t BuildHistoMapping(int inIndex, uint8_t* outTable);
  // The path search reads only the band of 20 current values around each previous value, which
  // mode 0 counts apart (index previous x 20 + current - previous + 10).
  int32_t BuildPathMapping(const int32_t* inBand, uint8_t* outTable);
  static int32_t BuildPeakMapping(const int32_t* inHistogram, uint8_t* outTable);
  void CountPairs(const ImageView<vekBGR>& inSource, const ImageView<vekBGR>& inCurrent, bool inPerChannel);
  void CountBandPairs(const ImageView<vekBGR>& inSource, const ImageView<vekBGR>& inCurrent, bool inPerChannel);
  void BlendAveragedRows(int inWorker);

  double mChange = 0.0;
  uint8_t mTables[3][256];
  int32_t mHistograms[3][65536];
  // Mode 0's counts within the band, plus one slot where pairs outside it fall.
  static constexpr int kBandWidth = 20;
  static constexpr int kBandSize = 256 * kBandWidth;
  int32_t mBands[3][kBandSize + 1];
  int32_t mScore[65536];
  int32_t mBackPointer[65536];
  int32_t mMode = 0;
  Image mAveraged;
  std::atomic<int32_t> mRowCounter{0};
  ImageView<vekBGR> mCurrent;
  ImageView<vekBGR> mAveragedView;
};

}  // namespace vek::gfx
