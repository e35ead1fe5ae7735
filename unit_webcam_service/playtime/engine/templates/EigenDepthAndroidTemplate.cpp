#include "unit_webcam_service/playtime/engine/templates/EigenDepthAndroidTemplate.h"

#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/ProfileScope.h"
#include "vek/VirtualCallback.h"

#include <cstring>
#include <vector>

namespace lumora {

EigenDepthAndroidTemplate::EigenDepthAndroidTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : BaseTemplateProcess(inParams, inWidth, inHeight),
      mCells(kCellsWide, kCellsHigh, vek::gfx::PixelFormat_UInt8),
      mWideCells(kCellsWide, kCellsHigh) {
  mZen = vek::ip::Zen<vek::ip::RGBImage>::Create(vek::ip::ZenSize(inWidth, inHeight, false),
                                                 vek::ip::ZenSize(kCellsWide, kCellsHigh, false), 0, 0);
}

void EigenDepthAndroidTemplate::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("EigenDepthA");
  vek::gfx::Image& matte = ioContext.mMatte;
  matte.Allocate(uint32_t(ioContext.mProcessingWidth), uint32_t(ioContext.mProcessingHeight),
                 mParameters.mTemplatePixelType);
  const vek::gfx::Image& current = ioContext.mCurrentImage;
  const int w = int(current.GetWidth()), h = int(current.GetHeight());
  if (!mZen || !mCells.IsValid() || current.GetFormat() != vek::gfx::PixelFormat_RGB || w != mWidth || h != mHeight) {
    if (matte.IsValid()) matte.Clear();
    return;
  }
  // The network reads rows of exactly 3 W bytes: a padded frame is packed first.
  std::vector<uint8_t> packed;
  const uint8_t* first = current.GetPixels();
  if (current.GetStride() != 3 * w) {
    packed.resize(size_t(3) * size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(&packed[size_t(3) * size_t(w) * size_t(y)], current.GetRow(y), size_t(3) * w);
    first = packed.data();
  }
  vek::ip::RGBImage colour(reinterpret_cast<vek::ip::TRGB<unsigned char>*>(const_cast<uint8_t*>(first)), w, h);
  if (!mZen->Process(colour, mWideCells, nullptr)) {
    if (matte.IsValid()) matte.Clear();
    return;
  }
  for (int y = 0; y < kCellsHigh; ++y) {
    uint8_t* row = mCells.GetWritableRow(y);
    const unsigned short* cells = mWideCells.GetRow(y);
    for (int x = 0; x < kCellsWide; ++x) row[x] = uint8_t(cells[x] >> 4);
  }
  if (matte.IsValid()) {
    matte.Render(vek::gfx::MakeResizeSource(vek::gfx::MakeImageSource(mCells), int(matte.GetWidth()),
                                            int(matte.GetHeight()), 1),
                 0, 0, vek::gfx::RenderMode_Copy, false);
  } else {
    matte = mCells;
  }
}

}  // namespace lumora
