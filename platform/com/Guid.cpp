#include "platform/com/Guid.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/com/TaskMemory.h"

namespace platform::com {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

template <typename Char>
void Format(const GUID& inGuid, Char* outText) {
  int position = 0;
  auto put = [&](uint32_t inValue, int inDigits) {
    for (int shift = (inDigits - 1) * 4; shift >= 0; shift -= 4) {
      outText[position++] = static_cast<Char>(kHexDigits[(inValue >> shift) & 0xF]);
    }
  };
  outText[position++] = '{';
  put(inGuid.Data1, 8);
  outText[position++] = '-';
  put(inGuid.Data2, 4);
  outText[position++] = '-';
  put(inGuid.Data3, 4);
  outText[position++] = '-';
  put(inGuid.Data4[0], 2);
  put(inGuid.Data4[1], 2);
  outText[position++] = '-';
  for (int i = 2; i < 8; ++i) put(inGuid.Data4[i], 2);
  outText[position++] = '}';
}

template <typename Char>
bool Parse(std::basic_string_view<Char> inText, GUID& outGuid, bool inBracesOptional) {
  if (inText.size() == 38) {
    if (inText.front() != Char('{') || inText.back() != Char('}')) return false;
    inText = inText.substr(1, 36);
  } else if (!(inBracesOptional && inText.size() == 36)) {
    return false;
  }
  for (size_t dash : {8u, 13u, 18u, 23u}) {
    if (inText[dash] != Char('-')) return false;
  }
  auto field = [&](size_t inStart, int inDigits, uint32_t& outValue) {
    uint32_t value = 0;
    for (int i = 0; i < inDigits; ++i) {
      Char c = inText[inStart + i];
      if (c > 0x7F) return false;
      int digit = detail::HexDigit(static_cast<char>(c));
      if (digit < 0) return false;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    outValue = value;
    return true;
  };
  GUID guid{};
  uint32_t value = 0;
  if (!field(0, 8, value)) return false;
  guid.Data1 = value;
  if (!field(9, 4, value)) return false;
  guid.Data2 = static_cast<uint16_t>(value);
  if (!field(14, 4, value)) return false;
  guid.Data3 = static_cast<uint16_t>(value);
  static constexpr size_t kByteStarts[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!field(kByteStarts[i], 2, value)) return false;
    guid.Data4[i] = static_cast<uint8_t>(value);
  }
  outGuid = guid;
  return true;
}

HRESULT AllocateText(const GUID& inGuid, LPOLESTR* outText) {
  if (outText == nullptr) return E_INVALIDARG;
  *outText = nullptr;
  auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (text == nullptr) return E_OUTOFMEMORY;
  StringFromGUID2(inGuid, text, 39);
  *outText = text;
  return S_OK;
}

}  // namespace

std::string GuidToString(const GUID& inGuid) {
  std::string text(38, '\0');
  Format(inGuid, text.data());
  return text;
}

std::u16string GuidToWideString(const GUID& inGuid) {
  std::u16string text(38, u'\0');
  Format(inGuid, text.data());
  return text;
}

bool ParseGuid(std::string_view inText, GUID& outGuid, bool inBracesOptional) {
  return Parse(inText, outGuid, inBracesOptional);
}

bool ParseGuid(std::u16string_view inText, GUID& outGuid, bool inBracesOptional) {
  return Parse(inText, outGuid, inBracesOptional);
}

int StringFromGUID2(REFGUID inGuid, LPOLESTR outBuffer, int inCapacity) {
  if (outBuffer == nullptr || inCapacity < 39) return 0;
  Format(inGuid, outBuffer);
  outBuffer[38] = 0;
  return 39;
}

HRESULT StringFromCLSID(REFCLSID inClsid, LPOLESTR* outText) { return AllocateText(inClsid, outText); }

HRESULT StringFromIID(REFIID inIid, LPOLESTR* outText) { return AllocateText(inIid, outText); }

HRESULT CLSIDFromString(LPCOLESTR inText, CLSID* outClsid) {
  if (outClsid == nullptr) return E_INVALIDARG;
  if (inText == nullptr) {
    *outClsid = CLSID_NULL;
    return S_OK;
  }
  // There are no program ids here, so only the braced form names a class.
  if (!Parse(std::u16string_view(inText), *outClsid, false)) {
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR inText, IID* outIid) {
  if (outIid == nullptr) return E_INVALIDARG;
  if (inText == nullptr) {
    *outIid = GUID_NULL;
    return S_OK;
  }
  if (!Parse(std::u16string_view(inText), *outIid, false)) return E_INVALIDARG;
  return S_OK;
}

HRESULT CoCreateGuid(GUID* outGuid) {
  if (outGuid == nullptr) return E_INVALIDARG;
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    filled += static_cast<size_t>(got);
  }
  std::memcpy(outGuid, bytes, sizeof bytes);
  outGuid->Data3 = static_cast<uint16_t>((outGuid->Data3 & 0x0FFF) | 0x4000);  // version 4
  outGuid->Data4[0] = static_cast<uint8_t>((outGuid->Data4[0] & 0x3F) | 0x80);  // variant 1
  return S_OK;
}

}  // namespace platform::com
