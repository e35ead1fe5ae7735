#include "vek/WindowDescription.h"

#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstdint>
#include <cstdlib>

namespace vek {

bool WindowDescription::Parse(const MBString& inLocator) {
  const Path locator(inLocator, 3);
  if (!locator.GetParts(kPathScheme).IsEqual(MBString("window"), true)) return false;
  mTitle = locator.GetParts(kPathAddress);
  const MBString query = locator.GetParts(kPathQuery);
  if (!query.IsEmpty()) {
    Variant values;
    values.FromQueryString(query, true);
    if (const Variant* handle = values.Find("hwnd")) {
      // A 32-bit handle value widened with its sign, as handles are passed between processes.
      const int32_t value = std::atoi(handle->AsString().c_str());
      mHandle = reinterpret_cast<void*>(static_cast<intptr_t>(value));
    }
    if (const Variant* windowClass = values.Find("class")) mClass = MBString(windowClass->AsString());
  }
  return mHandle != nullptr || !mClass.IsEmpty() || !mTitle.IsEmpty();
}

}  // namespace vek
