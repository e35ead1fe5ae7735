// The service's frame sections a pin has read from, kept open and mapped between frames: the
// service cycles through a few sections per format, and opening and mapping one per frame (and
// faulting its pages in again) cost the host far more than the copy. A section goes when its name
// moves on, when it no longer holds the image asked for, when newer ones push it out, or when the
// pin stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unit_webcam_driver/webcam-driver/FrameSection.h"

namespace lumora::driver {

class FrameSectionCache {
public:
  // More than the service keeps per format, so a steady stream opens no section again.
  static constexpr size_t kMaxSections = 8;

  FrameSectionCache() = default;
  FrameSectionCache(const FrameSectionCache&) = delete;
  FrameSectionCache& operator=(const FrameSectionCache&) = delete;

  // The pixels of the named section when it holds an image of inSize bytes (see FrameSection::Open),
  // opened on first use; null when it cannot be opened or does not hold such an image.
  const uint8_t* Pixels(const std::u16string& inKernelName, uint32_t inSize);
  // Closes every section.
  void Clear();
  size_t OpenCount() const { return mEntries.size(); }

private:
  struct Entry {
    std::u16string name;
    std::unique_ptr<FrameSection> section;
  };
  std::vector<Entry> mEntries;  // the most recently used last
};

}  // namespace lumora::driver
