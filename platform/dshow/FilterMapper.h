// The filters the graph builder may pick by itself, registered in-process like the classes of the
// class table: transforms and renderers (with the types their input pins take) for automatic
// connection and rendering, and file sources (with the extensions they open) for RenderFile.
// Each registration is also visible as a moniker of the legacy filter category, which is what the
// graph builder's callback site is shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"

namespace platform::dshow {

struct MediaTypePair {
  GUID mMajorType;  // GUID_NULL matches any
  GUID mSubtype;    // GUID_NULL matches any
};

struct FilterRegistration {
  CLSID mClsid{};
  std::u16string mName;
  uint32_t mMerit = MERIT_NORMAL;
  // Types the filter's input pins take; a filter without any is never picked for a pin.
  std::vector<MediaTypePair> mInputTypes;
  // Whether the filter has output pins (a transform) or none (a renderer).
  bool mHasOutputs = true;
  // File sources: the extensions they open ("avi", without the dot, any case); empty for any file.
  bool mIsFileSource = false;
  std::vector<std::u16string> mExtensions;
};

// Adds or replaces the registration of the class.
void RegisterFilter(const FilterRegistration& inRegistration);
bool UnregisterFilter(REFCLSID inClsid);

class ScopedFilterRegistration {
public:
  explicit ScopedFilterRegistration(const FilterRegistration& inRegistration);
  ~ScopedFilterRegistration();
  ScopedFilterRegistration(const ScopedFilterRegistration&) = delete;
  ScopedFilterRegistration& operator=(const ScopedFilterRegistration&) = delete;

private:
  CLSID mClsid;
  std::optional<FilterRegistration> mPrevious;
};

std::optional<FilterRegistration> FindFilterRegistration(REFCLSID inClsid);

// Transforms and renderers above MERIT_DO_NOT_USE whose input takes one of the types, highest merit
// first (registration order among equals).
std::vector<FilterRegistration> MatchingFilters(const std::vector<MediaTypePair>& inOutputTypes);
// File sources above MERIT_DO_NOT_USE that open the extension, highest merit first.
std::vector<FilterRegistration> FileSourcesFor(const std::u16string& inExtension);

// The moniker a registered filter is shown as ("@device:sw:{category}\{clsid}", with its
// "FriendlyName" and "CLSID" in its property bag); binding it creates the filter.
ComPtr<IMoniker> MakeFilterMoniker(const FilterRegistration& inRegistration);

}  // namespace platform::dshow
