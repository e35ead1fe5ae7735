#include "platform/com/Bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/TaskMemory.h"

namespace platform::com {

namespace {

std::atomic<long> gLiveStrings{0};

// The block: 4 bytes of padding (keeps the text 8-byte aligned), the 4-byte byte length, the
// text, then two zero bytes (and a third when the byte length is odd, so the wide terminator
// stays whole).
constexpr size_t kHeader = 8;

BSTR Allocate(const void* inSource, size_t inByteLength) {
  if (inByteLength > 0xFFFFFFF0u) return nullptr;
  if (detail::AllocationMustFail()) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(kHeader + inByteLength + 3));
  if (block == nullptr) return nullptr;
  uint32_t length = static_cast<uint32_t>(inByteLength);
  std::memset(block, 0, 4);
  std::memcpy(block + 4, &length, 4);
  uint8_t* text = block + kHeader;
  if (inSource != nullptr) {
    std::memcpy(text, inSource, inByteLength);
  } else {
    std::memset(text, 0, inByteLength);
  }
  std::memset(text + inByteLength, 0, 3);
  gLiveStrings.fetch_add(1);
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(LPCOLESTR inText) {
  if (inText == nullptr) return nullptr;
  return Allocate(inText, std::char_traits<OLECHAR>::length(inText) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* inText, UINT inLength) {
  return Allocate(inText, static_cast<size_t>(inLength) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* inBytes, UINT inLength) { return Allocate(inBytes, inLength); }

bool SysReAllocString(BSTR* ioString, LPCOLESTR inText) {
  if (ioString == nullptr) return false;
  BSTR copy = nullptr;
  if (inText != nullptr) {
    copy = SysAllocString(inText);
    if (copy == nullptr) return false;
  }
  SysFreeString(*ioString);
  *ioString = copy;
  return true;
}

bool SysReAllocStringLen(BSTR* ioString, const OLECHAR* inText, UINT inLength) {
  if (ioString == nullptr) return false;
  BSTR copy = SysAllocStringLen(inText, inLength);
  if (copy == nullptr) return false;
  SysFreeString(*ioString);
  *ioString = copy;
  return true;
}

void SysFreeString(BSTR inString) {
  if (inString == nullptr) return;
  gLiveStrings.fetch_sub(1);
  std::free(reinterpret_cast<uint8_t*>(inString) - kHeader);
}

UINT SysStringByteLen(BSTR inString) {
  if (inString == nullptr) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const uint8_t*>(inString) - 4, 4);
  return length;
}

UINT SysStringLen(BSTR inString) { return SysStringByteLen(inString) / sizeof(OLECHAR); }

long LiveStringCount() { return gLiveStrings.load(); }

}  // namespace platform::com
