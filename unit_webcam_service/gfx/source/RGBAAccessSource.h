// A caller's view of three-byte pixels presented as an RGB source. The pixels stay the caller's and
// must outlive the source and its clones; every row stays valid.
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"
#include "unit_webcam_service/gfx/draw/ImageView.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

class RGBAAccessSource : public ImageDataSourceBase {
public:
  explicit RGBAAccessSource(const ImageView<vekBGR>& inView) : mView(inView) {}
  ImageSourcePtr Clone() const override { return std::make_unique<RGBAAccessSource>(mView); }
  int GetWidth() const override { return mView.GetDescriptor().mWidth; }
  int GetHeight() const override { return mView.GetDescriptor().mHeight; }
  int GetFormat() const override { return PixelFormat_RGB; }
  const uint8_t* GetRow(int inY) override { return mView.GetRow(inY); }
  void ReadRow(int inY, void* outRow) override { std::memcpy(outRow, mView.GetRow(inY), size_t(GetWidth()) * 3); }
  int GetValidRowCount() const override { return GetHeight(); }

private:
  ImageView<vekBGR> mView;
};

// Null for a view whose rows run upward (negative stride).
ImageSourcePtr MakeRGBAAccessSource(const ImageView<vekBGR>& inView);

}  // namespace vek::gfx
