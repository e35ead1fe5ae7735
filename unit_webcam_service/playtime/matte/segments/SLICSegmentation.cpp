#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/RGBAAccessSource.h"
#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "unit_webcam_service/playtime/matte/segments/SuperpixelConnectivity.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/Random.h"
#include "vek/Variant.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {

constexpr uint64_t kUnassigned = ~uint64_t(0);
constexpr uint32_t kMaxDistance = 0xFFFFFFFFu;
const bool kHaveAVX2 = CpuHasAVX2();
// Each segment of a continuous stream is seeded afresh once in this many frames.
constexpr int32_t kReseedPeriod = 17;
constexpr int kCoarsestIterations = 10;
// "segmentXY" beyond this would overflow the position term of the distance.
constexpr double kMaxSegmentXY = 10000.0;
// Unassigned pixels look this far for an assigned one.
constexpr int kRingSearchRadius = 9;

struct ConnectivityName {
  const char* mName;
  int32_t mMode;
};

constexpr ConnectivityName kConnectivityNames[] = {
    {"4nn", Connectivity_4},
    {"8nn", Connectivity_8},
    {"4nn or big", Connectivity_4OrBig},
    {"8nn or big", Connectivity_8OrBig},
};

int32_t ParseConnectivity(const std::string& inText) {
  for (const ConnectivityName& entry : kConnectivityNames) {
    if (inText == entry.mName) return entry.mMode;
  }
  return Connectivity_None;
}

// The sum over the four neighbours of the squared byte differences.
int64_t Gradient(const ImageView<vekBGR>& inLevel, int32_t inX, int32_t inY) {
  const uint8_t* centre = inLevel.GetRow(inY) + 3 * inX;
  const uint8_t* neighbours[4] = {centre - 3, centre + 3, inLevel.GetRow(inY - 1) + 3 * inX,
                                  inLevel.GetRow(inY + 1) + 3 * inX};
  int64_t sum = 0;
  for (const uint8_t* other : neighbours) {
    for (int k = 0; k < 3; ++k) {
      const int d = int(centre[k]) - int(other[k]);
      sum += d * d;
    }
  }
  return sum;
}

void SeedRecord(SegmentRecord& ioRecord, const ImageView<vekBGR>& inLevel, int32_t inX, int32_t inY) {
  const uint8_t* pixel = inLevel.GetRow(inY) + 3 * inX;
  ioRecord.mX = inX;
  ioRecord.mY = inY;
  std::memcpy(ioRecord.mColour, pixel, 3);
  ioRecord.mPixelCount = 1;
  ioRecord.mCount = ioRecord.mSumX = ioRecord.mSumY = 0;
  ioRecord.mSum[0] = ioRecord.mSum[1] = ioRecord.mSum[2] = 0;
}

double SegmentSpacing(int32_t inWidth, int32_t inHeight, int inCount) {
  return std::sqrt(double(int64_t(inWidth) * inHeight) / double(inCount));
}

}  // namespace

SLICSegmentation::SLICSegmentation(int inWidth, int inHeight)
    : mWidth(std::max(inWidth, 0)), mHeight(std::max(inHeight, 0)) {
  if (mWidth == 0 || mHeight == 0) return;
  mLabels = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt16);
  // Readers before the first Segment see segment 0 rather than stray memory.
  if (mLabels.IsValid()) mLabels.Clear();
  try {
    mAssignments.assign(size_t(mWidth) * size_t(mHeight), kUnassigned);
  } catch (const std::bad_alloc&) {
    mAssignments.clear();
  }
}

bool SLICSegmentation::IsValid() const {
  return mWidth > 0 && mHeight > 0 && mLabels.IsValid() && mLabels.GetPixels() != nullptr &&
         mAssignments.size() == size_t(mWidth) * size_t(mHeight);
}

