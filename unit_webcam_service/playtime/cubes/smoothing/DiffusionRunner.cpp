#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionRunner.h"

#include "unit_webcam_service/gfx/image/ChannelRules.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vek {

namespace {

// A level is smoothed on one thread when its rows are narrower than this or its passes touch
// fewer pixels than this; bands have at least this many rows and four per pass.
constexpr int32_t kMinSharedWidth = 128;
constexpr int64_t kMinSharedWork = int64_t(1) << 18;
constexpr int32_t kMinBandRows = 32;
// A weights or upsampling phase over fewer pixels than this runs on the calling thread.
constexpr int64_t kMinPhasePixels = int64_t(1) << 16;
// The rows one claim of a weights or upsampling phase takes are about this many pixels: a thread
// that is slow to come, or shares its processor with another program, then holds up no more than
// one claim while the others, the caller first, take the rest.
constexpr int64_t kPhaseClaimPixels = 8192;

int32_t PhaseClaimRows(int32_t inWidth) { return int32_t(std::max<int64_t>(1, kPhaseClaimPixels / std::max(inWidth, 1))); }

inline int32_t Distance(const uint8_t* inP, const uint8_t* inQ) {
  return std::abs(int32_t(inP[0]) - int32_t(inQ[0])) + std::abs(int32_t(inP[1]) - int32_t(inQ[1])) +
         std::abs(int32_t(inP[2]) - int32_t(inQ[2]));
}

// Rows [first + span x j / J, first + span x (j + 1) / J) of band j.
inline void JobRows(int32_t inFirst, int32_t inEnd, int inJob, int inJobCount, int32_t& outBegin,
                    int32_t& outEnd) {
  const int64_t span = int64_t(inEnd) - inFirst;
  outBegin = int32_t(inFirst + span * inJob / inJobCount);
  outEnd = int32_t(inFirst + span * (inJob + 1) / inJobCount);
}

// Half-size copy of every second pixel of every second row into outHalf, for formats the region
// copy refuses too.
void Subsample(const gfx::Image& inImage, gfx::Image& outHalf) {
  const uint32_t width = (inImage.GetWidth() + 1) / 2, height = (inImage.GetHeight() + 1) / 2;
  outHalf.Allocate(width, height, inImage.GetFormat());
  if (!outHalf.IsValid() || outHalf.GetWritablePixels() == nullptr) return;
  if (inImage.CopyRegion(outHalf, 0, 0, 0, 2)) return;
  const size_t bytes = size_t(inImage.GetBytesPerPixel());
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* source = inImage.GetRow(int(2 * y));
    uint8_t* destination = outHalf.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x) std::memcpy(destination + x * bytes, source + 2 * x * bytes, bytes);
  }
}

// The source's pixels into outImage, reusing its storage when size and format match.
void RenderInto(gfx::ImageSourcePtr inSource, gfx::Image& outImage) {
  if (!inSource || inSource->GetWidth() <= 0 || inSource->GetHeight() <= 0) {
    outImage = gfx::Image();
    return;
  }
  outImage.Allocate(uint32_t(inSource->GetWidth()), uint32_t(inSource->GetHeight()), inSource->GetFormat());
  if (!outImage.IsValid() || outImage.GetBytesPerPixel() <= 0 || outImage.GetWritablePixels() == nullptr) {
    outImage = gfx::Image();
    return;
  }
  outImage.Render(std::move(inSource), 0, 0, gfx::RenderMode_Copy, true);
}

// The interpolation of one row of the coarse result into a row of w values: a is the coarse row
// i / 2 and b its neighbour row by the upsampling kind.
void InterpolateCentred(const int32_t* a, const int32_t* b, int32_t w, int32_t* out) {
  out[0] = (b[0] + 3 * a[0] + 2) >> 2;
  if (w > 2)
    for (int32_t k = 0; k <= (w - 3) / 2; ++k) {
      out[2 * k + 1] = (9 * a[k] + 3 * b[k] + 3 * a[k + 1] + b[k + 1]) >> 4;
      out[2 * k + 2] = (9 * a[k + 1] + 3 * b[k + 1] + 3 * a[k] + b[k]) >> 4;
    }
  if (w % 2 == 0) {
    const int32_t last = w / 2 - 1;
    out[w - 1] = (3 * a[last] + b[last]) >> 2;
  }
}

