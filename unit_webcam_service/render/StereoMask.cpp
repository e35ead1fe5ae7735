#include "unit_webcam_service/render/StereoMask.h"

namespace lumora {

namespace {

// Red, green and blue of each pixel layout.
constexpr uint32_t kMasksBlueFirst[3] = {0x0000FFu, 0x00FF00u, 0xFF0000u};
constexpr uint32_t kMasksRedFirst[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
constexpr uint32_t kMasksRGB565[3] = {0xF800u, 0x07E0u, 0x001Fu};

}  // namespace

uint32_t StereoMaskForLayout(int32_t inPixelFormat, uint32_t inLayoutFlags) {
  const uint32_t* masks = inPixelFormat == 5 ? kMasksRGB565
                                              : (inPixelFormat == 8 || inPixelFormat == 9 ? kMasksBlueFirst
                                                                                          : kMasksRedFirst);
  uint32_t mask = 0;
  for (int i = 0; i < 3; ++i)
    if (inLayoutFlags & (0x100u << i)) mask |= masks[i];
  return mask;
}

uint32_t MakeStereoMask(const Gfx3D& inDevice, int32_t inPixelFormat) {
  const DisplayConfig* config = inDevice.GetDisplayConfig();
  return StereoMaskForLayout(inPixelFormat, config ? config->mLayoutFlags : 0);
}

}  // namespace lumora