void SLICSegmentation::SetParams(const Variant& inSettings) {
  mConnectivityMode = ParseConnectivity(inSettings["superConnect"].AsString("any"));
  // The settings are outside input: a huge weight would overflow the integer distance.
  mSegmentXY = std::clamp(inSettings["segmentXY"].AsDouble(10.0), 0.0, kMaxSegmentXY);
  if (std::isnan(mSegmentXY)) mSegmentXY = 10.0;
  mSegmentXYInt = int32_t(mSegmentXY);
  mNormalized = inSettings["segmentXYNormalized"].AsBool(false);
  mDebugViewCode = ParseBgDebug(inSettings["bgDebug"].AsString(""));
}

void SLICSegmentation::MakeProcessingOrder(int inCount) {
  if (int(mOrder.size()) == inCount) return;
  mOrder.resize(size_t(inCount));
  for (int i = 0; i < inCount; ++i) mOrder[size_t(i)] = i;
  for (int i = 0; i + 1 < inCount; ++i) std::swap(mOrder[size_t(i)], mOrder[size_t(i + Rand15() % (inCount - i))]);
}

void SLICSegmentation::Seed(const ImageView<vekBGR>& inLevel, int inCount, bool inKeep, int inPhase) {
  const int32_t w = inLevel.GetWidth();
  const int32_t h = inLevel.GetHeight();
  const double spacing = SegmentSpacing(w, h, inCount);
  const int32_t rows = int32_t(double(h) / spacing);
  int32_t remaining = inCount;
  int32_t index = 0;
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t inRow = remaining / (rows - row);
    remaining -= inRow;
    const int32_t centreY = int32_t((int64_t(h / 2) + int64_t(row) * h) / rows);
    for (int32_t j = 0; j < inRow; ++j, ++index) {
      SegmentRecord& record = mRecords[size_t(index)];
      if (inKeep && (11 * index) % kReseedPeriod != inPhase) {
        if (record.mPixelCount != 0) continue;
        SeedRecord(record, inLevel, std::clamp(record.mX, 0, w - 1), std::clamp(record.mY, 0, h - 1));
        continue;
      }
      const int32_t gridX = int32_t((int64_t(w / 2) + int64_t(j) * w) / inRow);
      int32_t bestX = gridX;
      int32_t bestY = centreY;
      int64_t bestGradient = INT32_MAX;
      for (int32_t y = centreY - 1; y <= centreY + 1; ++y) {
        for (int32_t x = gridX - 1; x <= gridX + 1; ++x) {
          if (x <= 0 || x >= w - 1 || y <= 0 || y >= h - 1) continue;
          const int64_t gradient = Gradient(inLevel, x, y);
          if (gradient < bestGradient) {
            bestGradient = gradient;
            bestX = x;
            bestY = y;
          }
        }
      }
      SeedRecord(record, inLevel, bestX, bestY);
    }
  }
}

void SLICSegmentation::RunAssignment() {
  const int32_t h = mLevel.GetHeight();
  const int32_t count = int32_t(mOrder.size());
  const int32_t workers = std::max(1, WorkerPool::GetWorkerCount());
  // Segments go to bands by centre row, a few bands per worker. Which worker takes which band does
  // not matter: an entry ends as the smallest (distance, order place) offered, whatever the order.
  const int32_t bandHeight = std::max<int32_t>(2 * mWindow, (h + 4 * workers - 1) / (4 * workers));
  const int32_t bands = (h + bandHeight - 1) / bandHeight;
  mBandStarts.assign(size_t(bands) + 1, 0);
  for (int32_t position = 0; position < count; ++position) {
    const int32_t y = std::clamp(mRecords[size_t(mOrder[size_t(position)])].mY, 0, h - 1);
    mBandStarts[size_t(y / bandHeight) + 1] += 1;
  }
  for (int32_t band = 0; band < bands; ++band) mBandStarts[size_t(band) + 1] += mBandStarts[size_t(band)];
  mBandSegments.resize(size_t(count));
  std::vector<int32_t>& cursor = mBandCursor;
  cursor.assign(mBandStarts.begin(), mBandStarts.end() - 1);
  for (int32_t position = 0; position < count; ++position) {
    const int32_t y = std::clamp(mRecords[size_t(mOrder[size_t(position)])].mY, 0, h - 1);
    mBandSegments[size_t(cursor[size_t(y / bandHeight)]++)] = position;
  }
  if (int32_t(mBandBuffers.size()) < workers) mBandBuffers.resize(size_t(workers));
  mJobCounter.store(0);
  // A segment weighs the pixels of its window, each a light pixel's work.
  const int64_t window = 2 * int64_t(mWindow);
  RunJobOnPool(*this, &SLICSegmentation::AssignPixels, &mWorkerCount, int64_t(count) * window * window);
}

