// Little-endian model files written field by field for the torso template readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vek::testing {

struct ModelBytes {
  std::string mBytes;

  ModelBytes& Text(const char* inText) {
    mBytes += inText;
    return *this;
  }
  ModelBytes& Byte(uint8_t inValue) {
    mBytes += char(inValue);
    return *this;
  }
  ModelBytes& Int(int32_t inValue) {
    char raw[4];
    std::memcpy(raw, &inValue, 4);
    mBytes.append(raw, 4);
    return *this;
  }
  ModelBytes& Float(float inValue) {
    char raw[4];
    std::memcpy(raw, &inValue, 4);
    mBytes.append(raw, 4);
    return *this;
  }
  ModelBytes& Floats(const std::vector<float>& inValues) {
    for (const float value : inValues) Float(value);
    return *this;
  }
  // A counted matrix {rows, columns, values}.
  ModelBytes& Matrix(int32_t inRows, int32_t inColumns, const std::vector<float>& inValues) {
    return Int(inRows).Int(inColumns).Floats(inValues);
  }
  ModelBytes& Append(const ModelBytes& inOther) {
    mBytes += inOther.mBytes;
    return *this;
  }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(mBytes.data()); }
  size_t Size() const { return mBytes.size(); }
};

}  // namespace vek::testing
