// Halving a source in both directions. ImageQuarterer<P> averages each 2 x 2 block (truncating);
// ImageSmoothQuarterer<P> takes the [1 2 1] x [1 2 1] weighted mean centred on every second pixel of
// every second row. Each output row fetches all its source rows before reading any pixel, so over a
// source that hands out one row buffer every pointer shows the row fetched last (chained smooth
// quarterers rely on that).
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"

#include <vector>

namespace vek::gfx {

template <class P>
class ImageQuarterer : public ImageSourceHelper {
public:
  explicit ImageQuarterer(ImageSourcePtr inSource);
  ImageSourcePtr Clone() const override { return std::make_unique<ImageQuarterer>(mSource->Clone()); }
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  void ReadRow(int inY, void* outRow) override;

private:
  int mWidth;
  int mHeight;
  bool mOddWidth;
};

template <class P>
class ImageSmoothQuarterer : public ImageSourceHelper {
public:
  explicit ImageSmoothQuarterer(ImageSourcePtr inSource);
  ImageSourcePtr Clone() const override { return std::make_unique<ImageSmoothQuarterer>(mSource->Clone()); }
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  void ReadRow(int inY, void* outRow) override;

private:
  int mWidth;
  int mHeight;
  std::vector<uint32_t> mColumnSums;  // scratch of the integer kernel: one sum per source channel
};

// The quarterer of the pixel class serving the source's format; null (the source destroyed) for
// formats without one (YUV layouts, BGRA32f, BGR32f, the 64-bit colour formats and others).
ImageSourcePtr MakeQuartererSource(ImageSourcePtr inSource);
ImageSourcePtr MakeSmoothQuartererSource(ImageSourcePtr inSource);

}  // namespace vek::gfx
