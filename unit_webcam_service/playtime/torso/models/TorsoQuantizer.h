// Turns every pixel of a 3-byte colour image into one integer bin joining a quantised colour with,
// by kind, a quantised local texture or gradient. The colour levels adapt to the picture by
// histogram equalisation of per-channel counts.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class TorsoQuantizer {
 public:
  // The kinds, by the names the torso stages choose them with.
  enum Kind : int32_t {
    Kind_RGB = 0,             // "RGB"
    Kind_RGBTexture = 2,      // "RGB texture"
    Kind_RGBGradient = 3,     // "RGB gradient"
    Kind_RGBTextureRect = 4,  // "RGB texture rect"
    Kind_HSL = 5,             // "HSL"
  };

  TorsoQuantizer(int inLevels, int inTextureLevels, int inKind);
  TorsoQuantizer(const TorsoQuantizer&) = delete;
  TorsoQuantizer& operator=(const TorsoQuantizer&) = delete;

  // Sets the counts and kind and rebuilds every table with uniform levels; clears the histograms.
  void Configure(int inLevels, int inTextureLevels, int inKind);
  // Adds an image to the histograms; with inReset the histograms start afresh and the levels are
  // placed by them at the end.
  void Accumulate(const Image& inImage, bool inReset);
  // Places the levels by the accumulated histograms.
  void Equalise();
  // The bin of every pixel into an Int32 image of the input's size (rows over the worker pool).
  // Rows may be padded. False for an image that is not 3 bytes per pixel.
  bool ComputeBins(const Image& inImage, Image& outBins);
  // Each bin present in the bin image once, in order of first appearance; outList needs room for
  // width x height entries.
  void CollectBins(const Image& inBins, int32_t* outList, int& outCount);

  int GetLevels() const { return mLevels; }
  int GetKind() const { return mKind; }
  int GetTextureLevels() const { return mTextureLevels; }
  int GetBinCount() const { return mBinCount; }
  // Table entry of byte value v in channel c (level x L^2, level x L, level).
  int32_t GetChannelTable(int inValue, int inChannel) const { return mChannelTables[size_t(3 * inValue + inChannel)]; }
  int32_t GetTextureTable(int inValue) const { return mTextureTable[size_t(inValue)]; }
  int32_t GetChannelHistogram(int inValue, int inChannel) const {
    return mChannelHistograms[size_t(3 * inValue + inChannel)];
  }

  // Row routine of the bin job.
  void BinRows(int inJob);

 private:
  static constexpr int kTextureEntries = 2048;
  static constexpr int kGradientRange = 768;  // the gradient tables take -768..767

  int TextureValue(const uint32_t* inIntegral, int inIntegralStride, int inX, int inY) const;
  void ClearHistograms();
  void SetChannelLevel(int inValue, int inChannel, int inLevel);

  int32_t mLevels = 1;
  int32_t mKind = Kind_RGB;
  std::array<int32_t, 256 * 3> mChannelHistograms{};
  std::array<int32_t, 256 * 3> mChannelTables{};
  int32_t mTextureLevels = 1;
  std::vector<int32_t> mTextureHistogram;
  std::vector<int32_t> mTextureTable;
  std::vector<int32_t> mGradientTables;  // x table then y table, each indexed by value + 768
  int32_t mBinCount = 1;
  std::vector<int32_t> mBinStamps;
  int32_t mStamp = 0;

  // State of one bin job.
  std::atomic<int> mRowCounter{0};
  const Image* mJobInput = nullptr;
  // Writable rows are taken on the calling thread: asking an image for them may copy it.
  uint8_t* mJobOutput = nullptr;
  int mJobOutputStride = 0;
  Image mIntegral;
};

}  // namespace vek::gfx
