#include "unit_webcam_service/gfx/filters/BoxBlur.h"

#include "vek/PixelFormat.h"

namespace vek::gfx {

bool BoxBlur(const Image& inSource, int32_t inRadius, Image& ioOutput) {
  if (inRadius < 0) return false;
  ioOutput.Allocate(inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat());
  if (inRadius == 0) return FastBoxBlur1(inSource, ioOutput, true);
  if (inRadius == 1) return FastBoxBlur1(inSource, ioOutput, false);
  switch (inSource.GetFormat()) {
    case PixelFormat_UInt8:
      return RunIntegralBoxBlur(inSource, inRadius, ioOutput);
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV:
    case PixelFormat_Int32:
      return RunFastBoxBlur(inSource, inRadius, ioOutput);
    default:
      return false;
  }
}

bool FastBoxBlur1(const Image& inSource, Image& ioOutput, bool inCross) {
  ioOutput.Allocate(inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat());
  return RunFastBoxBlur1(inSource, ioOutput, inCross);
}

}  // namespace vek::gfx
