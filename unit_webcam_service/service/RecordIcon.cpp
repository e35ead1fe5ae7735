#include "unit_webcam_service/service/RecordIcon.h"

namespace lumora {

void DrawRecordIcon(const vek::gfx::Image& inIcon, vek::gfx::Image& ioFrame) {
  const int32_t format = ioFrame.GetFormat();
  const bool rgbOrder = format == vek::gfx::PixelFormat_RGBA || format == vek::gfx::PixelFormat_RGB;
  const bool bgrOrder = format == vek::gfx::PixelFormat_BGRA || format == vek::gfx::PixelFormat_BGR;
  if (!rgbOrder && !bgrOrder) return;
  if (!inIcon.IsValid() || inIcon.GetBytesPerPixel() != 4) return;
  const uint32_t iconWidth = inIcon.GetWidth();
  const uint32_t iconHeight = inIcon.GetHeight();
  const uint32_t frameHeight = ioFrame.GetHeight();
  if (ioFrame.GetWidth() < 2 * iconWidth || frameHeight < 2 * iconHeight) return;
  const int pixelBytes = ioFrame.GetBytesPerPixel();
  const bool bottomUp = ioFrame.GetDescriptor().mBottomUp != 0;
  for (uint32_t r = 0; r < iconHeight; ++r) {
    const uint8_t* icon = inIcon.GetRow(int(r));
    const uint32_t row = bottomUp ? frameHeight - r - iconHeight - 1 : iconHeight + r;
    uint8_t* frame = ioFrame.GetWritableRow(int(row)) + size_t(iconWidth) * size_t(pixelBytes);
    for (uint32_t x = 0; x < iconWidth; ++x, icon += 4, frame += pixelBytes) {
      const int alpha = icon[3];
      if (alpha == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const int source = icon[rgbOrder ? c : 2 - c];
        const int value = frame[c];
        // The shift floors for negative differences too.
        frame[c] = alpha == 255 ? uint8_t(source) : uint8_t((value + (((source - value) * alpha) >> 8)) & 0xFF);
      }
    }
  }
}

}  // namespace lumora
