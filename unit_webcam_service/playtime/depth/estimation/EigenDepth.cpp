#include "unit_webcam_service/playtime/depth/estimation/EigenDepth.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthModelFiles.h"
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"
#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include "vek/VirtualCallback.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vek::gfx {

namespace {

EigenDepthModel& ProcessModel() {
  static EigenDepthModel model;
  return model;
}

template <class T>
bool ReadValues(FILE* inStream, int64_t inCount, std::vector<T>& outValues) {
  outValues.resize(size_t(inCount));
  return inCount == 0 || std::fread(outValues.data(), sizeof(T), size_t(inCount), inStream) == size_t(inCount);
}

// Float values in 0..255 units brought to 0..1.
void ToUnitRange(float* ioValues, size_t inCount) {
  for (size_t i = 0; i < inCount; ++i) ioValues[i] = float(double(ioValues[i]) * (1.0 / 255));
}

// The coefficients of the float kinds: workers claim components one at a time, each summed whole
// in one order, so any worker count gives the same coefficients.
struct CalcJobData {
  const EigenDepthModel* mModel = nullptr;
  const std::vector<float>* mColour = nullptr;
  std::vector<double>* mCoefficients = nullptr;
  int mCount = 0;
  std::atomic<int32_t> mNext{0};

  void Run(int) {
    const size_t length = size_t(mModel->mLength);
    const float* colour = mColour->data();
    ForEachClaimedRow(mNext, mCount, 1, [&](int32_t inJ) {
      const float* basis = mModel->mColourBasis.data() + size_t(inJ) * length;
      double sum = 0.0;
      for (size_t k = 0; k < length; ++k) sum += double(basis[k] * colour[k]);
      (*mCoefficients)[size_t(inJ)] = sum;
    });
  }
};

// The frame at the model's size in "RGB" or "RGB32f": a large packed camera frame by a stepped copy
// drawn down, anything else resized whole.
Image ShrinkRGB(const Image& inFrame, int inWidth, int inHeight, int32_t inFormat) {
  ProfileScope scope("Downsample RGB");
  Image target(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  if (!target.IsValid()) return target;
  const int w = int(inFrame.GetWidth()), h = int(inFrame.GetHeight());
  if (IsPackedCameraFormat(inFrame.GetFormat()) && w >= 3 * inWidth && h >= 3 * inHeight) {
    const int step = PackedFrameStep(w, inWidth);
    Image reduced(uint32_t(w / step), uint32_t(h / step), PixelFormat_RGB);
    if (reduced.IsValid() && inFrame.CopyRegion(reduced, 0, 0, PixelFormat_RGB, step)) {
      BlitImage(reduced, target, 2);
      return target;
    }
  }
  target.Render(MakeResizeSource(MakeImageSource(inFrame), inWidth, inHeight, 2), 0, 0, RenderMode_Copy, false);
  return target;
}

Image ShrinkYUV(const Image& inFrame, int inWidth, int inHeight) {
  ProfileScope scope("Downsample YUV");
  ImageSourcePtr source = MakeImageSource(inFrame);
  if (IsPackedCameraFormat(inFrame.GetFormat())) source = MakeFormatSource(std::move(source), PixelFormat_YUV);
  source = MakeResizeSource(std::move(source), inWidth, inHeight, 2);
  if (source) source = MakeFormatSource(std::move(source), PixelFormat_YUV);
  Image target(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_YUV);
  if (source && target.IsValid()) target.Render(std::move(source), 0, 0, RenderMode_Copy, false);
  return target;
}

// The W x H result into out: a valid out keeps its size and format.
void Deliver(const Image& inDepth, Image& ioOut) {
  if (!ioOut.IsValid()) {
    ioOut = inDepth;
    return;
  }
  ProfileScope scope("Scale");
  ioOut.Render(MakeResizeSource(MakeImageSource(inDepth), int(ioOut.GetWidth()), int(ioOut.GetHeight()), 1), 0, 0,
               RenderMode_Copy, false);
}

bool EstimateFloat(const EigenDepthModel& inModel, const Image& inFrame, Image& ioOut, int inMaxComponents) {
  const int width = inModel.mWidth, height = inModel.mHeight;
  const size_t pixels = size_t(width) * size_t(height);
  std::vector<float> colour;
  if (inModel.mKind == 'Y') {
    YUVImageToVector(ShrinkYUV(inFrame, width, height), colour);
  } else {
    const Image small = ShrinkRGB(inFrame, width, height, PixelFormat_RGB32f);
    colour.resize(3 * pixels);
    for (int y = 0; y < height && small.IsValid(); ++y)
      std::memcpy(colour.data() + size_t(3 * width) * size_t(y), small.GetRow(y), size_t(12 * width));
  }
  if (colour.size() != size_t(inModel.mLength)) return false;
  for (float& value : colour) value = float((double(value) - 0.5) * 2.55);

  const int count = std::max(0, std::min(inModel.mComponents, inMaxComponents));
  std::vector<double> coefficients(static_cast<size_t>(count), 0.0);
  {
    ProfileScope scope("Calc coeffs");
    CalcJobData job;
    job.mModel = &inModel;
    job.mColour = &colour;
    job.mCoefficients = &coefficients;
    job.mCount = count;
    // A product added to a component's sum, some 0.75 ns on one thread (each add waits on the
    // last): 2 light pixels' work.
    RunJobOnPool(job, &CalcJobData::Run, nullptr, 2 * int64_t(count) * inModel.mLength);
  }

  std::vector<float> depth(inModel.mMean);
  {
    ProfileScope scope("Build Depth");
    for (int j = 0; j < count; ++j) {
      const float* basis = inModel.mDepthBasis.data() + size_t(j) * pixels;
      const double c = coefficients[size_t(j)];
      for (size_t p = 0; p < pixels; ++p) depth[p] = float(double(depth[p]) + c * double(basis[p]));
    }
  }

  Image bytes(uint32_t(width), uint32_t(height), PixelFormat_UInt8);
  if (!bytes.IsValid()) return false;
  {
    ProfileScope scope("NormaliseImage");
    const auto [low, high] = std::minmax_element(depth.begin(), depth.end());
    const double minimum = *low, maximum = *high;
    const double scale = maximum == minimum ? 255.5 : 255.5 / (maximum - minimum);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = bytes.GetWritableRow(y);
      for (int x = 0; x < width; ++x) {
        const double value = (double(depth[size_t(y) * size_t(width) + size_t(x)]) - minimum) * scale;
        row[x] = value > 0.0 ? uint8_t(std::min(value, 255.0)) : 0;
      }
    }
  }
  Deliver(bytes, ioOut);
  return true;
}

bool EstimateBytes(const EigenDepthModel& inModel, const Image& inFrame, Image& ioOut) {
  const int width = inModel.mWidth, height = inModel.mHeight, count = inModel.mComponents;
  const size_t pixels = size_t(width) * size_t(height), length = size_t(inModel.mLength);
  const Image small = ShrinkRGB(inFrame, width, height, PixelFormat_RGB);
  if (!small.IsValid()) return false;
  std::vector<uint8_t> colour(length, 0);
  for (int y = 0; y < height; ++y)
    std::memcpy(colour.data() + size_t(3 * width) * size_t(y), small.GetRow(y), size_t(3 * width));

  // 64-bit sums: the projections of a large model do not fit 32 bits.
  int64_t total = 0;
  for (uint8_t value : colour) total += value;
  std::vector<int64_t> coefficients(static_cast<size_t>(count));
  int64_t coefficientSum = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* basis = inModel.mColourBytes.data() + size_t(i) * length;
    int64_t sum = 0;
    for (size_t k = 0; k < length; ++k) sum += int32_t(colour[k]) * int32_t(basis[k]);
    sum += 128 * (128 * int64_t(length) - inModel.mColourSums[size_t(i)] - total);
    coefficients[size_t(i)] = sum;
    coefficientSum += sum;
  }

