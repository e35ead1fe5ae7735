#include "unit_webcam_service/playtime/motion/blocks/GFX_Relaxation.h"

#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vek::gfx {

namespace {

constexpr int32_t kCycles = 5;
// Similarity of a candidate d pixels from the mean: 1 at the mean, 0.5 at this distance.
constexpr double kHalfSimilarityDistance = 25.0;
constexpr double kDropScore = 0.1;
// A pass over a smaller grid costs less on the calling thread than the hand-over to workers and
// back, which it pays up to a thousand times per grid: on 8 workers the 40 x 23, 80 x 45 and
// 160 x 90 grids all relaxed 1.5 to 2.6 times slower than on one thread.
constexpr int64_t kMinPooledBlocks = 16384;

bool HasMotion(const MacroBlock& inBlock) { return MacroBlockHasValidBest(inBlock) && inBlock.candidateCount > 0; }

bool NeighbourInside(const NeighbourOffset& inOffset, int32_t inX, int32_t inY, int32_t inIndex, int32_t inNx,
                     int32_t inNy) {
  const int64_t x = int64_t(inX) + inOffset.mDx, y = int64_t(inY) + inOffset.mDy;
  const int64_t index = int64_t(inIndex) + inOffset.mOffset;
  return x >= 0 && x < inNx && y >= 0 && y < inNy && index >= 0 && index < int64_t(inNx) * inNy;
}

}  // namespace

void NormaliseCandidateScores(int32_t inCount, std::vector<MotionCandidate>& ioCandidates) {
  const size_t count = std::min(size_t(std::max(inCount, 0)), ioCandidates.size());
  if (count == 0) return;
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) sum += ioCandidates[i].score;
  const double divisor = sum + 1e-8;
  for (size_t i = 0; i < count; ++i) ioCandidates[i].score /= divisor;
}

void NormaliseValues(int32_t inCount, double* ioValues) {
  if (inCount <= 0 || ioValues == nullptr) return;
  const double divisor = std::accumulate(ioValues, ioValues + inCount, 0.0) + 1e-8;
  for (int32_t i = 0; i < inCount; ++i) ioValues[i] /= divisor;
}

float HistogramSimilarity(const ColourHistogram& inP, const ColourHistogram& inQ, int32_t inMode) {
  if (inMode == 1 && inP.total == 0.0f && inQ.total == 0.0f) return -1.0f;
  if (inP.total * inQ.total <= 0.0f) return 0.0f;
  const int64_t first = std::max<int64_t>(std::max(inP.firstBin, inQ.firstBin), 0);
  const int64_t last =
      std::min<int64_t>(std::min(inP.lastBin, inQ.lastBin), int64_t(std::min(inP.bins.size(), inQ.bins.size())) - 1);
  float sum = 0.0f;
  for (int64_t i = first; i <= last; ++i) {
    const float p = inP.bins[size_t(i)], q = inQ.bins[size_t(i)];
    if (p != 0.0f && q != 0.0f) sum += std::sqrt(p * q);
  }
  return sum;
}

float HistogramListSimilarity(const std::vector<ColourHistogram>& inA, const std::vector<ColourHistogram>& inB,
                              int32_t inMode) {
  float product = 1.0f;
  // The lists have one layout; a shorter second list ends the product.
  const size_t count = std::min(inA.size(), inB.size());
  for (size_t i = 0; i < count; ++i) product *= HistogramSimilarity(inA[i], inB[i], inMode);
  return product;
}

bool BuildRelaxationOffsets(int32_t inBlocksPerRow, std::span<NeighbourOffset> ioOffsets) {
  return BuildNeighbourhoodOffsets(inBlocksPerRow, ioOffsets);
}

void GFX_Relaxation::RunJobs(void (GFX_Relaxation::*inJob)(int)) {
  const int acquired = int64_t(mNx) * mNy >= kMinPooledBlocks ? WorkerPool::Acquire() : 0;
  if (acquired >= 2) {
    mJobCount = acquired;
    mJobChanged.assign(size_t(mJobCount), 0);
    WorkerPool::Run(std::make_unique<MemberCallback1Arg<GFX_Relaxation, int, void>>(this, inJob), true);
    return;
  }
  if (acquired > 0) WorkerPool::Release();
  mJobCount = 1;
  mJobChanged.assign(1, 0);
  (this->*inJob)(0);
}

