#include "unit_webcam_service/gfx/ImageSourceRender.h"

#include "unit_webcam_service/gfx/RenderImageJobby.h"
#include "unit_webcam_service/gfx/RowTransformFactory.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <vector>

namespace vek::gfx {

namespace {

// The rows of a render cut into one band per job; every job pulls its band in increasing order
// from a source of its own (the first the caller's, the others clones).
struct RenderBands {
  std::vector<ImageSourcePtr> mSources;
  uint8_t* mPixels;
  int64_t mStride;
  int mHeight;

  void ProcessBand(int inJob) {
    const int jobs = int(mSources.size());
    const int begin = int(int64_t(mHeight) * inJob / jobs), end = int(int64_t(mHeight) * (inJob + 1) / jobs);
    ImageSource& source = *mSources[size_t(inJob)];
    for (int y = begin; y < end; ++y) source.ReadRow(y, mPixels + y * mStride);
  }
};

}  // namespace

Image RenderToImage(ImageSourcePtr inSource, bool inUseWorkerPool) {
  if (!inSource) return Image();
  if (const Image* backing = inSource->GetImage()) return *backing;
  const int width = inSource->GetWidth();
  const int height = inSource->GetHeight();
  if (width <= 0 || height <= 0) return Image();
  Image image(uint32_t(width), uint32_t(height), inSource->GetFormat());
  uint8_t* pixels = image.IsValid() && image.GetBytesPerPixel() > 0 ? image.GetWritablePixels() : nullptr;
  if (!pixels) return Image();
  RenderBands bands{{}, pixels, image.GetStride(), height};
  const int workers = inUseWorkerPool && height > 1 ? WorkerPool::Acquire() : 0;
  // Every worker of the request runs a band, so the pool is used only when each gets a row.
  if (workers >= 2 && height >= workers) {
    bands.mSources.push_back(std::move(inSource));
    for (int i = 1; i < workers; ++i) bands.mSources.push_back(bands.mSources[0]->Clone());
    WorkerPool::Run(NewMemberCallback1Arg(&bands, &RenderBands::ProcessBand), true);
    return image;
  }
  if (workers > 0) WorkerPool::Release();
  bands.mSources.push_back(std::move(inSource));
  bands.ProcessBand(0);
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
