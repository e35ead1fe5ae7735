#include "unit_webcam_service/playtime/motion/points/KLT.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/motion/points/PatchSearch.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

// Ids are never reused, also across trackers and restarts.
std::atomic<int64_t> gNextFeatureId{0};

constexpr int kSearchDivisor = 20;
constexpr double kLowerStrengthRatio = 0.66;
constexpr double kUpperStrengthRatio = 1.5;
// 15 per byte of the template, and a margin of 0.5 per byte over the second best.
constexpr int kWorstMatch = 5445;
constexpr int kLeastMargin = 181;
constexpr double kTopUpStrength = 0.001;
constexpr double kThresholdAfterTopUp = 0.0005;
// Below this many pixels (about 128 x 128) the measure costs less on the calling thread than the
// hand-over to the workers saves: two workers only broke even at 128 x 96.
constexpr int64_t kMinPooledMeasurePixels = 16384;
// A feature's search visits every position of its window ((2r + 1)^2 for the search radius r),
// comparing the corner measure and, for the few alike, the patch: some 1.7 ns a position on one
// thread at 320x180, five light pixels' work.
constexpr int64_t kSearchPositionWork = 5;
// A feature's support test walks the cells within 20 pixels: some 180 ns on one thread at
// 320x180, 512 light pixels' work.
constexpr int64_t kSupportWork = 512;

// Strongest first; equal strengths in the order they were found (raster order).
struct StrongerCandidate {
  bool operator()(const KLTCandidate& inA, const KLTCandidate& inB) const {
    if (inA.mStrength != inB.mStrength) return inA.mStrength > inB.mStrength;
    return inA.mY != inB.mY ? inA.mY < inB.mY : inA.mX < inB.mX;
  }
};

// Brings more of a candidate list into order, as the top-up reaches it: the top-up often stops
// after a small share of the candidates (or does not run), so the lists are not sorted whole.
void SortMore(std::vector<KLTCandidate>& ioList, size_t& ioSorted) {
  const size_t count = std::max<size_t>(256, ioSorted);
  const auto begin = ioList.begin() + ptrdiff_t(ioSorted);
  const auto middle = ioList.begin() + ptrdiff_t(std::min(ioList.size(), ioSorted + count));
  if (middle != ioList.end()) std::nth_element(begin, middle, ioList.end(), StrongerCandidate());
  std::sort(begin, middle, StrongerCandidate());
  ioSorted = size_t(middle - ioList.begin());
}

// Twice the smaller eigenvalue of [[Sxx, Sxy], [Sxy, Syy]].
inline double MinEigenMeasure(double inSxx, double inSyy, double inSxy) {
  const double difference = inSxx - inSyy;
  return (inSxx + inSyy) - std::sqrt(4.0 * inSxy * inSxy + difference * difference);
}

// The neighbours of each feature within the radius, found through a grid of cells of half the
// radius: a feature is supported when more than 3 of them (itself included), and more than a
// third of them, move alike. The verdict (1 supported) goes into the record's int field.
class SupportJob {
public:
  static constexpr double kRadius = 20.0;
  static constexpr double kLargestMotionDifference = 2.9;

  SupportJob(std::vector<KLTFeatureInfo>& ioFeatures, int inWidth, int inHeight)
      : mFeatures(ioFeatures), mCellSize(std::max(1, int(kRadius * 0.5))) {
    mGridWidth = std::max(1, (inWidth + mCellSize - 1) / mCellSize);
    mGridHeight = std::max(1, (inHeight + mCellSize - 1) / mCellSize);
  }