void InterpolateAlignedEven(const int32_t* a, int32_t w, int32_t* out) {
  const int32_t p = ((w - 1) / 2) * 2;
  for (int32_t k = 0; k < p / 2; ++k) {
    out[2 * k] = a[k];
    out[2 * k + 1] = (a[k] + a[k + 1]) >> 1;
  }
  out[p] = a[p / 2];
  if (w % 2 == 0) out[w - 1] = a[p / 2];
}

void InterpolateAlignedOdd(const int32_t* a, const int32_t* b, int32_t w, int32_t* out) {
  const int32_t p = ((w - 1) / 2) * 2;
  for (int32_t k = 0; k < p / 2; ++k) {
    out[2 * k] = (a[k] + b[k]) >> 1;
    out[2 * k + 1] = (a[k] + b[k] + a[k + 1] + b[k + 1]) >> 2;
  }
  out[p] = (a[p / 2] + b[p / 2]) >> 1;
  if (w % 2 == 0) out[w - 1] = out[p];
}

// One smoothing row: the centre moves toward each present neighbour by its tie, in 1/1024.
template <bool kUp, bool kDown>
void SmoothRowKernel(const uint16_t* __restrict s, const uint16_t* __restrict su, const uint16_t* __restrict sd,
                     const uint8_t* __restrict wr, const uint8_t* __restrict wd, int32_t w, uint16_t* __restrict d) {
  auto at = [&](int32_t x, bool inLeft, bool inRight) {
    const int32_t v = s[x];
    int32_t acc = v * 1024 + 512;
    if constexpr (kUp) acc += int32_t(wr[2 * x]) * (int32_t(su[x]) - v);
    if constexpr (kDown) acc += int32_t(wd[2 * x]) * (int32_t(sd[x]) - v);
    if (inLeft) acc += int32_t(wr[2 * x + 1]) * (int32_t(s[x - 1]) - v);
    if (inRight) acc += int32_t(wr[2 * x + 3]) * (int32_t(s[x + 1]) - v);
    return uint16_t(acc >> 10);
  };
  d[0] = at(0, false, true);
  for (int32_t x = 1; x < w - 1; ++x) d[x] = at(x, true, true);
  d[w - 1] = at(w - 1, true, false);
}

}  // namespace

// A level's images and band scratch, kept per thread from one run to the next: a frame that
// allocates them afresh pays a page fault for every page, and once workers share the process each
// return of the memory to the system interrupts all of them.
struct DiffusionRunner::KeptBuffers {
  bool mInUse = false;
  gfx::Image mWeights, mValues[2], mHalfGuide, mHalfValues;
  std::vector<std::vector<uint16_t>> mBandScratch;
};

namespace {

thread_local std::vector<std::unique_ptr<DiffusionRunner::KeptBuffers>> tKeptBuffers;

}  // namespace

DiffusionRunner::DiffusionRunner(const DiffusionParams& inParams, int32_t inFirstRow, int32_t inEndRow,
                                 int32_t inLevel)
    : mParams(inParams), mFirstRow(inFirstRow), mEndRow(inEndRow), mLevel(inLevel) {
  if (inLevel < 0 || inLevel > 64) return;
  if (tKeptBuffers.size() <= size_t(inLevel)) tKeptBuffers.resize(size_t(inLevel) + 1);
  std::unique_ptr<KeptBuffers>& kept = tKeptBuffers[size_t(inLevel)];
  if (!kept) kept = std::make_unique<KeptBuffers>();
  if (kept->mInUse) return;
  mKept = kept.get();
  mKept->mInUse = true;
  mWeights = std::move(mKept->mWeights);
  mValues[0] = std::move(mKept->mValues[0]);
  mValues[1] = std::move(mKept->mValues[1]);
  mHalfGuide = std::move(mKept->mHalfGuide);
  mHalfValues = std::move(mKept->mHalfValues);
  mBandScratch = std::move(mKept->mBandScratch);
}

