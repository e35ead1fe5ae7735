// WeightedResize: each destination pixel the mean of a span of whole source pixels (the block mean
// when both factors are whole), or with the threshold flag a mask of spans holding a value of 115
// or more. Spans start at T(j x ratio + 0.5) so that they tile the source from its first pixel.
#include "unit_webcam_service/gfx/filters/BlockMeanRow.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vek::gfx {

namespace {

// Span starts of one axis: entry i is where destination index i starts, entry n where the last ends.
bool MakeSpanStarts(uint32_t inSource, uint32_t inDest, std::vector<int32_t>& outStarts) {
  try {
    outStarts.resize(size_t(inDest) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const double ratio = double(inSource) / double(inDest);
  for (uint32_t i = 0; i <= inDest; ++i) {
    const double start = double(i) * ratio + 0.5;
    outStarts[i] = int32_t(std::min<double>(start, double(inSource)));
  }
  return true;
}

// What every span job shares: the images' rows, the spans and the row counter. One job per calling
// thread, run again for every picture: its spans and sums keep their capacity between frames.
struct SpanJobBase {
  bool Init(const Image& inSource, Image& ioDest) {
    mRowCounter.store(0);
    mSource = inSource.GetPixels();
    mSourceStride = inSource.GetStride();
    mSourceWidth = int32_t(inSource.GetWidth());
    mSourceHeight = int32_t(inSource.GetHeight());
    mDestWidth = int32_t(ioDest.GetWidth());
    mDestHeight = int32_t(ioDest.GetHeight());
    if (!MakeSpanStarts(inSource.GetWidth(), ioDest.GetWidth(), mColumns) ||
        !MakeSpanStarts(inSource.GetHeight(), ioDest.GetHeight(), mRows)) {
      return false;
    }
    mDest = ioDest.GetWritablePixels();
    mDestStride = ioDest.GetStride();
    return mSource != nullptr && mDest != nullptr;
  }

  // The work is in the source's pixels: destination rows are claimed a few at a time, about as many
  // source pixels a claim as a light row job's claim.
  int64_t SourcePixels() const { return int64_t(mSourceWidth) * mSourceHeight; }
  // The vector block means only stream memory, which more workers share rather than add to: a
  // 720p halving is no faster on two or four workers than on one (a loaded machine), so the pool
  // takes only far larger pictures. A span sums pixel by pixel, several light pixels' work each.
  int64_t BlockMeanWork() const { return SourcePixels() / 16; }
  int64_t SpanWork() const { return 4 * SourcePixels(); }
  uint32_t RowsPerClaim() const {
    return uint32_t(gfx::RowsPerClaim(int64_t(mSourceWidth) * std::max(mSourceHeight / std::max(mDestHeight, 1), 1)));
  }
  // The next claim's first row and one past its last, false when none is left.
  bool Claim(uint32_t inStep, uint32_t& outFirst, uint32_t& outEnd) {
    outFirst = mRowCounter.fetch_add(inStep);
    outEnd = std::min(outFirst + inStep, uint32_t(mDestHeight));
    return outFirst < uint32_t(mDestHeight);
  }

  const uint8_t* SourceRow(int32_t inY) const { return mSource + int64_t(inY) * mSourceStride; }
  uint8_t* DestRow(int32_t inY) const { return mDest + int64_t(inY) * mDestStride; }

  std::atomic<uint32_t> mRowCounter{0};
  const uint8_t* mSource = nullptr;
  int32_t mSourceStride = 0;
  int32_t mSourceWidth = 0;
  int32_t mSourceHeight = 0;
  uint8_t* mDest = nullptr;
  int32_t mDestStride = 0;
  int32_t mDestWidth = 0;
  int32_t mDestHeight = 0;
  std::vector<int32_t> mColumns;
  std::vector<int32_t> mRows;
};

}  // namespace

template <class Pixel, class Sum>
class WeightedResizer;

template <int N>
class WeightedResizer<GenericPixel<unsigned char, N>, GenericPixel<unsigned int, N>> : public SpanJobBase {
public:
  bool Run(const Image& inSource, Image& ioDest, int inFlags) {
    if (!Init(inSource, ioDest)) return false;
    const bool whole = mSourceWidth % mDestWidth == 0 && mSourceHeight % mDestHeight == 0;
    const bool threshold = (inFlags & kWeightedResizeThreshold) != 0;
    size_t perRoutine = whole ? size_t(mSourceWidth / mDestWidth) * size_t(mDestWidth) * N : size_t(mDestWidth) * N;
    // The threshold pass keeps one byte per source column.
    if (threshold) perRoutine = std::max(perRoutine, (size_t(mSourceWidth) + 7) / 8);
    if (!mSums.Allocate(perRoutine)) return false;
    // The threshold pass takes every row from the counter, so no mean follows it.
    if (threshold) {
      RunJobOnPool(*this, &WeightedResizer::ThresholdRows, nullptr, SourcePixels());
    } else if (whole) {
      RunJobOnPool(*this, &WeightedResizer::BlockMeanRows, nullptr, BlockMeanWork());
    } else {
      RunJobOnPool(*this, &WeightedResizer::SpanMeanRows, nullptr, SpanWork());
    }
    return true;
  }

  // A span holds a value of 115 or more when its largest value is one: the largest first byte of
  // each source column over the span's rows, then of each span of those columns.
  void ThresholdRows(int inRoutine) {
    uint8_t* columns = reinterpret_cast<uint8_t*>(mSums.For(inRoutine).data());
    const int32_t width = mColumns[size_t(mDestWidth)];
    const uint32_t step = RowsPerClaim();
    for (uint32_t first, end; Claim(step, first, end);) {
      for (uint32_t d = first; d < end; ++d) {
        uint8_t* out = DestRow(int32_t(d));
        std::memset(out, 0, size_t(mDestWidth) * N);
        if (mRows[d] >= mRows[d + 1]) continue;
        const uint8_t* row = SourceRow(mRows[d]);
        for (int32_t x = 0; x < width; ++x) columns[x] = row[N * x];
        for (int32_t y = mRows[d] + 1; y < mRows[d + 1]; ++y) {
          row = SourceRow(y);
          for (int32_t x = 0; x < width; ++x) columns[x] = std::max(columns[x], row[N * x]);
        }
        for (int32_t j = 0; j < mDestWidth; ++j) {
          uint8_t largest = 0;
          for (int32_t x = mColumns[j]; x < mColumns[j + 1]; ++x) largest = std::max(largest, columns[x]);
          out[N * j] = largest >= 115 ? 255 : 0;
        }
      }
    }
  }

  void BlockMeanRows(int inRoutine) {
    const int32_t fx = mSourceWidth / mDestWidth, fy = mSourceHeight / mDestHeight;
    uint32_t* sums = reinterpret_cast<uint32_t*>(mSums.For(inRoutine).data());
    const uint32_t step = RowsPerClaim();
    for (uint32_t first, end; Claim(step, first, end);) {
      for (uint32_t d = first; d < end; ++d) {
        BlockMeanRow<N>(SourceRow(int32_t(d) * fy), mSourceStride, fx, fy, mDestWidth, sums, DestRow(int32_t(d)));
      }
    }
  }

  void SpanMeanRows(int inRoutine) {
    uint64_t* sums = mSums.For(inRoutine).data();
    const uint32_t step = RowsPerClaim();
    for (uint32_t first, end; Claim(step, first, end);) {
      for (uint32_t d = first; d < end; ++d) {
        std::fill(sums, sums + size_t(mDestWidth) * N, 0);
        for (int32_t y = mRows[d]; y < mRows[d + 1]; ++y) {
          const uint8_t* row = SourceRow(y);
          for (int32_t j = 0; j < mDestWidth; ++j) {
            uint64_t* s = sums + N * j;
            for (int32_t x = mColumns[j]; x < mColumns[j + 1]; ++x) {
              for (int c = 0; c < N; ++c) s[c] += row[N * x + c];
            }
          }
        }
        const uint64_t rows = uint64_t(mRows[d + 1] - mRows[d]);
        uint8_t* out = DestRow(int32_t(d));
        for (int32_t j = 0; j < mDestWidth; ++j) {
          const uint64_t divisor = rows * uint64_t(mColumns[j + 1] - mColumns[j]);
          for (int c = 0; c < N; ++c) out[N * j + c] = uint8_t(sums[N * j + c] / divisor);
        }
      }
    }
  }

private:
  // 64-bit cells: the block path reads them as pairs of 32-bit sums, the span path as one sum each
  // (a whole large image into one pixel passes 2^32).
  WorkerScratch<uint64_t> mSums;
};

class WeightedResizerYUY2 : public SpanJobBase {
public:
  bool Run(const Image& inSource, Image& ioDest) {
    if (!Init(inSource, ioDest)) return false;
    if (!mSums.Allocate(size_t(mDestWidth) * 3)) return false;
    RunJobOnPool(*this, &WeightedResizerYUY2::Rows, nullptr, SpanWork());
    return true;
  }

  void Rows(int inRoutine) {
    uint64_t* sums = mSums.For(inRoutine).data();
    const uint32_t step = RowsPerClaim();
    for (uint32_t first, end; Claim(step, first, end);) {
      for (uint32_t d = first; d < end; ++d) {
        std::fill(sums, sums + size_t(mDestWidth) * 3, 0);
        for (int32_t y = mRows[d]; y < mRows[d + 1]; ++y) {
          const uint8_t* row = SourceRow(y);
          for (int32_t j = 0; j < mDestWidth; ++j) {
            uint64_t* s = sums + 3 * j;
            for (int32_t k = mColumns[j]; k < mColumns[j + 1]; ++k) {
              s[0] += row[2 * k];
              s[1] += row[4 * (k / 2) + 1];
              s[2] += row[4 * (k / 2) + 3];
            }
          }
        }
        const uint64_t rows = uint64_t(mRows[d + 1] - mRows[d]);
        uint8_t* out = DestRow(int32_t(d));
        for (int32_t j = 0; j < mDestWidth; ++j) {
          const uint64_t divisor = rows * uint64_t(mColumns[j + 1] - mColumns[j]);
          for (int c = 0; c < 3; ++c) out[3 * j + c] = uint8_t(sums[3 * j + c] / divisor);
        }
      }
    }
  }

private:
  WorkerScratch<uint64_t> mSums;
};

namespace {

template <int N>
bool RunWeighted(const Image& inSource, Image& ioDest, int inFlags) {
  thread_local WeightedResizer<GenericPixel<unsigned char, N>, GenericPixel<unsigned int, N>> job;
  return job.Run(inSource, ioDest, inFlags);
}

}  // namespace

bool WeightedResize(const Image& inSource, Image& ioDest, int inFlags) {
  if (!inSource.IsValid() || !ioDest.IsValid()) return false;  // an empty destination among them
  if (ioDest.GetWidth() > inSource.GetWidth() || ioDest.GetHeight() > inSource.GetHeight()) return false;
  const int32_t format = inSource.GetFormat();
  if (format == PixelFormat_YUY2) {
    // Pairs of pixels share their chroma: an odd width would read the last V past the row.
    if (ioDest.GetFormat() != PixelFormat_YUV || inSource.GetWidth() % 2 != 0) return false;
    thread_local WeightedResizerYUY2 job;
    return job.Run(inSource, ioDest);
  }
  // Rows are written in the source's pixel size.
  if (ioDest.GetBytesPerPixel() != inSource.GetBytesPerPixel()) return false;
  switch (format) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return RunWeighted<4>(inSource, ioDest, inFlags);
    case PixelFormat_RGB:
    case PixelFormat_BGR:
      return RunWeighted<3>(inSource, ioDest, inFlags);
    case PixelFormat_UInt8:
      return RunWeighted<1>(inSource, ioDest, inFlags);
    default:
      return false;
  }
}

}  // namespace vek::gfx
