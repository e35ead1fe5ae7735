// Pixel-format codes and the one table that describes them. Every image carries one of these codes;
// sizes, channel layouts and chroma positions are read from the table and never kept elsewhere.
#pragma once

#include "vek/MBString.h"

#include <cstdint>

namespace vek::gfx {

// The value of each code is its row in the table, so stored codes must never be renumbered.
enum PixelFormat : int32_t {
  PixelFormat_Unknown = 0,
  PixelFormat_RGBA = 1,
  PixelFormat_RGB = 2,
  PixelFormat_RGBA5551 = 3,
  PixelFormat_RGBA4444 = 4,
  PixelFormat_RGB565 = 5,
  PixelFormat_UInt8 = 6,
  PixelFormat_UInt16 = 7,
  PixelFormat_BGRA = 8,
  PixelFormat_BGR = 9,
  PixelFormat_Alpha8 = 10,
  PixelFormat_Int32 = 11,
  PixelFormat_YUY2 = 12,
  PixelFormat_YVYU = 13,
  PixelFormat_UYVY = 14,
  PixelFormat_YV12 = 15,
  PixelFormat_NV12 = 16,
  PixelFormat_YUV = 17,
  PixelFormat_RGBA16 = 18,
  PixelFormat_RGB16 = 19,
  PixelFormat_BGRA16 = 20,
  PixelFormat_BGR16 = 21,
  PixelFormat_Float32 = 22,
  PixelFormat_RGBA32f = 23,
  PixelFormat_RGB32f = 24,
  PixelFormat_BGRA32f = 25,
  PixelFormat_BGR32f = 26,
  PixelFormat_Double64 = 27,
  PixelFormat_RGBA64f = 28,
  PixelFormat_RGB64f = 29,
  PixelFormat_BGRA64f = 30,
  PixelFormat_BGR64f = 31,
  PixelFormat_GreyAlpah32f = 32,
  PixelFormat_2D32f = 33,
  PixelFormat_GreyAlpah8 = 34,
  PixelFormat_I420 = 35,
  PixelFormat_I422 = 36,
  PixelFormat_I444 = 37,
  PixelFormat_JPEG = 38,
  PixelFormat_PNG = 39,
  PixelFormat_Count = 40,
};

// Element kind of a format's channels.
enum PixelChannelType : int32_t {
  PixelChannelType_None = 0,
  PixelChannelType_Packed = 1,  // no common element type
  PixelChannelType_UInt8 = 2,
  PixelChannelType_UInt16 = 3,
  PixelChannelType_Int32 = 4,
  PixelChannelType_Float32 = 5,
  PixelChannelType_Float64 = 6,
};

// Trait bits of the flags column.
enum PixelFormatFlag : uint32_t {
  PixelFormatFlag_Alpha = 1,
  PixelFormatFlag_YUV = 2,
  PixelFormatFlag_BlueFirst = 4,
  PixelFormatFlag_Encoded = 8,
};

struct PixelFormatInfo {
  const char* name;         // the enumerator's name, as shown to users and in logs
  const char* description;  // or null
  int32_t channelCount;
  int32_t bitsPerChannel;   // -1 for packed layouts without a single channel width
  int32_t channelType;      // a PixelChannelType
  uint32_t flags;           // PixelFormatFlag bits
};

// Rows 0 to 40, indexed directly by the code.
extern const PixelFormatInfo kPixelFormatInfo[PixelFormat_Count + 1];

// The row of a code; a code outside 0..40 is a caller error and yields the "Unknown" row rather than
// a read outside the table.
const PixelFormatInfo& GetPixelFormatInfo(int inFormat);

MBString GetPixelFormatName(int inFormat);
int32_t GetPixelFormatChannelCount(int inFormat);
int32_t GetPixelFormatBitsPerChannel(int inFormat);
int32_t GetPixelFormatChannelType(int inFormat);
bool PixelFormatHasAlpha(int inFormat);
bool PixelFormatIsEncoded(int inFormat);
bool PixelFormatIsFloat(int inFormat);

// The nine codes of the YUV family: "YUY2", "YVYU", "UYVY", "YV12", "NV12", "YUV", "I420", "I422", "I444".
bool IsYUVFormat(int inFormat);

// The layout code in-place mirroring works by: 1 four 8-bit channels, 2 three, 3 RGB565, 6 one
// byte; 0 for every other format.
int GetPixelLayoutCode(int inFormat);

// Bytes per pixel (bytes per luma sample for the planar formats; 0 for encoded and unknown).
int32_t GetBytesPerPixel(int inFormat);

// Byte size of an image's data block: the stride for encoded formats (it holds their byte count),
// else stride times height with the planar chroma planes added. Computed in 64 bits; a size that
// does not fit 32 bits gives 0, so it can never pass as a smaller block.
uint32_t GetImageDataSize(int inFormat, uint32_t inStride, uint32_t inHeight);
uint64_t GetImageDataSize64(int inFormat, uint32_t inStride, uint32_t inHeight);

// Default byte offsets of the first U and V sample from the start of the data block, used when an
// image stores none of its own.
uint32_t GetDefaultUOffset(int inFormat, uint32_t inStride, uint32_t inHeight);
uint32_t GetDefaultVOffset(int inFormat, uint32_t inStride, uint32_t inHeight);

}  // namespace vek::gfx