DiffusionRunner::~DiffusionRunner() {
  if (mKept == nullptr) return;
  mKept->mWeights = std::move(mWeights);
  mKept->mValues[0] = std::move(mValues[0]);
  mKept->mValues[1] = std::move(mValues[1]);
  mKept->mHalfGuide = std::move(mHalfGuide);
  mKept->mHalfValues = std::move(mHalfValues);
  mKept->mBandScratch = std::move(mBandScratch);
  mKept->mInUse = false;
}

DiffusionRunner::Rows DiffusionRunner::RowsOf(const gfx::Image& inImage) {
  Rows rows;
  rows.mFirst = const_cast<uint8_t*>(inImage.GetPixels());
  rows.mStride = inImage.GetStride();
  return rows;
}

std::unique_ptr<VirtualCallback1Arg<int, void>> DiffusionRunner::MakeJob(void (DiffusionRunner::*inMember)(int)) {
  return NewMemberCallback1Arg(this, inMember);
}

void DiffusionRunner::RunPhase(bool inLimited, void (DiffusionRunner::*inMember)(int)) {
  // Every phase's rows are independent; one that touches few pixels costs less here than the wake.
  const int64_t pixels = int64_t(mEndRow - mFirstRow) * int64_t(mValues[0].GetWidth());
  const int jobs = pixels < kMinPhasePixels ? 0 : inLimited ? WorkerPool::AcquireLimited() : WorkerPool::Acquire();
  mNextRow.store(mFirstRow);
  if (jobs >= 2) {
    std::unique_ptr<VirtualCallback1Arg<int, void>> job = MakeJob(inMember);
    if (job) {
      WorkerPool::Run(std::move(job), true);
      return;
    }
  }
  if (jobs > 0) WorkerPool::Release();
  (this->*inMember)(0);
}

void DiffusionRunner::Run(const gfx::Image& inGuide) {
  const int32_t width = int32_t(inGuide.GetWidth()), height = int32_t(inGuide.GetHeight());
  mGuide = &inGuide;
  // The range lies inside the level.
  mFirstRow = std::clamp(mFirstRow, 0, height);
  mEndRow = std::clamp(mEndRow, mFirstRow, height);
  if (width >= mParams.mMinCoarseWidth && height >= mParams.mMinCoarseHeight) RunCoarser(inGuide);
  if (width >= mParams.mMaxSmoothedWidth && height >= mParams.mMaxSmoothedHeight) return;
  if (!inGuide.IsValid()) return;
  VEK_ASSERT(inGuide.GetBytesPerPixel() == (gfx::PixelFormatHasAlpha(inGuide.GetFormat()) ? 4 : 3));
  VEK_ASSERT(mValues[0].GetBytesPerPixel() == 2 && int32_t(mValues[0].GetWidth()) == width &&
             int32_t(mValues[0].GetHeight()) == height);

  mWeights.Allocate(uint32_t(width), uint32_t(height), gfx::PixelFormat_UInt16);
  if (!mWeights.IsValid() || mWeights.GetWritablePixels() == nullptr) return;
  if (mParams.mPercentile) mParams.mThreshold = PercentileThreshold(mParams.mThreshold);
  mGuideRows = RowsOf(inGuide);
  mWeightRows = RowsOf(mWeights);
  RunPhase(false, &DiffusionRunner::CalcWeightsJob);

  mValues[1].Allocate(uint32_t(width), uint32_t(height), gfx::PixelFormat_UInt16);
  if (!mValues[1].IsValid() || mValues[1].GetWritablePixels() == nullptr || mValues[0].GetWritablePixels() == nullptr)
    return;
  mValueRows[0] = RowsOf(mValues[0]);
  mValueRows[1] = RowsOf(mValues[1]);
  mPassCount = mParams.GetPassCount(width);

  const int limited = WorkerPool::AcquireLimited();
  mGrantedJobs = std::max(limited, 1);
  // The passes are shared out as bands of rows that each run all passes on their own, with as many
  // rows beyond their ends as passes reach into them, so no band ever waits for another and a
  // worker that comes late holds no one up. Narrow rows, few rows or little work cost less than
  // the halo and the hand-over: such a level runs on this thread. The result is the same either
  // way, the row rule of the smoothing still counting the granted jobs.
  const int32_t rows = mEndRow - mFirstRow;
  const int32_t bandRows = std::max(kMinBandRows, 4 * mPassCount);
  int32_t bands = std::min(rows / bandRows, 2 * mGrantedJobs);
  if (width < kMinSharedWidth || int64_t(width) * rows * mPassCount < kMinSharedWork || mPassCount <= 0 ||
      height < 2 * mGrantedJobs)
    bands = 1;
  std::unique_ptr<VirtualCallback1Arg<int, void>> job;
  if (bands >= 2 && limited >= 2) job = MakeJob(&DiffusionRunner::SmoothJob);
  if (!job) {
    if (limited > 0) WorkerPool::Release();
    Smooth(0);
    return;
  }
  mBandCount = bands;
  mNextBand.store(0);
  const size_t bandScratch = size_t(rows / bands + 1 + 2 * mPassCount) * size_t(width);
  if (mBandScratch.size() < size_t(bands)) mBandScratch.resize(size_t(bands));
  for (int band = 0; band < bands; ++band)
    if (mBandScratch[size_t(band)].size() < 2 * bandScratch) mBandScratch[size_t(band)].resize(2 * bandScratch);
  WorkerPool::Run(std::move(job), true);
  // The bands wrote the result into the other image; the rows outside the range keep the input.
  for (int32_t y = 0; y < height; ++y) {
    if (y == mFirstRow) y = mEndRow;
    if (y >= height) break;
    std::memcpy(mValueRows[1][y], mValueRows[0][y], size_t(width) * 2);
  }
  std::swap(mValues[0], mValues[1]);
  std::swap(mValueRows[0], mValueRows[1]);
}

