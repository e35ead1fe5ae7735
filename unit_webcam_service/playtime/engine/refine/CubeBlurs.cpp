#include "unit_webcam_service/playtime/engine/refine/CubeBlurs.h"

#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"
#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"

namespace lumora {

namespace {

constexpr int32_t kMeanMode = 2;

}  // namespace

vek::gfx::Image Mean3x3(const vek::gfx::Image& inImage) {
  if (!inImage.IsValid()) return vek::gfx::Image();
  const vek::gfx::FilterWindow window{-1, -1, 1, 1};
  auto mean = vek::gfx::CreateFilterSource(vek::gfx::MakeImageSource(inImage), window, kMeanMode);
  return mean ? vek::gfx::RenderToImage(std::move(mean), true) : vek::gfx::Image();
}

vek::gfx::Image GaussianUInt8(const vek::gfx::Image& inImage, double inSigma) {
  if (!inImage.IsValid()) return vek::gfx::Image();
  auto blur = vek::gfx::CreateGaussianBlurSource(vek::gfx::MakeImageSource(inImage), inSigma, inSigma);
  if (!blur) return vek::gfx::Image();
  auto grey = vek::gfx::MakeFormatSource(std::move(blur), vek::gfx::PixelFormat_UInt8);
  return grey ? vek::gfx::RenderToImage(std::move(grey), true) : vek::gfx::Image();
}

}  // namespace lumora
