// What the service tells its log of one of its sources (the camera or the replacement background):
// each opening with the kind of source, what runs and the format it delivers, each failure with
// its reason and status code, each reopening for want of pictures. A user reads why the camera
// shows a card; scripts/run reads the lines to say so after a run.
#pragma once

#include "unit_webcam_service/sources/FrameSource.h"
#include "vek/MBString.h"

#include <cstdint>
#include <string>

namespace lumora {

class SourceReporter {
public:
  // inRole names the source in every line: "camera" or "background".
  explicit SourceReporter(const char* inRole) : mRole(inRole) {}

  // "Vistaro camera: opening "LOCATOR" (KIND)".
  void Opening(const vek::MBString& inLocator);
  // The source was not made: "Vistaro camera: "LOCATOR" failed: REASON".
  void NotOpened(const vek::MBString& inLocator, const std::string& inReason);
  // After the step has looked at the source: the first time it runs with a known format,
  // "Vistaro camera: "LOCATOR" runs: KIND, delivering FORMAT WxH[; connection]"; a failure, once
  // per opening and code, "Vistaro camera: "LOCATOR" failed: REASON (status 0x...)".
  void Observe(FrameSource* inSource, const vek::MBString& inLocator);
  // Shut down for want of pictures, to be opened again.
  void Stalled(const vek::MBString& inLocator, double inWaitedMs);

  // Why the source gives no picture, as last logged; empty while it has given no reason.
  const std::string& GetLastFailure() const { return mLastFailure; }

  // What a locator names, in a user's words: "camera device", "movie file", "generated picture"...
  static std::string KindOf(const vek::MBString& inLocator);
  // A format's name as the log gives it ("GreyAlpha8" for the table's "GreyAlpah8").
  static std::string FormatNameOf(const vek::gfx::ImageDescriptor& inFormat);
  // Why no source was made of a locator, by its kind.
  static std::string NotMadeReason(const vek::MBString& inLocator);

private:
  std::string mRole;
  bool mRunLogged = false;
  uint32_t mLoggedCode = 0;
  std::string mLastFailure;
  std::string mOpened;  // the locator last opened
};

}  // namespace lumora