void DiffusionRunner::RunCoarser(const gfx::Image& inGuide) {
  const int32_t width = int32_t(inGuide.GetWidth()), height = int32_t(inGuide.GetHeight());
  DiffusionRunner child(mParams, (mFirstRow + 1) / 2, mEndRow / 2, mLevel + 1);
  int32_t mode = mParams.mDownsampleMode;
  if (mode == 4) mode = width >= 124 ? 1 : 0;
  else if (mode == 3) mode = width < 124 ? 1 : 0;

  gfx::Image& halfGuide = mHalfGuide;
  gfx::Image& halfValues = mHalfValues;
  switch (mode) {
    case 1:
      RenderInto(gfx::MakeQuartererSource(gfx::MakeImageSource(inGuide)), halfGuide);
      RenderInto(gfx::MakeQuartererSource(gfx::MakeImageSource(mValues[0])), halfValues);
      break;
    case 2:
      RenderInto(MakeMaxDownSource(gfx::MakeImageSource(inGuide)), halfGuide);
      RenderInto(gfx::MakeQuartererSource(gfx::MakeImageSource(mValues[0])), halfValues);
      break;
    case 5:
      RenderInto(gfx::MakeSmoothQuartererSource(gfx::MakeImageSource(inGuide)), halfGuide);
      RenderInto(gfx::MakeQuartererSource(gfx::MakeImageSource(mValues[0])), halfValues);
      break;
    default:
      Subsample(inGuide, halfGuide);
      Subsample(mValues[0], halfValues);
      break;
  }
  mCentred = mode == 1 || mode == 2;
  const uint32_t halfWidth = uint32_t(width + 1) / 2, halfHeight = uint32_t(height + 1) / 2;
  // Without both half-size images there is no coarse result; the level keeps its values.
  if (!halfGuide.GetDescriptor().Matches(halfWidth, halfHeight) ||
      !halfValues.GetDescriptor().Matches(halfWidth, halfHeight, gfx::PixelFormat_UInt16) ||
      mValues[0].GetWritablePixels() == nullptr)
    return;

  // The child writes its own copy, so the half-size values keep what they were before it ran.
  gfx::Image& childValues = child.mValues[0];
  childValues.Allocate(halfWidth, halfHeight, gfx::PixelFormat_UInt16);
  if (childValues.GetWritablePixels() == nullptr) return;
  for (uint32_t y = 0; y < halfHeight; ++y)
    std::memcpy(childValues.GetWritableRow(int(y)), halfValues.GetRow(int(y)), size_t(halfWidth) * 2);
  child.Run(halfGuide);

  mCoarseBefore = &halfValues;
  mCoarseAfter = &child.mValues[0];
  mBeforeRows = RowsOf(halfValues);
  mAfterRows = RowsOf(child.mValues[0]);
  mValueRows[0] = RowsOf(mValues[0]);
  RunPhase(false, &DiffusionRunner::UpsampleJob);
  mCoarseBefore = mCoarseAfter = nullptr;
}

