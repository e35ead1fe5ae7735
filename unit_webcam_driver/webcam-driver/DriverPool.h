// Pool memory of the driver: the four-character tags it allocates under, and objects made in and
// freed from non-paged pool (the contexts), so a failed allocation is a status, never a throw.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "platform/ks/KsFramework.h"

namespace lumora::driver {

// Tags as their four characters lie in memory.
constexpr uint32_t MakeTag(const char (&inText)[5]) {
  return uint32_t(uint8_t(inText[0])) | uint32_t(uint8_t(inText[1])) << 8 | uint32_t(uint8_t(inText[2])) << 16 |
         uint32_t(uint8_t(inText[3])) << 24;
}
inline constexpr uint32_t kTagDevice = MakeTag("CDev");        // DeviceContext
inline constexpr uint32_t kTagContext = MakeTag("KCNw");       // FilterContext, PinContext
inline constexpr uint32_t kTagTokens = MakeTag("IArr");        // token arrays
inline constexpr uint32_t kTagImageName = MakeTag("Dgpi");     // the image-name query buffer
inline constexpr uint32_t kTagPinDescriptor = MakeTag("ShCa");  // a pin's private descriptor and framing
static_assert(kTagDevice == 0x76654443 && kTagContext == 0x774E434B && kTagPinDescriptor == 0x61436853);

template <typename T, typename... Args>
T* PoolNew(uint32_t inTag, Args&&... inArgs) {
  void* memory = platform::ks::ExAllocatePoolWithTag(platform::ks::NonPagedPoolNx, sizeof(T), inTag);
  if (memory == nullptr) return nullptr;
  try {
    return new (memory) T(std::forward<Args>(inArgs)...);
  } catch (...) {
    platform::ks::ExFreePoolWithTag(memory, inTag);
    return nullptr;
  }
}

template <typename T>
void PoolDelete(T* inObject, uint32_t inTag) {
  if (inObject == nullptr) return;
  inObject->~T();
  platform::ks::ExFreePoolWithTag(inObject, inTag);
}

}  // namespace lumora::driver