void GFX_Relaxation::TakeSnapshot() {
  const size_t n = size_t(mNx) * size_t(mNy);
  mSnapshot.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const MacroBlock& block = mBlocks[i];
    BestSnapshot& best = mSnapshot[i];
    best.mHasMotion = HasMotion(block);
    best.mX = best.mHasMotion ? block.candidates.front().x : kNoMotion;
    best.mY = best.mHasMotion ? block.candidates.front().y : kNoMotion;
  }
}

bool GFX_Relaxation::Relax(IntPair inGridSize, MacroBlock* ioBlocks, std::span<const NeighbourOffset> inOffsets) {
  mMeans.clear();
  const int64_t n = int64_t(inGridSize.mX) * inGridSize.mY;
  if (inGridSize.mX < 1 || inGridSize.mY < 1 || n < 1 || ioBlocks == nullptr) return false;
  for (int64_t i = 0; i < n; ++i) {
    MacroBlock& block = ioBlocks[i];
    if (MacroBlockHasValidBest(block)) NormaliseCandidateScores(std::max(block.candidateCount, 0), block.candidates);
  }
  mNx = inGridSize.mX;
  mNy = inGridSize.mY;
  mBlocks = ioBlocks;
  mOffsets.assign(inOffsets.begin(), inOffsets.end());
  mActive = std::vector<std::atomic<int32_t>>(size_t(n));
  mNext = std::vector<std::atomic<int32_t>>(size_t(n));

  for (int32_t cycle = 0; cycle < kCycles; ++cycle) {
    for (std::atomic<int32_t>& flag : mActive) flag.store(1, std::memory_order_relaxed);
    for (int32_t iteration = 0; iteration < mMaxIterations; ++iteration) {
      mChangedCount = 0;
      mMeans = ComputeNeighbourMeans(mActive, inGridSize, ioBlocks, mOffsets);
      for (std::atomic<int32_t>& flag : mNext) flag.store(0, std::memory_order_relaxed);
      TakeSnapshot();
      RunJobs(&GFX_Relaxation::RelaxRows);
      // Every job has finished inside the pool's run: the counts are complete.
      mChangedCount = std::accumulate(mJobChanged.begin(), mJobChanged.end(), 0);
      mMeans.clear();
      if (double(mChangedCount) * 100.0 / double(n) < mStopPercentage) break;
      for (size_t i = 0; i < size_t(n); ++i)
        mActive[i].store(mNext[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
  }
  mActive.clear();
  mNext.clear();
  mSnapshot.clear();
  return true;
}

std::vector<MotionMean> GFX_Relaxation::ComputeNeighbourMeans(const std::vector<std::atomic<int32_t>>& inActive,
                                                              IntPair inGridSize, const MacroBlock* inBlocks,
                                                              std::span<const NeighbourOffset> inOffsets) {
  const size_t k = inOffsets.size();
  const int32_t side = int32_t(std::sqrt(double(k)) + 0.0001);
  if (size_t(side) * size_t(side) != k || k == 0) return {};
  const int64_t n = int64_t(inGridSize.mX) * inGridSize.mY;
  if (n < 1 || inBlocks == nullptr || inActive.size() < size_t(n)) return {};
  std::vector<MotionMean> means(static_cast<size_t>(n));
  mMeans.swap(means);
  mNx = inGridSize.mX;
  mNy = inGridSize.mY;
  mMeanBlocks = inBlocks;
  mWindowSide = side;
  mMeanActive = &inActive;
  RunJobs(&GFX_Relaxation::NeighbourMeanRows);
  mMeans.swap(means);
  return means;
}

void GFX_Relaxation::NeighbourMeanRows(int inJob) {
  const int32_t nx = mNx, ny = mNy, half = mWindowSide / 2;
  const int32_t firstRow = int32_t(int64_t(inJob) * ny / mJobCount);
  const int32_t endRow = int32_t(int64_t(inJob + 1) * ny / mJobCount);
  std::vector<double> sumX(static_cast<size_t>(nx)), sumY(static_cast<size_t>(nx));
  std::vector<float> number(static_cast<size_t>(nx));
  const std::vector<std::atomic<int32_t>>& active = *mMeanActive;
  for (int32_t y = firstRow; y < endRow; ++y) {
    const int32_t top = std::max(y - half, 0), bottom = std::min(y + half, ny - 1);
    for (int32_t c = 0; c < nx; ++c) {
      double sx = 0.0, sy = 0.0;
      float count = 0.0f;
      for (int32_t r = top; r <= bottom; ++r) {
        const MacroBlock& block = mMeanBlocks[int64_t(r) * nx + c];
        if (!HasMotion(block)) continue;
        sx += block.candidates.front().x;
        sy += block.candidates.front().y;
        count += 1.0f;
      }
      sumX[size_t(c)] = sx;
      sumY[size_t(c)] = sy;
      number[size_t(c)] = count;
    }
    for (int32_t x = 0; x < nx; ++x) {
      const int64_t index = int64_t(y) * nx + x;
      MotionMean& mean = mMeans[size_t(index)];
      mean = MotionMean{};
      if (active[size_t(index)].load(std::memory_order_relaxed) == 0) continue;
      double sx = 0.0, sy = 0.0;
      float count = 0.0f;
      for (int32_t c = std::max(x - half, 0); c <= std::min(x + half, nx - 1); ++c) {
        sx += sumX[size_t(c)];
        sy += sumY[size_t(c)];
        count += number[size_t(c)];
      }
      if (count != 0.0f) mean = MotionMean{sx / count, sy / count};
    }
  }
}

void GFX_Relaxation::RelaxRows(int inJob) {
  const int32_t nx = mNx, ny = mNy, jobs = mJobCount;
  const int64_t n = int64_t(nx) * ny;
  std::vector<double> scratch(mBlocks[0].candidates.size());
  const MotionMean* means = mMeans.empty() ? nullptr : mMeans.data();
  int32_t changed = 0;
  for (int32_t y = 0; y < ny; ++y) {
    for (int32_t x = (inJob + y % jobs) % jobs; x < nx; x += jobs) {
      const int32_t index = int32_t(int64_t(y) * nx + x);
      if (mActive[size_t(index)].load(std::memory_order_relaxed) == 0) continue;
      const int32_t result = RelaxTowardMean(means, mBlocks, IntPair{nx, ny}, index, x, y, mOffsets, scratch);
      changed += result;
      if (result != 1) continue;
      for (const NeighbourOffset& offset : mOffsets) {
        if (!NeighbourInside(offset, x, y, index, nx, ny)) continue;
        const int64_t neighbour = int64_t(index) + offset.mOffset;
        if (neighbour < n && mSnapshot[size_t(neighbour)].mHasMotion)
          mNext[size_t(neighbour)].store(1, std::memory_order_relaxed);
      }
    }
  }
  mJobChanged[size_t(inJob)] = changed;
}

int32_t GFX_Relaxation::RelaxTowardMean(const MotionMean* inMeans, MacroBlock* ioBlocks, IntPair inGridSize,
                                        int32_t inIndex, int32_t inX, int32_t inY,
                                        std::span<const NeighbourOffset> inOffsets, std::vector<double>& ioScratch) {
  if (inMeans == nullptr) return RelaxFromNeighbours(ioBlocks, inGridSize, inIndex, inX, inY, inOffsets, ioScratch);
  MacroBlock& block = ioBlocks[inIndex];
  if (!MacroBlockHasValidBest(block) || block.candidateCount <= 1) return 0;
  const MotionMean& mean = inMeans[inIndex];
  if (!IsValidMotion(mean.mX, mean.mY)) return 0;
  return PullTowards(block, mean.mX, mean.mY, ioScratch);
}

int32_t GFX_Relaxation::RelaxFromNeighbours(MacroBlock* ioBlocks, IntPair inGridSize, int32_t inIndex, int32_t inX,
                                            int32_t inY, std::span<const NeighbourOffset> inOffsets,
                                            std::vector<double>& ioScratch) {
  MacroBlock& block = ioBlocks[inIndex];
  if (!MacroBlockHasValidBest(block) || block.candidateCount <= 1) return 0;
  const bool histogramTerm = !block.histograms.empty() && !block.histograms.front().bins.empty();
  const bool colourTerm = block.width == 1 && block.height == 1;
  // Outside a relaxation run (a direct call) the blocks themselves are the snapshot.
  const bool snapshot = mSnapshot.size() == size_t(int64_t(inGridSize.mX) * inGridSize.mY) && mBlocks == ioBlocks;
  double sumX = 0.0, sumY = 0.0, total = 0.0;
  for (const NeighbourOffset& offset : inOffsets) {
    if (!NeighbourInside(offset, inX, inY, inIndex, inGridSize.mX, inGridSize.mY)) continue;
    const int64_t q = int64_t(inIndex) + offset.mOffset;
    const MacroBlock& neighbour = ioBlocks[q];
    double qx = 0.0, qy = 0.0;
    if (snapshot) {
      const BestSnapshot& best = mSnapshot[size_t(q)];
      if (!best.mHasMotion) continue;
      qx = best.mX;
      qy = best.mY;
    } else {
      if (!HasMotion(neighbour)) continue;
      qx = neighbour.candidates.front().x;
      qy = neighbour.candidates.front().y;
    }
    double weight = 1.0;
    const bool other = q != inIndex;
    // Histograms and colours are not changed by the relaxation: safe to read from the block.
    if (histogramTerm && other) weight = HistogramListSimilarity(block.histograms, neighbour.histograms, 0);
    if (colourTerm && other) {
      const double d0 = int(block.colour[0]) - int(neighbour.colour[0]);
      const double d1 = int(block.colour[1]) - int(neighbour.colour[1]);
      const double d2 = int(block.colour[2]) - int(neighbour.colour[2]);
      weight *= 1.0 / (1.0 + std::sqrt((d0 * d0 + d1 * d1 + d2 * d2) / 3.0));
    }
    sumX += weight * qx;
    sumY += weight * qy;
    total += weight;
  }
  if (total == 0.0) return 0;
  return PullTowards(block, sumX / total, sumY / total, ioScratch);
}

int32_t GFX_Relaxation::PullTowards(MacroBlock& ioBlock, double inMeanX, double inMeanY,
                                    std::vector<double>& ioScratch) {
  std::vector<MotionCandidate>& list = ioBlock.candidates;
  const int32_t counted = std::min(ioBlock.candidateCount, int32_t(std::min<size_t>(list.size(), INT32_MAX)));
  int32_t k = counted;
  if (ioScratch.size() < size_t(k)) ioScratch.resize(size_t(k));
  for (int32_t i = 0; i < k; ++i) {
    const double dx = list[size_t(i)].x - inMeanX, dy = list[size_t(i)].y - inMeanY;
    const double distance = std::sqrt(dx * dx + dy * dy);
    ioScratch[size_t(i)] = kHalfSimilarityDistance / (distance + kHalfSimilarityDistance);
  }
  NormaliseValues(k, ioScratch.data());
  for (int32_t i = 0; i < k; ++i) list[size_t(i)].score += ioScratch[size_t(i)];
  NormaliseCandidateScores(k, list);
  for (size_t i = size_t(k); i < list.size(); ++i) list[i].score = 0.0;

  const double bestX = list.front().x, bestY = list.front().y;
  SortCandidates(list);
  for (int32_t i = counted - 1; i >= 0; --i) {
    if (list[size_t(i)].score < kDropScore) {
      list[size_t(i)].score = 0.0;
      --k;
      NormaliseCandidateScores(k, list);
    }
  }
  ioBlock.candidateCount = k;
  ioBlock.state = k == 0 ? MacroBlockState_Unmatched : MacroBlockState_Candidates;
  return list.front().x != bestX || list.front().y != bestY ? 1 : 0;
}

}  // namespace vek::gfx