  // The depth before stretching; wider than 64 bits once scaled.
  std::vector<__int128> values(pixels);
  constexpr __int128 kMidGrey = 128 * 16384;
  __int128 minimum = kMidGrey, maximum = kMidGrey;
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t* basis = inModel.mDepthBytes.data() + p * size_t(count);
    int64_t a = 0;
    for (int j = 0; j < count; ++j) a += int64_t(basis[j]) * coefficients[size_t(j)];
    a -= 128 * coefficientSum;
    const __int128 v = __int128(inModel.mMeanBytes[p]) * 16384 + __int128(a >> 10) * inModel.mDepthScale;
    values[p] = v;
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
  }

  Image bytes(uint32_t(width), uint32_t(height), PixelFormat_UInt8);
  if (!bytes.IsValid()) return false;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bytes.GetWritableRow(y);
    for (int x = 0; x < width; ++x) {
      const __int128 v = values[size_t(y) * size_t(width) + size_t(x)];
      // An empty range (every value mid-grey) gives zeros.
      row[x] = maximum == minimum ? 0 : uint8_t((v - minimum) * 255 / (maximum - minimum));
    }
  }
  Deliver(bytes, ioOut);
  return true;
}

}  // namespace

bool ReadEigenDepthModel(FILE* inStream, EigenDepthModel& outModel) {
  uint8_t magic[4];
  int32_t width = 0, height = 0, count = 0;
  if (std::fread(magic, 1, 4, inStream) != 4 || !learning::ReadInt32(inStream, width) ||
      !learning::ReadInt32(inStream, height) || !learning::ReadInt32(inStream, count))
    return false;
  const char kind = char(magic[3]);
  if (magic[0] != 0x5A || magic[1] != 0x45 || magic[2] != 0x4E || (kind != '1' && kind != 'Q' && kind != 'Y'))
    return false;
  if (width <= 0 || height <= 0 || count <= 0) return false;
  const int64_t pixels = int64_t(width) * height;
  if (pixels > kMaxEigenPixels || count > kMaxEigenComponents) return false;
  const int64_t length =
      kind == 'Y' ? pixels + 2 * int64_t((width + 1) / 2) * int64_t((height + 1) / 2) : 3 * pixels;
  const int64_t bytes = kind == 'Q' ? pixels + pixels * count + length * count + 4 * int64_t(count) + 4
                                    : 4 * pixels + int64_t(count) * (4 * length + 4 * pixels);
  const int64_t remaining = learning::RemainingBytes(inStream);
  if (remaining >= 0 && remaining < bytes) return false;

  outModel.mKind = kind;
  outModel.mWidth = width;
  outModel.mHeight = height;
  outModel.mComponents = count;
  outModel.mLength = length;
  if (kind == 'Q') {
    return ReadValues(inStream, pixels, outModel.mMeanBytes) &&
           ReadValues(inStream, pixels * count, outModel.mDepthBytes) &&
           ReadValues(inStream, length * count, outModel.mColourBytes) &&
           ReadValues(inStream, count, outModel.mColourSums) && learning::ReadInt32(inStream, outModel.mDepthScale);
  }
  if (!ReadValues(inStream, pixels, outModel.mMean)) return false;
  ToUnitRange(outModel.mMean.data(), outModel.mMean.size());
  outModel.mColourBasis.resize(size_t(length * count));
  outModel.mDepthBasis.resize(size_t(pixels * count));
  for (int j = 0; j < count; ++j) {
    float* colour = outModel.mColourBasis.data() + size_t(j) * size_t(length);
    float* depth = outModel.mDepthBasis.data() + size_t(j) * size_t(pixels);
    if (std::fread(colour, 4, size_t(length), inStream) != size_t(length) ||
        std::fread(depth, 4, size_t(pixels), inStream) != size_t(pixels))
      return false;
    ToUnitRange(depth, size_t(pixels));
  }
  return true;
}

