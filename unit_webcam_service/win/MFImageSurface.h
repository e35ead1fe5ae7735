// One decoded sample as an image surface. Lock lends its pixels in place (the buffer is locked
// while anything holds them) and Unlock ends one such loan; the last one unlocks the buffer.
// Every Lock counts, even one that gives the empty image, so each is undone by exactly one Unlock.
// An image handed out holds its own loan and a reference to the surface until the image (and
// every copy of it) is gone, so its pixels never go away under a reader.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/mf/MfAttributeInterfaces.h"
#include "unit_webcam_service/gfx/image/IImageSurface.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include <cstdint>

namespace lumora {

class MFImageSurface : public vek::gfx::IImageSurface {
public:
  // Takes a reference on the sample; inFormat is the stream's layout when the sample came.
  MFImageSurface(platform::mf::IMFSample* inSample, const vek::gfx::ImageDescriptor& inFormat);
  ~MFImageSurface() override;

  // The sample's first buffer as an image of the stored layout, cropped to the crop rectangle when
  // it is set and not the whole picture; no pixel is copied. The empty image when the buffer cannot
  // be locked or holds less than the layout needs.
  void Lock(vek::gfx::Image& outImage) override;
  void Unlock() override;

  // Loans not yet ended (images alive included); for tests and diagnostics.
  int GetLoanCount();

private:
  // Locks the first buffer and checks its length; false (nothing held) when it cannot be used.
  bool LockBuffer();

  const platform::com::ComPtr<platform::mf::IMFSample> mSample;
  const vek::gfx::ImageDescriptor mFormat;
  platform::com::ComPtr<platform::mf::IMFMediaBuffer> mBuffer;  // while locked
  uint8_t* mData = nullptr;
  int mLoans = 0;
};

}  // namespace lumora
