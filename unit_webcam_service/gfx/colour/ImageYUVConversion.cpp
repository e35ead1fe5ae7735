// The image's conversions out of and into YUV: a YUV region into packed RGB and grey pixels, and
// any packed type into packed 8-bit YUV. Both spread their rows over the worker pool when it is free.
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/colour/YUVReformat.h"
#include "unit_webcam_service/gfx/rowops/YUVToRGBTables.h"
#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace vek::gfx {

namespace {

bool HalvesChromaRows(int inFormat) {
  return inFormat == PixelFormat_YV12 || inFormat == PixelFormat_NV12 || inFormat == PixelFormat_I420 ||
         inFormat == PixelFormat_I422;
}

// Hands a banded job's bands to the routines of a pool job one at a time: a routine that comes late
// or shares its core holds up one band while the others take the rest.
template <class J>
struct BandClaims {
  J& mJob;
  std::atomic<int> mNext{0};

  void Run(int) {
    ForEachClaimedRow(mNext, mJob.mNumJobs, 1, [&](int band) { mJob.ProcessBand(band); });
  }
};

// Cuts inRows rows of inColumns pixels into bands of about a claim's pixels and runs them, on the
// pool when the work (pixels times inWeight, light pixels' work a pixel) is worth it.
template <class J>
void RunBands(J& ioJob, int64_t inRows, int64_t inColumns, int64_t inWeight) {
  ioJob.mNumJobs = int(std::max<int64_t>(1, inRows / RowsPerClaim(inWeight * inColumns)));
  BandClaims<J> claims{ioJob};
  RunJobOnPool(claims, &BandClaims<J>::Run, nullptr, inWeight * inRows * inColumns);
}

// The rows of a conversion into packed YUV, cut into bands like the region conversions.
struct PackedYUVJob {
  VirtualRowTransform* mTransform;
  const uint8_t* mSrc;
  int64_t mSrcStride;
  uint8_t* mDst;
  int64_t mDstStride;
  int mRows, mColumns, mNumJobs;

  void ProcessBand(int inJob) {
    const int first = int(int64_t(inJob) * mRows / mNumJobs), last = int(int64_t(inJob + 1) * mRows / mNumJobs);
    for (int r = first; r < last; ++r) mTransform->TransformRow(mSrc + r * mSrcStride, mDst + r * mDstStride, mColumns);
  }
};

}  // namespace

template <class P>
bool Image::ConvertYUVRegion(void* inDst, int inDstStride, int inX0, int inY0, int inX1, int inY1, int inStep) const {
  const int format = GetFormat();
  if ((inX0 & 1) || (inX1 & 1)) {
    VerifyCondition(false, "PixelUtils", 417, "YUV to RGB conversion requires even X0, X1");
    return false;
  }
  if (HalvesChromaRows(format) && ((inY0 & 1) || (inY1 & 1))) {
    VerifyCondition(false, "PixelUtils", 424, "YV12 and NV12 to RGB conversion requires even Y0, Y1");
    return false;
  }
  // Callers keep to these; a region that breaks them would read outside the image.
  if (!IsYUVFormat(format) || inStep < 1 || !GetPixels() || inX0 < 0 || inY0 < 0 || inX1 < inX0 || inY1 < inY0 ||
      uint32_t(inX1) > GetWidth() || uint32_t(inY1) > GetHeight())
    return false;
  YUVReformat<P> record;
  record.mSource.Init(*this, inStep);
  InitYUVToRGBTables();
  record.mDst = inDst;
  record.mDstStride = inDstStride;
  record.mX0 = inX0;
  record.mY0 = inY0;
  record.mX1 = inX1;
  record.mY1 = inY1;
  record.mStep = inStep;
  record.mNumJobs = 1;
  if (inX1 == inX0 || inY1 == inY0) return true;  // nothing to write
  // Whole rows go through the row kernels at about a light pixel's work each; skipping pixels
  // walks them one at a time.
  RunBands(record, (inY1 - inY0) / inStep, (inX1 - inX0) / inStep, inStep == 1 ? 1 : 4);
  return true;
}

bool Image::ConvertToPackedYUV(const Image& inSrc, Image& ioDst) {
  if (!ioDst.IsValid()) ioDst.Allocate(inSrc.GetWidth(), inSrc.GetHeight(), PixelFormat_YUV);
  if (ioDst.GetFormat() != PixelFormat_YUV || !inSrc.GetPixels()) return false;
  const std::unique_ptr<VirtualRowTransform> transform(CreateRGB2YUVTransform(inSrc.GetFormat(), RowOp_Copy));
  uint8_t* dst = ioDst.GetWritablePixels();
  if (!transform || !dst) return false;
  // The source's rows from the top-left corner, within the destination's bounds.
  PackedYUVJob job{transform.get(),
                   inSrc.GetPixels(),
                   inSrc.GetStride(),
                   dst,
                   ioDst.GetStride(),
                   int(std::min(inSrc.GetHeight(), ioDst.GetHeight())),
                   int(std::min(inSrc.GetWidth(), ioDst.GetWidth())),
                   1};
  // Each pixel's three products a channel: about four light pixels' work.
  RunBands(job, job.mRows, job.mColumns, 4);
  return true;
}

template bool Image::ConvertYUVRegion<PixelBGRA>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelBGR>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelRGBA>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelRGB>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelBGRA16>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelBGR16>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelRGBA16>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelRGB16>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelBGRA32f>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelBGR32f>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelRGBA32f>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelRGB32f>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelUInt8>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelUInt16>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelFloat32>(void*, int, int, int, int, int, int) const;
template bool Image::ConvertYUVRegion<PixelRGB565>(void*, int, int, int, int, int, int) const;

}  // namespace vek::gfx
