// Wraps pixels the caller owns (a mapped section, a locked sample buffer). The caller keeps them
// alive while any image wraps them; nothing here frees them.
#pragma once

#include "unit_webcam_service/gfx/image/ImageData.h"

namespace vek::gfx {

class DumbImageData : public ImageData {
public:
  explicit DumbImageData(void* inPixels) : mData(inPixels) {}

  void Release() override { delete this; }
  ImageData* AddRef() override { return new DumbImageData(mData); }
  ImageData* MakeUnique() override { return this; }
  const void* GetData() const override { return mData; }
  void* GetData() override { return mData; }
  ImageDataKind GetKind() const override { return ImageDataKind_Dumb; }

private:
  void* mData;
};

}  // namespace vek::gfx