void KeepNearerRow(const uint8_t* const inPlanes[3], const int32_t inColour[3], uint32_t inRowTerm,
                   const uint32_t* inColumnTerms, int32_t inFrom, int32_t inTo, int32_t inPosition, uint32_t* ioBest,
                   int32_t* ioPlaces) {
  for (int32_t i = inFrom; i < inTo; ++i) {
    const uint32_t d = uint32_t(std::abs(inColour[0] - inPlanes[0][i]) + std::abs(inColour[1] - inPlanes[1][i]) +
                                std::abs(inColour[2] - inPlanes[2][i])) +
                       inRowTerm + inColumnTerms[i];
    // Below 2^31, so never equal to the empty mark.
    if (d < ioBest[i]) {
      ioPlaces[i] = inPosition;
      ioBest[i] = d;
    }
  }
}

#if defined(__x86_64__)
VEK_AVX2 int32_t KeepNearerRowAVX2(const uint8_t* const inPlanes[3], const int32_t inColour[3], uint32_t inRowTerm,
                                   const uint32_t* inColumnTerms, int32_t inSpan, int32_t inPosition,
                                   uint32_t* ioBest, int32_t* ioPlaces) {
  // Eight pixels a vector in 32-bit lanes; "nearer" is the unsigned d < best, that is max(d, best)
  // differs from d.
  const int32_t done = inSpan & ~7;
  const __m256i colour[3] = {_mm256_set1_epi32(inColour[0]), _mm256_set1_epi32(inColour[1]),
                             _mm256_set1_epi32(inColour[2])};
  const __m256i rowTerm = _mm256_set1_epi32(int32_t(inRowTerm)), position = _mm256_set1_epi32(inPosition);
  for (int32_t i = 0; i < done; i += 8) {
    __m256i d = rowTerm;
    for (int c = 0; c < 3; ++c) {
      const __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inPlanes[c] + i)));
      d = _mm256_add_epi32(d, _mm256_abs_epi32(_mm256_sub_epi32(colour[c], p)));
    }
    d = _mm256_add_epi32(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColumnTerms + i)));
    __m256i* best = reinterpret_cast<__m256i*>(ioBest + i);
    __m256i* places = reinterpret_cast<__m256i*>(ioPlaces + i);
    const __m256i old = _mm256_loadu_si256(best);
    const __m256i notNearer = _mm256_cmpeq_epi32(_mm256_max_epu32(d, old), d);
    _mm256_storeu_si256(best, _mm256_blendv_epi8(d, old, notNearer));
    _mm256_storeu_si256(places, _mm256_blendv_epi8(position, _mm256_loadu_si256(places), notNearer));
  }
  return done;
}
#else
int32_t KeepNearerRowAVX2(const uint8_t* const*, const int32_t*, uint32_t, const uint32_t*, int32_t, int32_t,
                          uint32_t*, int32_t*) {
  return 0;
}
#endif

