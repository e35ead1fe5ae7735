#include "vek/PixelFormat.h"

#include <cstdint>

namespace vek::gfx {

namespace {
constexpr uint32_t A = PixelFormatFlag_Alpha, Y = PixelFormatFlag_YUV, B = PixelFormatFlag_BlueFirst,
                   E = PixelFormatFlag_Encoded;
constexpr int32_t P = PixelChannelType_Packed, U8 = PixelChannelType_UInt8, U16 = PixelChannelType_UInt16,
                  I32 = PixelChannelType_Int32, F32 = PixelChannelType_Float32, F64 = PixelChannelType_Float64;
}  // namespace

// Some rows look inconsistent ("RGBA4444" gives 4 bits though packed, the float colour rows share one
// description, the grey-plus-alpha names are misspelt); they are kept as stored files and logs know them.
const PixelFormatInfo kPixelFormatInfo[PixelFormat_Count + 1] = {
    {"Unknown", "Unknown", 0, -1, P, 0},
    {"RGBA", "8bit RGBA", 4, 8, U8, A},
    {"RGB", "8bit RGB", 3, 8, U8, 0},
    {"RGBA5551", nullptr, 4, -1, P, A},
    {"RGBA4444", nullptr, 4, 4, P, A},
    {"RGB565", "RGB 565", 3, -1, P, 0},
    {"UInt8", "8bit Grey", 1, 8, U8, 0},
    {"UInt16", "16bit Grey", 1, 16, U16, 0},
    {"BGRA", "8bit BGRA", 4, 8, U8, A | B},
    {"BGR", "8bit BGR", 3, 8, U8, B},
    {"Alpha8", "8bit Alpha", 1, 8, U8, A},
    {"Int32", "Integer", 1, 32, I32, 0},
    {"YUY2", nullptr, 3, -1, P, Y},
    {"YVYU", nullptr, 3, -1, P, Y},
    {"UYVY", nullptr, 3, -1, P, Y},
    {"YV12", nullptr, 3, -1, P, Y},
    {"NV12", nullptr, 3, -1, P, Y},
    {"YUV", "8bit YUV", 3, 8, U8, Y},
    {"RGBA16", "16bit RGBA", 4, 16, U16, A},
    {"RGB16", "16bit RGB", 3, 16, U16, 0},
    {"BGRA16", "16bit BGRA", 4, 16, U16, A | B},
    {"BGR16", "16bit BGR", 3, 16, U16, B},
    {"Float32", "32bit Float", 1, 32, F32, 0},
    {"RGBA32f", "32bit RGBA", 4, 32, F32, A},
    {"RGB32f", "32bit RGBA", 3, 32, F32, 0},
    {"BGRA32f", "32bit RGBA", 4, 32, F32, A | B},
    {"BGR32f", "32bit RGBA", 3, 32, F32, B},
    {"Double64", "64bit Float", 1, 64, F64, 0},
    {"RGBA64f", nullptr, 4, 64, F64, A},
    {"RGB64f", nullptr, 3, 64, F64, 0},
    {"BGRA64f", nullptr, 4, 64, F64, A | B},
    {"BGR64f", nullptr, 3, 64, F64, B},
    {"GreyAlpah32f", "32bit Grey+Alpha", 2, 32, F32, A},
    {"2D32f", "32bit *2 Channels", 2, 32, F32, 0},
    {"GreyAlpah8", "8bit Grey+Alpha", 2, 8, U8, A},
    {"I420", nullptr, 3, -1, P, Y},
    {"I422", nullptr, 3, -1, P, Y},
    {"I444", nullptr, 3, -1, P, Y},
    {"JPEG", nullptr, 0, -1, P, E},
    {"PNG", nullptr, 0, -1, P, E},
    {"Count", nullptr, 0, -1, PixelChannelType_None, 0},
};

namespace {
// A code outside the table is a caller error; it is treated as "Unknown" so nothing reads past the rows.
int Checked(int inFormat) { return inFormat < 0 || inFormat > PixelFormat_Count ? PixelFormat_Unknown : inFormat; }
}  // namespace

const PixelFormatInfo& GetPixelFormatInfo(int inFormat) { return kPixelFormatInfo[Checked(inFormat)]; }

MBString GetPixelFormatName(int inFormat) { return MBString(GetPixelFormatInfo(inFormat).name); }
int32_t GetPixelFormatChannelCount(int inFormat) { return GetPixelFormatInfo(inFormat).channelCount; }
int32_t GetPixelFormatBitsPerChannel(int inFormat) { return GetPixelFormatInfo(inFormat).bitsPerChannel; }
int32_t GetPixelFormatChannelType(int inFormat) { return GetPixelFormatInfo(inFormat).channelType; }
bool PixelFormatHasAlpha(int inFormat) { return (GetPixelFormatInfo(inFormat).flags & PixelFormatFlag_Alpha) != 0; }
bool PixelFormatIsEncoded(int inFormat) {
  return (GetPixelFormatInfo(inFormat).flags & PixelFormatFlag_Encoded) != 0;
}
bool PixelFormatIsFloat(int inFormat) {
  const int32_t type = GetPixelFormatInfo(inFormat).channelType;
  return type == PixelChannelType_Float32 || type == PixelChannelType_Float64;
}

int GetPixelLayoutCode(int inFormat) {
  // Only the first twelve formats have a code.
  static constexpr int kCodes[12] = {0, 1, 2, 0, 0, 3, 6, 0, 1, 2, 6, 0};
  return inFormat >= 0 && inFormat < 12 ? kCodes[inFormat] : 0;
}

bool IsYUVFormat(int inFormat) {
  switch (inFormat) {
    case PixelFormat_YUY2:
    case PixelFormat_YVYU:
    case PixelFormat_UYVY:
    case PixelFormat_YV12:
    case PixelFormat_NV12:
    case PixelFormat_YUV:
    case PixelFormat_I420:
    case PixelFormat_I422:
    case PixelFormat_I444: return true;
    default: return false;
  }
}

int32_t GetBytesPerPixel(int inFormat) {
  inFormat = Checked(inFormat);
  const PixelFormatInfo& info = GetPixelFormatInfo(inFormat);
  switch (info.channelType) {
    case PixelChannelType_None: return 0;
    case PixelChannelType_UInt8: return 1 * info.channelCount;
    case PixelChannelType_UInt16: return 2 * info.channelCount;
    case PixelChannelType_Int32:
    case PixelChannelType_Float32: return 4 * info.channelCount;
    case PixelChannelType_Float64: return 8 * info.channelCount;
    default: break;
  }
  // Packed layouts have no element size to multiply.
  if (inFormat == PixelFormat_Unknown || (info.flags & PixelFormatFlag_Encoded)) return 0;
  switch (inFormat) {
    case PixelFormat_YV12:
    case PixelFormat_NV12:
    case PixelFormat_I420:
    case PixelFormat_I422:
    case PixelFormat_I444: return 1;  // bytes per luma sample
    default: return 2;
  }
}

uint64_t GetImageDataSize64(int inFormat, uint32_t inStride, uint32_t inHeight) {
  if (PixelFormatIsEncoded(inFormat)) return inStride;
  const uint64_t plane = uint64_t(inStride) * inHeight;
  switch (inFormat) {
    case PixelFormat_YV12:
    case PixelFormat_NV12:
    case PixelFormat_I420: return plane * 3 / 2;
    case PixelFormat_I422: return plane * 2;
    case PixelFormat_I444: return plane * 3;
    default: return plane;
  }
}

uint32_t GetImageDataSize(int inFormat, uint32_t inStride, uint32_t inHeight) {
  const uint64_t size = GetImageDataSize64(inFormat, inStride, inHeight);
  return size > UINT32_MAX ? 0 : uint32_t(size);
}

namespace {
// The chroma planes start at fractions of the luma plane; the factors are applied in double and
// truncated, as the stored offsets of older images were computed.
uint32_t ScaledPlane(uint32_t inStride, uint32_t inHeight, double inFactor) {
  const double offset = double(uint64_t(inStride) * inHeight) * inFactor;
  return offset > double(UINT32_MAX) ? 0 : uint32_t(offset);
}
}  // namespace

uint32_t GetDefaultUOffset(int inFormat, uint32_t inStride, uint32_t inHeight) {
  switch (inFormat) {
    case PixelFormat_YUY2:
    case PixelFormat_YUV: return 1;
    case PixelFormat_YVYU: return 3;
    case PixelFormat_UYVY: return 0;
    case PixelFormat_YV12: return ScaledPlane(inStride, inHeight, 1.25);
    case PixelFormat_NV12:
    case PixelFormat_I420:
    case PixelFormat_I422:
    case PixelFormat_I444: return ScaledPlane(inStride, inHeight, 1.0);
    default: return 0;
  }
}

uint32_t GetDefaultVOffset(int inFormat, uint32_t inStride, uint32_t inHeight) {
  switch (inFormat) {
    case PixelFormat_YUY2: return 3;
    case PixelFormat_YVYU: return 1;
    case PixelFormat_UYVY:
    case PixelFormat_YUV: return 2;
    case PixelFormat_YV12: return ScaledPlane(inStride, inHeight, 1.0);
    case PixelFormat_NV12: {
      const uint64_t offset = uint64_t(inStride) * inHeight + 1;  // V follows U in the shared plane
      return offset > UINT32_MAX ? 0 : uint32_t(offset);
    }
    case PixelFormat_I420: return ScaledPlane(inStride, inHeight, 1.25);
    case PixelFormat_I422: return ScaledPlane(inStride, inHeight, 1.5);
    case PixelFormat_I444: return ScaledPlane(inStride, inHeight, 2.0);
    default: return 0;
  }
}

}  // namespace vek::gfx
