#include "unit_webcam_driver/webcam-driver/FrameSection.h"

#include <cstring>

#include "platform/ks/KsSections.h"

namespace lumora::driver {

using namespace platform::ks;

FrameSection::~FrameSection() { Close(); }

bool FrameSection::Open(const std::u16string& inKernelName, uint32_t inSize) {
  Close();
  if (inKernelName.empty() || inKernelName.size() * sizeof(char16_t) > 0xFFFC) return false;
  std::u16string name = inKernelName;
  UNICODE_STRING unicodeName{USHORT(name.size() * sizeof(char16_t)), USHORT(name.size() * sizeof(char16_t)),
                             name.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE section = nullptr;
  if (!NT_SUCCESS(ZwOpenSection(&section, SECTION_MAP_READ, &attributes))) return false;
  mSection = section;

  const SIZE_T wanted = SIZE_T(inSize) + sizeof(uint32_t);
  SIZE_T viewSize = wanted;
  PVOID base = nullptr;
  if (!NT_SUCCESS(ZwMapViewOfSection(mSection, ZwCurrentProcess(), &base, 0, 0, nullptr, &viewSize, ViewUnmap, 0,
                                     PAGE_READONLY))) {
    Close();
    return false;
  }
  mView = static_cast<uint8_t*>(base);
  uint32_t count = 0;
  if (viewSize < wanted) {
    Close();
    return false;
  }
  std::memcpy(&count, mView, sizeof count);
  if (count != inSize) {
    Close();
    return false;
  }
  return true;
}

bool FrameSection::StillHolds(uint32_t inSize) const {
  if (mView == nullptr || !SectionStillNamed(mSection)) return false;
  uint32_t count = 0;
  std::memcpy(&count, mView, sizeof count);
  return count == inSize;
}

void FrameSection::Close() {
  if (mView != nullptr) {
    ZwUnmapViewOfSection(ZwCurrentProcess(), mView);
    mView = nullptr;
  }
  if (mSection != nullptr) {
    ZwClose(mSection);
    mSection = nullptr;
  }
}

}  // namespace lumora::driver
