// The codec library's constant tables: one row per format code with the parameters its codecs
// take, and the tuning parameters themselves.
#pragma once

#include <cstdint>

namespace vek::image {

enum CodecParameterId : int32_t {
  kParamNone = 0,
  kParamJPEGQuality = 1,
  kParamPNGCompression = 2,
};

struct CodecFormatRow {
  int64_t mFormat;
  const char* mName;  // null for the unused rows
  int32_t mParameterCount;
  int32_t mParameterIds[3];
};

struct ParameterDescriptor {
  int32_t mId;
  float mDefault;
  const char* mGroup;
  const char* mName;       // null for the placeholder
  const char* mLowLabel;   // value 0
  const char* mHighLabel;  // value 1
};

inline constexpr int kCodecFormatRowCount = 8;
inline constexpr int kParameterCount = 3;

// Indexed by format code.
extern const CodecFormatRow kCodecFormatTable[kCodecFormatRowCount];
// Indexed by parameter id.
extern const ParameterDescriptor kParameterTable[kParameterCount];

}  // namespace vek::image
