// A view selector read from a file-name tag: a whole layout ("lr", "sd") or one view ("l", "r",
// "s", "d", "v3"); the photo loader uses it to find the companion files of a multi-file photo.
#pragma once

#include "unit_webcam_service/io/StereoLayout.h"
#include "vek/Path.h"

#include <string>
#include <string_view>
#include <vector>

namespace vek::gfx {

struct ViewSpec {
  bool mIsLayout = false;
  int32_t mViewId = 0;
  StereoLayout mLayout;
  char mLetter = 0;  // the tag's first letter when it names one view

  static std::string ToString(const ViewSpec& inSpec);
  static bool Selects(const ViewSpec& inSpec, int32_t inViewId);
};

bool ParseViewSpec(ViewSpec& outSpec, std::string_view inText);

// The view tag of a file name (after its last "-" or "_"), lower-cased; empty unless it parses.
MBString GetViewTag(const Path& inPath);
// The name without its view tag (the separator kept when asked).
Path StripViewTag(const Path& inPath, bool inKeepSeparator);
// The name with its view tag replaced: 'photo-l.jpg' with "r" gives 'photo-r.jpg'.
Path WithViewTag(const Path& inPath, const MBString& inTag);
// The specs of every view a tag names, numbered views 0..inCount-1.
std::vector<ViewSpec> ListViewSpecs(const Path& inPath, int inCount);

}  // namespace vek::gfx
