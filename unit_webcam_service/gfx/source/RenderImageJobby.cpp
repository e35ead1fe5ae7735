#include "unit_webcam_service/gfx/source/RenderImageJobby.h"

#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

RenderImageJobby::RenderImageJobby(Image& ioTarget, RenderLayerList& ioList, int inJobs,
                                   std::unique_ptr<VirtualCallback<bool>> inKeepGoing)
    : mJobs(std::max(inJobs, 1)), mTarget(ioTarget), mKeepGoing(std::move(inKeepGoing)) {
  const int count = ioList.GetCount();
  mTransforms.resize(size_t(count));
  mDrawable.assign(size_t(count), true);
  mPixels = ioTarget.GetWritablePixels();

  int top = 0;
  for (int i = 0; i < count; ++i) top = i == 0 ? ioList[i].mY : std::min(top, ioList[i].mY);
  mFirstRow = std::max(0, top);
  mEndRow = int32_t(std::min<int64_t>(ioTarget.GetHeight(), ioList.GetBottom()));

  const int target = ioTarget.GetFormat();
  for (int i = 0; i < count; ++i) {
    RenderLayer& layer = ioList[i];
    if (!layer.mSource) {
      mDrawable[size_t(i)] = false;
      continue;
    }
    const int source = layer.mSource->GetFormat();
    if ((layer.mMode == RenderMode_Blend || layer.mMode == RenderMode_BlendPremultiplied) &&
        PixelFormatHasAlpha(source)) {
      const int op = layer.mMode == RenderMode_Blend ? RowOp_Blend : RowOp_BlendPremultiplied;
      mTransforms[size_t(i)].reset(CreateRowTransform(source, target, op));
      if (mTransforms[size_t(i)]) continue;
      // No blend for this pair: the layer is converted and copied rather than read as it is.
    }
    if (source != target && !(GetBytesPerPixel(source) == 1 && GetBytesPerPixel(target) == 1)) {
      layer.mSource = MakeFormatSource(std::move(layer.mSource), target);
      // Rows of another layout must never land in the target as they are.
      mDrawable[size_t(i)] = layer.mSource && layer.mSource->GetFormat() == target;
    }
  }

  mLists.resize(size_t(mJobs));
  for (int i = 0; i < count; ++i) mLists[0].Append(std::move(ioList[i]));
  ioList.Clear();
  for (int j = 1; j < mJobs; ++j) mLists[0].CloneInto(mLists[size_t(j)]);
}

void RenderImageJobby::RenderRows(int inJob) {
  if (!mPixels || inJob < 0 || inJob >= mJobs || mEndRow <= mFirstRow) return;
  const int64_t span = mEndRow - mFirstRow;
  const int begin = int(mFirstRow + span * inJob / mJobs), end = int(mFirstRow + span * (inJob + 1) / mJobs);
  RenderLayerList& list = mLists[size_t(inJob)];
  const int count = list.GetCount();
  const int W = int(mTarget.GetWidth());
  const int64_t stride = mTarget.GetStride();
  const int targetBytes = std::abs(mTarget.GetBytesPerPixel());

  struct Placement {
    int visible;  // v
    bool clipped;
  };
  std::vector<Placement> places(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const RenderLayer& layer = list[i];
    const int w = layer.mSource && mDrawable[size_t(i)] ? layer.mSource->GetWidth() : 0;
    const int v = int(std::min<int64_t>(W, int64_t(layer.mX) + w) - std::max(layer.mX, 0));
    places[size_t(i)] = {w > 0 ? v : 0, v < w || layer.mX < 0};
  }

  for (int r = begin; r < end; ++r) {
    for (int i = 0; i < count; ++i) {
      if (places[size_t(i)].visible <= 0) continue;
      RenderLayer& layer = list[i];
      ImageSource& source = *layer.mSource;
      const int s = r - layer.mY;
      if (s < 0 || s >= source.GetHeight()) continue;
      uint8_t* dst = mPixels + r * stride + int64_t(std::max(layer.mX, 0)) * targetBytes;
      const int64_t offset = layer.mX < 0 ? int64_t(-layer.mX) * std::abs(GetBytesPerPixel(source.GetFormat())) : 0;
      const int v = places[size_t(i)].visible;
      if (VirtualRowTransform* transform = mTransforms[size_t(i)].get()) {
        transform->TransformRow(source.GetRow(s) + offset, dst, v);
      } else if (places[size_t(i)].clipped) {
        std::memcpy(dst, source.GetRow(s) + offset, size_t(v) * size_t(targetBytes));
      } else {
        source.ReadRow(s, dst);
      }
    }
    if (mKeepGoing && !mKeepGoing->Invoke()) break;
  }
}

}  // namespace vek::gfx