void DiffusionRunner::CalcWeightsJob(int) {
  if (gfx::PixelFormatHasAlpha(mGuide->GetFormat()))
    CalcWeights(4);
  else
    CalcWeights(3);
}

namespace {

// The ties of one guide row in closed form, so the loops vectorise: 255 - (d - t) x scale, at
// most 255 and at least 0. The threshold comes limited to -1000..1000, where the products cannot
// overflow and every distance (0..765) keeps its tie.
template <int kStep>
void WeightRow(const uint8_t* __restrict g, const uint8_t* __restrict above, int32_t inWidth, int32_t inThreshold,
               int32_t inScale, uint8_t* __restrict w) {
  auto tie = [&](int32_t d) {
    const int32_t product = (d - inThreshold) * inScale;
    return uint8_t(std::max(0, 255 - std::max(0, product)));
  };
  auto distance = [](const uint8_t* p, const uint8_t* q) {
    return std::abs(int32_t(p[0]) - int32_t(q[0])) + std::abs(int32_t(p[1]) - int32_t(q[1])) +
           std::abs(int32_t(p[2]) - int32_t(q[2]));
  };
  w[0] = tie(distance(g, above));
  w[1] = 0;
  for (int32_t x = 1; x < inWidth; ++x) {
    const uint8_t* p = g + x * kStep;
    w[2 * x] = tie(distance(p, above + x * kStep));
    w[2 * x + 1] = tie(distance(p, p - kStep));
  }
}

}  // namespace

void DiffusionRunner::CalcWeights(int inPixelStep) {
  const int32_t width = int32_t(mGuide->GetWidth());
  const int32_t threshold = std::clamp(mParams.mThreshold, -1000, 1000);
  const int32_t claim = PhaseClaimRows(width);
  for (int32_t begin; (begin = mNextRow.fetch_add(claim)) < mEndRow;) {
    const int32_t end = std::min(begin + claim, mEndRow);
    for (int32_t i = begin; i < end; ++i) {
      if (inPixelStep == 4)
        WeightRow<4>(mGuideRows[i], mGuideRows[i > 0 ? i - 1 : 0], width, threshold, mParams.mWeightScale,
                     mWeightRows[i]);
      else
        WeightRow<3>(mGuideRows[i], mGuideRows[i > 0 ? i - 1 : 0], width, threshold, mParams.mWeightScale,
                     mWeightRows[i]);
    }
  }
}

void DiffusionRunner::SmoothJob(int inJob) { SmoothBands(inJob); }

void DiffusionRunner::UpsampleJob(int inJob) { Upsample(inJob); }

void DiffusionRunner::Smooth(int) {
  const int32_t width = int32_t(mValues[0].GetWidth()), height = int32_t(mValues[0].GetHeight());
  if (width < 2 || height < 2 * mGrantedJobs) return;
  const int32_t passes = mPassCount;
  if (passes <= 0) return;
  // One thread: the passes ping-pong between the two images, ending in the first (the count is even).
  for (int32_t pass = 0; pass < passes; ++pass) {
    const Rows& source = mValueRows[pass & 1];
    const Rows& destination = mValueRows[(pass & 1) ^ 1];
    for (int32_t row = mFirstRow; row < mEndRow; ++row)
      SmoothRow(row, [&](int32_t inY) { return reinterpret_cast<const uint16_t*>(source[inY]); },
                reinterpret_cast<uint16_t*>(destination[row]));
  }
}

