// The threaded part of a region copy: destination rows split into contiguous bands, one per worker
// of the pool, each converted with the row converter.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class Reformatter {
public:
  // Fills the job, limits its rows to what the source holds, runs it on the acquired worker pool
  // (releasing it) and returns when every worker has finished. The destination's pixels must
  // already be private to it.
  Reformatter(const Image& inSource, Image& ioDest, int32_t inSourceByteOffset, int32_t inCount,
              int32_t inStartRow, int32_t inStep, int32_t inJobs);

  // The band of worker inJob: destination rows [j x R / J, (j + 1) x R / J).
  void ConvertRows(int inJob);

  // False when any band stopped at a row it could not convert.
  bool Succeeded() const { return !mFailed.load(); }

private:
  const Image& mSource;
  Image& mDestination;
  int32_t mSourceByteOffset;
  int32_t mCount;
  int32_t mStartRow;
  int32_t mRows;
  int32_t mStep;
  int32_t mJobs;
  uint8_t* mDstPixels = nullptr;  // taken once, before the workers start
  int32_t mDstStride = 0;
  std::atomic<bool> mFailed{false};
};

}  // namespace vek::gfx
