#include "vek/Screens.h"

#include "vek/MultiMonitor.h"

#include <cmath>

namespace vek {

namespace {

const MultiMonitor& ProcessMonitors() {
  static const MultiMonitor* monitors = new MultiMonitor(false);
  return *monitors;
}

}  // namespace

std::vector<Rect> GetMonitorRects(bool inWorkArea) {
  std::vector<Rect> rects;
  for (const MonitorSettings& record : ProcessMonitors().GetMonitors()) {
    if (inWorkArea) {
      rects.push_back(Rect{record.mWorkAreaLeft, record.mWorkAreaTop, record.mWorkAreaRight, record.mWorkAreaBottom});
    } else {
      rects.push_back(Rect{record.mLeft, record.mTop, record.mLeft + record.mWidth, record.mTop + record.mHeight});
    }
  }
  return rects;
}

Rect ChooseMonitorRect(const std::vector<Rect>& inMonitors, const Rect& inRect) {
  if (inMonitors.empty()) return Rect{};
  size_t best = 0;
  uint32_t bestArea = 0;
  for (size_t i = 0; i < inMonitors.size(); ++i) {
    const uint32_t area = inRect.IntersectionArea(inMonitors[i]);
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  if (bestArea > 0) return inMonitors[best];
  const int64_t cx = (int64_t{inRect.x0} + inRect.x1) / 2;
  const int64_t cy = (int64_t{inRect.y0} + inRect.y1) / 2;
  int64_t bestDistance = -1;
  for (size_t i = 0; i < inMonitors.size(); ++i) {
    const Rect& monitor = inMonitors[i];
    const int64_t dx = (int64_t{monitor.x0} + monitor.x1) / 2 - cx;
    const int64_t dy = (int64_t{monitor.y0} + monitor.y1) / 2 - cy;
    const int64_t distance = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return inMonitors[best];
}

Rect GetBestMonitorRect(const Rect& inRect, bool inWorkArea) { return ChooseMonitorRect(GetMonitorRects(inWorkArea), inRect); }

void GetMainScreenSize(int& outWidth, int& outHeight) {
  const Rect screen = GetBestMonitorRect(Rect{0, 0, 1, 1}, false);
  outWidth = screen.Width();
  outHeight = screen.Height();
}

}  // namespace vek
