// A walk over the samples of a YUV image: three sample pointers, the advances per visited pixel and
// the row strides, for a given horizontal sampling step. It hides the nine YUV layouts (packed 4:2:2
// in three byte orders, planar 4:2:0 in two plane orders, semi-planar 4:2:0, packed and planar 4:4:4,
// planar 4:2:2) from the conversions that read and write them.
#pragma once

#include <cstdint>

namespace vek::gfx {

class Image;

// A plain record, copied into every band job of a conversion. It does not own the image's storage,
// so the image must outlive the walk. A record set up by Init points into a read-only image and
// must only be read through.
struct YUVPixelIterator {
  uint8_t* mY = nullptr;  // first Y sample (row 0, column 0)
  uint8_t* mU = nullptr;  // first U (Cb) sample
  uint8_t* mV = nullptr;  // first V (Cr) sample
  // The current sample pointers of a walk; the set-up leaves them alone, the walkers set them per row.
  uint8_t* mCurY = nullptr;
  uint8_t* mCurU = nullptr;
  uint8_t* mCurV = nullptr;
  int32_t mYStep = 0;   // bytes from one visited pixel's Y sample to the next visited pixel's
  int32_t mUStep0 = 0;  // U advance after an even-numbered visited pixel (0, 2, 4 ...)
  int32_t mVStep0 = 0;
  int32_t mUStep1 = 0;  // U advance after an odd-numbered visited pixel
  int32_t mVStep1 = 0;
  uint32_t mYStride = 0;
  uint32_t mUStride = 0;
  uint32_t mVStride = 0;
  int32_t mChromaRowShift = 0;     // the chroma row of image row y is y >> this
  int32_t mChromaColumnShift = 0;  // the chroma column of image column x is x >> this

  // Fills the record for reading inImage, visiting every inStep-th pixel of a row. A format outside
  // the nine is reported through VerifyCondition and leaves the record with the two shifts only.
  void Init(const Image& inImage, int inStep);
  // The same over the image's writable pointers, which make its pixel storage its own first.
  void InitWritable(Image& inImage, int inStep);
  // Places the current sample pointers on pixel (inX, inY) and on the chroma sample that covers it,
  // for a record set up with inStep.
  void MoveTo(int inX, int64_t inY, int inStep);
};

}  // namespace vek::gfx