void DiffusionRunner::SmoothBands(int) {
  const int32_t width = int32_t(mValues[0].GetWidth());
  const int32_t passes = mPassCount;
  const int32_t rows = mEndRow - mFirstRow;
  for (;;) {
    const int band = mNextBand.fetch_add(1);
    if (band >= mBandCount) return;
    int32_t begin, end;
    JobRows(mFirstRow, mEndRow, band, mBandCount, begin, end);
    // Pass p covers the band widened by the passes still to come, within the range; passes between
    // the first and the last ping-pong in the band's own scratch, rows from the widest reach on.
    const int32_t reach = passes - 1;
    const int32_t top = std::max(mFirstRow, begin - reach);
    const size_t scratchRows = size_t(rows / mBandCount + 1 + 2 * passes);
    uint16_t* scratch[2] = {mBandScratch[size_t(band)].data(), mBandScratch[size_t(band)].data() + scratchRows * size_t(width)};
    auto scratchRow = [&](int inHalf, int32_t inY) { return scratch[inHalf] + size_t(inY - top) * size_t(width); };
    for (int32_t pass = 0; pass < passes; ++pass) {
      const int32_t lo = std::max(mFirstRow, begin - (reach - pass));
      const int32_t hi = std::min(mEndRow, end + (reach - pass));
      for (int32_t row = lo; row < hi; ++row) {
        uint16_t* d = pass == reach ? reinterpret_cast<uint16_t*>(mValueRows[1][row]) : scratchRow(pass & 1, row);
        if (pass == 0)
          SmoothRow(row, [&](int32_t inY) { return reinterpret_cast<const uint16_t*>(mValueRows[0][inY]); }, d);
        else
          SmoothRow(row, [&](int32_t inY) { return static_cast<const uint16_t*>(scratchRow((pass - 1) & 1, inY)); }, d);
      }
    }
  }
}

template <class SourceRow>
void DiffusionRunner::SmoothRow(int32_t inRow, const SourceRow& inSource, uint16_t* outRow) const {
  const int32_t width = int32_t(mValues[0].GetWidth());
  const uint16_t* s = inSource(inRow);
  const uint8_t* wr = mWeightRows[inRow];
  // A row that is both first and last of the range has neither neighbour: rows outside the range
  // are not smoothed and hold no value of the pass.
  const bool up = inRow > mFirstRow;
  const bool down = inRow + 1 < mEndRow;
  const uint16_t* su = up ? inSource(inRow - 1) : nullptr;
  const uint16_t* sd = down ? inSource(inRow + 1) : nullptr;
  const uint8_t* wd = down ? mWeightRows[inRow + 1] : nullptr;
  if (up && down)
    SmoothRowKernel<true, true>(s, su, sd, wr, wd, width, outRow);
  else if (up)
    SmoothRowKernel<true, false>(s, su, sd, wr, wd, width, outRow);
  else if (down)
    SmoothRowKernel<false, true>(s, su, sd, wr, wd, width, outRow);
  else
    SmoothRowKernel<false, false>(s, su, sd, wr, wd, width, outRow);
}

