// The uncompressed video formats a reader output can deliver, as one table: the subtype, the
// converter's pixel format, the bitmap fields and the memory layout of a frame (Windows bitmap
// rules: RGB rows padded to 4 bytes and stored bottom-up unless the height is negative; planar YUV
// with a luma row of the width and chroma rows of half of it).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wm/WMTypes.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace platform::wm {

enum class VideoLayoutKind { Packed, PlanarYVU, PlanarYUV, SemiPlanar };

struct VideoFormatEntry {
  const GUID* mSubtype;
  AVPixelFormat mPixelFormat;
  WORD mBitCount;
  DWORD mCompression;  // FourCC, BI_RGB or BI_BITFIELDS
  VideoLayoutKind mKind;
  int mBytesPerPixel;  // of plane 0 for the packed formats
  bool mRgb;           // may be stored bottom-up
  bool mEvenWidth;
  bool mEvenHeight;
};

// The entry of a subtype, or null.
const VideoFormatEntry* FindVideoFormat(const GUID& inSubtype);

// Where the planes of one frame lie in its buffer.
struct VideoLayout {
  uint32_t mSize = 0;  // bytes of the whole frame; 0 when it cannot be held
  int mPlanes = 0;
  uint32_t mOffset[3] = {};
  int mStride[3] = {};  // bytes between rows as stored (always positive)
  int mRows[3] = {};
};

VideoLayout LayoutOf(const VideoFormatEntry& inFormat, int inWidth, int inHeight);

// Whether the format can hold frames of this size.
bool FitsSize(const VideoFormatEntry& inFormat, int inWidth, int inHeight);

// The format block (VIDEOINFOHEADER, followed by the three colour masks for BI_BITFIELDS).
std::vector<BYTE> MakeVideoInfo(const VideoFormatEntry& inFormat, int inWidth, int inHeight, bool inBottomUp,
                                REFERENCE_TIME inAvgTimePerFrame);

}  // namespace platform::wm
