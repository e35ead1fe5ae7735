// Produces a source at another size, separably: each needed source row is resampled horizontally to
// the target width, and each target row is taken from one or combined from several of those rows.
// Integer pixel classes work in 8.8 fixed point, float and double ones in double precision.
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleRowCache.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleTable.h"

#include <vector>

namespace vek::gfx {

// The row machinery of one resize source: the two tables (the horizontal one prepared for its
// vector kernel), the two-row cache with its middle rows, and the output row.
template <class P>
struct Resampler {
  using Table = ResampleTableOf<P>;

  Resampler(ImageSourcePtr inSource, const Table& inHorizontal, const Table& inVertical, int inWidth);

  ImageSourcePtr source;
  Table horizontalTable;
  ResampleRowPlan horizontalPlan;
  Table verticalTable;
  ResampleRowCache<int(sizeof(P))> rowCache;
  int targetWidth;
  size_t rowBytes;
  std::vector<P> outputRow;
  std::vector<const P*> middlePointers;

  // Target row y, into outRow when given, else into a row of this object; the row written.
  const uint8_t* ProduceRow(int inY, uint8_t* outRow);

private:
  uint8_t* FetchRow(int32_t inIndex, const uint8_t* inKeep);
  void ResampleSourceRow(int32_t inIndex, uint8_t* outRow);
};

template <class P>
class ResizeImageSource : public ImageSource {
public:
  // inFilter 1 bilinear, 2 area average, any other value nearest pixel.
  ResizeImageSource(ImageSourcePtr inSource, int inWidth, int inHeight, int inFilter);
  ImageSourcePtr Clone() const override;
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetFormat() const override { return mResampler.source->GetFormat(); }
  const uint8_t* GetRow(int inY) override { return mResampler.ProduceRow(inY, nullptr); }
  void ReadRow(int inY, void* outRow) override { mResampler.ProduceRow(inY, static_cast<uint8_t*>(outRow)); }

  const ResampleTableOf<P>& GetHorizontalTable() const { return mResampler.horizontalTable; }
  const ResampleTableOf<P>& GetVerticalTable() const { return mResampler.verticalTable; }

private:
  ResizeImageSource(const ResizeImageSource& inOther);

  int mWidth;
  int mHeight;
  Resampler<P> mResampler;
};

// The resize source of the pixel class serving the source's format; YUV layouts other than packed
// "YUV" are converted to it first. Null (the source destroyed) for other formats and negative sizes.
ImageSourcePtr MakeResizeSource(ImageSourcePtr inSource, int inWidth, int inHeight, int inFilter);

}  // namespace vek::gfx