void DiffusionRunner::Upsample(int) {
  const int32_t width = int32_t(mValues[0].GetWidth());
  const int32_t coarseWidth = int32_t(mCoarseAfter->GetWidth()), coarseHeight = int32_t(mCoarseAfter->GetHeight());
  // Rows of this thread, kept from level to level and frame to frame.
  thread_local std::vector<int32_t> a, b, out;
  a.assign(static_cast<size_t>(coarseWidth), 0);
  b.assign(static_cast<size_t>(coarseWidth), 0);
  out.assign(static_cast<size_t>(width), 0);
  const bool difference = mParams.mAddDifference;
  auto load = [&](int32_t inRow, std::vector<int32_t>& outRow) {
    const uint16_t* after = reinterpret_cast<const uint16_t*>(mAfterRows[inRow]);
    if (difference) {
      const uint16_t* before = reinterpret_cast<const uint16_t*>(mBeforeRows[inRow]);
      for (int32_t k = 0; k < coarseWidth; ++k) outRow[size_t(k)] = int32_t(after[k]) - int32_t(before[k]);
    } else {
      for (int32_t k = 0; k < coarseWidth; ++k) outRow[size_t(k)] = after[k];
    }
  };
  const bool truncate = mParams.mCoarseTruncation && mLevel <= 2;
  const int32_t claim = PhaseClaimRows(width);
  for (int32_t begin; (begin = mNextRow.fetch_add(claim)) < mEndRow;) {
    const int32_t end = std::min(begin + claim, mEndRow);
    for (int32_t i = begin; i < end; ++i) {
      const int32_t c = i / 2;
      load(c, a);
      if (mCentred) {
        load(std::clamp(i % 2 != 0 ? c + 1 : c - 1, 0, coarseHeight - 1), b);
        InterpolateCentred(a.data(), b.data(), width, out.data());
      } else if (i % 2 == 0) {
        InterpolateAlignedEven(a.data(), width, out.data());
      } else {
        load(std::min(c + 1, coarseHeight - 1), b);
        InterpolateAlignedOdd(a.data(), b.data(), width, out.data());
      }
      uint16_t* f = reinterpret_cast<uint16_t*>(mValueRows[0][i]);
      for (int32_t x = 0; x < width; ++x) {
        int32_t value = out[size_t(x)];
        if (difference) value += f[x];
        value = std::clamp(value, 0, 65535);
        if (truncate) value &= 0xFF00;
        f[x] = uint16_t(value);
      }
    }
  }
}

int32_t DiffusionRunner::PercentileThreshold(int32_t inPercent) const {
  const int32_t width = int32_t(mGuide->GetWidth()), height = int32_t(mGuide->GetHeight());
  const int step = gfx::PixelFormatHasAlpha(mGuide->GetFormat()) ? 4 : 3;
  std::vector<int64_t> histogram(768, 0);
  for (int32_t y = 0; y + 1 < height; ++y) {
    const uint8_t* row = mGuide->GetRow(y);
    const uint8_t* below = mGuide->GetRow(y + 1);
    for (int32_t x = 0; x + 1 < width; ++x) {
      const uint8_t* p = row + x * step;
      ++histogram[size_t(Distance(p, p + step))];
      ++histogram[size_t(Distance(p, below + x * step))];
    }
  }
  const int64_t target = 2 * int64_t(std::max(width - 1, 0)) * std::max(height - 1, 0) * inPercent / 100;
  int64_t sum = 0;
  for (int32_t bin = 0; bin < 768; ++bin) {
    sum += histogram[size_t(bin)];
    if (sum >= target) return bin;
  }
  return 100;
}

void DiffusionRunner::MapToOutput(const gfx::Image& inValues, gfx::Image& ioOutput, int32_t inStrength) {
  if (!ioOutput.IsValid() || !inValues.IsValid()) return;
  VEK_ASSERT(ioOutput.GetBytesPerPixel() == 1);
  VEK_ASSERT(inValues.GetBytesPerPixel() == 2);
  const float e = inStrength == 1 || inStrength == 3 ? 0.66f : 0.5f;
  const float f = inStrength == 3 || inStrength == 4 ? 0.16f : 0.0f;
  const int32_t gain = int32_t(gfx::channel::TruncSat32(float(double(e) * 255.9)));
  const int32_t offset = int32_t(gfx::channel::TruncSat32(float(((1.0 - double(e)) * 0.5 + double(f)) * 255.9 * 65536.0)));
  const uint32_t width = std::min(inValues.GetWidth(), ioOutput.GetWidth());
  const uint32_t height = std::min(inValues.GetHeight(), ioOutput.GetHeight());
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* v = reinterpret_cast<const uint16_t*>(inValues.GetRow(int(y)));
    uint8_t* o = ioOutput.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x) o[x] = uint8_t((gain * int32_t(v[x]) + offset) >> 16);
  }
}

}  // namespace vek
