// What one client application is offered, as configured under AppDefaults: its image name (the
// file name of its executable; the default entry has the empty name), the pixel types it may get,
// its preferred size and rate.
#pragma once

#include "vek/MBString.h"

namespace lumora {

struct AppDefaultsEntry {
  vek::MBString mName;
  bool mAllowBGR = true;
  bool mAllowBGRA = false;
  bool mAllowYUY2 = false;
  bool mAllowI420 = false;
  int mDefaultWidth = 0;   // 0: no preferred size
  int mDefaultHeight = 0;
  double mDefaultFPS = 0.0;  // not above 0.001: no preferred rate
};

}  // namespace lumora
