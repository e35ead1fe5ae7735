#include "unit_webcam_driver/webcam-driver/FrameSectionCache.h"

#include <algorithm>
#include <new>

namespace lumora::driver {

const uint8_t* FrameSectionCache::Pixels(const std::u16string& inKernelName, uint32_t inSize) {
  auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& inEntry) { return inEntry.name == inKernelName; });
  if (it != mEntries.end()) {
    if (it->section->StillHolds(inSize)) {
      std::rotate(it, it + 1, mEntries.end());
      return mEntries.back().section->Pixels();
    }
    mEntries.erase(it);  // opened again below, as the name now stands
  }
  // Processing must not throw: without memory the frame is simply not copied.
  try {
    auto section = std::make_unique<FrameSection>();
    if (!section->Open(inKernelName, inSize)) return nullptr;
    if (mEntries.size() >= kMaxSections) mEntries.erase(mEntries.begin());
    mEntries.push_back({inKernelName, std::move(section)});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return mEntries.back().section->Pixels();
}

void FrameSectionCache::Clear() { mEntries.clear(); }

}  // namespace lumora::driver
