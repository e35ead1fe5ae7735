#include "unit_webcam_service/gfx/filters/GaussianBlurColumnSource.h"

#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/filters/GaussianTapKernels.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vek::gfx {
namespace {

// Float images handed back by blurs that ended, for the next blur of the same size: a frame's
// image is large enough that allocating it maps, faults in and unmaps fresh pages every time.
class KeptImages {
public:
  std::shared_ptr<Image> Take(int inWidth, int inHeight, int inFormat) {
    std::unique_ptr<Image> image;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      for (auto it = mImages.begin(); it != mImages.end(); ++it) {
        if (int((*it)->GetWidth()) == inWidth && int((*it)->GetHeight()) == inHeight && (*it)->GetFormat() == inFormat) {
          image = std::move(*it);
          mImages.erase(it);
          break;
        }
      }
    }
    if (!image) image = std::make_unique<Image>(uint32_t(inWidth), uint32_t(inHeight), inFormat);
    return std::shared_ptr<Image>(image.release(), [this](Image* inImage) { Give(inImage); });
  }

private:
  // A few sizes are kept (a stage blurs one or two); the oldest goes first.
  static constexpr size_t kKept = 4;

  void Give(Image* inImage) {
    std::unique_ptr<Image> image(inImage);
    if (!image->IsValid()) return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mImages.size() == kKept) mImages.erase(mImages.begin());
    mImages.push_back(std::move(image));
  }

  std::mutex mMutex;
  std::vector<std::unique_ptr<Image>> mImages;
};

KeptImages& TheKeptImages() {
  static KeptImages* images = new KeptImages;  // lives as long as the last blur that uses it
  return *images;
}

}  // namespace

GaussianBlurColumnSource::GaussianBlurColumnSource(ImageSourcePtr inSource, double inSigma)
    : mWidth(std::max(inSource->GetWidth(), 0)),
      mHeight(std::max(inSource->GetHeight(), 0)),
      mFormat(inSource->GetFormat()) {
  mFloatsPerRow = mWidth * std::max(GetPixelFormatChannelCount(mFormat), 0);
  auto shared = std::make_shared<Shared>();
  shared->radius = BuildGaussianKernel(inSigma, mHeight, shared->kernel, shared->edgeNorm);
  if (mWidth > 0 && mHeight > 0) {
    shared->rows = TheKeptImages().Take(mWidth, mHeight, mFormat);
    if (shared->rows->IsValid()) {
      Image& rows = *shared->rows;
      if (ImageSourcePtr clone = inSource->Clone()) {
        rows.Render(std::move(clone), 0, 0, RenderMode_Copy, true);
      } else {
        for (int y = 0; y < mHeight; ++y) inSource->ReadRow(y, rows.GetWritableRow(y));
      }
    }
  }
  mShared = std::move(shared);
  mTaps.resize(mShared->kernel.size());
  mRowBuffer.resize(size_t(mFloatsPerRow));
}

GaussianBlurColumnSource::GaussianBlurColumnSource(std::shared_ptr<const Shared> inShared, int inWidth, int inHeight,
                                                   int inFormat, int inFloatsPerRow)
    : mShared(std::move(inShared)), mWidth(inWidth), mHeight(inHeight), mFormat(inFormat), mFloatsPerRow(inFloatsPerRow) {
  mTaps.resize(mShared->kernel.size());
  mRowBuffer.resize(size_t(mFloatsPerRow));
}

ImageSourcePtr GaussianBlurColumnSource::Clone() const {
  return ImageSourcePtr(new GaussianBlurColumnSource(mShared, mWidth, mHeight, mFormat, mFloatsPerRow));
}

const uint8_t* GaussianBlurColumnSource::GetRow(int inY) {
  ReadRow(inY, mRowBuffer.data());
  return reinterpret_cast<const uint8_t*>(mRowBuffer.data());
}

void GaussianBlurColumnSource::ReadRow(int inY, void* outRow) {
  float* out = static_cast<float*>(outRow);
  const Image* rows = mShared->rows.get();
  if (inY < 0 || inY >= mHeight || !rows || !rows->IsValid()) {
    std::memset(outRow, 0, size_t(mFloatsPerRow) * sizeof(float));
    return;
  }
  // Position u counts from the bottom row, as along the turned image's rows: tap j is row
  // height - 1 - j, the taps added from the bottom up.
  const int64_t r = mShared->radius;
  const int64_t u = mHeight - 1 - inY;
  const int64_t lo = std::max<int64_t>(u - r, 0), hi = std::min<int64_t>(u + r + 1, mHeight);
  for (int64_t j = lo; j < hi; ++j)
    mTaps[size_t(j - lo)] = reinterpret_cast<const float*>(rows->GetRow(int(mHeight - 1 - j)));
  GaussianTaps(mTaps.data(), mShared->kernel.data() + (lo - u + r), int32_t(hi - lo), mShared->edgeNorm[size_t(u)],
               mFloatsPerRow, out);
}

ImageSourcePtr MakeGaussianBlurColumnSource(ImageSourcePtr inSource, double inSigma) {
  if (!inSource) return nullptr;
  return ImageSourcePtr(new GaussianBlurColumnSource(std::move(inSource), inSigma));
}

}  // namespace vek::gfx
