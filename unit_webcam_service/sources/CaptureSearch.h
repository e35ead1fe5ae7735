// How a capture locator names its camera, and how well a camera answers to that name: the one rule
// the camera source opens by and the tools that list cameras check against.
#pragma once

#include "vek/MBString.h"
#include "vek/Path.h"

#include <string>

namespace lumora {

// The device a capture locator asks for: its query's "search" value (percent-decoded), else the
// part between "capture://" and "?". Empty for "capture:" (the first camera).
std::string CaptureSearchText(const vek::Path& inPath);

// A device record's search as it is matched: its first "@device:pnp:" removed.
vek::MBString CaptureDeviceSearch(const vek::MBString& inSearch);

// How well a camera matches a search (as CaptureDeviceSearch gives it): the larger of the name
// match scores of its device path and its friendly name. 0: not at all; a search with no camera
// above 0 names none.
int CaptureMatchScore(const vek::MBString& inFriendlyName, const vek::MBString& inDevicePath,
                      const vek::MBString& inSearch);

}  // namespace lumora
