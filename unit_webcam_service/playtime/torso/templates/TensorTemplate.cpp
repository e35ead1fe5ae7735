#include "unit_webcam_service/playtime/torso/templates/TensorTemplate.h"

#include "unit_webcam_service/playtime/core/PaddedFrame.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

TensorTemplate::TensorTemplate(const std::string& inLibraryName, const std::string& inModelPath)
    : mNetwork(inLibraryName, inModelPath), mLibraryName(inLibraryName), mModelPath(inModelPath) {}

void TensorTemplate::Apply(const ImageView<vekBGR>& inFrame, const lumora::PlayTimeRect& inFace, Image& ioOutput,
                           int inKind) {
  const int width = inFrame.GetWidth();
  const int height = inFrame.GetHeight();
  if (!inFrame.GetPixels() || width <= 0 || height <= 0 || !ioOutput.IsValid() ||
      int(ioOutput.GetWidth()) < width || int(ioOutput.GetHeight()) < height || ioOutput.GetBytesPerPixel() != 1) {
    return;
  }
  const PaddedSize size = PaddedSize::Of(width, height);
  const int paddedWidth = size.mPaddedWidth;
  const int paddedHeight = size.mPaddedHeight;
  const int top = size.mTop;
  const int faceCentre = inFace.mLeft + (inFace.mRight - inFace.mLeft) / 2;
  const int column = 2 * faceCentre > width ? paddedWidth - width : 0;
  TensorImageRecord record;
  if (width == paddedWidth && height == paddedHeight) {
    record = {inFrame.GetPixels(), inFrame.GetStride(), width, height, 1};
  } else {
    mPadded.Allocate(uint32_t(paddedWidth), uint32_t(paddedHeight), PixelFormat_RGB);
    if (!mPadded.IsValid()) return;
    uint8_t* padded = mPadded.GetWritablePixels();
    FillPaddedFrame(inFrame.GetPixels(), inFrame.GetStride(), width, height, column, padded, mPadded.GetStride(),
                    paddedWidth, paddedHeight);
    record = {padded, mPadded.GetStride(), paddedWidth, paddedHeight, 1};
  }
  const TensorResultRecord* result = mNetwork.Run(record);
  if (!result || !result->mOutput) return;
  for (int y = 0; y < height; ++y) {
    std::memcpy(ioOutput.GetWritableRow(y), result->mOutput + ptrdiff_t(top + y) * result->mStride + column,
                size_t(width));
  }
}

}  // namespace vek::gfx
