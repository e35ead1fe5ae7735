// Eigen depth from colour: a frame shrunk to the model's size is projected onto colour bases whose
// coefficients weight depth bases added to a mean depth. The model comes from "Depth.zen".
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vek::gfx {

// The limits a model file must keep: sizes beyond them are refused before anything is allocated.
inline constexpr int64_t kMaxEigenPixels = 65536;
inline constexpr int32_t kMaxEigenComponents = 4096;

struct EigenDepthModel {
  bool mTried = false;
  bool mFailed = false;
  char mKind = 0;  // '1' RGB float, 'Y' YUV float, 'Q' RGB bytes
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mComponents = 0;
  int64_t mLength = 0;  // values of a colour vector

  // Kinds '1' and 'Y': the mean and the depth bases in 0..1 units, the colour bases as stored;
  // one basis after another.
  std::vector<float> mMean;
  std::vector<float> mColourBasis;
  std::vector<float> mDepthBasis;

  // Kind 'Q': bytes; the depth basis pixel-major (component j of pixel p at p x N + j), the colour
  // basis component-major; the stored sum of each colour basis and the depth scale.
  std::vector<uint8_t> mMeanBytes;
  std::vector<uint8_t> mDepthBytes;
  std::vector<uint8_t> mColourBytes;
  std::vector<int32_t> mColourSums;
  int32_t mDepthScale = 0;
};

// Reads a model from the stream's start; false (the model of no use) for a wrong magic or kind,
// sizes out of bounds, or a stream that ends early.
bool ReadEigenDepthModel(FILE* inStream, EigenDepthModel& outModel);

// Reads "Depth.zen" into the process-wide model, once; true when it is usable.
bool LoadEigenDepthModel();

// The depth of the frame by the process-wide model; false when it is not loaded. A valid out keeps
// its size and format; an invalid one becomes a W x H "UInt8" image.
bool EstimateEigenDepth(const Image& inFrame, Image& ioOut, int inMaxComponents);
// The same with a given model.
bool EstimateEigenDepth(const EigenDepthModel& inModel, const Image& inFrame, Image& ioOut, int inMaxComponents);

// The Y byte of every pixel, then the U and then the V byte of the pixels in even rows and even
// columns, each divided by 255, of a packed "YUV" image.
void YUVImageToVector(const Image& inImage, std::vector<float>& outValues);

}  // namespace vek::gfx
