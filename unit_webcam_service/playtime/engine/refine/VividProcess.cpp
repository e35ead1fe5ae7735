#include "unit_webcam_service/playtime/engine/refine/VividProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"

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
  mLabelCounts.resize(pixels);
  mLabelSums.resize(pixels);
  mClassRows[0].resize(4 * size_t(mWidth) + 4);
  mClassRows[1].resize(4 * size_t(mWidth) + 4);
  mCutRow.resize(4 * size_t(mWidth));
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
  // Four sets of bins taken in turn keep successive increments of one bin apart.
  uint32_t bins[4][3][kBins] = {};
  for (int y = 0; y < mHeight; ++y) {
    const uint8_t* p = inImage.GetRow(y);
    int x = 0;
    for (; x + 3 < mWidth; x += 4, p += 4 * BytesPerPixel) {
      for (int i = 0; i < 4; ++i) {
        ++bins[i][0][p[i * BytesPerPixel] >> 3];
        ++bins[i][1][p[i * BytesPerPixel + 1] >> 3];
        ++bins[i][2][p[i * BytesPerPixel + 2] >> 3];
      }
    }
    for (; x < mWidth; ++x, p += BytesPerPixel) {
      ++bins[0][0][p[0] >> 3];
      ++bins[0][1][p[1] >> 3];
      ++bins[0][2][p[2] >> 3];
    }
  }
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < kBins; ++b) outHistograms[k][b] = bins[0][k][b] + bins[1][k][b] + bins[2][k][b] + bins[3][k][b];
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

// A pixel's class is kept as one flag byte per colour byte (byte < its cut point), side by side in
// the pixel's own layout: the same flags mean the same class, and the comparison of whole rows of
// bytes against a row of cut points runs many bytes at a time.
template <int BytesPerPixel>
void VividProcess::ClassifyRow(const uint8_t* inRow, uint8_t* outCodes) const {
  const uint8_t* cuts = mCutRow.data();
  const int bytes = BytesPerPixel * mWidth;
  for (int i = 0; i < bytes; ++i) outCodes[i] = uint8_t(inRow[i] < cuts[i]);
}

