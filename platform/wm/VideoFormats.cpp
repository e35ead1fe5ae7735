#include "platform/wm/VideoFormats.h"

#include <cstring>
#include <limits>

namespace platform::wm {

namespace {

constexpr DWORD FourCC(char inA, char inB, char inC, char inD) {
  return DWORD(uint8_t(inA)) | DWORD(uint8_t(inB)) << 8 | DWORD(uint8_t(inC)) << 16 | DWORD(uint8_t(inD)) << 24;
}

using K = VideoLayoutKind;

const VideoFormatEntry kFormats[] = {
    // subtype                  converter format       bits  compression               layout        Bpp  rgb    even w, h
    {&WMMEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, FourCC('Y', 'V', '1', '2'), K::PlanarYVU, 1, false, true, true},
    {&WMMEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P, 12, FourCC('I', '4', '2', '0'), K::PlanarYUV, 1, false, true, true},
    {&WMMEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 12, FourCC('N', 'V', '1', '2'), K::SemiPlanar, 1, false, true, true},
    {&WMMEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, FourCC('Y', 'U', 'Y', '2'), K::Packed, 2, false, true, false},
    {&WMMEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, FourCC('U', 'Y', 'V', 'Y'), K::Packed, 2, false, true, false},
    {&WMMEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, ks::BI_RGB, K::Packed, 3, true, false, false},
    {&WMMEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 32, ks::BI_RGB, K::Packed, 4, true, false, false},
    {&WMMEDIASUBTYPE_ARGB32, AV_PIX_FMT_BGRA, 32, ks::BI_RGB, K::Packed, 4, true, false, false},
    {&WMMEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16, ks::BI_BITFIELDS, K::Packed, 2, true, false, false},
};

constexpr int kMaxSide = 16384;

}  // namespace

const VideoFormatEntry* FindVideoFormat(const GUID& inSubtype) {
  for (const VideoFormatEntry& entry : kFormats) {
    if (*entry.mSubtype == inSubtype) return &entry;
  }
  return nullptr;
}

bool FitsSize(const VideoFormatEntry& inFormat, int inWidth, int inHeight) {
  if (inWidth <= 0 || inHeight <= 0 || inWidth > kMaxSide || inHeight > kMaxSide) return false;
  if (inFormat.mEvenWidth && inWidth % 2 != 0) return false;
  if (inFormat.mEvenHeight && inHeight % 2 != 0) return false;
  return true;
}

VideoLayout LayoutOf(const VideoFormatEntry& inFormat, int inWidth, int inHeight) {
  VideoLayout layout;
  if (!FitsSize(inFormat, inWidth, inHeight)) return layout;
  const uint64_t w = uint64_t(inWidth), h = uint64_t(inHeight);
  uint64_t size = 0;
  switch (inFormat.mKind) {
    case K::Packed: {
      const uint64_t stride = (w * uint64_t(inFormat.mBytesPerPixel) + 3) & ~uint64_t(3);
      layout.mPlanes = 1;
      layout.mStride[0] = int(stride);
      layout.mRows[0] = int(h);
      size = stride * h;
      break;
    }
    case K::PlanarYVU:
    case K::PlanarYUV: {
      const uint64_t luma = w * h, chroma = (w / 2) * (h / 2);
      layout.mPlanes = 3;
      layout.mStride[0] = int(w);
      layout.mStride[1] = layout.mStride[2] = int(w / 2);
      layout.mRows[0] = int(h);
      layout.mRows[1] = layout.mRows[2] = int(h / 2);
      // Planes 1 and 2 are U and V; YV12 stores V first.
      const bool vFirst = inFormat.mKind == K::PlanarYVU;
      layout.mOffset[1] = uint32_t(vFirst ? luma + chroma : luma);
      layout.mOffset[2] = uint32_t(vFirst ? luma : luma + chroma);
      size = luma + 2 * chroma;
      break;
    }
    case K::SemiPlanar: {
      layout.mPlanes = 2;
      layout.mStride[0] = layout.mStride[1] = int(w);
      layout.mRows[0] = int(h);
      layout.mRows[1] = int(h / 2);
      layout.mOffset[1] = uint32_t(w * h);
      size = w * h + w * (h / 2);
      break;
    }
  }
  if (size > uint64_t(std::numeric_limits<int32_t>::max())) return VideoLayout{};
  layout.mSize = uint32_t(size);
  return layout;
}

std::vector<BYTE> MakeVideoInfo(const VideoFormatEntry& inFormat, int inWidth, int inHeight, bool inBottomUp,
                                REFERENCE_TIME inAvgTimePerFrame) {
  const VideoLayout layout = LayoutOf(inFormat, inWidth, inHeight);
  VIDEOINFOHEADER info{};
  info.rcSource = {0, 0, inWidth, inHeight};
  info.rcTarget = {0, 0, inWidth, inHeight};
  info.AvgTimePerFrame = inAvgTimePerFrame > 0 ? inAvgTimePerFrame : 0;
  if (info.AvgTimePerFrame > 0) {
    const double bits = double(layout.mSize) * 8.0 * 10000000.0 / double(info.AvgTimePerFrame);
    info.dwBitRate = bits < 4294967295.0 ? DWORD(bits) : 0xFFFFFFFFu;
  }
  BITMAPINFOHEADER& bitmap = info.bmiHeader;
  bitmap.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.biWidth = inWidth;
  // Only RGB rows can run either way; YUV frames are always top-down with a positive height.
  bitmap.biHeight = inFormat.mRgb && !inBottomUp ? -inHeight : inHeight;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = inFormat.mBitCount;
  bitmap.biCompression = inFormat.mCompression;
  bitmap.biSizeImage = layout.mSize;

  std::vector<BYTE> block(sizeof info);
  std::memcpy(block.data(), &info, sizeof info);
  if (inFormat.mCompression == ks::BI_BITFIELDS) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    block.resize(sizeof info + sizeof masks);
    std::memcpy(block.data() + sizeof info, masks, sizeof masks);
  }
  return block;
}

}  // namespace platform::wm