void SLICSegmentation::AssignPixels(int inWorker) {
  const int32_t bands = int32_t(mBandStarts.size()) - 1;
  const int32_t w = mLevel.GetWidth();
  const int32_t h = mLevel.GetHeight();
  const int32_t r = mWindow;
  const bool normalized = mNormalized;
  const int64_t xyWeight = mSegmentXYInt;
  const double positionWeight = mPositionWeight;
  // With the usual weights every plain distance fits 31 bits: distances are then made over the
  // colour planes, and kept against the gathered ones, in loops that vectorise.
  const bool narrow = !normalized && 765 + 2 * int64_t(r) * r * xyWeight < int64_t(INT32_MAX);
  BandBuffer spare;
  BandBuffer& gathered = inWorker >= 0 && inWorker < int(mBandBuffers.size()) ? mBandBuffers[size_t(inWorker)] : spare;
  std::vector<uint32_t>& dxTerms = gathered.mColumnTerms;
  dxTerms.assign(narrow ? size_t(2 * r) : 0, 0);
  std::vector<uint32_t>& distances = gathered.mRowDistances;
  distances.assign(size_t(2 * r), 0);
  const uint8_t* planes[3] = {mPlanes.data(), mPlanes.data() + size_t(w) * size_t(h),
                              mPlanes.data() + 2 * size_t(w) * size_t(h)};

  ForEachClaimedRow(mJobCounter, bands, 1, [&](int32_t band) {
    const int32_t first = mBandStarts[size_t(band)];
    const int32_t last = mBandStarts[size_t(band) + 1];
    int32_t top = h, bottom = 0;
    for (int32_t k = first; k < last; ++k) {
      const int32_t ys = mRecords[size_t(mOrder[size_t(mBandSegments[size_t(k)])])].mY;
      top = std::min(top, std::max(0, ys - r));
      bottom = std::max(bottom, std::min(h, ys + r));
    }
    if (bottom <= top) return;
    // The band's windows are gathered in rows of the worker's own first, segments in processing
    // order, so a later one replaces an earlier only when strictly nearer.
    gathered.mDistances.assign(size_t(bottom - top) * size_t(w), kMaxDistance);
    gathered.mPlaces.assign(size_t(bottom - top) * size_t(w), -1);

    for (int32_t k = first; k < last; ++k) {
      const int32_t position = mBandSegments[size_t(k)];
      const SegmentRecord& segment = mRecords[size_t(mOrder[size_t(position)])];
      const int32_t xs = segment.mX;
      const int32_t ys = segment.mY;
      const int32_t x0 = std::max(0, xs - r), x1 = std::min(w, xs + r);
      const int32_t y0 = std::max(0, ys - r), y1 = std::min(h, ys + r);
      if (x1 <= x0 || y1 <= y0) continue;
      const int32_t span = x1 - x0;
      const int c0 = segment.mColour[0], c1 = segment.mColour[1], c2 = segment.mColour[2];
      if (narrow) {
        for (int32_t i = 0; i < span; ++i) {
          const int64_t dx = x0 + i - xs;
          dxTerms[size_t(i)] = uint32_t(dx * dx * xyWeight);
        }
      }
      for (int32_t y = y0; y < y1; ++y) {
        const size_t planeStart = size_t(y) * size_t(w) + size_t(x0);
        const int64_t dy2 = int64_t(y - ys) * (y - ys);
        uint32_t* d = distances.data();
        const size_t gatheredStart = size_t(y - top) * size_t(w) + size_t(x0);
        uint32_t* best = gathered.mDistances.data() + gatheredStart;
        int32_t* places = gathered.mPlaces.data() + gatheredStart;
        if (narrow) {
          const uint8_t* rows[3] = {planes[0] + planeStart, planes[1] + planeStart, planes[2] + planeStart};
          const int32_t colour[3] = {c0, c1, c2};
          const uint32_t rowTerm = uint32_t(dy2 * xyWeight);
          const int32_t done =
              kHaveAVX2 ? KeepNearerRowAVX2(rows, colour, rowTerm, dxTerms.data(), span, position, best, places) : 0;
          KeepNearerRow(rows, colour, rowTerm, dxTerms.data(), done, span, position, best, places);
          continue;
        }
        {
          const uint8_t* pixel = mLevel.GetRow(y) + 3 * x0;
          for (int32_t i = 0; i < span; ++i, pixel += 3) {
            const int64_t dx = x0 + i - xs;
            if (!normalized) {
              const int64_t sum = std::abs(c0 - pixel[0]) + std::abs(c1 - pixel[1]) + std::abs(c2 - pixel[2]) +
                                  (dx * dx + dy2) * xyWeight;
              d[i] = uint32_t(std::min<int64_t>(sum, kMaxDistance));
            } else {
              const double e0 = c0 - pixel[0], e1 = c1 - pixel[1], e2 = c2 - pixel[2];
              const double sum = e0 * e0 + e1 * e1 + e2 * e2 + double(dx * dx + dy2) * positionWeight;
              d[i] = sum < double(kMaxDistance) ? uint32_t(sum) : kMaxDistance;
            }
          }
        }
        for (int32_t i = 0; i < span; ++i) {
          if (places[i] < 0 || d[i] < best[i]) {
            places[i] = position;
            best[i] = d[i];
          }
        }
      }
    }

    // Bands' windows overlap: a shared entry changes only as a whole, and only to a smaller one.
    for (int32_t y = top; y < bottom; ++y) {
      const uint32_t* best = gathered.mDistances.data() + size_t(y - top) * size_t(w);
      const int32_t* places = gathered.mPlaces.data() + size_t(y - top) * size_t(w);
      uint64_t* entries = mAssignments.data() + size_t(y) * size_t(w);
      for (int32_t x = 0; x < w; ++x) {
        if (places[x] < 0) continue;
        const uint64_t packed = (uint64_t(best[x]) << 16) | uint64_t(places[x]);
        std::atomic_ref<uint64_t> entry(entries[x]);
        uint64_t current = entry.load(std::memory_order_relaxed);
        while (packed < current && !entry.compare_exchange_weak(current, packed, std::memory_order_relaxed)) {
        }
      }
    }
  });
}

