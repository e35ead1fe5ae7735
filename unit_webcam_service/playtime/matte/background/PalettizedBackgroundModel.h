// The background as a histogram per pixel over a palette of 255 colours built from the first frame
// of a size: each pixel counts the palette colours it shows, weighted by 255 - matte, and its
// background is the colour of the largest count. Counts halve on frames whose colours no longer
// match well and are dropped when the match jumps; both happen lazily through a global stamp that
// each count is brought up to when touched. A global colour offset (exposure drift) measured on the
// best-matching 40 % of the pixels is taken off each frame before it is learned.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BackgroundModel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vek::gfx {

class PalettizedBackgroundModel : public BackgroundModel {
public:
  static constexpr int kCellCount = 262144;
  // Palette index of a pixel without a learned background; its colour is (255, 0, 255).
  static constexpr int kNoBackground = 255;
  static constexpr int kMaxPaletteSize = 255;

  PalettizedBackgroundModel();
  ~PalettizedBackgroundModel() override;
  PalettizedBackgroundModel(const PalettizedBackgroundModel&) = delete;
  PalettizedBackgroundModel& operator=(const PalettizedBackgroundModel&) = delete;

  // False when the fixed tables could not be had (the factory then gives none).
  bool HasTables() const { return mNearestIndex != nullptr && mDistanceTable != nullptr; }

  void Update(const ImageView<vekBGR>& inFrame, const ImageView<vekA>& inMatte,
              const ImageView<vekA>& inOutput) override;
  void RenderBackground(Image& outImage) override;

  // The steps of Update, public for inspection.
  // New size: fresh counts and background indices; false when the size is the model's.
  bool Resize(int32_t inWidth, int32_t inHeight);
  // The palette, colour lookup and distance table from this frame's colours.
  void BuildPalette(const ImageView<vekBGR>& inFrame);
  // Measures the frame's offset from the learned colours into `corrected`; false on a jump of the
  // match (the counts are then dropped) or when there is nothing to measure.
  bool CorrectOffsets(const ImageView<vekBGR>& inFrame);

  // Cell of a colour (6 bits of each byte) and the colour a cell stands for when palettes are built.
  static int32_t CellOf(uint8_t inB0, uint8_t inB1, uint8_t inB2) {
    return (int32_t(inB0) >> 2) * 4096 + (int32_t(inB1) >> 2) * 64 + (int32_t(inB2) >> 2);
  }
  static void CellColour(int32_t inCell, uint8_t* outColour) {
    outColour[0] = uint8_t((inCell >> 10) & 0xFE);
    outColour[1] = uint8_t((inCell >> 4) & 0xFE);
    outColour[2] = uint8_t(4 * (inCell & 63));
  }

  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }
  int GetPaletteSize() const { return mPaletteSize; }
  const uint8_t* GetPaletteColour(int inIndex) const { return mPalette[inIndex]; }
  int32_t GetNearestIndex(int32_t inCell) const { return mNearestIndex[inCell]; }
  uint8_t GetDistance(int inA, int inB) const { return mDistanceTable[inA * 256 + inB]; }
  int32_t GetFrameCount() const { return mFrameCount; }
  int32_t GetStamp() const { return int32_t(mStamp); }
  const int32_t* GetRecentThresholds() const { return mRecentThresholds; }
  const Image& GetBackgroundIndex() const { return mBackgroundIndex; }
  const Image& GetCorrected() const { return mCorrected; }
  // The count and stamp pixel (x, y) holds for a palette colour, as stored (not brought up to date).
  int32_t GetStoredCount(int32_t inX, int32_t inY, int inColour) const;
  float GetForegroundWeight(int inColour) const { return mForegroundWeight[inColour]; }
  float GetBackgroundWeight(int inColour) const { return mBackgroundWeight[inColour]; }

  // Row routines of the pool jobs.
  void UpdateRows(int inWorker);
  void DistanceRows(int inWorker);
  void OffsetRows(int inWorker);
  void NearestRows(int inWorker);

private:
  struct CountStamp {
    int32_t mCount;
    uint32_t mStamp;
  };

  bool AllocateBuffers();
  CountStamp* Block(int32_t inX, int32_t inY) const {
    return mPixelBlocks + (size_t(inY) * size_t(mWidth) + size_t(inX)) * 256;
  }

  std::atomic<int32_t> mRowCounter{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  std::unique_ptr<int32_t[]> mNearestIndex;
  uint8_t mPalette[256][3] = {};
  int mPaletteSize = 0;
  // Count and stamp of each palette colour, side by side so a pixel's update touches two cache
  // lines: 2 KiB a pixel.
  CountStamp* mPixelBlocks = nullptr;
  size_t mBlockCapacity = 0;  // in pixels
  bool mReady = false;        // buffers of the current size are there
  int32_t mFrameCount = 0;
  Image mBackgroundIndex;  // "UInt8"
  std::unique_ptr<uint8_t[]> mDistanceTable;
  ImageView<vekBGR> mWorking;
  ImageView<vekA> mMask;
  ImageView<vekA> mOutput;
  float mForegroundWeight[256];
  float mBackgroundWeight[256];
  Image mCorrected;      // "RGB"
  Image mDistanceImage;  // "UInt16"
  uint8_t mOffsetTables[3][256];
  int32_t mRecentThresholds[4];
  uint32_t mStamp = 0;

  // Writable starts taken before a job runs (asking an image may copy it).
  uint8_t* mIndexPixels = nullptr;
  int32_t mIndexStride = 0;
  uint8_t* mCorrectedPixels = nullptr;
  int32_t mCorrectedStride = 0;
  uint16_t* mDistancePixels = nullptr;
  int32_t mDistanceStride = 0;
  bool mPersonColour[256];
  // Frame totals of the workers, merged under the lock: whole numbers, so any worker count gives
  // the same sums.
  std::mutex mMergeLock;
  int64_t mFrameForeground[256];
  int64_t mFrameBackground[256];
  int64_t mDistanceCounts[1024];
  int64_t mDistanceSums[1024][3];
  // The palette in columns for the colour lookup job.
  int16_t mPaletteColumns[3][256];
  int mPaletteColumnCount = 0;
};

}  // namespace vek::gfx
