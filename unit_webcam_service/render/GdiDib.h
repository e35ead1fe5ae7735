// The 32-bit top-down bitmap a font draws one character at a time into (bytes B, G, R, reserved;
// row pitch = capacity width x 4).
#pragma once

#include "platform/gdi/Gdi.h"

namespace lumora {

class GdiDib {
public:
  GdiDib();
  ~GdiDib();
  GdiDib(const GdiDib&) = delete;
  GdiDib& operator=(const GdiDib&) = delete;

  // Records the requested size and grows the bitmap when it is smaller in either direction.
  void EnsureSize(int inWidth, int inHeight);

  platform::gdi::HBITMAP mBitmap = nullptr;
  bool mTopDown = true;
  int mCapacityWidth = 0;
  int mCapacityHeight = 0;
  int mRequestedWidth = 0;
  int mRequestedHeight = 0;
  uint8_t* mPixels = nullptr;

private:
  void Create(int inWidth, int inHeight);
};

}  // namespace lumora
