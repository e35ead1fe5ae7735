#include "unit_webcam_service/playtime/engine/VividProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/RefinementProcess.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

bool HasSize(const vek::gfx::Image& inImage, int inWidth, int inHeight) {
  return inImage.IsValid() && int(inImage.GetWidth()) == inWidth && int(inImage.GetHeight()) == inHeight;
}

}  // namespace

VividProcess::VividProcess(const PlayTimeParams& inParams, int inWidth, int inHeight,
                           const vek::gfx::ImageDescriptor& inDescriptor, RefinementNeighboursPtr inNeighbours)
    : RefinementStage(inDescriptor, std::move(inNeighbours)),
      mParams(inParams),
      mWidth(std::max(inWidth, 0)),
      mHeight(std::max(inHeight, 0)) {
  const size_t pixels = size_t(mWidth) * size_t(mHeight);
  mLabels.resize(pixels);
  mParents.resize(pixels);
  mNextMembers.resize(pixels);
  mClassRows[0].resize(size_t(mWidth));
  mClassRows[1].resize(size_t(mWidth));
}

int VividProcess::GetInputType(int inPixelType) {
  switch (inPixelType) {
    case vek::gfx::PixelFormat_RGBA:
    case vek::gfx::PixelFormat_RGB:
    case vek::gfx::PixelFormat_RGB565:
    case vek::gfx::PixelFormat_BGRA:
    case vek::gfx::PixelFormat_BGR:
      return inPixelType;
    default:
      return vek::gfx::PixelFormat_RGB;
  }
}

PlayTimeProcess* VividProcess::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inParams.mAlgorithm == 0 && inParams.mTemplatePixelType == mParams.mTemplatePixelType &&
      uint32_t(inWidth) == mDescriptor.mWidth && uint32_t(inHeight) == mDescriptor.mHeight) {
    mParams = inParams;
    return this;
  }
  return Replace(inParams, inWidth, inHeight);
}

void VividProcess::UpdatePackedThresholds() {
  mPacked = uint16_t(((mThresholds[0] & 0xF8) << 8) | ((mThresholds[1] & 0xFC) << 3) | (mThresholds[2] >> 3));
  mThreshold16[0] = mPacked & 0xF800u;
  mThreshold16[1] = mPacked & 0x07E0u;
  mThreshold16[2] = mPacked & 0x001Fu;
}

template <int BytesPerPixel>
void VividProcess::BuildHistograms(const vek::gfx::Image& inImage, uint32_t (&outHistograms)[3][kBins]) const {
  // Two sets of bins taken in turn keep successive increments of one bin apart.
  uint32_t bins[2][3][kBins] = {};
  for (int y = 0; y < mHeight; ++y) {
    const uint8_t* p = inImage.GetRow(y);
    int x = 0;
    for (; x + 1 < mWidth; x += 2, p += 2 * BytesPerPixel) {
      ++bins[0][0][p[0] >> 3];
      ++bins[0][1][p[1] >> 3];
      ++bins[0][2][p[2] >> 3];
      ++bins[1][0][p[BytesPerPixel] >> 3];
      ++bins[1][1][p[BytesPerPixel + 1] >> 3];
      ++bins[1][2][p[BytesPerPixel + 2] >> 3];
    }
    if (x < mWidth) {
      ++bins[0][0][p[0] >> 3];
      ++bins[0][1][p[1] >> 3];
      ++bins[0][2][p[2] >> 3];
    }
  }
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < kBins; ++b) outHistograms[k][b] = bins[0][k][b] + bins[1][k][b];
}

void VividProcess::BuildHistograms565(const vek::gfx::Image& inImage, uint32_t (&outHistograms)[3][kBins]) const {
  std::memset(outHistograms, 0, sizeof(outHistograms));
  for (int y = 0; y < mHeight; ++y) {
    const uint8_t* row = inImage.GetRow(y);
    for (int x = 0; x < mWidth; ++x) {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, sizeof(v));
      ++outHistograms[0][v >> 11];
      ++outHistograms[1][(v >> 6) & 31];
      ++outHistograms[2][v & 31];
    }
  }
}

