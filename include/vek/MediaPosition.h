// A position in media: a time, a frame number, two further integers carried along
// unchanged, whether the frame number (not the time) gives the position, and whether the position
// is added to the current one.
#pragma once

#include "vek/Duration.h"

namespace vek {

class Variant;

struct MediaPosition {
  Duration mTime;
  int mFrame = 0;
  int mValue1 = 0;
  int mValue2 = 0;
  bool mByFrame = false;
  bool mRelative = false;

  double GetSeconds() const { return mTime.GetSeconds(); }
  void SetSeconds(double inSeconds) { mTime.Set(Duration::kSeconds, inSeconds); }

  // The value form: an int-keyed map, 0 = seconds, 1..3 = the three ints, 4 = by frame,
  // 5 = relative. Absent entries read as 0 or false.
  Variant ToVariant() const;
  static MediaPosition FromVariant(const Variant& inValue);
};

}  // namespace vek