bool LoadEigenDepthModel() {
  EigenDepthModel& model = ProcessModel();
  model.mTried = true;
  model.mFailed = true;
  FILE* file = DepthModelFilePath("Depth.zen").Open("rb");
  if (!file) return false;
  const bool read = ReadEigenDepthModel(file, model);
  std::fclose(file);
  if (!read) return false;
  model.mFailed = false;
  return true;
}

bool EstimateEigenDepth(const Image& inFrame, Image& ioOut, int inMaxComponents) {
  EigenDepthModel& model = ProcessModel();
  if (!model.mTried) LoadEigenDepthModel();
  if (model.mFailed) return false;
  return EstimateEigenDepth(model, inFrame, ioOut, inMaxComponents);
}

bool EstimateEigenDepth(const EigenDepthModel& inModel, const Image& inFrame, Image& ioOut, int inMaxComponents) {
  if (inModel.mKind == 'Q') return EstimateBytes(inModel, inFrame, ioOut);
  if (inModel.mKind == '1' || inModel.mKind == 'Y') return EstimateFloat(inModel, inFrame, ioOut, inMaxComponents);
  return false;
}

void YUVImageToVector(const Image& inImage, std::vector<float>& outValues) {
  outValues.clear();
  if (!inImage.IsValid() || inImage.GetFormat() != PixelFormat_YUV) return;
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  const size_t chroma = size_t((width + 1) / 2) * size_t((height + 1) / 2);
  outValues.resize(size_t(width) * size_t(height) + 2 * chroma);
  float* luma = outValues.data();
  float* u = luma + size_t(width) * size_t(height);
  float* v = u + chroma;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = inImage.GetRow(y);
    for (int x = 0; x < width; ++x) *luma++ = row[3 * x] / 255.0f;
    if (y % 2 != 0) continue;
    for (int x = 0; x < width; x += 2) {
      *u++ = row[3 * x + 1] / 255.0f;
      *v++ = row[3 * x + 2] / 255.0f;
    }
  }
}

}  // namespace vek::gfx
