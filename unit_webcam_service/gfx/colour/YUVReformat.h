// The job of one YUV region conversion: the output rows cut into bands, each band converted by its
// own call of ProcessBand, on the calling thread or on the workers of the pool.
#pragma once

#include "unit_webcam_service/gfx/colour/YUVPixelIterator.h"

namespace vek::gfx {

// P is the destination pixel class: one of the eight- and sixteen-bit and float RGB, RGBA, BGR and
// BGRA classes, the UInt8, UInt16 and Float32 greys, or PixelRGB565. The record lives on the calling
// thread for the length of the call.
template <class P>
struct YUVReformat {
  void* mDst;         // first destination pixel (output row 0)
  int mDstStride;     // bytes from one destination row to the next
  int mX0, mY0;       // first source column and row
  int mX1, mY1;       // exclusive ends
  int mStep;          // every mStep-th pixel of every mStep-th row
  int mNumJobs;       // bands the output rows are cut into (at least 1)
  YUVPixelIterator mSource;

  // Converts the output rows of band inJob (0 to mNumJobs - 1). The bands are disjoint, cover all
  // rows and differ by at most one row.
  void ProcessBand(int inJob);
};

}  // namespace vek::gfx
