#include "unit_webcam_service/playtime/engine/NetworkTemplates.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

namespace lumora {

void MarkPersonValid(PlayTimeContext& ioContext) {
  if (ioContext.mPersonValid) return;
  const vek::gfx::Image& matte = ioContext.mMatte;
  const int width = int(matte.GetWidth());
  const int height = int(matte.GetHeight());
  int64_t count = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = matte.GetRow(y);
    for (int x = 0; x < width; ++x) count += row[x] > 128;
  }
  ioContext.mPersonValid = count > int64_t(width) * height / 10;
}

}  // namespace lumora