void VividProcess::UpdateThresholds(const uint32_t (&inHistograms)[3][kBins]) {
  uint32_t total = 0;
  for (uint32_t count : inHistograms[0]) total += count;
  int shift = 0;
  while ((total >> shift) >= 65536u) ++shift;
  const int32_t n = int32_t(total >> shift);
  const int32_t e = n >= 10 ? n / 10 : 1;
  for (int k = 0; k < 3; ++k) {
    const uint32_t* h = inHistograms[k];
    uint32_t below = 0;
    int32_t best = 0;
    int chosen = 0;
    for (int j = 1; j < kBins; ++j) {
      below += h[j - 1];
      const int32_t a = int32_t(below >> shift);
      const int32_t m = ((n - a) * a) / (int32_t(h[j] >> shift) + e);
      if (m > best) {
        best = m;
        chosen = j;
      }
    }
    const int cut = 8 * chosen;
    mThresholds[k] = uint8_t(mSmoothing ? (3 * mThresholds[k] + cut + 1) >> 2 : cut);
  }
  UpdatePackedThresholds();
}

template <int BytesPerPixel>
void VividProcess::ClassifyRow(const uint8_t* inRow, uint8_t* outCodes) const {
  const uint8_t t0 = mThresholds[0], t1 = mThresholds[1], t2 = mThresholds[2];
  for (int x = 0; x < mWidth; ++x, inRow += BytesPerPixel) {
    outCodes[x] = uint8_t(((inRow[0] < t0) << 2) | ((inRow[1] < t1) << 1) | (inRow[2] < t2));
  }
}

void VividProcess::ClassifyRow565(const uint8_t* inRow, uint8_t* outCodes) const {
  const uint32_t t0 = mThreshold16[0], t1 = mThreshold16[1], t2 = mThreshold16[2];
  for (int x = 0; x < mWidth; ++x) {
    uint16_t v;
    std::memcpy(&v, inRow + 2 * x, sizeof(v));
    outCodes[x] = uint8_t((((v & 0xF800u) > t0) << 2) | (((v & 0x07E0u) > t1) << 1) | ((v & 0x001Fu) > t2));
  }
}

// The surviving root is the smaller; the other set's members point at it at once and its member
// list goes in directly after the surviving root.
uint32_t VividProcess::Join(uint32_t inFirst, uint32_t inSecond) {
  const uint32_t keep = std::min(inFirst, inSecond);
  const uint32_t absorbed = std::max(inFirst, inSecond);
  uint32_t* parents = mParents.data();
  uint32_t* next = mNextMembers.data();
  uint32_t last = absorbed;
  for (;;) {
    parents[last] = keep;
    if (next[last] == last) break;
    last = next[last];
  }
  if (next[keep] != keep) next[last] = next[keep];
  next[keep] = absorbed;
  return keep;
}

void VividProcess::LabelRow(int inY, const uint8_t* inCodes, const uint8_t* inCodesAbove, uint32_t& ioLabelCount) {
  uint32_t* labels = mLabels.data() + size_t(inY) * size_t(mWidth);
  const uint32_t* above = labels - mWidth;
  uint32_t* parents = mParents.data();
  uint32_t* next = mNextMembers.data();
  auto fresh = [&]() {
    const uint32_t label = ioLabelCount++;
    parents[label] = label;
    next[label] = label;
    return label;
  };
  uint32_t root;
  if (inCodesAbove && inCodes[0] == inCodesAbove[0]) {
    root = parents[above[0]];
  } else {
    root = fresh();
  }
  labels[0] = root;
  for (int x = 1; x < mWidth; ++x) {
    const uint8_t code = inCodes[x];
    if (code == inCodes[x - 1]) {
      // When the pixel above-left shares the code too, the two are already one set.
      if (inCodesAbove && code == inCodesAbove[x] && code != inCodesAbove[x - 1]) {
        const uint32_t up = parents[above[x]];
        if (up != root) root = Join(root, up);
      }
    } else if (inCodesAbove && code == inCodesAbove[x]) {
      root = parents[above[x]];
    } else {
      root = fresh();
    }
    labels[x] = root;
  }
}

