#include "unit_webcam_service/render/GdiDib.h"

#include <algorithm>

namespace lumora {

namespace gdi = platform::gdi;

GdiDib::GdiDib() {}

GdiDib::~GdiDib() {
  if (mBitmap) gdi::DeleteObject(mBitmap);
}

void GdiDib::Create(int inWidth, int inHeight) {
  gdi::BITMAPINFO info;
  info.bmiHeader.biWidth = inWidth;
  info.bmiHeader.biHeight = mTopDown ? -inHeight : inHeight;
  void* bits = nullptr;
  mBitmap = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  gdi::GdiFlush();
  mPixels = mBitmap ? static_cast<uint8_t*>(bits) : nullptr;
  mCapacityWidth = mBitmap ? inWidth : 0;
  mCapacityHeight = mBitmap ? inHeight : 0;
}

void GdiDib::EnsureSize(int inWidth, int inHeight) {
  mRequestedWidth = inWidth;
  mRequestedHeight = inHeight;
  const int width = std::max(1, inWidth), height = std::max(1, inHeight);
  if (mBitmap && mCapacityWidth >= width && mCapacityHeight >= height) return;
  if (mBitmap) {
    gdi::DeleteObject(mBitmap);
    mBitmap = nullptr;
    mPixels = nullptr;
  }
  Create(width, height);
}

}  // namespace lumora
