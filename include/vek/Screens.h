// The screens of the machine as rectangles, from one process-wide list of displays built on first
// use (detached adapters left out) and never refreshed: display changes after that are not seen.
#pragma once

#include "vek/Rect.h"

#include <vector>

namespace vek {

// Each display's work area when asked, else its whole rectangle.
std::vector<Rect> GetMonitorRects(bool inWorkArea);
// The screen a rectangle lies on (see ChooseMonitorRect); all zero when there are no displays.
Rect GetBestMonitorRect(const Rect& inRect, bool inWorkArea);
// The size of the display that holds the desktop origin.
void GetMainScreenSize(int& outWidth, int& outHeight);

// The choice GetBestMonitorRect makes among the given rectangles: the one that shares the largest
// area with the rectangle (the first of equals); when none shares any, the one whose centre is
// nearest (centres by integer halving, distances rounded down, the first of equals).
Rect ChooseMonitorRect(const std::vector<Rect>& inMonitors, const Rect& inRect);

}  // namespace vek
