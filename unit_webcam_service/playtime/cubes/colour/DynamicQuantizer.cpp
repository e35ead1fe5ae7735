#include "unit_webcam_service/playtime/cubes/colour/DynamicQuantizer.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vek::gfx {

namespace {

// Equal-population levels: value v goes to the level in proportion to the weight lying below it.
// The products are 64-bit, so large weighted images cannot overflow them.
void EqualiseAxis(int32_t* outTable, const int64_t* inHistogram, int64_t inTotal, int32_t inLevels, int32_t inStride) {
  int64_t below = 0;
  for (int32_t v = 0; v < 256; ++v) {
    outTable[v] = int32_t(int64_t(inStride) * ((int64_t(inLevels) * below) / inTotal));
    below += inHistogram[v];
  }
}

}  // namespace

DynamicQuantizer::DynamicQuantizer(int32_t inType, int32_t inLevels, int32_t inMaxBins, int32_t inMode)
    : mFixed(inMode == 2), mWeighted(inMode == 1), mAttributeLevels(inType == 3 ? 4 : 1), mType(inType) {
  const int32_t levels = inLevels >= 2 ? inLevels : 1;
  mLevels[0] = mLevels[1] = mLevels[2] = levels;
  if (inType == 4) mLevels[1] = mLevels[2] = 1;
  if (inType == 5) mLevels[0] = mLevels[2] = 1;
  if (inType == 6) mLevels[0] = mLevels[1] = 1;
  // 64-bit: many levels on four axes pass 2^31 bins.
  const int64_t bins = int64_t(mAttributeLevels) * mLevels[0] * mLevels[1] * mLevels[2];
  const int32_t allowed = std::max(inMaxBins, 1);
  if (allowed < bins) {
    mHashed = true;
    mBinCount = allowed;
    mIndexMask = inMaxBins > 0 ? inMaxBins - 1 : 0;
    mStrides[0] = 1;
    mStrides[1] = 37;
    mStrides[2] = 1031;
    mStrides[3] = 5923;
  } else {
    mBinCount = int32_t(bins);
    mIndexMask = 0xffff;
    mStrides[0] = 1;
    mStrides[1] = mLevels[0];
    mStrides[2] = mLevels[0] * mLevels[1];
    mStrides[3] = mLevels[0] * mLevels[1] * mLevels[2];
  }
  for (int axis = 0; axis < 4; ++axis) {
    const int64_t l = GetLevels(axis);
    for (int32_t v = 0; v < 256; ++v) mTables[axis][v] = int32_t(mStrides[axis] * ((l * v) >> 8));
  }
}

DynamicQuantizer::~DynamicQuantizer() = default;

Image DynamicQuantizer::ComputeAttribute(const ImageView<vekBGR>& inColour) {
  const int32_t width = inColour.GetWidth(), height = inColour.GetHeight();
  Image attribute(uint32_t(width), uint32_t(height), PixelFormat_UInt8);
  if (!attribute.IsValid()) return attribute;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = attribute.GetWritableRow(y);
    // An image one pixel wide has no neighbour in its rows: no contrast at all.
    if (width < 2) {
      std::fill(out, out + width, uint8_t(0));
      continue;
    }
    const uint8_t* row = inColour.GetRow(y) + 1;
    const uint8_t* up = y > 0 ? inColour.GetRow(y - 1) + 1 : row;
    const uint8_t* down = y + 1 < height ? inColour.GetRow(y + 1) + 1 : row;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t p = row[3 * x];
      const int32_t left = x > 0 ? row[3 * (x - 1)] : p;
      const int32_t right = x + 1 < width ? row[3 * (x + 1)] : p;
      const int32_t upward = std::abs(int32_t(up[3 * x]) - p), downward = std::abs(int32_t(down[3 * x]) - p);
      const int32_t value =
          std::max({std::abs(left - p), downward, 20 * std::max(upward, std::abs(right - p))});
      out[x] = uint8_t(std::min(value, 255));
    }
  }
  return BlurImage(attribute, 4, "blurAttrib");
}