void SLICSegmentation::Accumulate(const ImageView<vekBGR>& inLevel, bool inFromLabels) {
  const int32_t w = inLevel.GetWidth();
  const int32_t h = inLevel.GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* pixel = inLevel.GetRow(y);
    const uint64_t* entries = mAssignments.data() + size_t(y) * size_t(w);
    const uint16_t* labels = inFromLabels ? reinterpret_cast<const uint16_t*>(mLabels.GetRow(y)) : nullptr;
    for (int32_t x = 0; x < w; ++x, pixel += 3) {
      size_t segment;
      if (inFromLabels) {
        segment = labels[x];
      } else {
        if (entries[x] == kUnassigned) continue;
        segment = size_t(mOrder[size_t(entries[x] & 0xFFFF)]);
      }
      if (segment >= mSums.size()) continue;
      std::array<int64_t, 6>& sums = mSums[segment];
      sums[0] += 1;
      sums[1] += x;
      sums[2] += y;
      sums[3] += pixel[0];
      sums[4] += pixel[1];
      sums[5] += pixel[2];
    }
  }
}

void SLICSegmentation::UpdateRecords(bool inDouble) {
  const int64_t factor = inDouble ? 2 : 1;
  for (size_t s = 0; s < mRecords.size(); ++s) {
    SegmentRecord& record = mRecords[s];
    std::array<int64_t, 6>& sums = mSums[s];
    const int64_t g = sums[0];
    if (g > 0) {
      record.mX = int32_t((g / 2 + factor * sums[1]) / g);
      record.mY = int32_t((g / 2 + factor * sums[2]) / g);
      for (int k = 0; k < 3; ++k) record.mColour[k] = uint8_t((g / 2 + sums[size_t(3 + k)]) / g);
    }
    record.mPixelCount = int32_t(g);
    record.mCount = record.mSumX = record.mSumY = 0;
    record.mSum[0] = record.mSum[1] = record.mSum[2] = 0;
    sums.fill(0);
  }
}

