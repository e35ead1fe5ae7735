// The display configuration a device is given: output layout, view count, sub-pixel interleave
// and desaturation. Fields without a role on the CPU device are carried and copied as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

struct DisplayConfig {
  std::string mName;
  std::string mDeviceName;
  std::string mDescription;
  int mReserved0 = 6;
  int mReserved1 = -1;
  bool mReserved2 = false;
  int mReserved3[4] = {0, 0, 0, 0};
  int64_t mReserved4 = 0;
  int mDisplayMode = 21;
  int mReserved5 = 0;
  int mViewCount = 0;
  std::vector<double> mReserved6;
  bool mReserved7 = false;
  std::vector<double> mReserved8;
  double mDesaturation[3] = {0.0, 0.0, 0.0};
  int64_t mReserved9[5] = {0, 0, 0, 0, 0};
  int mReserved10[2] = {0, 0};
  bool mReserved11 = false;
  int64_t mReserved12[6] = {0, 0, 0, 0, 0, 0};
  bool mLayoutOption = false;
  // Bit 0 column alternation, bit 1 row alternation, bit 2 multi-view output, bits 8-10 the colour
  // channels (red, green, blue) taken from the first view, bit 11 views shifted along y.
  uint32_t mLayoutFlags = 0x100;
  int mReserved13 = 2;
  double mSubpixelOffset = 0.0;
  double mSubpixelPitch = 1.0;
  double mSubpixelSlant = 1.0;
  bool mReserved14 = false;
  double mReserved15 = 1.0;
  double mReserved16[3] = {0.0, 0.0, 0.0};
  int mReserved17 = -1;
  bool mReserved18 = false;
  int mReserved19[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool mReserved20[2] = {false, false};
  int64_t mReserved21 = 0;
};

}  // namespace lumora
