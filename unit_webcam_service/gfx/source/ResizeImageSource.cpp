#include "unit_webcam_service/gfx/source/ResizeImageSource.h"

#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/SourcePixelClass.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

template <class P>
Resampler<P>::Resampler(ImageSourcePtr inSource, const Table& inHorizontal, const Table& inVertical, int inWidth)
    : source(std::move(inSource)),
      horizontalTable(inHorizontal),
      horizontalPlan(PrepareResampleRow<P>(horizontalTable)),
      verticalTable(inVertical),
      rowCache(inWidth, inVertical.maxMiddleCount),
      targetWidth(inWidth),
      rowBytes(size_t(inWidth) * sizeof(P)),
      outputRow(size_t(inWidth)),
      middlePointers(size_t(inVertical.maxMiddleCount)) {
  // A source without columns leaves the resampled rows unwritten: they read as zero.
  std::memset(rowCache.row0.get(), 0, rowBytes);
  std::memset(rowCache.row1.get(), 0, rowBytes);
  for (auto& row : rowCache.middleRows) std::memset(row.get(), 0, rowBytes);
}

template <class P>
void Resampler<P>::ResampleSourceRow(int32_t inIndex, uint8_t* outRow) {
  ResampleRow<P>(reinterpret_cast<P*>(outRow), reinterpret_cast<const P*>(source->GetRow(inIndex)), horizontalTable,
                 horizontalPlan);
}

// The cached row inIndex, filling a slot when neither holds it; inKeep (the first row of the same
// target row) is never the slot refilled, whatever order rows are asked in.
template <class P>
uint8_t* Resampler<P>::FetchRow(int32_t inIndex, const uint8_t* inKeep) {
  auto& cache = rowCache;
  if (inIndex == cache.rowIndex0) return cache.row0.get();
  if (inIndex == cache.rowIndex1) return cache.row1.get();
  bool useRow0 = cache.rowIndex0 < cache.rowIndex1;
  if (inKeep == cache.row0.get()) useRow0 = false;
  if (inKeep == cache.row1.get()) useRow0 = true;
  uint8_t* row = useRow0 ? cache.row0.get() : cache.row1.get();
  (useRow0 ? cache.rowIndex0 : cache.rowIndex1) = inIndex;
  ResampleSourceRow(inIndex, row);
  return row;
}

template <class P>
const uint8_t* Resampler<P>::ProduceRow(int inY, uint8_t* outRow) {
  uint8_t* destination = outRow ? outRow : reinterpret_cast<uint8_t*>(outputRow.data());
  if (size_t(inY) >= verticalTable.entries.size()) {
    // A source without rows has no vertical entries.
    std::memset(destination, 0, rowBytes);
    return destination;
  }
  const auto& entry = verticalTable.entries[size_t(inY)];
  const uint8_t* first = FetchRow(entry.index0, nullptr);
  if (!entry.twoTap) {
    if (!outRow) return first;
    std::memcpy(outRow, first, rowBytes);
    return outRow;
  }
  const uint8_t* last = FetchRow(entry.index1, first);
  const P** middleRows = middlePointers.data();
  for (int i = 0; i < entry.middleCount; ++i) {
    uint8_t* row = rowCache.middleRows[size_t(i)].get();
    ResampleSourceRow(entry.index0 + i + 1, row);
    middleRows[i] = reinterpret_cast<const P*>(row);
  }
  BlendRows<P>(reinterpret_cast<P*>(destination), targetWidth, reinterpret_cast<const P*>(first),
               reinterpret_cast<const P*>(last), entry.middleCount > 0 ? middleRows : nullptr, entry.weight0,
               entry.weight1, entry.middleCount);
  return destination;
}

namespace {

int KindOfFilter(int inFilter) {
  return inFilter == 1 ? ResampleKind_Linear : inFilter == 2 ? ResampleKind_Area : ResampleKind_Nearest;
}

}  // namespace

template <class P>
ResizeImageSource<P>::ResizeImageSource(ImageSourcePtr inSource, int inWidth, int inHeight, int inFilter)
    : mWidth(inWidth),
      mHeight(inHeight),
      mResampler(nullptr, ResampleTableOf<P>(inSource->GetWidth(), inWidth, KindOfFilter(inFilter)),
                 ResampleTableOf<P>(inSource->GetHeight(), inHeight, KindOfFilter(inFilter)), inWidth) {
  mResampler.source = std::move(inSource);
}

// The tables are copied; the row cache starts empty.
template <class P>
ResizeImageSource<P>::ResizeImageSource(const ResizeImageSource& inOther)
    : mWidth(inOther.mWidth),
      mHeight(inOther.mHeight),
      mResampler(inOther.mResampler.source->Clone(), inOther.mResampler.horizontalTable,
                 inOther.mResampler.verticalTable, inOther.mWidth) {}

template <class P>
ImageSourcePtr ResizeImageSource<P>::Clone() const {
  return ImageSourcePtr(new ResizeImageSource(*this));
}

#define VEK_INSTANTIATE_RESIZE(P) template struct Resampler<P>; template class ResizeImageSource<P>;
VEK_SOURCE_PIXEL_CLASSES(VEK_INSTANTIATE_RESIZE)

ImageSourcePtr MakeResizeSource(ImageSourcePtr inSource, int inWidth, int inHeight, int inFilter) {
  if (!inSource || inWidth < 0 || inHeight < 0) return nullptr;
  int format = inSource->GetFormat();
  if (IsYUVFormat(format) && format != PixelFormat_YUV) {
    inSource = MakeFormatSource(std::move(inSource), PixelFormat_YUV);
    format = inSource->GetFormat();
  }
  return WithSourcePixelClass(format, [&](auto inClass) -> ImageSourcePtr {
    using P = typename decltype(inClass)::type;
    return std::make_unique<ResizeImageSource<P>>(std::move(inSource), inWidth, inHeight, inFilter);
  });
}

bool Image::Resize(int inWidth, int inHeight, int inFilter) {
  if (int64_t(inWidth) == int64_t(GetWidth()) && int64_t(inHeight) == int64_t(GetHeight())) return false;
  ImageSourcePtr resize;
  if (IsValid() && inWidth > 0 && inHeight > 0) resize = MakeResizeSource(MakeImageSource(*this), inWidth, inHeight, inFilter);
  *this = resize ? RenderToImage(std::move(resize), true) : Image();
  return true;
}

}  // namespace vek::gfx