void SLICSegmentation::FillLabels() {
  const int32_t w = mWidth;
  const int32_t h = mHeight;
  auto assigned = [&](int32_t inX, int32_t inY) -> int32_t {
    if (inX < 0 || inX >= w || inY < 0 || inY >= h) return -1;
    const uint64_t entry = mAssignments[size_t(inY) * size_t(w) + size_t(inX)];
    return entry == kUnassigned ? -1 : mOrder[size_t(entry & 0xFFFF)];
  };
  for (int32_t y = 0; y < h; ++y) {
    uint16_t* labels = reinterpret_cast<uint16_t*>(mLabels.GetWritableRow(y));
    for (int32_t x = 0; x < w; ++x) {
      int32_t label = assigned(x, y);
      // The nearest ring holding an assigned pixel, in a fixed order of offsets.
      for (int32_t d = 1; label < 0 && d <= kRingSearchRadius; ++d) {
        for (int32_t step = 0; label < 0 && step <= 2 * d; ++step) {
          const int32_t k = step == 0 ? 0 : (step % 2 == 1 ? -(step + 1) / 2 : step / 2);
          const int32_t candidates[4][2] = {{x + k, y + d}, {x + k, y - d}, {x - d, y + k}, {x + d, y + k}};
          for (const auto& candidate : candidates) {
            label = assigned(candidate[0], candidate[1]);
            if (label >= 0) break;
          }
        }
      }
      labels[x] = uint16_t(std::max(label, 0));
    }
  }
}

void SLICSegmentation::Segment(const ImageView<vekBGR>& inImage, int inCount, bool inContinuous) {
  if (inCount <= 0) return;
  if (!IsValid() || inImage.GetPixels() == nullptr || inImage.GetWidth() != mWidth || inImage.GetHeight() != mHeight) {
    return;
  }
  vek::ProfileScope scope("Superpixels");
  const int64_t pixels = int64_t(mWidth) * mHeight;
  // Labels are 16-bit with 0xFFFF reserved, and a segment needs a pixel.
  const int count = int(std::min<int64_t>(inCount, std::min<int64_t>(kMaxSegmentLabels, pixels)));
  mBigComponentSize = int32_t(pixels / count);

  MakeProcessingOrder(count);
  const bool sameCount = int(mRecords.size()) == count;
  if (!sameCount) {
    mPointersCurrent = false;
    mRecords.resize(size_t(count), SegmentRecord{});
  }
  mSums.assign(size_t(count), std::array<int64_t, 6>{});

  // Large pictures with few segments start on half-size copies, coarsest first.
  std::vector<Image> pyramid;
  if (!inContinuous) {
    int64_t width = mWidth;
    ImageView<vekBGR> last = inImage;
    while (200 * int64_t(count) < width * width) {
      if (last.GetWidth() < 2 || last.GetHeight() < 2) break;
      ImageSourcePtr source = MakeRGBAAccessSource(last);
      if (source) source = MakeQuartererSource(std::move(source));
      if (!source) break;
      Image half = RenderToImage(std::move(source), false);
      if (!half.IsValid() || half.GetBytesPerPixel() != 3) break;
      pyramid.push_back(half);
      last = ImageView<vekBGR>(pyramid.back());
      width = last.GetWidth();
    }
  }
  std::vector<ImageView<vekBGR>>& levels = mLevelViews;
  levels.clear();
  for (auto level = pyramid.rbegin(); level != pyramid.rend(); ++level) levels.emplace_back(*level);
  levels.push_back(inImage);

  const int32_t phase = mFrameCounter % kReseedPeriod;
  mFrameCounter = mFrameCounter == INT32_MAX ? 0 : mFrameCounter + 1;
  Seed(levels.front(), count, inContinuous && sameCount, phase);

  for (size_t L = 0; L < levels.size(); ++L) {
    const ImageView<vekBGR>& level = levels[L];
    const int32_t w = level.GetWidth();
    const int32_t h = level.GetHeight();
    const double spacing = SegmentSpacing(w, h, count);
    mWindow = 2 * std::max<int32_t>(1, int32_t(spacing));
    if (mNormalized) mPositionWeight = mSegmentXY * 0.02 * 400.0 / ((double(int64_t(w) * h) / count) / 3.14);
    // The level's bytes as three planes, read by the assignment.
    mPlanes.resize(3 * size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* pixel = level.GetRow(y);
      for (int k = 0; k < 3; ++k) {
        uint8_t* plane = mPlanes.data() + size_t(k) * size_t(w) * size_t(h) + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) plane[x] = pixel[3 * x + k];
      }
    }
    const int iterations = L == 0 && !inContinuous ? kCoarsestIterations : 1;
    for (int iteration = 0; iteration < iterations; ++iteration) {
      std::fill(mAssignments.begin(), mAssignments.begin() + int64_t(w) * h, kUnassigned);
      mLevel = level;
      RunAssignment();
      Accumulate(level, false);
      UpdateRecords(iteration == iterations - 1 && L + 1 < levels.size());
    }
  }
  mLevel = ImageView<vekBGR>();

  FillLabels();
  if (mConnectivityMode != Connectivity_None &&
      enforceConnection(mLabels, count, mConnectivityMode, mBigComponentSize, inImage, mPieceIndex)) {
    Accumulate(inImage, true);
    UpdateRecords(false);
  }
}