  // Files every feature in the cell it lies in; false when the grid cannot be had.
  bool Link(const std::vector<KLTFeature>& inFeatures) {
    try {
      mHeads.assign(size_t(mGridWidth) * size_t(mGridHeight), -1);
      mNext.assign(mFeatures.size(), -1);
      mMotion.resize(mFeatures.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (size_t i = 0; i < mFeatures.size(); ++i) {
      const KLTFeature& f = inFeatures[i];
      mMotion[i] = {double(f.mX - f.mPreviousX), double(f.mY - f.mPreviousY)};
      const int gx = f.mX / mCellSize, gy = f.mY / mCellSize;
      if (gx < 0 || gy < 0 || gx >= mGridWidth || gy >= mGridHeight) continue;
      int32_t& head = mHeads[size_t(gy) * size_t(mGridWidth) + size_t(gx)];
      mNext[i] = head;
      head = int32_t(i);
    }
    return true;
  }

  // Tests every feature on the pool, or on the calling thread when there are few.
  void TestAll() {
    mNextFeature.store(0, std::memory_order_relaxed);
    RunJobOnPool(*this, &SupportJob::Run, nullptr, kSupportWork * int64_t(mFeatures.size()));
  }

  void Run(int) {
    ForEachClaimedRow(mNextFeature, mFeatures.size(), size_t(RowsPerClaim(kSupportWork)), [&](size_t i) { Test(i); });
  }

private:
  struct Motion {
    double mX;
    double mY;
  };

  void Test(size_t inIndex) {
    KLTFeatureInfo& feature = mFeatures[inIndex];
    const double x = feature.mX, y = feature.mY;
    const Motion own = mMotion[inIndex];
    const int x0 = std::max(0, int((x - kRadius) / mCellSize));
    const int x1 = std::min(mGridWidth, int((x + kRadius + mCellSize - 1) / mCellSize));
    const int y0 = std::max(0, int((y - kRadius) / mCellSize));
    const int y1 = std::min(mGridHeight, int((y + kRadius + mCellSize - 1) / mCellSize));
    int neighbours = 0, agreeing = 0;
    for (int gy = y0; gy < y1; ++gy) {
      for (int gx = x0; gx < x1; ++gx) {
        for (int32_t j = mHeads[size_t(gy) * size_t(mGridWidth) + size_t(gx)]; j >= 0; j = mNext[size_t(j)]) {
          const KLTFeatureInfo& other = mFeatures[size_t(j)];
          const double dx = other.mX - x, dy = other.mY - y;
          if (dx * dx + dy * dy >= kRadius * kRadius) continue;
          ++neighbours;
          const double ex = mMotion[size_t(j)].mX - own.mX, ey = mMotion[size_t(j)].mY - own.mY;
          if (ex * ex + ey * ey < kLargestMotionDifference) ++agreeing;
        }
      }
    }
    feature.mId = (agreeing > 3 && agreeing > neighbours / 3) ? 1 : 0;
  }

  std::vector<KLTFeatureInfo>& mFeatures;
  int mCellSize;
  int mGridWidth = 1;
  int mGridHeight = 1;
  std::vector<int32_t> mHeads;
  std::vector<int32_t> mNext;
  std::vector<Motion> mMotion;
  std::atomic<size_t> mNextFeature{0};
};

}  // namespace

KLT::KLT() = default;

KLT::~KLT() = default;

bool KLT::Initialise() {
  mConvolver = CreateGaussianDerivativeConvolver(1.5);
  if (!mConvolver) return false;
  try {
    mFeatures.reserve(size_t(mMaxFeatures));
    mInfo.reserve(size_t(mMaxFeatures));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::unique_ptr<KLT> CreateKLT() {
  std::unique_ptr<KLT> klt(new (std::nothrow) KLT);
  if (!klt || !klt->Initialise()) return nullptr;
  return klt;
}

bool KLT::Restart(const Image& inColour, const Image& inAnalysis) { return FrameStep(inColour, inAnalysis, true); }

bool KLT::Track(const Image& inColour, const Image& inAnalysis) { return FrameStep(inColour, inAnalysis, false); }

bool KLT::FrameStep(const Image& inColour, const Image& inAnalysis, bool inRestart) {
  const PatchImageView colour = MakePatchImageView(inColour);
  if (colour.mPixels == nullptr || !inAnalysis.IsValid() || inAnalysis.GetWidth() != inColour.GetWidth() ||
      inAnalysis.GetHeight() != inColour.GetHeight())
    return false;
  if (inRestart) mFeatures.clear();

  switch (MeasureCorners(inAnalysis)) {
    case Measured::kFailed: return false;
    case Measured::kTooSmall: return true;
    case Measured::kDone: break;
  }
  mColour = colour;

  if (!mFeatures.empty()) {
    {
      ProfileScope scope("Track");
      const int64_t side = 2 * std::max(1, int(mColour.mWidth) / kSearchDivisor) + 1;
      const int64_t featureWork = kSearchPositionWork * side * side;
      mFeaturesPerClaim = RowsPerClaim(featureWork);
      mNextFeature.store(0, std::memory_order_relaxed);
      RunJobOnPool(*this, &KLT::TrackJob, nullptr, featureWork * int64_t(mFeatures.size()));
    }
    mFeatures.erase(std::remove_if(mFeatures.begin(), mFeatures.end(),
                                   [](const KLTFeature& inFeature) { return inFeature.mStatus != 1; }),
                    mFeatures.end());
    ProfileScope scope("Support");
    SupportTest();
  }
  TopUp();
  mCornerPixels = nullptr;
  mColour = PatchImageView();
  return true;
}

KLT::Measured KLT::MeasureCorners(const Image& inAnalysis) {
  const int R = kGradientRadius;
  mAnalysis = inAnalysis;
  if (mAnalysis.GetFormat() != PixelFormat_Float32) {
    Image converted;
    if (!mAnalysis.ConvertInto(converted, PixelFormat_Float32, 1)) return Measured::kFailed;
    mAnalysis = std::move(converted);
  }
  if (!mAnalysis.IsValid() || mAnalysis.GetPixels() == nullptr) return Measured::kFailed;
  const int W = int(mAnalysis.GetWidth()), H = int(mAnalysis.GetHeight());
  if (W < 3 * R || H < 3 * R) return Measured::kTooSmall;
  mInfo.clear();
  const int c = W - (2 * R + 4), d = H - (2 * R + 4);
  if (c < 1 || d < 1) return Measured::kTooSmall;

  ProfileScope scope("EIGEN");
  // Kept between frames; a holder of the last frame's measure gets its own copy first.
  if (int(mCornerImage.GetWidth()) != W || int(mCornerImage.GetHeight()) != H ||
      mCornerImage.GetFormat() != PixelFormat_Float32)
    mCornerImage = Image(uint32_t(W), uint32_t(H), PixelFormat_Float32);
  if (!mCornerImage.IsValid() || mCornerImage.GetWritablePixels() == nullptr) return Measured::kFailed;
  mCornerPixels = reinterpret_cast<float*>(mCornerImage.GetWritablePixels());
  mCornerStride = mCornerImage.GetStride() / int64_t(sizeof(float));
  // The rows no band measures.
  for (int y = 0; y < R + 2; ++y) std::memset(mCornerPixels + int64_t(y) * mCornerStride, 0, sizeof(float) * size_t(W));
  for (int y = H - R - 2; y < H; ++y)
    std::memset(mCornerPixels + int64_t(y) * mCornerStride, 0, sizeof(float) * size_t(W));
  try {
    mCandidates.resize(size_t(MostBands(d)));
  } catch (const std::bad_alloc&) {
    return Measured::kFailed;
  }
  // One band on one thread (the rows around a cut are measured twice), about four per worker
  // otherwise. Where the rows are cut changes no measure and, as the top-up merges the lists in
  // strength and raster order, no feature either.
  const int64_t pixels = int64_t(W) * H;
  const int workers = pixels < kMinPooledMeasurePixels ? 0 : WorkerPool::Acquire();
  mBandCount = workers < 2 ? 1 : std::min(MostBands(d), 4 * workers);
  mNextBand.store(0);
  if (workers >= 2) {
    if (std::unique_ptr<VirtualCallback1Arg<int, void>> job = NewMemberCallback1Arg(this, &KLT::EigenJob))
      WorkerPool::Run(std::move(job), true);
    else
      WorkerPool::Release();
  } else if (workers > 0) {
    WorkerPool::Release();
  }
  // Bands no worker took (one without scratch takes none) are measured here.
  bool done = true;
  if (EigenScratch* scratch = GetEigenScratch(c))
    for (int band; (band = mNextBand.fetch_add(1)) < mBandCount;) MeasureBand(band, *scratch);
  else
    done = mNextBand.load() >= mBandCount;
  // Lists of bands this frame did not have are not candidates of this frame.
  for (size_t i = size_t(mBandCount); i < mCandidates.size(); ++i) mCandidates[i].clear();
  return done ? Measured::kDone : Measured::kFailed;
}

int KLT::MostBands(int inRows) { return std::max(1, std::min(inRows / kBandRows, kMostBands)); }

KLT::EigenScratch* KLT::GetEigenScratch(int inColumns) {
  thread_local EigenScratch kept;
  const size_t n = size_t(inColumns);
  try {
    // Per row the gradients and their products of each column with one beyond each end (single
    // precision), and for a ring of 3 rows their sums over 3 columns (double), then the measures.
    if (kept.mProducts.size() < 5 * (n + 2)) kept.mProducts.resize(5 * (n + 2));
    if (kept.mSums.size() < 10 * n) kept.mSums.resize(10 * n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return &kept;
}

void KLT::EigenJob(int) {
  const int R = kGradientRadius;
  EigenScratch* scratch = GetEigenScratch(int(mAnalysis.GetWidth()) - (2 * R + 4));
  if (scratch == nullptr) return;
  for (int band; (band = mNextBand.fetch_add(1)) < mBandCount;) MeasureBand(band, *scratch);
}

void KLT::MeasureBand(int inBand, EigenScratch& ioScratch) {
  const int R = kGradientRadius;
  const int W = int(mAnalysis.GetWidth()), H = int(mAnalysis.GetHeight());
  const int d = H - (2 * R + 4);
  const int y0 = R + 2 + int(int64_t(d) * inBand / mBandCount), y1 = R + 2 + int(int64_t(d) * (inBand + 1) / mBandCount);
  const int x0 = R + 2, x1 = W - R - 2;
  std::vector<KLTCandidate>& list = mCandidates[size_t(inBand)];
  list.clear();
  bool room = true;
  try {
    list.reserve(size_t(std::max(0, y1 - y0)) * size_t(std::max(0, x1 - x0)));
  } catch (const std::bad_alloc&) {
    // Without its list the band still writes its corner measure; it only offers no new features.
    room = false;
  }
  const double threshold = mCornerThreshold;
  const int n = x1 - x0;
  const int64_t step = mAnalysis.GetStride() / int64_t(sizeof(float));
  auto analysisRow = [&](int inY) { return reinterpret_cast<const float*>(mAnalysis.GetRow(inY)); };
  // Rows y0 - 1 .. y1 are at least the kernel's half-width inside, where the gradients of the whole
  // image are what the convolver computes here for the one row.
  auto rowSums = [&](int inY, double* outSums) {
    float* gx = ioScratch.mProducts.data();
    float* gy = gx + n + 2;
    float* pxx = gy + n + 2;
    float* pyy = pxx + n + 2;
    float* pxy = pyy + n + 2;
    const float* centre = analysisRow(inY) + x0 - 1;
    mConvolver->ApplyToRun(centre, 1, n + 2, gx);
    mConvolver->ApplyToRun(centre, step, n + 2, gy);
    for (int i = 0; i < n + 2; ++i) {
      pxx[i] = gx[i] * gx[i];
      pyy[i] = gy[i] * gy[i];
      pxy[i] = gx[i] * gy[i];
    }
    double* xx = outSums;
    double* yy = outSums + n;
    double* xy = outSums + 2 * n;
    for (int i = 0; i < n; ++i) {
      xx[i] = double(pxx[i]) + double(pxx[i + 1]) + double(pxx[i + 2]);
      yy[i] = double(pyy[i]) + double(pyy[i + 1]) + double(pyy[i + 2]);
      xy[i] = double(pxy[i]) + double(pxy[i + 1]) + double(pxy[i + 2]);
    }
  };
  double* sums = ioScratch.mSums.data();
  double* ring[3] = {sums, sums + 3 * n, sums + 6 * n};
  if (y0 < y1) {
    rowSums(y0 - 1, ring[0]);
    rowSums(y0, ring[1]);
  }
  for (int y = y0; y < y1; ++y) {
    rowSums(y + 1, ring[2]);
    float* corner = mCornerPixels + int64_t(y) * mCornerStride;
    std::memset(corner, 0, sizeof(float) * size_t(W));
    const double* a = ring[0];
    const double* b = ring[1];
    const double* e = ring[2];
    // The measure of the whole row first (a loop the compiler vectorises), then the candidates.
    double* measure = sums + 9 * n;
    for (int i = 0; i < n; ++i) {
      const double sxx = a[i] + b[i] + e[i];
      const double syy = a[n + i] + b[n + i] + e[n + i];
      const double sxy = a[2 * n + i] + b[2 * n + i] + e[2 * n + i];
      measure[i] = MinEigenMeasure(sxx, syy, sxy);
    }
    for (int i = 0; i < n; ++i) {
      const double strength = measure[i];
      if (strength > threshold) {
        corner[x0 + i] = float(strength);
        // Weaker candidates are never added; only the top-up reads the lists.
        if (room && strength >= kTopUpStrength) list.push_back({x0 + i, y, strength});
      }
    }
    std::rotate(ring, ring + 1, ring + 3);
  }
}

void KLT::TrackJob(int) {
  ForEachClaimedRow(mNextFeature, int64_t(mFeatures.size()), mFeaturesPerClaim,
                    [&](int64_t i) { TrackFeature(mFeatures[size_t(i)]); });
}

void KLT::TrackFeature(KLTFeature& ioFeature) const {
  const int width = mColour.mWidth, height = mColour.mHeight;
  const int r = std::max(1, width / kSearchDivisor);
  const int x0 = std::max(3, ioFeature.mX - r), x1 = std::min(width - 4, ioFeature.mX + r + 1);
  const int y0 = std::max(3, ioFeature.mY - r), y1 = std::min(height - 4, ioFeature.mY + r + 1);
  if (x0 > x1 || y0 > y1) {
    ioFeature.mStatus = 2;
    return;
  }
  const double s = ioFeature.mStrength;
  const PatchSearchResult found =
      SearchPatch(mColour, mCornerPixels, mCornerStride, {x0, x1, y0, y1, kLowerStrengthRatio * s, kUpperStrengthRatio * s},
                  ioFeature.mTemplate, KLTFeature::kRadius, KLTFeature::kBytes, KLTFeature::kBlocks, kWorstMatch);
  if (found.mBest >= kWorstMatch || found.mSecond - found.mBest <= kLeastMargin) {
    ioFeature.mStatus = 2;
    return;
  }
  ioFeature.mStatus = 1;
  ioFeature.mPreviousX = ioFeature.mX;
  ioFeature.mPreviousY = ioFeature.mY;
  int x = found.mX, y = found.mY;
  SnipPatch(mColour, x, y, ioFeature.mTemplate, KLTFeature::kRadius);
  ioFeature.mX = x;
  ioFeature.mY = y;
  ioFeature.mStrength = found.mStrength;
}

void KLT::SupportTest() {
  FillInfo(false);
  SupportJob job(mInfo, int(mAnalysis.GetWidth()), int(mAnalysis.GetHeight()));
  // Without the grid no feature can be judged: all are kept.
  if (!job.Link(mFeatures)) return;
  job.TestAll();
  size_t kept = 0;
  for (size_t i = 0; i < mFeatures.size(); ++i) {
    if (mInfo[i].mId == 0) continue;
    if (kept != i) mFeatures[kept] = mFeatures[i];
    ++kept;
  }
  mFeatures.resize(kept);
  mInfo.clear();
}

void KLT::TopUp() {
  const int W = int(mAnalysis.GetWidth()), H = int(mAnalysis.GetHeight());
  std::vector<uint8_t> blocked;
  const int columns = (W + 3) / 4 + 1, rows = (H + 3) / 4 + 1;
  auto mark = [&](int inX, int inY) {
    const int cx = inX >> 2, cy = inY >> 2;
    for (int y = std::max(0, cy - 1); y <= std::min(rows - 1, cy + 1); ++y)
      for (int x = std::max(0, cx - 1); x <= std::min(columns - 1, cx + 1); ++x)
        blocked[size_t(y) * size_t(columns) + size_t(x)] = 1;
  };
  {
    ProfileScope scope("MaxOnly");
    try {
      blocked.assign(size_t(columns) * size_t(rows), 0);
    } catch (const std::bad_alloc&) {
      return;
    }
    for (const KLTFeature& feature : mFeatures) mark(feature.mX, feature.mY);
  }
  if (int(mFeatures.size()) >= mMaxFeatures) return;

  // Candidates in cells the kept features block would only be skipped: they are dropped before
  // any ordering. Lists of bands this frame did not run are empty.
  const size_t lists = mCandidates.size();
  if (!mFeatures.empty()) {
    for (std::vector<KLTCandidate>& list : mCandidates)
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const KLTCandidate& inCandidate) {
                                  return blocked[size_t(inCandidate.mY >> 2) * size_t(columns) +
                                                 size_t(inCandidate.mX >> 2)] != 0;
                                }),
                 list.end());
  }
  std::vector<size_t> cursors, sorted;
  try {
    cursors.assign(lists, 0);
    sorted.assign(lists, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  while (int(mFeatures.size()) < mMaxFeatures) {
    int chosen = -1;
    for (size_t i = 0; i < lists; ++i) {
      if (cursors[i] >= mCandidates[i].size()) continue;
      if (cursors[i] >= sorted[i]) SortMore(mCandidates[i], sorted[i]);
      if (chosen < 0 || mCandidates[i][cursors[i]].mStrength > mCandidates[size_t(chosen)][cursors[size_t(chosen)]].mStrength)
        chosen = int(i);
    }
    if (chosen < 0) break;
    const KLTCandidate candidate = mCandidates[size_t(chosen)][cursors[size_t(chosen)]];
    if (candidate.mStrength < kTopUpStrength) break;
    ++cursors[size_t(chosen)];
    if (blocked[size_t(candidate.mY >> 2) * size_t(columns) + size_t(candidate.mX >> 2)]) continue;
    mark(candidate.mX, candidate.mY);
    KLTFeature& feature = mFeatures.emplace_back();
    int x = candidate.mX, y = candidate.mY;
    SnipPatch(mColour, x, y, feature.mTemplate, KLTFeature::kRadius);
    std::memset(feature.mTemplate + KLTFeature::kBytes, 0, sizeof(feature.mTemplate) - KLTFeature::kBytes);
    feature.mX = feature.mPreviousX = x;
    feature.mY = feature.mPreviousY = y;
    feature.mStatus = 0;
    feature.mId = gNextFeatureId.fetch_add(1);
    feature.mStrength = candidate.mStrength;
  }
  mCornerThreshold = kThresholdAfterTopUp;
}

const Image& KLT::GetCornerImage() {
  if (!mCornerImage.IsValid()) {
    mDisplay.Reset();
    return mDisplay;
  }
  const int W = int(mCornerImage.GetWidth()), H = int(mCornerImage.GetHeight());
  if (!mDisplay.IsValid() || int(mDisplay.GetWidth()) != W || int(mDisplay.GetHeight()) != H) {
    mDisplay = Image(uint32_t(W), uint32_t(H), PixelFormat_UInt8);
    if (!mDisplay.IsValid() || mDisplay.GetWritablePixels() == nullptr) {
      mDisplay.Reset();
      return mDisplay;
    }
  }
  float largest = 0.0f;
  for (int y = 0; y < H; ++y) {
    const float* row = reinterpret_cast<const float*>(mCornerImage.GetRow(y));
    for (int x = 0; x < W; ++x) largest = std::max(largest, row[x]);
  }
  const double scale = largest > 0.0f ? 255.0 / largest : 0.0;
  for (int y = 0; y < H; ++y) {
    const float* row = reinterpret_cast<const float*>(mCornerImage.GetRow(y));
    uint8_t* out = mDisplay.GetWritableRow(y);
    for (int x = 0; x < W; ++x) out[x] = uint8_t(std::clamp(int(double(row[x]) * scale), 0, 255));
  }
  return mDisplay;
}

void KLT::FillInfo(bool inTrackedOnly) {
  mInfo.clear();
  for (const KLTFeature& feature : mFeatures) {
    if (inTrackedOnly && feature.mStatus != 1) continue;
    mInfo.push_back({double(feature.mX), double(feature.mY), double(feature.mPreviousX), double(feature.mPreviousY),
                     static_cast<int>(feature.mId)});
  }
}

const std::vector<KLTFeatureInfo>& KLT::GetTrackedFeatures() {
  FillInfo(true);
  return mInfo;
}

const std::vector<KLTFeatureInfo>& KLT::GetFeatures() {
  FillInfo(false);
  return mInfo;
}

}  // namespace vek::gfx
