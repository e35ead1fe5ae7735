#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"

#include "unit_webcam_service/playtime/torso/faces/DetectionIntegrals.h"
#include "vek/Atomic.h"
#include "vek/Diagnostics.h"
#include "vek/Path.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tuple>

namespace vek::gfx::fdetector {

namespace {

constexpr double kScaleStep = 1.1040895136738123;  // 2^(1/7)
constexpr int32_t kNoMinimum = 1024;
// Far above any block of this format (the full model is about 63 KB); a larger file is not read.
constexpr size_t kLargestModelFile = size_t(1) << 24;

bool IsDetectorFormat(const Image& inImage) {
  return inImage.GetFormat() == PixelFormat_RGB || inImage.GetFormat() == PixelFormat_YUV;
}

void RunOnPool(FaceDetectorHaarImpl* inDetector, void (FaceDetectorHaarImpl::*inRoutine)(int), bool inRelease) {
  WorkerPool::Run(NewMemberCallback1Arg(inDetector, inRoutine), inRelease);
}

}  // namespace

FaceDetectorHaarImpl::FaceDetectorHaarImpl(const uint8_t* inModel, size_t inLength)
    : mColourTable(kHaarColourTableSize, 0) {
  mLoadFault = Load(inModel, inLength);
  if (IsUsable()) BuildLevels();
}

FaceDetectorHaarImpl::~FaceDetectorHaarImpl() = default;

HaarModelFault FaceDetectorHaarImpl::Load(const uint8_t* inModel, size_t inLength) {
  HaarFaceModel model;
  const HaarModelFault fault = ReadHaarFaceModel(inModel, inLength, model);
  if (fault != HaarModelFault::kNone) return fault;
  mColourTable = std::move(model.mColourTable);
  mLevels[0] = std::move(model.mFeatures);
  return HaarModelFault::kNone;
}

void FaceDetectorHaarImpl::BuildLevels() {
  mLevelScales[0] = 1.0f;
  mLevelBoxes[0] = {0, 0, kHaarWindowSize, kHaarWindowSize};
  mLevelStrides[0] = 1;
  float scale = 1.0f;
  for (int k = 1; k < kLevelCount; ++k) {
    scale = float(double(scale) * kScaleStep);
    mLevelScales[size_t(k)] = scale;
    LevelBox box{kNoMinimum, kNoMinimum, 0, 0};
    std::vector<HaarFeature>& level = mLevels[size_t(k)];
    level = mLevels[0];
    for (HaarFeature& feature : level) {
      int across = 1, down = 1;
      HaarKindCells(feature.mKind, across, down);
      const HaarFeature& stored = feature;
      const int32_t cellWidth = int32_t(double(float(stored.mCellWidth) * scale) + 0.5);
      const int32_t cellHeight = int32_t(double(float(stored.mCellHeight) * scale) + 0.5);
      const float cx = float((stored.mCellWidth * across / 2.0 + stored.mX) * double(scale));
      const float cy = float((stored.mCellHeight * down / 2.0 + stored.mY) * double(scale));
      feature.mX = int32_t(double(cx) - cellWidth * across / 2.0 + 0.5);
      feature.mY = int32_t(double(cy) - cellHeight * down / 2.0 + 0.5);
      feature.mCellWidth = cellWidth;
      feature.mCellHeight = cellHeight;
      feature.mArea = cellWidth * cellHeight;
      box.mMinX = std::min(box.mMinX, feature.mX);
      box.mMinY = std::min(box.mMinY, feature.mY);
      box.mMaxX = std::max(box.mMaxX, feature.mX + across * cellWidth);
      box.mMaxY = std::max(box.mMaxY, feature.mY + down * cellHeight);
    }
    mLevelBoxes[size_t(k)] = box;
    mLevelStrides[size_t(k)] = std::max(2, int32_t(double(scale) + 0.75));
  }
  for (std::vector<HaarFeature>& level : mLevels)
    for (HaarFeature& feature : level) feature.mNumeratorBound = NumeratorBound(feature);
}

int64_t FaceDetectorHaarImpl::NumeratorBound(const HaarFeature& inFeature) {
  // The shifted value clamp(v + 256, 0, 511) rises with v, and v = trunc(x / D) with x: "shifted <
  // t" is "v < t - 256" for t in 1 .. 511 (never below, always above), which is "x < bound" for the
  // least x whose quotient reaches t - 256; "shifted > t" is "not shifted < t + 1". Cells are at
  // least one pixel, so D > 0.
  const int64_t kNever = INT64_MIN, kAlways = INT64_MAX;
  const int64_t t = int64_t(inFeature.mThreshold) + (inFeature.mPolarity == 1 ? 0 : 1);
  if (t <= 0) return kNever;
  if (t > 511) return kAlways;
  const int64_t v = t - 256;
  const int64_t d = Divisor(inFeature);
  return v > 0 ? v * d : (v - 1) * d + 1;
}

int64_t FaceDetectorHaarImpl::Divisor(const HaarFeature& inFeature) {
  switch (inFeature.mKind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5: return inFeature.mArea;
    case 4: return 2 * int64_t(inFeature.mArea);
    case 6: return 9 * int64_t(inFeature.mArea);
    default: return 1;  // the value is 0
  }
}

bool FaceDetectorHaarImpl::Query() { return false; }

int FaceDetectorHaarImpl::GetCascadeCount() { return 1; }

bool FaceDetectorHaarImpl::GetCascadeInfo(int inIndex, FaceCascadeInfo& outInfo) {
  return FaceDetector::GetCascadeInfo(inIndex, outInfo);
}

const std::vector<uint8_t>& FaceDetectorHaarImpl::ColourTableForInput(int32_t inFormat) {
  if (inFormat != PixelFormat_YUV) return mColourTable;
  if (mYUVColourTable.empty()) {
    mYUVColourTable.resize(kHaarYUVColourTableSize);
    ExpandColourTableForYUV(mColourTable.data(), mYUVColourTable.data());
  }
  return mYUVColourTable;
}

bool FaceDetectorHaarImpl::Prepare(const Image& inImage, int inWorkers) {
  mFrame = inImage;
  const uint32_t width = mFrame.GetWidth(), height = mFrame.GetHeight();
  if (!mFrame.IsValid() || mFrame.GetBytesPerPixel() != 3 || mFrame.GetPixels() == nullptr) return false;
  // Corner offsets are 32-bit.
  if ((int64_t(width) + 1) * (int64_t(height) + 1) > INT32_MAX) return false;
  mGrey.Allocate(width + 1, height + 1, PixelFormat_UInt8);
  if (!mGrey.GetDescriptor().Matches(width + 1, height + 1, PixelFormat_UInt8)) return false;
  mGreyPixels = mGrey.GetWritablePixels();
  mGreyStride = mGrey.GetStride();
  if (mGreyPixels == nullptr) return false;
  mGreyRow = 0;
  mIntegralMade = false;
  if (inWorkers >= 2)
    RunOnPool(this, &FaceDetectorHaarImpl::GreyRows, false);
  else
    GreyRows(0);
  // The integral is one worker's job: the calling thread does it, sparing the pool a round trip.
  IntegralJob(0);
  return mIntegralMade;
}

void FaceDetectorHaarImpl::GreyRows(int) {
  const int width = int(mFrame.GetWidth()), height = int(mFrame.GetHeight());
  const bool yuv = mFrame.GetFormat() == PixelFormat_YUV;
  for (int32_t y = AtomicIncrement(mGreyRow); y < height; y = AtomicIncrement(mGreyRow))
    GreyWithBorderRow(mFrame.GetRow(y), width, yuv, mGreyPixels + (int64_t(y) + 1) * mGreyStride);
}

void FaceDetectorHaarImpl::IntegralJob(int inWorker) {
  if (inWorker != 0) return;
  // The border row repeats the first frame row, as GreyWithBorder leaves it; the integral skips it.
  if (mFrame.GetHeight() > 0) std::memcpy(mGreyPixels, mGreyPixels + mGreyStride, mFrame.GetWidth() + 1);
  mIntegralMade = IntegralImage(mGrey, mIntegral);
}

void FaceDetectorHaarImpl::PlanScan(int inWidth, int inHeight) {
  const int32_t n = mCallCount;
  const int32_t rowLength = inWidth + 1;
  mScanLevels = 0;
  for (int k = 0; k < kLevelCount; ++k) {
    mLevelRows[size_t(k)] = 0;
    const LevelBox& box = mLevelBoxes[size_t(k)];
    if (box.mMaxX - box.mMinX > inWidth || box.mMaxY - box.mMinY > inHeight) break;
    const int32_t stride = mLevelStrides[size_t(k)];
    LevelScan& scan = mLevelScans[size_t(k)];
    int32_t phaseX = 0, phaseY = 0;
    if (!(mFlags & kIncremental)) {
      scan.mStep = std::max(1, stride / 2);
    } else if (mFlags & kWideInterleave) {
      scan.mStep = 4 * stride;
      phaseX = stride * (n % 4);
      phaseY = stride * ((n / 4) % 4);
    } else {
      scan.mStep = 3 * stride;
      phaseX = stride * (n % 3);
      phaseY = stride * ((n / 3) % 3);
    }
    // Columns and rows keep their phase; an origin left of or above the frame is moved on by
    // whole steps.
    scan.mStartX = phaseX - box.mMinX;
    while (scan.mStartX < 0) scan.mStartX += scan.mStep;
    scan.mStartY = phaseY - box.mMinY;
    while (scan.mStartY < 0) scan.mStartY += scan.mStep;
    if (mOffsetsWidth[size_t(k)] != rowLength) {
      for (HaarFeature& feature : mLevels[size_t(k)]) {
        int across = 1, down = 1;
        HaarKindCells(feature.mKind, across, down);
        std::fill(std::begin(feature.mOffsets), std::end(feature.mOffsets), 0);
        for (int r = 0; r <= down; ++r)
          for (int c = 0; c <= across; ++c)
            feature.mOffsets[r * 4 + c] =
                (feature.mY + r * feature.mCellHeight) * rowLength + feature.mX + c * feature.mCellWidth;
      }
      mOffsetsWidth[size_t(k)] = rowLength;
    }
    mScanLevels = k + 1;
  }
}

bool FaceDetectorHaarImpl::Evaluate(int inLevel, const uint32_t* inOrigin, int32_t& outSum) const {
  // Box sums in unsigned arithmetic: the integral wraps on large frames, the differences do not.
  uint32_t sum = 0;  // the cascade's signed sum, wrapping as 32-bit integers do
  for (const HaarFeature& feature : mLevels[size_t(inLevel)]) {
    const int32_t* at = feature.mOffsets;
    auto cell = [&](int inC, int inR) {
      return int32_t(inOrigin[at[(inR + 1) * 4 + inC + 1]] - inOrigin[at[inR * 4 + inC + 1]] -
                     inOrigin[at[(inR + 1) * 4 + inC]] + inOrigin[at[inR * 4 + inC]]);
    };
    // The numerator of the feature's value; the vote compares it with the bound made from the
    // threshold, which the quotient would have been compared with.
    int32_t numerator = 0;
    switch (feature.mKind) {
      case 0: numerator = cell(0, 0) - cell(0, 1); break;
      case 1: numerator = cell(0, 0) - cell(1, 0); break;
      case 2: numerator = (cell(0, 0) + cell(0, 2)) / 2 - cell(0, 1); break;
      case 3: numerator = (cell(0, 0) + cell(2, 0)) / 2 - cell(1, 0); break;
      case 4: numerator = cell(0, 0) + cell(1, 1) - cell(1, 0) - cell(0, 1); break;
      case 5: numerator = cell(0, 0); break;
      case 6: {
        const int32_t whole = int32_t(inOrigin[at[15]] - inOrigin[at[3]] - inOrigin[at[12]] + inOrigin[at[0]]);
        numerator = whole - 9 * cell(1, 1);
        break;
      }
      default: break;
    }
    const bool below = int64_t(numerator) < feature.mNumeratorBound;
    const bool vote = feature.mPolarity == 1 ? below : !below;
    sum += vote ? uint32_t(feature.mWeight) : 0u - uint32_t(feature.mWeight);
    if (int32_t(sum) < feature.mRejectThreshold) return false;
  }
  outSum = int32_t(sum);
  return true;
}

FaceCandidate FaceDetectorHaarImpl::Accepted(int32_t inX, int32_t inY, int32_t inWidth, int32_t inHeight, int inLevel,
                                             int32_t inSum) const {
  const int64_t last = mLevels[0].back().mRejectThreshold;
  FaceCandidate candidate;
  candidate.mLeft = inX;
  candidate.mTop = inY;
  candidate.mRight = inX + inWidth;
  candidate.mBottom = inY + inHeight;
  candidate.mConfidence = int32_t(std::min<int64_t>(255, (int64_t(inSum) - last) / 16384));
  candidate.mLevel = inLevel;
  candidate.mScore = float(double(inSum) * 0x1p-20);
  return candidate;
}

void FaceDetectorHaarImpl::ScanWorker(int inWorker) {
  std::vector<FaceCandidate>& found = mWorkerCandidates[size_t(inWorker)];
  found.clear();
  const int32_t width = int32_t(mFrame.GetWidth()), height = int32_t(mFrame.GetHeight());
  const int64_t rowLength = int64_t(width) + 1;
  const uint32_t* integral = reinterpret_cast<const uint32_t*>(mIntegral.GetPixels());
  for (int k = 0; k < mScanLevels; ++k) {
    const LevelBox& box = mLevelBoxes[size_t(k)];
    const LevelScan& scan = mLevelScans[size_t(k)];
    const int32_t boxWidth = box.mMaxX - box.mMinX, boxHeight = box.mMaxY - box.mMinY;
    for (;;) {
      const int64_t y = scan.mStartY + int64_t(scan.mStep) * AtomicIncrement(mLevelRows[size_t(k)]);
      if (y >= int64_t(height) - box.mMaxY) break;
      // The window of origin (x, y) is read one element right of and below it.
      const uint32_t* row = integral + (y + 1) * rowLength + 1;
      for (int32_t x = scan.mStartX; x < width - box.mMaxX; x += scan.mStep) {
        int32_t sum = 0;
        if (Evaluate(k, row + x, sum)) found.push_back(Accepted(x, int32_t(y), boxWidth, boxHeight, k, sum));
      }
    }
  }
}

void FaceDetectorHaarImpl::Recheck(std::vector<FaceCandidate>& ioCandidates) {
  const int32_t width = int32_t(mFrame.GetWidth()), height = int32_t(mFrame.GetHeight());
  const int64_t rowLength = int64_t(width) + 1;
  const uint32_t* integral = reinterpret_cast<const uint32_t*>(mIntegral.GetPixels());
  mMarks.assign(size_t(width) * size_t(height), 0);
  auto mark = [&](int64_t inX, int64_t inY) -> uint32_t& { return mMarks[size_t(inY * width + inX)]; };
  for (const FaceCandidate& c : ioCandidates)
    if (c.mLeft >= 0 && c.mLeft < width && c.mTop >= 0 && c.mTop < height) mark(c.mLeft, c.mTop) |= 1u << c.mLevel;
  for (const FaceCandidate& r : mRemembered) {
    // A level this frame is too small for has no offsets for this width.
    if (r.mLevel < 0 || r.mLevel >= mScanLevels) continue;
    const LevelBox& box = mLevelBoxes[size_t(r.mLevel)];
    const int64_t d = mLevelStrides[size_t(r.mLevel)];
    const int64_t rw = int64_t(r.mRight) - r.mLeft, rh = int64_t(r.mBottom) - r.mTop;
    const uint32_t bit = 1u << r.mLevel;
    for (int64_t y = r.mTop - 2 * d; y <= r.mTop + 2 * d; y += d) {
      // The scan's bounds as well as the rectangle's.
      if (y < 0 || y + rh > height || y + box.mMaxY >= height) continue;
      for (int64_t x = r.mLeft - 2 * d; x <= r.mLeft + 2 * d; x += d) {
        if (x < 0 || x + rw > width || x + box.mMaxX >= width) continue;
        uint32_t& marks = mark(x, y);
        if (marks & bit) continue;
        marks |= bit;
        int32_t sum = 0;
        if (Evaluate(r.mLevel, integral + (y + 1) * rowLength + x + 1, sum))
          ioCandidates.push_back(Accepted(int32_t(x), int32_t(y), int32_t(rw), int32_t(rh), r.mLevel, sum));
      }
    }
  }
}

void FaceDetectorHaarImpl::Remember(const std::vector<FaceCandidate>& inCandidates) {
  auto sameRectangle = [](const FaceCandidate& inA, const FaceCandidate& inB) {
    return inA.mLeft == inB.mLeft && inA.mTop == inB.mTop && inA.mRight == inB.mRight && inA.mBottom == inB.mBottom;
  };
  std::erase_if(mRemembered, [&](const FaceCandidate& inOld) {
    return std::any_of(inCandidates.begin(), inCandidates.end(),
                       [&](const FaceCandidate& inNew) { return sameRectangle(inOld, inNew); });
  });
  mRemembered.insert(mRemembered.end(), inCandidates.begin(), inCandidates.end());
  if (mRemembered.size() > kRememberedLimit)
    mRemembered.erase(mRemembered.begin(), mRemembered.end() - std::ptrdiff_t(kRememberedLimit));
}

void FaceDetectorHaarImpl::KeepBest(std::vector<FaceCandidate>& ioCandidates) const {
  if (ioCandidates.size() < 2) return;
  const double m = double(std::min(mFrame.GetWidth(), mFrame.GetHeight()));
  double best = -100000.0;
  size_t chosen = 0;
  for (size_t i = 0; i < ioCandidates.size(); ++i) {
    const FaceCandidate& c = ioCandidates[i];
    if (c.mRight == c.mLeft) continue;
    const double value = (double(c.mBottom - c.mTop) + m) * c.mConfidence / (2.0 * m);
    if (value > best) {
      best = value;
      chosen = i;
    }
  }
  const FaceCandidate kept = ioCandidates[chosen];
  ioCandidates.assign(1, kept);
}

bool FaceDetectorHaarImpl::GetFaceCandidates(const Image& inImage, std::vector<FaceCandidate>& outCandidates,
                                             int inFlags, float inGate) {
  ProfileScope scope("GetFaceCandidates");
  outCandidates.clear();
  if (!IsDetectorFormat(inImage)) return false;
  mFlags = inFlags;
  if (mFlags & kIncremental) mCallCount = mCallCount == INT32_MAX ? 0 : mCallCount + 1;
  if (!IsUsable()) {
    mRemembered.clear();
    return true;
  }
  mWorkers = GetParallelism();
  if (!Prepare(inImage, mWorkers)) {
    if (mWorkers >= 2) WorkerPool::Release();
    mRemembered.clear();
    return true;
  }
  mWorkerCandidates.resize(size_t(mWorkers));
  PlanScan(int(mFrame.GetWidth()), int(mFrame.GetHeight()));
  if (mWorkers >= 2)
    RunOnPool(this, &FaceDetectorHaarImpl::ScanWorker, true);
  else
    ScanWorker(0);
  for (int w = 0; w < mWorkers; ++w)
    outCandidates.insert(outCandidates.end(), mWorkerCandidates[size_t(w)].begin(),
                         mWorkerCandidates[size_t(w)].end());
  // In the order one worker finds them (level, row, column), whichever worker took which row: the
  // memory keeps the newest hundred and the best pick the first of equals, so order matters.
  if (mWorkers >= 2)
    std::sort(outCandidates.begin(), outCandidates.end(), [](const FaceCandidate& inA, const FaceCandidate& inB) {
      return std::tie(inA.mLevel, inA.mTop, inA.mLeft) < std::tie(inB.mLevel, inB.mTop, inB.mLeft);
    });
  if ((mFlags & kIncremental) && inGate < 0.5f && !(mFlags & kWideInterleave)) {
    Recheck(outCandidates);
    Remember(outCandidates);
  } else {
    mRemembered.clear();
  }
  if (mFlags & kBestOnly) KeepBest(outCandidates);
  return true;
}

bool FaceDetectorHaarImpl::PrepareOnPool(const Image& inImage) {
  if (!IsDetectorFormat(inImage)) return false;
  const int workers = GetParallelism();
  const bool prepared = Prepare(inImage, workers);
  if (workers >= 2) WorkerPool::Release();
  return prepared;
}

bool FaceDetectorHaarImpl::PrepareImages(const Image& inImage, Image& ioGrey) {
  if (!IsDetectorFormat(inImage)) return false;
  const uint32_t width = inImage.GetWidth(), height = inImage.GetHeight();
  ioGrey.Allocate(width, height, PixelFormat_UInt8);
  if (!Prepare(inImage, 1) || width == 0 || height == 0) return true;
  const uint32_t* integral = reinterpret_cast<const uint32_t*>(mIntegral.GetPixels());
  const size_t rowLength = size_t(width) + 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* above = integral + y * rowLength;
    const uint32_t* below = above + rowLength;
    uint8_t* out = ioGrey.GetWritableRow(int(y));
    if (out == nullptr) return true;
    for (uint32_t x = 0; x < width; ++x) out[x] = uint8_t(below[x + 1] + above[x] - above[x + 1] - below[x]);
  }
  return true;
}

}  // namespace vek::gfx::fdetector

