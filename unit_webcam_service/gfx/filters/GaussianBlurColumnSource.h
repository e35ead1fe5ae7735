// The Gaussian blur down the columns of a float source: the row blur of the source turned a quarter
// turn, turned back, without the turns. The source is rendered once into a float image taken from a
// small store of images kept between frames, so a blur of every frame allocates nothing once warm.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/ImageSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class GaussianBlurColumnSource : public ImageSource {
public:
  // inSource delivers 32-bit float pixels of 1 to 4 channels; it is rendered here, on the worker
  // pool when it is free.
  GaussianBlurColumnSource(ImageSourcePtr inSource, double inSigma);
  // Shares the rendered rows and the kernel.
  ImageSourcePtr Clone() const override;
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetFormat() const override { return mFormat; }
  const uint8_t* GetRow(int inY) override;
  void ReadRow(int inY, void* outRow) override;

private:
  struct Shared {
    std::shared_ptr<Image> rows;   // the source, rendered
    int32_t radius = 0;
    std::vector<double> kernel;    // entry k for offset k - radius
    std::vector<double> edgeNorm;  // per position down a column (counted from the bottom row)
  };
  explicit GaussianBlurColumnSource(std::shared_ptr<const Shared> inShared, int inWidth, int inHeight, int inFormat,
                                    int inFloatsPerRow);

  std::shared_ptr<const Shared> mShared;
  int mWidth = 0;
  int mHeight = 0;
  int mFormat = 0;
  int mFloatsPerRow = 0;
  std::vector<const float*> mTaps;
  std::vector<float> mRowBuffer;
};

// The column blur over inSource (consumed); none when the source gives no rows.
ImageSourcePtr MakeGaussianBlurColumnSource(ImageSourcePtr inSource, double inSigma);

}  // namespace vek::gfx
