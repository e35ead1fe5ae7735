// Gaussian blur as image sources: a row source that blurs each row of a 32-bit float source, and
// the two-dimensional blur built from it by blurring the image turned a quarter turn as well.
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// Blurs each row of a source of Channels interleaved floats per pixel (1 to 4). Taps that fall
// outside the row are dropped and the rest renormalised to sum to 1.
template <int Channels>
class GaussianBlurRowSource : public ImageSourceHelper {
public:
  GaussianBlurRowSource(ImageSourcePtr inSource, double inSigma);
  // None when the wrapped source gives no clone.
  ImageSourcePtr Clone() const override;
  void ReadRow(int inY, void* outRow) override;

  int32_t GetRadius() const { return mRadius; }
  const std::vector<double>& GetKernel() const { return mKernel; }
  const std::vector<double>& GetEdgeNorm() const { return mEdgeNorm; }

private:
  GaussianBlurRowSource(ImageSourcePtr inSource, const GaussianBlurRowSource& inOther);

  int32_t mRadius = 0;
  std::vector<double> mKernel;      // 2 r + 1 weights, entry k for offset k - r
  const double* mCentre = nullptr;  // the entry of offset 0
  std::vector<double> mEdgeNorm;    // per column: 1 / the sum of the weights inside the row
  std::vector<const float*> mTaps;  // one row pointer per weight, filled per row
};

// The kernel of sigma over lines of inLength samples: the weights (entry k for offset k - radius)
// and per position 1 / the sum of the weights inside the line; answers the radius.
int32_t BuildGaussianKernel(double inSigma, int32_t inLength, std::vector<double>& outKernel,
                            std::vector<double>& outEdgeNorm);

// A row blur with inSigma over inSource (consumed), converted first to the float format of its
// channel count when its channels are not 32-bit floats. A count above 4 passes the (converted)
// source unblurred; none when the conversion gives none.
ImageSourcePtr MakeGaussianBlurRowSource(ImageSourcePtr inSource, double inSigma);

// The two-dimensional blur: rows with inSigmaX, then the image turned a quarter turn with inSigmaY
// and turned back (for float sources of 1 to 4 channels, a column blur giving the same floats). A
// sigma not above 0 (NaN included) skips its direction; the source is consumed.
ImageSourcePtr CreateGaussianBlurSource(ImageSourcePtr inSource, double inSigmaX, double inSigmaY);

}  // namespace vek::gfx
