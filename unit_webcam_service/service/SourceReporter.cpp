#include "unit_webcam_service/service/SourceReporter.h"
#include "unit_webcam_service/service/PlayedFiles.h"
#include "unit_webcam_service/service/ServiceLog.h"

#include "unit_webcam_service/service/SourceStatusTexts.h"
#include "vek/Diagnostics.h"
#include "vek/Path.h"

#include <cmath>
#include <vector>

namespace lumora {

namespace {

bool EqualsNoCase(const vek::MBString& inFirst, const char* inSecond) {
  return inFirst.Compare(vek::MBString(inSecond), true) == 0;
}

}  // namespace

std::string SourceReporter::KindOf(const vek::MBString& inLocator) {
  if (inLocator.IsEmpty()) return "no camera";
  const vek::Path path(inLocator);
  if (path.IsLocator()) {
    const vek::MBString scheme = path.GetParts(vek::kPathScheme);
    if (EqualsNoCase(scheme, "capture")) return "camera device";
    if (EqualsNoCase(scheme, "gen")) return "generated picture";
    if (EqualsNoCase(scheme, "shm")) return "shared memory";
    if (EqualsNoCase(scheme, "window")) return "window";
    if (EqualsNoCase(scheme, "IntelPXC")) return "depth camera";
    return "locator of the scheme \"" + std::string(scheme.GetUTF8()) + "\"";
  }
  return IsMovieFile(inLocator) ? "movie file" : "file";
}

std::string SourceReporter::FormatNameOf(const vek::gfx::ImageDescriptor& inFormat) {
  // The pixel format table keeps its grey-and-alpha names as they were first spelt.
  std::string name = inFormat.GetFormatName().GetUTF8();
  if (const size_t at = name.find("GreyAlpah"); at != std::string::npos) name.replace(at, 9, "GreyAlpha");
  return name;
}

std::string SourceReporter::NotMadeReason(const vek::MBString& inLocator) {
  const std::string kind = KindOf(inLocator);
  if (kind == "file") return NotPlayedReason(inLocator);
  if (kind == "shared memory") return "nothing has made that shared memory, or its name is not a valid one";
  return "no frame source could open it";
}

void SourceReporter::Opening(const vek::MBString& inLocator) {
  mRunLogged = false;
  mLoggedCode = 0;
  // Another source starts with no reason of the last one's; the same one opened again keeps its
  // reason until it says otherwise.
  if (!EqualsNoCase(inLocator, mOpened.c_str())) mLastFailure.clear();
  mOpened = inLocator.GetUTF8();
  LogServiceEvent("Vistaro %s: opening \"%s\" (%s)\n", mRole.c_str(), inLocator.GetUTF8().c_str(),
                  KindOf(inLocator).c_str());
}

void SourceReporter::NotOpened(const vek::MBString& inLocator, const std::string& inReason) {
  mLastFailure = "\"" + std::string(inLocator.GetUTF8()) + "\" failed: " + inReason;
  LogServiceEvent("Vistaro %s: %s\n", mRole.c_str(), mLastFailure.c_str());
}

void SourceReporter::Observe(FrameSource* inSource, const vek::MBString& inLocator) {
  if (inSource == nullptr) return;
  vek::Status status;
  const int state = inSource->GetState(&status);
  if (state == kSourceFailed) {
    if (status.GetCode() == 0 || status.GetCode() == mLoggedCode) return;
    mLoggedCode = status.GetCode();
    NotOpened(inLocator, DescribeSourceStatus(status));
    return;
  }
  if (state != kSourceRunning || mRunLogged) return;
  vek::gfx::ImageDescriptor format;
  if (!inSource->GetFormat(format) || !format.IsValid()) return;
  mRunLogged = true;
  mLoggedCode = 0;
  mLastFailure.clear();
  const std::vector<vek::MBString> connections = inSource->GetInfoLines();
  const std::string kind = KindOf(inLocator);
  // What it is: a camera by the name of the device the graph took, anything else by its locator
  // as the settings give it (without the size and rate the service asks for).
  std::string what = inLocator.GetUTF8();
  if (kind == "camera device" && !connections.empty()) {
    const std::string first = connections.front().GetUTF8();
    what = first.substr(0, first.find(" ("));
  } else if (const size_t query = what.find("width="); query != std::string::npos && query > 0) {
    what.erase(query - 1);
  }
  std::string line = "\"" + std::string(inLocator.GetUTF8()) + "\" runs: " + kind + " \"" + what + "\", delivering " +
                     FormatNameOf(format) + " " + std::to_string(format.mWidth) + "x" +
                     std::to_string(format.mHeight);
  // What the graph connected, when the source says.
  std::string graph;
  for (const vek::MBString& connection : connections) graph += (graph.empty() ? "" : "; ") + std::string(connection.GetUTF8());
  if (!graph.empty()) line += " (graph: " + graph + ")";
  LogServiceEvent("Vistaro %s: %s\n", mRole.c_str(), line.c_str());
}

void SourceReporter::Stalled(const vek::MBString& inLocator, double inWaitedMs) {
  mLastFailure = "\"" + std::string(inLocator.GetUTF8()) + "\" opened but delivered no picture";
  LogServiceEvent("Vistaro %s: %s within %ld ms; opening it again\n", mRole.c_str(), mLastFailure.c_str(),
                  std::lround(inWaitedMs));
}

}  // namespace lumora
