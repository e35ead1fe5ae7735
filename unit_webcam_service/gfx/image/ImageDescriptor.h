// The layout record of an image: size, pixel format, row stride, row order, pixel aspect and where
// the first pixel and the chroma samples lie in the storage. It holds no data pointer.
#pragma once

#include "vek/MBString.h"
#include "vek/PixelFormat.h"

#include <cstdint>

namespace platform::ks {
struct KSDATAFORMAT;
}

namespace vek::gfx {

// The pixel-aspect conventions (television shapes); PixelAspectForShape answers with these.
enum PixelAspectCode : int32_t {
  PixelAspect_Square = 0,
  PixelAspect_NTSC = 1,
  PixelAspect_NTSCWide = 2,
  PixelAspect_PAL = 3,
  PixelAspect_PALWide = 4,
};

// Names of the pixel-aspect codes, indexed by code; codes outside 0 to 4 have none.
inline constexpr int kPixelAspectCodeCount = 5;
// "Square", "NTSC", "NTSC Widescreen", "PAL", "PAL Widescreen".
extern const MBString PixelAspectDisplayNames[kPixelAspectCodeCount];
// "square", "ntsc", "ntscwide", "pal", "palwide".
extern const MBString PixelAspectShortNames[kPixelAspectCodeCount];

// Largest width or height an image may have, and largest data block: anything beyond comes from a
// broken or hostile format description and makes the descriptor invalid.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImageDataSize = uint64_t(1) << 31;

struct ImageDescriptor {
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  int32_t mFormat = PixelFormat_Unknown;
  int32_t mStride = 0;          // plane 0; for "JPEG" and "PNG" the encoded byte count
  uint8_t mFlags = 0;           // only copied and compared here
  uint8_t mBottomUp = 0;        // 1 when row 0 is the bottom row of the picture
  double mPixelAspect = 1.0;    // pixel width over height
  uint32_t mOffset = 0;         // first visible pixel from the start of the storage
  uint32_t mUOffset = 0;        // first visible U sample or U plane; 0: the format's default
  uint32_t mVOffset = 0;        // the same for V
  uint8_t mAlphaInvalid = 0;    // 1 when the alpha channel carries no meaning (treat as opaque)

  ImageDescriptor() = default;
  // Stride = width times bytes per pixel (no row alignment); 0 when that does not fit.
  ImageDescriptor(uint32_t inWidth, uint32_t inHeight, int32_t inFormat);
  // From a kernel-streaming video format (see DescribeVideoInfo).
  explicit ImageDescriptor(const platform::ks::KSDATAFORMAT* inMediaType, double inPixelAspect = 1.0);

  // Width and height 1..16384, a known format, a positive stride, a pixel aspect of at least 0 and
  // a data block of at most 2^31 bytes.
  bool IsValid() const;
  // The bytes after the last pixel of each row: stride - |bytes per pixel| x width.
  int64_t GetRowPadding() const {
    const int64_t bytes = gfx::GetBytesPerPixel(mFormat);
    return int64_t(mStride) - (bytes < 0 ? -bytes : bytes) * int64_t(mWidth);
  }

  // The stored offsets when non-zero, else the format's defaults.
  uint32_t GetUOffset() const;
  uint32_t GetVOffset() const;

  // The layout of plane inPlane: 0 is the image (or luma plane); 1 and 2 the chroma planes of the
  // planar formats in memory order, 1 the interleaved chroma of "NV12". False for other indices.
  bool GetPlaneDescriptor(int inPlane, ImageDescriptor& outDescriptor) const;

  // Same width and height, and the format equal or inFormat 0.
  bool Matches(uint32_t inWidth, uint32_t inHeight, int32_t inFormat = 0) const;

  uint32_t GetDataSize() const { return GetImageDataSize(mFormat, uint32_t(mStride), mHeight); }
  uint64_t GetDataSize64() const { return GetImageDataSize64(mFormat, uint32_t(mStride), mHeight); }
  int32_t GetBytesPerPixel() const { return gfx::GetBytesPerPixel(mFormat); }
  MBString GetFormatName() const { return GetPixelFormatName(mFormat); }
  // Alpha that converters and compositors must honour.
  bool HasValidAlpha() const { return PixelFormatHasAlpha(mFormat) && !mAlphaInvalid; }

  // Every field equal; pixel aspects compare as numbers, so a NaN aspect equals nothing.
  bool operator==(const ImageDescriptor& inOther) const;
  bool operator!=(const ImageDescriptor& inOther) const { return !(*this == inOther); }
};

}  // namespace vek::gfx