template <int BytesPerPixel>
uint32_t VividProcess::LabelComponents(const vek::gfx::Image& inImage) {
  uint32_t labelCount = 0;
  for (int y = 0; y < mHeight; ++y) {
    uint8_t* codes = mClassRows[y & 1].data();
    if constexpr (BytesPerPixel == 2) {
      ClassifyRow565(inImage.GetRow(y), codes);
    } else {
      ClassifyRow<BytesPerPixel>(inImage.GetRow(y), codes);
    }
    LabelRow(y, codes, y > 0 ? mClassRows[(y - 1) & 1].data() : nullptr, labelCount);
  }
  return labelCount;
}

// Roots come before their members, so one walk numbers the roots in order and gives every other
// label its root's number; the numbers replace the roots in place.
uint32_t VividProcess::Compact(uint32_t inLabelCount) {
  uint32_t* parents = mParents.data();
  uint32_t count = 0;
  for (uint32_t label = 0; label < inLabelCount; ++label) {
    parents[label] = parents[label] == label ? count++ : parents[parents[label]];
  }
  return count;
}

void VividProcess::AverageMatte(vek::gfx::Image& ioMatte) {
  const uint32_t k = mComponentCount;
  if (mCounts.size() < k) {
    mCounts.resize(k);
    mSums.resize(k);
  }
  std::fill_n(mCounts.begin(), k, 0u);
  std::fill_n(mSums.begin(), k, 0u);
  uint32_t* counts = mCounts.data();
  uint32_t* sums = mSums.data();
  const uint32_t* compact = mParents.data();
  uint8_t* matte = ioMatte.GetWritablePixels();
  const size_t stride = size_t(ioMatte.GetStride());
  for (int y = 0; y < mHeight; ++y) {
    uint32_t* labels = mLabels.data() + size_t(y) * size_t(mWidth);
    const uint8_t* row = matte + size_t(y) * stride;
    for (int x = 0; x < mWidth; ++x) {
      const uint32_t label = compact[labels[x]];
      labels[x] = label;
      ++counts[label];
      sums[label] += row[x];
    }
  }
  for (uint32_t c = 0; c < k; ++c) {
    if (counts[c] != 0) sums[c] /= counts[c];
  }
  for (int y = 0; y < mHeight; ++y) {
    const uint32_t* labels = mLabels.data() + size_t(y) * size_t(mWidth);
    uint8_t* row = matte + size_t(y) * stride;
    for (int x = 0; x < mWidth; ++x) row[x] = uint8_t(sums[labels[x]]);
  }
}

void VividProcess::Process(PlayTimeContext& ioContext) {
  UpdatePackedThresholds();
  mSmoothing = ioContext.mPreviousMatteValid;
  const vek::gfx::Image& image = ioContext.mCurrentImage;
  vek::gfx::Image& matte = ioContext.mMatte;
  // Histograms and labels need at least one pixel, and every buffer has the construction size.
  if (mWidth == 0 || mHeight == 0 || !HasSize(image, mWidth, mHeight) || !HasSize(matte, mWidth, mHeight) ||
      matte.GetFormat() != vek::gfx::PixelFormat_UInt8) {
    return;
  }
  uint32_t histograms[3][kBins];
  int bytesPerPixel = 0;
  switch (image.GetFormat()) {
    case vek::gfx::PixelFormat_RGBA:
    case vek::gfx::PixelFormat_BGRA:
      bytesPerPixel = 4;
      BuildHistograms<4>(image, histograms);
      break;
    case vek::gfx::PixelFormat_RGB:
    case vek::gfx::PixelFormat_BGR:
    case vek::gfx::PixelFormat_YUV:
      bytesPerPixel = 3;
      BuildHistograms<3>(image, histograms);
      break;
    case vek::gfx::PixelFormat_RGB565:
      bytesPerPixel = 2;
      BuildHistograms565(image, histograms);
      break;
    default:
      return;
  }
  UpdateThresholds(histograms);
  {
    vek::ProfileScope scope("Connections");
    const uint32_t labelCount = bytesPerPixel == 4   ? LabelComponents<4>(image)
                                : bytesPerPixel == 3 ? LabelComponents<3>(image)
                                                     : LabelComponents<2>(image);
    mComponentCount = Compact(labelCount);
  }
  AverageMatte(matte);
}

}  // namespace lumora