LabelView& SLICSegmentation::GetLabelView(LabelView& outView) {
  outView = mLabels.IsValid() ? LabelView(mLabels) : LabelView();
  return outView;
}

Image& SLICSegmentation::GetLabelImage(Image& outImage) {
  outImage = mLabels;
  return outImage;
}

SegmentRecord** SLICSegmentation::GetSegments() {
  if (mRecords.empty()) return nullptr;
  if (!mPointersCurrent || mRecordPointers.size() != mRecords.size()) {
    mRecordPointers.resize(mRecords.size());
    for (size_t s = 0; s < mRecords.size(); ++s) mRecordPointers[s] = &mRecords[s];
    mPointersCurrent = true;
  }
  return mRecordPointers.data();
}

void SLICSegmentation::DrawDebug(Image& ioImage) {
  if (!IsValid()) return;
  const size_t count = mRecords.size();
  const bool random = mDebugViewCode == BgDebug_SegIndexRand;
  if (random) {
    // Random colours stay the same from frame to frame while the count does.
    if (!mDebugColoursRandom || mDebugColours.size() != count) {
      mDebugColours.resize(count);
      for (std::array<uint8_t, 3>& colour : mDebugColours) {
        colour[2] = uint8_t(Rand15() & 0xFF);
        colour[1] = uint8_t(Rand15() & 0xFF);
        colour[0] = uint8_t(Rand15() & 0xFF);
      }
    }
  } else {
    mDebugColours.resize(count);
    for (size_t s = 0; s < count; ++s) std::memcpy(mDebugColours[s].data(), mRecords[s].mColour, 3);
  }
  mDebugColoursRandom = random;

  ioImage.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
  if (!ioImage.IsValid() || ioImage.GetWritablePixels() == nullptr) return;
  const bool borders = mDebugViewCode != BgDebug_SegIndexRand && mDebugViewCode != BgDebug_SegWeights &&
                       mDebugViewCode != BgDebug_SegRecon && mDebugViewCode != BgDebug_TorsoLogic;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabels.GetRow(y));
    const uint16_t* above = reinterpret_cast<const uint16_t*>(mLabels.GetRow(y > 0 ? y - 1 : 0));
    uint8_t* out = ioImage.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x, out += 3) {
      const uint16_t label = labels[x];
      if (label < count) {
        std::memcpy(out, mDebugColours[label].data(), 3);
      } else {
        out[0] = out[1] = out[2] = 0;
      }
      if (borders && x >= 1 && y >= 1 && (label != labels[x - 1] || label != above[x])) {
        for (int k = 0; k < 3; ++k) out[k] = uint8_t(out[k] * 200 >> 8);
      }
    }
  }
  for (const SegmentRecord& record : mRecords) {
    if (record.mX < 0 || record.mX >= mWidth || record.mY < 0 || record.mY >= mHeight) continue;
    uint8_t* pixel = ioImage.GetWritableRow(record.mY) + 3 * record.mX;
    pixel[0] = 255;
    pixel[1] = 0;
    pixel[2] = 0;
  }
}

SLICSegmentation* CreateSLICSegmentation(int inWidth, int inHeight) {
  SLICSegmentation* segmentation = new (std::nothrow) SLICSegmentation(inWidth, inHeight);
  if (segmentation && !segmentation->IsValid()) {
    delete segmentation;
    return nullptr;
  }
  return segmentation;
}

}  // namespace vek::gfx
