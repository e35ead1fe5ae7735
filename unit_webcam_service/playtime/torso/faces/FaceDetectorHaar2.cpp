#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaar2.h"

#include "unit_webcam_service/playtime/torso/faces/DetectionIntegrals.h"
#include "unit_webcam_service/playtime/torso/faces/HaarFaceModel.h"
#include "vek/Atomic.h"
#include "vek/Diagnostics.h"
#include "vek/Path.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

namespace vek::gfx::fdetector2 {

namespace {

constexpr double kScaleStep = 1.080059738892306;  // 2^(1/9)
constexpr size_t kLargestBlockFile = size_t(1) << 26;

bool CentredOnZero(float inMin, float inMax) { return std::fabs(double(inMin) + double(inMax)) <= 0.001; }

}  // namespace

int32_t FaceDetectorHaarImpl::ScanStep(int inScale) { return int32_t(std::pow(kScaleStep, inScale) + 0.5); }

HaarCascade FaceDetectorHaarImpl::MirrorCascade(const HaarCascade& inCascade, int32_t inWidth) {
  HaarCascade out = inCascade;
  out.mAngleAMin = -inCascade.mAngleAMax;
  out.mAngleAMax = -inCascade.mAngleAMin;
  out.mAngleBMin = -inCascade.mAngleBMax;
  out.mAngleBMax = -inCascade.mAngleBMin;
  for (HaarFeature& f : out.mFeatures) {
    f.mX = inWidth - KindColumns(f.mKind) * f.mCellWidth - f.mX;
    if (f.mKind < kCascadeKindCount) {
      const HaarKind& kind = kHaarKinds[f.mKind];
      if (kind.mFlipsPolarity) {
        f.mPolarity = f.mPolarity == 0 ? 1 : 0;
        f.mThreshold = 256 - f.mThreshold;
      } else {
        f.mKind = uint8_t(kind.mMirror);
      }
    }
    f.mAngleAVote = -f.mAngleAVote;
    f.mAngleBVote = -f.mAngleBVote;
  }
  return out;
}

void FaceDetectorHaarImpl::ScaleCascade(const std::vector<HaarFeature>& inFeatures, int32_t inWidth, int32_t inHeight,
                                        double inFactor, std::vector<HaarFeature>& outFeatures, int32_t& outWidth,
                                        int32_t& outHeight) {
  const double s = inFactor;
  const int32_t ws = int32_t(inWidth * s + 0.5), hs = int32_t(inHeight * s + 0.5);
  outWidth = ws;
  outHeight = hs;
  outFeatures = inFeatures;
  for (HaarFeature& f : outFeatures) {
    const int c = KindColumns(f.mKind), r = KindRows(f.mKind);
    int32_t w = int32_t(f.mCellWidth * s + 0.5), h = int32_t(f.mCellHeight * s + 0.5);
    if (c * w > ws) w -= 1;
    if (r * h > hs) h -= 1;
    const double cx = (f.mX + c * f.mCellWidth / 2.0) * s, cy = (f.mY + r * f.mCellHeight / 2.0) * s;
    int32_t x = std::max(0, int32_t(cx - c * w / 2.0 + 0.5)), y = std::max(0, int32_t(cy - r * h / 2.0 + 0.5));
    while (x > 0 && x + c * w > ws) --x;
    while (y > 0 && y + r * h > hs) --y;
    f.mCellWidth = w;
    f.mCellHeight = h;
    f.mX = x;
    f.mY = y;
  }
}

FaceDetectorHaarImpl::FaceDetectorHaarImpl(int inKind, const uint8_t* inBlock, size_t inLength)
    : mKind(inKind), mColourTable(kCascadeColourTableSize, 0) {
  int32_t window[2] = {0, 0};
  std::vector<HaarCascade> read;
  mLoaded = ReadCascades(inBlock, inLength, window, read, mColourTable.data());
  mLastBest.mLevel = -1;
  if (!mLoaded) return;
  const int32_t width = window[0], height = window[1];
  std::vector<HaarCascade> cascades = read;
  std::vector<int32_t> map(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    HaarCascade& c = cascades[i];
    c.mAngleBMin = std::max(c.mAngleBMin, -90.0f);
    c.mAngleBMax = std::min(c.mAngleBMax, 90.0f);
    map[i] = int32_t(i);
    if (!CentredOnZero(c.mAngleAMin, c.mAngleAMax) || !CentredOnZero(c.mAngleBMin, c.mAngleBMax)) {
      HaarCascade copy = MirrorCascade(c, width);
      if (copy.mParent >= 0) copy.mParent = map[size_t(copy.mParent)];
      map[i] = int32_t(cascades.size());
      cascades.push_back(std::move(copy));
    }
  }
  mCascades.resize(cascades.size());
  double factor = 1.0, size = width;
  float single = 1.0f;
  for (int n = 0; n < kScaleCount; ++n) {
    factor = mKind <= 0 ? double(single) : size / width;
    for (size_t i = 0; i < cascades.size(); ++i) {
      ScaledCascade& out = mCascades[i];
      ScaleCascade(cascades[i].mFeatures, width, height, factor, out.mFeatures[size_t(n)], out.mWidth[size_t(n)],
                   out.mHeight[size_t(n)]);
      out.mStep[size_t(n)] = ScanStep(n);
    }
    single = float(double(single) * kScaleStep);
    size = (size + 2.0) * kScaleStep;
  }
  for (size_t i = 0; i < cascades.size(); ++i) {
    ScaledCascade& out = mCascades[i];
    out.mFlags = cascades[i].mFlags;
    out.mParent = cascades[i].mParent;
    out.mAngleAMin = cascades[i].mAngleAMin;
    out.mAngleAMax = cascades[i].mAngleAMax;
    out.mAngleBMin = cascades[i].mAngleBMin;
    out.mAngleBMax = cascades[i].mAngleBMax;
  }
}

FaceDetectorHaarImpl::~FaceDetectorHaarImpl() = default;

bool FaceDetectorHaarImpl::GetCascadeInfo(int inIndex, FaceCascadeInfo& outInfo) {
  outInfo.mRollLower = -90.0f;
  outInfo.mRollUpper = 90.0f;
  outInfo.mYawLower = -90.0f;
  outInfo.mYawUpper = 90.0f;
  if (inIndex < 0 || size_t(inIndex) >= mCascades.size()) return false;
  const ScaledCascade& c = mCascades[size_t(inIndex)];
  outInfo.mKind = c.mFlags;
  outInfo.mIdentifier = c.mParent;
  outInfo.mRollLower = c.mAngleAMin;
  outInfo.mRollUpper = c.mAngleAMax;
  outInfo.mYawLower = c.mAngleBMin;
  outInfo.mYawUpper = c.mAngleBMax;
  return true;
}

void FaceDetectorHaarImpl::Bind() {
  for (ScaledCascade& c : mCascades)
    for (int n = 0; n < kScaleCount; ++n)
      if (c.mWidth[size_t(n)] <= mWidth && c.mHeight[size_t(n)] <= mHeight)
        for (HaarFeature& f : c.mFeatures[size_t(n)]) f.BindToStride(mWidth + 1);
}

void FaceDetectorHaarImpl::RunJob(void (FaceDetectorHaarImpl::*inJob)(int)) {
  if (mWorkers >= 2) {
    WorkerPool::Run(NewMemberCallback1Arg(this, inJob), false);
  } else {
    (this->*inJob)(0);
    if (inJob == &FaceDetectorHaarImpl::IntegralJob) (this->*inJob)(1);
  }
}

void FaceDetectorHaarImpl::GreyRows(int) {
  const bool yuv = mInput.GetFormat() == PixelFormat_YUV;
  uint8_t* grey = mGrey.GetWritablePixels();
  const int64_t stride = mGrey.GetStride();
  for (int32_t y = AtomicIncrement(mShared); y < mHeight; y = AtomicIncrement(mShared))
    GreyWithBorderRow(mInput.GetRow(y), mWidth, yuv, grey + (int64_t(y) + 1) * stride);
}

void FaceDetectorHaarImpl::IntegralJob(int inWorker) {
  if (inWorker == 0) {
    // Row 0 repeats row 1, as the bordered grey image has it; the integral does not read it.
    uint8_t* grey = mGrey.GetWritablePixels();
    if (mHeight > 0) std::copy(grey + mGrey.GetStride(), grey + mGrey.GetStride() + mWidth + 1, grey);
    mIntegralsMade = IntegralImage(mGrey, mGreyIntegral);
  } else if (inWorker == 1) {
    const std::vector<uint8_t>& table = mInput.GetFormat() == PixelFormat_YUV ? mYUVColourTable : mColourTable;
    if (!ColourTableIntegral(mInput, table.data(), table.size(), mColourIntegral)) mColourIntegral = Image();
  }
}

bool FaceDetectorHaarImpl::EvaluateCascade(const std::vector<HaarFeature>& inFeatures, int64_t inOrigin,
                                           bool inTracking, float& outSum) const {
  float sum = 0.0f;
  for (const HaarFeature& f : inFeatures) {
    const int32_t v = f.Evaluate(mGreySums, mColourSums, inOrigin);
    const bool against = f.mPolarity == 0 ? v > f.mThreshold : v < f.mThreshold;
    sum += against ? -f.mVote : f.mVote;
    if ((inTracking ? f.mTrackingRejectThreshold : f.mRejectThreshold) > sum) return false;
    if (f.mFlags & kEndOfStage) sum = 0.0f;
  }
  outSum = sum;
  return true;
}

void FaceDetectorHaarImpl::EstimateAngles(const ScaledCascade& inCascade, int inScale, int64_t inOrigin, float& outA,
                                          float& outB) const {
  double a = 0.0, b = 0.0;
  int counted = 0;
  for (const HaarFeature& f : inCascade.mFeatures[size_t(inScale)]) {
    const int32_t v = f.Evaluate(mGreySums, mColourSums, inOrigin);
    const bool against = f.mPolarity == 0 ? v > f.mThreshold : v < f.mThreshold;
    if ((against ? -f.mVote : f.mVote) > 0.0f) {
      a += f.mAngleAVote;
      b += f.mAngleBVote;
      ++counted;
    }
  }
  if (counted > 0) {
    a /= counted;
    b /= counted;
  }
  outA = std::clamp(float(a), inCascade.mAngleAMin, inCascade.mAngleAMax);
  outB = std::clamp(float(b), inCascade.mAngleBMin, inCascade.mAngleBMax);
}

void FaceDetectorHaarImpl::EvaluateWindow(int32_t inX, int32_t inY, int inScale, bool inTracking,
                                          std::vector<FaceCandidate>& ioFound) {
  const int64_t p = int64_t(inY) * (mWidth + 1) + inX;
  // Acceptance of each cascade at this window, for the children that name it.
  bool accepted[64];
  std::vector<char> more(mCascades.size() > 64 ? mCascades.size() : 0);
  for (size_t c = 0; c < mCascades.size(); ++c) {
    const ScaledCascade& cascade = mCascades[c];
    bool ok = false;
    float sum = 0.0f;
    const bool parentOk =
        cascade.mParent < 0 || (c < 64 ? accepted[cascade.mParent] : more[size_t(cascade.mParent)] != 0);
    if (parentOk) ok = EvaluateCascade(cascade.mFeatures[size_t(inScale)], p, inTracking, sum);
    if (c < 64) accepted[c] = ok;
    if (!more.empty()) more[c] = ok;
    if (!ok || (cascade.mFlags & kGateCascade)) continue;
    const std::vector<HaarFeature>& features = cascade.mFeatures[size_t(inScale)];
    FaceCandidate found;
    EstimateAngles(cascade, inScale, p, found.mRoll, found.mYaw);
    const float last = features.empty()                ? 0.0f
                       : inTracking ? features.back().mTrackingRejectThreshold
                                    : features.back().mRejectThreshold;
    const float margin = sum - last;
    const double confidence = double(margin) * 64.0;
    found.mLeft = inX;
    found.mTop = inY;
    found.mRight = inX + cascade.mWidth[size_t(inScale)];
    found.mBottom = inY + cascade.mHeight[size_t(inScale)];
    found.mConfidence = confidence < 0.0 ? 0 : confidence > 255.0 ? 255 : int32_t(confidence);
    found.mLevel = inScale;
    found.mScore = margin;
    found.mSpare = int32_t(c);
    ioFound.push_back(found);
  }
}

void FaceDetectorHaarImpl::ScanAllPositions(int inWorker) {
  std::vector<FaceCandidate>& found = mWorkerResults[size_t(inWorker)];
  std::vector<int64_t>& keys = mWorkerKeys[size_t(inWorker)];
  const ScaledCascade& first = mCascades[0];
  for (int n = 0; n < kScaleCount; ++n) {
    const int32_t ws = first.mWidth[size_t(n)], hs = first.mHeight[size_t(n)];
    if (ws > mWidth || hs > mHeight) break;
    int32_t g = first.mStep[size_t(n)], px = 0, py = 0;
    const int32_t k = mFrameCounter;
    if ((mFlags & kTracking) && k < 10) {
    } else if (mKind > 0 && (mFlags & kTracking) && mMisses < 10) {
      if (g < 3) {
        g = 3;
        px = k % 3;
        py = (k / 3) % 3;
      }
    } else if (mFlags & (kRefine | kTracking)) {
      px = g * (k % 3);
      py = g * ((k / 3) % 3);
      g *= 3;
    }
    for (;;) {
      const int64_t y = py + int64_t(g) * AtomicIncrement(mScaleRows[size_t(n)]);
      if (y >= mHeight - hs) break;
      const int64_t rowKey = (int64_t(n) * (mHeight + 1) + y) * (mWidth + 1);
      for (int32_t x = px; x < mWidth - ws; x += g) {
        EvaluateWindow(x, int32_t(y), n, false, found);
        keys.resize(found.size(), rowKey + x);
      }
    }
  }
}

void FaceDetectorHaarImpl::ScanListedPositions(int inWorker) {
  std::vector<FaceCandidate>& found = mWorkerResults[size_t(inWorker)];
  std::vector<int64_t>& keys = mWorkerKeys[size_t(inWorker)];
  const bool tracking = (mFlags & kTracking) != 0;
  const int32_t count = int32_t(mPositions.size());
  for (int32_t i = AtomicIncrement(mShared); i < count; i = AtomicIncrement(mShared)) {
    const Position& at = mPositions[size_t(i)];
    EvaluateWindow(at.mX, at.mY, at.mScale, tracking, found);
    keys.resize(found.size(), i);
  }
}

void FaceDetectorHaarImpl::ClearWorkerResults() {
  for (std::vector<FaceCandidate>& list : mWorkerResults) list.clear();
  for (std::vector<int64_t>& keys : mWorkerKeys) keys.clear();
}

void FaceDetectorHaarImpl::InsertWorkerResults(std::vector<FaceCandidate>& ioOut) {
  // Which worker took which rows is an accident of timing; the tie rules of the best candidate and
  // of the tracking update read the order, so it is the order of one thread's scan. A window's
  // candidates lie together in one worker's list, in cascade order, which the stable sort keeps.
  std::vector<std::pair<int64_t, const FaceCandidate*>> all;
  for (size_t w = 0; w < mWorkerResults.size(); ++w)
    for (size_t i = 0; i < mWorkerResults[w].size(); ++i) all.emplace_back(mWorkerKeys[w][i], &mWorkerResults[w][i]);
  std::stable_sort(all.begin(), all.end(), [](const auto& inA, const auto& inB) { return inA.first < inB.first; });
  std::vector<FaceCandidate> ordered;
  ordered.reserve(all.size());
  for (const auto& entry : all) ordered.push_back(*entry.second);
  ioOut.insert(ioOut.begin(), ordered.begin(), ordered.end());
}

void FaceDetectorHaarImpl::ScanList(std::vector<FaceCandidate>& ioOut) {
  ClearWorkerResults();
  mShared = 0;
  RunJob(&FaceDetectorHaarImpl::ScanListedPositions);
  InsertWorkerResults(ioOut);
}

bool FaceDetectorHaarImpl::GetFaceCandidates(const Image& inImage, std::vector<FaceCandidate>& outCandidates,
                                             int inFlags, float inLevel) {
  ProfileScope scope("GetFaceCandidates");
  outCandidates.clear();
  if (!mLoaded) return false;
  const int64_t width = inImage.GetWidth(), height = inImage.GetHeight();
  // Integral offsets are 32-bit.
  if ((width + 1) * (height + 1) > INT32_MAX) return false;
  if (width != mWidth || height != mHeight) {
    mWidth = int32_t(width);
    mHeight = int32_t(height);
    Bind();
    mFrameCounter = 0;
    mLastBest = FaceCandidate();
    mLastBest.mLevel = -1;
    mMisses = 0;
  }
  const int32_t format = inImage.GetFormat();
  if ((format != PixelFormat_RGB && format != PixelFormat_YUV) ||
      !inImage.GetDescriptor().Matches(uint32_t(mWidth), uint32_t(mHeight), format) || inImage.GetPixels() == nullptr)
    return false;
  mInput = inImage;
  mFlags = inFlags;
  if (mFlags & (kRefine | kTracking)) mFrameCounter = mFrameCounter == INT32_MAX ? 0 : mFrameCounter + 1;
  if (format == PixelFormat_YUV && mYUVColourTable.empty()) {
    mYUVColourTable.resize(kYUVColourTableSize);
    fdetector::ExpandColourTableForYUV(mColourTable.data(), mYUVColourTable.data());
    ++mYUVTableBuilds;
  }

  mWorkers = GetParallelism();
  mGrey.Allocate(uint32_t(mWidth + 1), uint32_t(mHeight + 1), PixelFormat_UInt8);
  mIntegralsMade = false;
  if (mGrey.GetWritablePixels() != nullptr) {
    mShared = 0;
    RunJob(&FaceDetectorHaarImpl::GreyRows);
    RunJob(&FaceDetectorHaarImpl::IntegralJob);
  }
  if (!mIntegralsMade || !mColourIntegral.IsValid() || mCascades.empty()) {
    if (mWorkers >= 2) WorkerPool::Release();
    mEarlier.clear();
    return true;
  }
  mGreySums = reinterpret_cast<const uint32_t*>(mGreyIntegral.GetPixels());
  mColourSums = reinterpret_cast<const uint32_t*>(mColourIntegral.GetPixels());
  mWorkerResults.resize(size_t(mWorkers));
  mWorkerKeys.resize(size_t(mWorkers));
  const ScaledCascade& first = mCascades[0];

  // Near the last face first.
  if ((mFlags & kTracking) && mLastBest.mLevel >= 0 && mMisses < 3) {
    mPositions.clear();
    const int k = mLastBest.mLevel;
    for (int m : {k, k + 1, k - 1}) {
      if (m < 0 || m >= kScaleCount) continue;
      const int32_t ws = first.mWidth[size_t(m)], hs = first.mHeight[size_t(m)];
      if (ws > mWidth || hs > mHeight) continue;
      const int32_t t = std::max(1, first.mStep[size_t(m)] / 2);
      const int32_t bx = mLastBest.mLeft, by = mLastBest.mTop;
      for (int32_t y = std::max(0, by - 4 * t); y <= std::min(mHeight - hs, by + 4 * t); y += t)
        for (int32_t x = std::max(0, bx - 4 * t); x <= std::min(mWidth - ws, bx + 4 * t); x += t)
          mPositions.push_back({x, y, m});
    }
    ScanList(outCandidates);
  }
  if (!(mFlags & kTracking) || outCandidates.empty()) {
    ClearWorkerResults();
    for (std::atomic<int32_t>& row : mScaleRows) row = 0;
    RunJob(&FaceDetectorHaarImpl::ScanAllPositions);
    InsertWorkerResults(outCandidates);
  }
  const bool refine = (mFlags & kRefine) && inLevel < 0.5f;
  if (refine) {
    std::vector<uint32_t> mask(size_t(mWidth) * size_t(mHeight), 0);
    auto bit = [&](int32_t inX, int32_t inY) -> uint32_t& { return mask[size_t(inY) * size_t(mWidth) + size_t(inX)]; };
    for (const FaceCandidate& c : outCandidates) bit(c.mLeft, c.mTop) |= 1u << c.mLevel;
    mPositions.clear();
    for (const FaceCandidate& e : mEarlier) {
      const int m = e.mLevel;
      const int32_t u = first.mStep[size_t(m)];
      const int32_t ew = e.mRight - e.mLeft, eh = e.mBottom - e.mTop;
      // An earlier window this frame cannot hold (its size changed) is not searched.
      if (first.mWidth[size_t(m)] > mWidth || first.mHeight[size_t(m)] > mHeight || ew > mWidth || eh > mHeight)
        continue;
      for (int32_t y = std::max(0, e.mTop - 2 * u); y <= std::min(mHeight - eh, e.mTop + 2 * u); y += u)
        for (int32_t x = std::max(0, e.mLeft - 2 * u); x <= std::min(mWidth - ew, e.mLeft + 2 * u); x += u) {
          if (x + first.mWidth[size_t(m)] > mWidth || y + first.mHeight[size_t(m)] > mHeight) continue;
          uint32_t& marks = bit(x, y);
          if (marks & (1u << m)) continue;
          marks |= 1u << m;
          mPositions.push_back({x, y, m});
        }
    }
    ScanList(outCandidates);
  }
  if (mWorkers >= 2) WorkerPool::Release();

  if (refine) {
    auto same = [](const FaceCandidate& inA, const FaceCandidate& inB) {
      return inA.mLeft == inB.mLeft && inA.mTop == inB.mTop && inA.mRight == inB.mRight && inA.mBottom == inB.mBottom;
    };
    std::erase_if(mEarlier, [&](const FaceCandidate& inOld) {
      return std::any_of(outCandidates.begin(), outCandidates.end(),
                         [&](const FaceCandidate& inNew) { return same(inOld, inNew); });
    });
    mEarlier.insert(mEarlier.end(), outCandidates.begin(), outCandidates.end());
    if (mEarlier.size() > kEarlierLimit)
      mEarlier.erase(mEarlier.begin(), mEarlier.end() - std::ptrdiff_t(kEarlierLimit));
  } else {
    mEarlier.clear();
  }
  if ((mFlags & kBestOnly) && outCandidates.size() > 1) {
    const double m = double(std::min(mWidth, mHeight));
    double best = -100000.0;
    size_t chosen = 0;
    for (size_t i = 0; i < outCandidates.size(); ++i) {
      const FaceCandidate& c = outCandidates[i];
      if (c.mRight == c.mLeft) continue;
      const double value = (double(c.mBottom - c.mTop) + m) * c.mConfidence / (2.0 * m);
      if (value > best) {
        best = value;
        chosen = i;
      }
    }
    const FaceCandidate kept = outCandidates[chosen];
    outCandidates.assign(1, kept);
  }
  if (mFlags & kTracking) {
    if (outCandidates.empty()) {
      mMisses = mMisses == INT32_MAX ? mMisses : mMisses + 1;
    } else {
      mLastBest = outCandidates[0];
      for (const FaceCandidate& c : outCandidates)
        if (c.mScore > mLastBest.mScore) mLastBest = c;
      mMisses = 0;
    }
  }
  return true;
}

namespace {

// The installed block of a kind, read once per process on first use.
const std::vector<uint8_t>& InstalledBlock(int inIndex) {
  static std::once_flag once[2];
  static std::vector<uint8_t> bytes[2];
  std::call_once(once[inIndex], [inIndex] {
    Path path = Path::ExecutablePath();
    path.SetParts(MBString(kCascadeFileNames[inIndex]), kPathFileName);
    if (FILE* file = path.Open("rb")) {
      const long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
      if (length > 0 && size_t(length) <= kLargestBlockFile && std::fseek(file, 0, SEEK_SET) == 0) {
        bytes[inIndex].resize(size_t(length));
        bytes[inIndex].resize(std::fread(bytes[inIndex].data(), 1, bytes[inIndex].size(), file));
      }
      std::fclose(file);
    }
    if (bytes[inIndex].empty())
      DebugPrint("Face detector 2: no cascade block at %s; no face will be found\n", path.GetText().GetUTF8().c_str());
  });
  return bytes[inIndex];
}

}  // namespace

FaceDetector* CreateFaceDetector2(int inKind) {
  const std::vector<uint8_t>& block = InstalledBlock(inKind <= 0 ? 0 : 1);
  return new (std::nothrow) FaceDetectorHaarImpl(inKind, block.data(), block.size());
}

}  // namespace vek::gfx::fdetector2
