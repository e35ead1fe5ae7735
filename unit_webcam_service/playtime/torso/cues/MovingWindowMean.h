// A running mean over the most recent values: the oldest value leaves once more than the window
// are held.
#pragma once

#include <deque>

namespace vek::gfx {

class MovingWindowMean {
 public:
  explicit MovingWindowMean(int inWindow = 200) : mWindow(inWindow < 1 ? 1 : inWindow) {}

  void Add(double inValue);
  // sum / count; 0 while no value is held.
  double GetMean() const { return mValues.empty() ? 0.0 : mSum / double(mValues.size()); }
  int GetCount() const { return int(mValues.size()); }
  int GetWindow() const { return mWindow; }

 private:
  int mWindow;
  double mSum = 0.0;
  std::deque<double> mValues;
};

}  // namespace vek::gfx