namespace vek::gfx {

namespace {

// The installed model, read once per process; a block that cannot be used is reported once.
const std::vector<uint8_t>& InstalledFaceModel() {
  static std::once_flag once;
  static std::vector<uint8_t> bytes;
  std::call_once(once, [] {
    Path path = Path::ExecutablePath();
    path.SetParts(MBString(fdetector::kFaceModelFileName), kPathFileName);
    if (FILE* file = path.Open("rb")) {
      // A file longer than any block is not one, and is not read.
      const long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
      if (length > 0 && size_t(length) <= fdetector::kLargestModelFile && std::fseek(file, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(length));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
      }
      std::fclose(file);
    }
    fdetector::HaarFaceModel model;
    const fdetector::HaarModelFault fault = fdetector::ReadHaarFaceModel(bytes.data(), bytes.size(), model);
    if (fault != fdetector::HaarModelFault::kNone)
      DebugPrint("Face detector: the model %s is %s; no face will be found\n", path.GetText().GetUTF8().c_str(),
                 fdetector::DescribeHaarModelFault(fault));
  });
  return bytes;
}

}  // namespace

FaceDetector* CreateFaceDetector() {
  const std::vector<uint8_t>& model = InstalledFaceModel();
  return new fdetector::FaceDetectorHaarImpl(model.data(), model.size());
}

}  // namespace vek::gfx
