// A read-only view of one of the service's frame sections: opened by its kernel name, mapped as
// the image size plus the leading 32-bit byte count, unmapped and closed when it goes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ks/KsFramework.h"

namespace lumora::driver {

class FrameSection {
public:
  FrameSection() = default;
  ~FrameSection();
  FrameSection(const FrameSection&) = delete;
  FrameSection& operator=(const FrameSection&) = delete;

  // Opens and maps the section; true only when the view holds inSize + 4 bytes and its first
  // word is inSize.
  bool Open(const std::u16string& inKernelName, uint32_t inSize);
  void Close();
  // Whether the open view still serves an image of inSize bytes: the name still opens this section
  // and its first word is inSize.
  bool StillHolds(uint32_t inSize) const;

  const uint8_t* Pixels() const { return mView + sizeof(uint32_t); }

private:
  platform::ks::HANDLE mSection = nullptr;
  uint8_t* mView = nullptr;
};

}  // namespace lumora::driver