void DynamicQuantizer::Build(const ImageView<vekBGR>& inColour, const ImageView<vekA>& inTemplate) {
  mValid = true;
  const int32_t width = inColour.GetWidth(), height = inColour.GetHeight();
  // The size is kept in every mode: the bin colours are the means over the whole image.
  mWidth = width;
  mHeight = height;
  if (mFixed && mAttributeLevels == 1) return;
  Image attribute;
  if (mAttributeLevels > 1) attribute = ComputeAttribute(inColour);
  const bool haveAttribute = attribute.IsValid();
  int64_t histograms[4][256] = {};
  // A template of another size would be read outside its pixels: it counts as absent.
  const bool templated = mWeighted && inTemplate.GetPixels() != nullptr && inTemplate.GetWidth() == width &&
                         inTemplate.GetHeight() == height;
  int64_t total = templated ? 0 : int64_t(width) * height;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    const uint8_t* weights = templated ? inTemplate.GetRow(y) : nullptr;
    const uint8_t* attributes = haveAttribute ? attribute.GetRow(y) : nullptr;
    for (int32_t x = 0; x < width; ++x, colour += 3) {
      const int64_t w = weights ? weights[x] : 1;
      if (!mFixed) {
        histograms[0][colour[0]] += w;
        histograms[1][colour[1]] += w;
        histograms[2][colour[2]] += w;
        if (templated) total += w;
      }
      if (attributes) histograms[3][attributes[x]] += w;
    }
  }
  total += 1;
  if (!mFixed)
    for (int axis = 0; axis < 3; ++axis) EqualiseAxis(mTables[axis], histograms[axis], total, mLevels[axis], mStrides[axis]);
  if (mAttributeLevels > 1) EqualiseAxis(mTables[3], histograms[3], total, mAttributeLevels, mStrides[3]);
}

void DynamicQuantizer::QuantizePixels(const ImageView<vekBGR>& inColour, const ImageView<uint16_t>& ioIndices,
                                      int32_t* outHistogram, uint64_t* ioSums) {
  const int32_t width = inColour.GetWidth(), height = inColour.GetHeight();
  Image attribute;
  if (mAttributeLevels > 1) {
    attribute = ComputeAttribute(inColour);
    if (!attribute.IsValid()) return;
  }
  std::fill(outHistogram, outHistogram + mBinCount, 0);
  const int32_t* tr = mTables[0];
  const int32_t* tg = mTables[1];
  const int32_t* tb = mTables[2];
  const int32_t* ta = mTables[3];
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    uint16_t* out = reinterpret_cast<uint16_t*>(ioIndices.GetRow(y));
    const uint8_t* attributes = mAttributeLevels > 1 ? attribute.GetRow(y) : nullptr;
    for (int32_t x = 0; x < width; ++x, colour += 3) {
      int32_t bin = tr[colour[0]] + tg[colour[1]] + tb[colour[2]];
      if (attributes) bin += ta[attributes[x]];
      bin &= mIndexMask;
      out[x] = uint16_t(bin);
      outHistogram[bin] += 1;
      if (ioSums) {
        ioSums[3 * bin] += colour[0];
        ioSums[3 * bin + 1] += colour[1];
        ioSums[3 * bin + 2] += colour[2];
      }
    }
  }
}

void DynamicQuantizer::Quantize(const ImageView<vekBGR>& inColour, const ImageView<uint16_t>& ioIndices,
                                int32_t* outHistogram) {
  if (inColour.GetPixels() == nullptr || ioIndices.GetPixels() == nullptr || outHistogram == nullptr ||
      ioIndices.GetWidth() != inColour.GetWidth() || ioIndices.GetHeight() != inColour.GetHeight())
    return;
  QuantizePixels(inColour, ioIndices, outHistogram, nullptr);
}

void DynamicQuantizer::GetBinColours(const ImageView<vekBGR>& inColour, uint8_t* ioColours) {
  if (!mValid || ioColours == nullptr || inColour.GetPixels() == nullptr) return;
  if (inColour.GetWidth() != mWidth || inColour.GetHeight() != mHeight) return;
  Image indexImage(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt16);
  if (!indexImage.IsValid()) return;
  std::vector<int32_t> counts(size_t(mBinCount), 0);
  std::vector<uint64_t> sums(size_t(mBinCount) * 3, 0);
  QuantizePixels(inColour, ImageView<uint16_t>::Writable(indexImage), counts.data(), sums.data());
  for (int32_t bin = 0; bin < mBinCount; ++bin) {
    const int32_t count = counts[size_t(bin)];
    if (count <= 0) continue;
    for (int c = 0; c < 3; ++c) ioColours[3 * bin + c] = uint8_t(sums[size_t(3 * bin + c)] / uint64_t(count));
  }
}

std::unique_ptr<DynamicQuantizer> CreateDynamicQuantizer(int32_t inType, int32_t inLevels, int32_t inMaxBins,
                                                         int32_t inMode) {
  return std::make_unique<DynamicQuantizer>(inType, inLevels, inMaxBins, inMode);
}

}  // namespace vek::gfx
