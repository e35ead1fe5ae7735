#include "unit_webcam_service/playtime/engine/templates/ConstTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace lumora {

ConstTemplate::ConstTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight, int inCode)
    : BaseTemplateProcess(inParams, inWidth, inHeight), mCode(inCode) {}

void ConstTemplate::Process(PlayTimeContext& ioContext) {
  vek::gfx::Image& matte = ioContext.mMatte;
  matte.Allocate(uint32_t(ioContext.mProcessingWidth), uint32_t(ioContext.mProcessingHeight),
                 vek::gfx::PixelFormat_UInt8);
  if (!matte.IsValid()) return;
  const uint8_t value = mCode == 6 ? 0 : 128;
  for (uint32_t y = 0; y < matte.GetHeight(); ++y) std::memset(matte.GetWritableRow(int(y)), value, matte.GetWidth());
}

}  // namespace lumora