void VividProcess::FillCutRow(int inBytesPerPixel) {
  for (int x = 0; x < mWidth; ++x) {
    uint8_t* cuts = mCutRow.data() + size_t(inBytesPerPixel) * size_t(x);
    for (int k = 0; k < inBytesPerPixel; ++k) cuts[k] = k < 3 ? mThresholds[k] : 0;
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

template <int Step>
void VividProcess::LabelRow(int inY, const uint8_t* inCodes, const uint8_t* inCodesAbove, const uint8_t* inMatte,
                            uint32_t& ioLabelCount) {
  // One code byte per pixel, or the pixel's flag bytes read as one value (rows carry a spare byte).
  auto codeAt = [](const uint8_t* inRow, int inX) -> uint32_t {
    if constexpr (Step == 1) {
      return inRow[inX];
    } else {
      uint32_t v;
      std::memcpy(&v, inRow + Step * inX, sizeof(v));
      return Step == 3 ? (v & 0xFFFFFFu) : v;
    }
  };
  uint32_t* labels = mLabels.data() + size_t(inY) * size_t(mWidth);
  const uint32_t* above = labels - mWidth;
  uint32_t* parents = mParents.data();
  uint32_t* next = mNextMembers.data();
  uint32_t* labelCounts = mLabelCounts.data();
  uint32_t* labelSums = mLabelSums.data();
  auto fresh = [&]() {
    const uint32_t label = ioLabelCount++;
    parents[label] = label;
    next[label] = label;
    labelCounts[label] = 0;
    labelSums[label] = 0;
    return label;
  };
  // The matte is summed per run of one provisional root while labelling, saving a pass.
  uint32_t runCount = 0, runSum = 0;
  uint32_t root;
  if (inCodesAbove && codeAt(inCodes, 0) == codeAt(inCodesAbove, 0)) {
    root = parents[above[0]];
  } else {
    root = fresh();
  }
  labels[0] = root;
  runCount = 1;
  runSum = inMatte[0];
  for (int x = 1; x < mWidth; ++x) {
    const uint32_t code = codeAt(inCodes, x);
    uint32_t label = root;
    if (code == codeAt(inCodes, x - 1)) {
      // When the pixel above-left shares the code too, the two are already one set.
      if (inCodesAbove && code == codeAt(inCodesAbove, x) && code != codeAt(inCodesAbove, x - 1)) {
        const uint32_t up = parents[above[x]];
        if (up != root) label = Join(root, up);
      }
    } else if (inCodesAbove && code == codeAt(inCodesAbove, x)) {
      label = parents[above[x]];
    } else {
      label = fresh();
    }
    if (label != root) {
      labelCounts[root] += runCount;
      labelSums[root] += runSum;
      runCount = 0;
      runSum = 0;
      root = label;
    }
    labels[x] = root;
    ++runCount;
    runSum += inMatte[x];
  }
  labelCounts[root] += runCount;
  labelSums[root] += runSum;
}

template <int BytesPerPixel>
uint32_t VividProcess::LabelComponents(const vek::gfx::Image& inImage, const vek::gfx::Image& inMatte) {
  uint32_t labelCount = 0;
  if constexpr (BytesPerPixel != 2) FillCutRow(BytesPerPixel);
  constexpr int kStep = BytesPerPixel == 2 ? 1 : BytesPerPixel;
  for (int y = 0; y < mHeight; ++y) {
    uint8_t* codes = mClassRows[y & 1].data();
    if constexpr (BytesPerPixel == 2) {
      ClassifyRow565(inImage.GetRow(y), codes);
    } else {
      ClassifyRow<BytesPerPixel>(inImage.GetRow(y), codes);
    }
    LabelRow<kStep>(y, codes, y > 0 ? mClassRows[(y - 1) & 1].data() : nullptr, inMatte.GetRow(y), labelCount);
  }
  return labelCount;
}

// Roots come before their members, so one walk numbers the roots in order, gives every other label
// its root's number (the numbers replace the roots in place) and gathers each component's count
// and matte sum from its labels.
uint32_t VividProcess::Compact(uint32_t inLabelCount) {
  uint32_t* parents = mParents.data();
  const uint32_t* labelCounts = mLabelCounts.data();
  const uint32_t* labelSums = mLabelSums.data();
  uint32_t roots = 0;
  for (uint32_t label = 0; label < inLabelCount; ++label) roots += parents[label] == label;
  if (mCounts.size() < roots) {
    mCounts.resize(roots);
    mSums.resize(roots);
  }
  std::fill_n(mCounts.begin(), roots, 0u);
  std::fill_n(mSums.begin(), roots, 0u);
  uint32_t* counts = mCounts.data();
  uint32_t* sums = mSums.data();
  uint32_t count = 0;
  for (uint32_t label = 0; label < inLabelCount; ++label) {
    const uint32_t number = parents[label] == label ? count++ : parents[parents[label]];
    parents[label] = number;
    counts[number] += labelCounts[label];
    sums[number] += labelSums[label];
  }
  return count;
}

void VividProcess::AverageMatte(vek::gfx::Image& ioMatte) {
  const uint32_t k = mComponentCount;
  uint32_t* counts = mCounts.data();
  uint32_t* sums = mSums.data();
  for (uint32_t c = 0; c < k; ++c) {
    if (counts[c] != 0) sums[c] /= counts[c];
  }
  const uint32_t* compact = mParents.data();
  uint8_t* matte = ioMatte.GetWritablePixels();
  const size_t stride = size_t(ioMatte.GetStride());
  for (int y = 0; y < mHeight; ++y) {
    uint32_t* labels = mLabels.data() + size_t(y) * size_t(mWidth);
    uint8_t* row = matte + size_t(y) * stride;
    for (int x = 0; x < mWidth; ++x) {
      const uint32_t label = compact[labels[x]];
      labels[x] = label;
      row[x] = uint8_t(sums[label]);
    }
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
    const uint32_t labelCount = bytesPerPixel == 4   ? LabelComponents<4>(image, matte)
                                : bytesPerPixel == 3 ? LabelComponents<3>(image, matte)
                                                     : LabelComponents<2>(image, matte);
    mComponentCount = Compact(labelCount);
  }
  AverageMatte(matte);
}

}  // namespace lumora
