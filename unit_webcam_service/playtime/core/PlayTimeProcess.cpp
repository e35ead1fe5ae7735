#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include "vek/PixelFormat.h"

namespace lumora {

int PlayTimeProcess::GetInputType(int inPixelType) {
  if (inPixelType == vek::gfx::PixelFormat_YV12 || inPixelType == vek::gfx::PixelFormat_I420) return vek::gfx::PixelFormat_YUV;
  return inPixelType;
}

int ColourInputType(int inPixelType) {
  switch (inPixelType) {
    case vek::gfx::PixelFormat_RGBA:
    case vek::gfx::PixelFormat_RGB:
    case vek::gfx::PixelFormat_BGRA:
    case vek::gfx::PixelFormat_BGR:
      return inPixelType;
    default:
      return vek::gfx::PixelFormat_RGB;
  }
}

bool PlayTimeProcess::NeedsHistory(int) { return false; }

bool PlayTimeProcess::Wants(int) { return false; }

bool PlayTimeProcess::GetPreferredSize(int*, int*, PlayTimeContext&) { return false; }

}  // namespace lumora
