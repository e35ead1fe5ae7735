#include "unit_webcam_service/gfx/source/ImageSourceRender.h"

#include "unit_webcam_service/gfx/source/RenderImageJobby.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <vector>

namespace vek::gfx {

Image RenderToImage(ImageSourcePtr inSource, bool inUseWorkerPool) {
  if (!inSource) return Image();
  // A source over a whole image gives that image, sharing its pixels.
  if (const Image* backing = inSource->GetImage()) return *backing;
  const int width = inSource->GetWidth();
  const int height = inSource->GetHeight();
  if (width <= 0 || height <= 0) return Image();
  Image image(uint32_t(width), uint32_t(height), inSource->GetFormat());
  if (!image.IsValid() || image.GetBytesPerPixel() <= 0 || !image.GetWritablePixels()) return Image();
  image.Render(std::move(inSource), 0, 0, RenderMode_Copy, inUseWorkerPool);
  return image;
}

void RenderLayers(Image& ioTarget, RenderLayerList& ioList, bool inThreaded,
                  std::unique_ptr<VirtualCallback<bool>> inKeepGoing) {
  const int jobs = inThreaded ? WorkerPool::Acquire() : 0;
  RenderImageJobby job(ioTarget, ioList, jobs, std::move(inKeepGoing));
  if (jobs > 0) WorkerPool::Run(NewMemberCallback1Arg(&job, &RenderImageJobby::RenderRows), true);
  else job.RenderRows(0);
}

void Image::Render(std::unique_ptr<ImageSource> inSource, int inX, int inY, int inMode, bool inThreaded,
                   std::unique_ptr<VirtualCallback<bool>> inKeepGoing) {
  if (!inSource) return;
  // Planar 4:2:0 rows cannot be written one by one: draw into packed YUV and convert back.
  Image work;
  const bool planar = IsValid() && (GetFormat() == PixelFormat_YV12 || GetFormat() == PixelFormat_I420);
  if (planar) {
    const bool covers = inX == 0 && inY == 0 && uint32_t(inSource->GetWidth()) == GetWidth() &&
                        uint32_t(inSource->GetHeight()) == GetHeight() && inMode == RenderMode_Copy;
    if (covers) work = Image(GetWidth(), GetHeight(), PixelFormat_YUV);
    else if (!ConvertInto(work, PixelFormat_YUV, 1)) work.Reset();
    if (!work.IsValid()) return;  // nothing the rows could be drawn into
  }
  if (!IsValid())
    *this = Image(uint32_t(std::max(inSource->GetWidth(), 0)), uint32_t(std::max(inSource->GetHeight(), 0)),
                  inSource->GetFormat());
  if (inSource->GetFormat() == PixelFormat_Unknown) {
    Clear();
    return;
  }
  RenderLayerList list;
  list.Append({std::move(inSource), inX, inY, inMode});
  if (planar) {
    RenderLayers(work, list, inThreaded, std::move(inKeepGoing));
    Image converted;
    if (work.ConvertInto(converted, GetFormat(), 1)) *this = std::move(converted);
    return;
  }
  RenderLayers(*this, list, inThreaded, std::move(inKeepGoing));
}

bool ConvertImageInto(const Image& inSource, Image& ioDest) {
  if (inSource.CopyRegion(ioDest, 0, 0, 0, 1)) return true;
  // Pairs the region copy has no road for may still have a row transform (packed "YUV" into the
  // formats the YUV region copy does not write).
  const int width = int(std::min(inSource.GetWidth(), ioDest.GetWidth()));
  const int height = int(std::min(inSource.GetHeight(), ioDest.GetHeight()));
  if (!inSource.GetPixels() || !ioDest.GetWritablePixels()) return false;
  if (std::unique_ptr<VirtualRowTransform> transform{
          CreateRowTransform(inSource.GetFormat(), ioDest.GetFormat(), RowOp_Copy)}) {
    for (int y = 0; y < height; ++y) transform->TransformRow(inSource.GetRow(y), ioDest.GetWritableRow(y), width);
    return true;
  }
  return false;
}

}  // namespace vek::gfx
