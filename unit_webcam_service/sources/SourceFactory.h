// Creation of frame sources from locators: by the class the option records name, by a fallback
// delegate when they name several, or by the handler description files when there are none. The
// factory attaches the locator's media-info record to every source it creates.
#pragma once

#include "unit_webcam_service/sources/FrameSource.h"
#include "unit_webcam_service/sources/SourceURI.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Creates a source of one class over the complete locator; null when it cannot.
using SourceClassFactory = std::function<std::unique_ptr<FrameSource>(const SourceURI&)>;

// The source classes by their "frame-source" names, with the creation function each class's own
// module installs with RegisterSourceClass (the photo class passes 1 as its extra argument; the
// depth camera mode 9 with depth on, the second depth kind and segmentation off). A class whose
// module has not installed its function is unavailable: the factory answers null for it.
const std::vector<std::string>& SourceClassNames();
// False for a name that is not in the table. An empty function makes the class unavailable again.
bool RegisterSourceClass(const std::string& inName, SourceClassFactory inFactory);
bool IsSourceClassAvailable(const std::string& inName);

// The source for a locator, or null. The caller owns it and deletes it after its state-6
// notification.
std::unique_ptr<FrameSource> CreateFrameSource(const SourceURI& inLocator);

// True when the locator names a depth source: a URL with "IntelPXC://", or a frame-sequence file
// with a depth stream (asked through the probe the frame-sequence module installs).
bool IsDepthSource(const vek::MBString& inLocatorText);
void RegisterDepthSequenceProbe(std::function<bool(const vek::Path&)> inProbe);

}  // namespace lumora
