// Little-endian numbers of frame-sequence files, whatever the machine's own order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace lumora::bytes {

inline uint64_t GetUInt64(const uint8_t* inBytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | inBytes[i];
  return value;
}
inline uint32_t GetUInt32(const uint8_t* inBytes) {
  return uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 | uint32_t(inBytes[3]) << 24;
}
inline int32_t GetInt32(const uint8_t* inBytes) { return int32_t(GetUInt32(inBytes)); }
inline int64_t GetInt64(const uint8_t* inBytes) { return int64_t(GetUInt64(inBytes)); }
inline double GetDouble(const uint8_t* inBytes) {
  const uint64_t bits = GetUInt64(inBytes);
  double value = 0.0;
  std::memcpy(&value, &bits, 8);
  return value;
}

inline void PutUInt64(std::vector<uint8_t>& ioBytes, uint64_t inValue) {
  for (int i = 0; i < 8; ++i) ioBytes.push_back(uint8_t(inValue >> (8 * i)));
}
inline void PutUInt32(std::vector<uint8_t>& ioBytes, uint32_t inValue) {
  for (int i = 0; i < 4; ++i) ioBytes.push_back(uint8_t(inValue >> (8 * i)));
}
inline void PutInt32(std::vector<uint8_t>& ioBytes, int32_t inValue) { PutUInt32(ioBytes, uint32_t(inValue)); }
inline void PutInt64(std::vector<uint8_t>& ioBytes, int64_t inValue) { PutUInt64(ioBytes, uint64_t(inValue)); }
inline void PutDouble(std::vector<uint8_t>& ioBytes, double inValue) {
  uint64_t bits = 0;
  std::memcpy(&bits, &inValue, 8);
  PutUInt64(ioBytes, bits);
}

}  // namespace lumora::bytes
