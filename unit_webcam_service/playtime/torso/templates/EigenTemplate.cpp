#include "unit_webcam_service/playtime/torso/templates/EigenTemplate.h"

#include "unit_webcam_service/playtime/torso/templates/TemplateModels.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::gfx {

namespace {

// Grid sides beyond this are not a torso template.
constexpr int64_t kMaxGridSide = 4096;

// y = M x over the first inColumns columns of each row.
void MultiplyInto(const EigenTemplate::FloatMatrix& inMatrix, int inColumns, const float* inVector, float* outVector) {
  for (int r = 0; r < inMatrix.mRows; ++r) {
    const float* row = inMatrix.mValues.data() + size_t(r) * size_t(inMatrix.mColumns);
    float sum = 0.0f;
    for (int c = 0; c < inColumns; ++c) sum += row[c] * inVector[c];
    outVector[r] = sum;
  }
}

// A double that converts to int without leaving int's range.
int Truncate(double inValue) {
  if (!(inValue > -1e9)) return -1000000000;
  if (!(inValue < 1e9)) return 1000000000;
  return int(inValue);
}

}  // namespace

// Every read first checks that enough bytes remain; counts come from the file, so sizes are
// computed in 64 bits and storage is only made for values that are present.
class EigenTemplate::Reader {
public:
  Reader(const uint8_t* inData, size_t inSize) : mCursor(inData), mRemaining(inSize) {}

  bool Int(int32_t& outValue) { return Bytes(&outValue, 4); }
  bool Bytes(void* outData, size_t inCount) {
    if (mRemaining < inCount) return false;
    if (inCount == 0) return true;  // an empty model's data may be null
    std::memcpy(outData, mCursor, inCount);
    mCursor += inCount;
    mRemaining -= inCount;
    return true;
  }
  bool Floats(std::vector<float>& outValues, int64_t inCount) {
    if (inCount < 0 || uint64_t(inCount) > mRemaining / 4) return false;
    outValues.resize(size_t(inCount));
    return Bytes(outValues.data(), size_t(inCount) * 4);
  }
  // A matrix of the given size without counts in the file (version 1).
  bool Plain(FloatMatrix& outMatrix, int64_t inRows, int64_t inColumns) {
    if (inRows < 0 || inColumns < 0 || inRows > INT32_MAX || inColumns > INT32_MAX) return false;
    outMatrix.mRows = int32_t(inRows);
    outMatrix.mColumns = int32_t(inColumns);
    return Floats(outMatrix.mValues, inRows * inColumns);
  }
  // A counted matrix; an expected count of -1 takes the file's.
  bool Counted(FloatMatrix& outMatrix, int64_t inRows, int64_t inColumns) {
    int32_t rows = 0;
    int32_t columns = 0;
    if (!Int(rows) || !Int(columns) || rows < 0 || columns < 0) return false;
    if ((inRows >= 0 && rows != inRows) || (inColumns >= 0 && columns != inColumns)) return false;
    return Plain(outMatrix, rows, columns);
  }

  const uint8_t*& Cursor() { return mCursor; }
  size_t& Remaining() { return mRemaining; }

private:
  const uint8_t* mCursor;
  size_t mRemaining;
};

EigenTemplate::EigenTemplate(const uint8_t* inModel, size_t inSize, bool inLandmarks) {
  mValid = inModel != nullptr && Read(inModel, inSize, inLandmarks);
  if (!mValid) return;
  const size_t cells = size_t(mGridWidth) * size_t(mGridHeight);
  mSample.assign(cells * 3, 0.0f);
  mMask.assign(cells, 0);
  mCoefficients.assign(size_t(mAppearanceCount + mShapeCount), 0.0f);
  mShape.assign(size_t(mShapeBasis.mColumns / 2) * 2, 0.0f);
  mOutputs.assign(size_t(mTemplateCount), 0.0f);
  mTemplate.assign(cells, 0.0f);
  if (mLandmarkUse == kLandmarks) mTracker = GetSharedLandmarkTracker();
}

EigenTemplate::~EigenTemplate() = default;

bool EigenTemplate::Read(const uint8_t* inModel, size_t inSize, bool inLandmarks) {
  Reader in(inModel, inSize);
  char magic[4] = {};
  if (!in.Bytes(magic, 4)) return false;
  if (std::memcmp(magic, "DENT", 4) == 0) {
    mLandmarkUse = kNoLandmarks;
  } else if (std::memcmp(magic, "LENT", 4) == 0) {
    mLandmarkUse = inLandmarks ? kLandmarks : kNoLandmarks;
  } else {
    mLandmarkUse = kUnrecognised;
    return false;
  }
  if (!in.Int(mVersion)) return false;
  if (mVersion <= 1) {
    int32_t w = 0, h = 0, n = 0, m = 0;
    if (!in.Int(w) || !in.Int(h) || !in.Int(n) || !in.Int(m)) return false;
    if (w < 1 || h < 1 || w > kMaxGridSide || h > kMaxGridSide || n < 0 || m < 0) return false;
    mGridWidth = w;
    mGridHeight = h;
    mAppearanceCount = n;
    mTemplateCount = m;
    mShapeCount = 0;
    mFlags = 0;
    const int64_t cells = int64_t(w) * h;
    return in.Plain(mMeanColour, 1, 3 * cells) && in.Plain(mAppearanceBasis, n, 3 * cells) &&
           in.Plain(mRegression, m, n) && in.Plain(mMeanTemplate, 1, cells) &&
           in.Plain(mReconstructionBasis, cells, m);
  }
  int32_t n = 0, k = 0, m = 0;
  if (!in.Int(mFlags) || !in.Int(mMarginX) || !in.Int(mCoreWidth) || !in.Int(mMarginTop) || !in.Int(mCoreHeight) ||
      !in.Int(mMarginBottom) || !in.Int(n) || !in.Int(k) || !in.Int(m)) {
    return false;
  }
  if (mMarginX < 0 || mMarginTop < 0 || mMarginBottom < 0 || mCoreWidth < 1 || mCoreHeight < 1 || n < 0 || m < 0 ||
      k < -1) {
    return false;
  }
  const int64_t w = int64_t(mCoreWidth) + 2 * int64_t(mMarginX);
  const int64_t h = int64_t(mMarginTop) + mCoreHeight + mMarginBottom;
  if (w > kMaxGridSide || h > kMaxGridSide) return false;
  mGridWidth = int32_t(w);
  mGridHeight = int32_t(h);
  const int64_t cells = w * h;
  if (!in.Counted(mMeanColour, 1, 3 * cells) || !in.Counted(mAppearanceBasis, n, 3 * cells)) return false;
  int32_t one = 0;
  int32_t count = 0;
  if (!in.Int(one) || one != 1 || !in.Int(count) || count < 0 || !in.Plain(mMeanShape, 1, count)) return false;
  if (!in.Counted(mShapeBasis, k, -1)) return false;
  if (k == -1) k = mShapeBasis.mRows;
  // The mean shape is read at every coordinate of the basis.
  if (mMeanShape.mColumns < (mShapeBasis.mColumns / 2) * 2) return false;
  if (!in.Counted(mMeanTemplate, 1, cells) || !in.Counted(mReconstructionBasis, cells, m)) return false;
  if ((mFlags & 3) != 1 && !in.Counted(mRegression, m, int64_t(k) + n)) return false;
  mAppearanceCount = n;
  mShapeCount = k;
  mTemplateCount = m;
  if ((mFlags & 3) != 0) {
    if (int64_t(k) + n > INT32_MAX) return false;
    mEnsemble = BonsaiEnsemble::Load(k + n, m, in.Cursor(), in.Remaining());
    if (!mEnsemble) return false;
  }
  return true;
}

EigenTemplate::Placement EigenTemplate::Place(const lumora::PlayTimeRect& inFace, double inOffsetX, double inOffsetY,
                                              double inScale) const {
  const int fw = inFace.mRight - inFace.mLeft;
  const int fh = inFace.mBottom - inFace.mTop;
  return {fw / 2 + inFace.mLeft + fw * inOffsetX, fh / 2 + inFace.mTop + fh * inOffsetY,
          mVersion >= 2 ? mMarginTop + mCoreHeight * 0.5 : mGridHeight * 0.5, fw * inScale, fh * inScale};
}

void EigenTemplate::SubtractMaskedMean(std::vector<float>& ioSample, const std::vector<uint8_t>& inMask) {
  const size_t triples = std::min(ioSample.size() / 3, inMask.size());
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = 0; i < triples; ++i) {
    if (!inMask[i]) continue;
    sum += double(ioSample[3 * i]) + ioSample[3 * i + 1] + ioSample[3 * i + 2];
    count += 3;
  }
  if (count == 0) return;
  const float mean = float(sum / double(count));
  for (size_t i = 0; i < triples; ++i) {
    if (!inMask[i]) continue;
    for (size_t c = 0; c < 3; ++c) ioSample[3 * i + c] -= mean;
  }
}

void EigenTemplate::Sample(const ImageView<vekBGR>& inFrame, const Placement& inPlace) {
  const int width = mGridWidth;
  for (int i = 0; i < mGridHeight; ++i) {
    float* sample = mSample.data() + size_t(i) * size_t(width) * 3;
    uint8_t* mask = mMask.data() + size_t(i) * size_t(width);
    const int y = Truncate(inPlace.mFaceHeight / mCoreHeight * (i - inPlace.mCentreRow) + inPlace.mCentreY);
    if (y < 0 || y >= inFrame.GetHeight()) {
      std::fill(sample, sample + size_t(width) * 3, 0.0f);
      std::fill(mask, mask + width, 0);
      continue;
    }
    const uint8_t* row = inFrame.GetRow(y);
    const float* mean = mMeanColour.mValues.data() + size_t(i) * size_t(width) * 3;
    for (int j = 0; j < width; ++j) {
      const int x = Truncate(inPlace.mFaceWidth / mCoreWidth * (j - width * 0.5) + inPlace.mCentreX);
      if (x < 0 || x >= inFrame.GetWidth()) {
        mask[j] = 0;
        sample[3 * j] = sample[3 * j + 1] = sample[3 * j + 2] = 0.0f;
        continue;
      }
      mask[j] = 1;
      const uint8_t* pixel = row + size_t(x) * 3;
      for (int c = 0; c < 3; ++c) sample[3 * j + c] = (float(pixel[c]) - mean[3 * j + c]) / 127.0f;
    }
  }
}

void EigenTemplate::Render(const Placement& inPlace, Image& ioOutput) const {
  const double cx = inPlace.mCentreX;
  const double cy = inPlace.mCentreY;
  const double hc = inPlace.mCentreRow;
  const int width = mGridWidth;
  const int height = mGridHeight;
  const double gx = mCoreWidth / inPlace.mFaceWidth;
  const double gy = mCoreHeight / inPlace.mFaceHeight;
  const int fade = width / 4;
  const double x0 = -cx * gx + width * 0.5;
  const int outWidth = int(ioOutput.GetWidth());
  const int outHeight = int(ioOutput.GetHeight());
  for (int i = 0; i < outHeight; ++i) {
    const double ty = (i - cy) * gy + hc;
    const int r = Truncate(ty);
    const double t = ty - r;
    const float* top = mTemplate.data() + size_t(std::clamp(r, 0, height - 1)) * size_t(width);
    const float* bottom = mTemplate.data() + size_t(std::clamp(r + 1, 0, height - 1)) * size_t(width);
    const auto across = [&](int inColumn) { return top[inColumn] + (bottom[inColumn] - top[inColumn]) * t; };
    uint8_t* out = ioOutput.GetWritableRow(i);
    double tx = x0;
    for (int j = 0; j < outWidth; ++j, tx += gx) {
      double value;
      if (tx < 0) {
        value = tx < -fade ? 0.0 : across(0) * (tx + fade) / fade;
      } else if (tx >= width - 1) {
        if (tx > width + fade) {
          value = 0.0;
        } else if (tx > width) {
          value = (width + fade - tx) * across(width - 1) / fade;
        } else {
          value = across(width - 1);
        }
      } else {
        const int c = int(tx);
        const double left = across(c);
        value = left + (across(c + 1) - left) * (tx - c);
      }
      out[j] = uint8_t(std::clamp(Truncate(value), 0, 255));
    }
  }
}

void EigenTemplate::Apply(const ImageView<vekBGR>& inFrame, const lumora::PlayTimeRect& inFace, Image& ioOutput,
                          int inKind) {
  ioOutput.Allocate(uint32_t(inFrame.GetWidth()), uint32_t(inFrame.GetHeight()), PixelFormat_UInt8);
  if (!ioOutput.IsValid()) return;
  if (!mValid || !inFrame.GetPixels() || !inFace.IsValid()) {
    ioOutput.Clear();
    return;
  }
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  double scale = 1.0;
  if (mTracker) {
    ImageDescriptor descriptor(uint32_t(inFrame.GetWidth()), uint32_t(inFrame.GetHeight()), PixelFormat_RGB);
    descriptor.mStride = inFrame.GetStride();
    const Image frame(descriptor, inFrame.GetPixels(), ImageDataKind_Dumb);
    mTracker->Track(frame, inFace.mLeft, inFace.mTop, inFace.mRight, inFace.mBottom, mPoints);
    mTracker->GetShapeOffsetAndScale(mPoints, offsetX, offsetY, scale);
    // A shape the tracker could not measure places the grid on the face itself.
    if (!std::isfinite(offsetX) || !std::isfinite(offsetY) || !(scale > 1e-6 && scale < 1e6)) {
      offsetX = offsetY = 0.0f;
      scale = 1.0;
    }
  }
  const Placement place = Place(inFace, offsetX, offsetY, scale);
  const int n = mAppearanceCount;
  const int k = mShapeCount;
  const int m = mTemplateCount;
  const size_t cells = mTemplate.size();
  if (inKind == 7) {
    std::copy(mMeanTemplate.mValues.begin(), mMeanTemplate.mValues.end(), mTemplate.begin());
  } else {
    Sample(inFrame, place);
    if (mVersion >= 2 || mTracker) SubtractMaskedMean(mSample, mMask);
    MultiplyInto(mAppearanceBasis, int(mSample.size()), mSample.data(), mCoefficients.data());
    const bool haveRegression = mVersion <= 1 || (mFlags & 3) != 1;
    const size_t points = size_t(mShapeBasis.mColumns / 2);
    if (mVersion >= 2 && mTracker && mPoints.size() == points) {
      for (size_t i = 0; i < points; ++i) {
        mShape[2 * i] = float((mPoints[i].mX - offsetX) / scale - mMeanShape.mValues[2 * i]);
        mShape[2 * i + 1] = float((mPoints[i].mY - offsetY) / scale - mMeanShape.mValues[2 * i + 1]);
      }
      MultiplyInto(mShapeBasis, int(mShape.size()), mShape.data(), mCoefficients.data() + n);
      const int f = mFlags;
      const bool trees = mEnsemble && ((inKind != 6 && f != 0) || (f & 3) == 1);
      if (trees && (f & 3) == 3 && haveRegression) {
        MultiplyInto(mRegression, n + k, mCoefficients.data(), mOutputs.data());
        mEnsemble->Evaluate(mCoefficients.data(), mOutputs.data(), false);
      } else if (trees) {
        std::fill(mOutputs.begin(), mOutputs.end(), 0.0f);
        mEnsemble->Evaluate(mCoefficients.data(), mOutputs.data(), true);
      } else if (haveRegression) {
        MultiplyInto(mRegression, n + k, mCoefficients.data(), mOutputs.data());
      } else {
        std::fill(mOutputs.begin(), mOutputs.end(), 0.0f);
      }
    } else if (haveRegression) {
      MultiplyInto(mRegression, std::min(mRegression.mColumns, n), mCoefficients.data(), mOutputs.data());
    } else {
      // A trees-only model has nothing to map the appearance alone with.
      std::fill(mOutputs.begin(), mOutputs.end(), 0.0f);
    }
    MultiplyInto(mReconstructionBasis, m, mOutputs.data(), mTemplate.data());
    for (size_t i = 0; i < cells; ++i) mTemplate[i] = mTemplate[i] * 127.0f + mMeanTemplate.mValues[i];
  }
  Render(place, ioOutput);
}

bool EigenTemplate::GetLandmarkOutline(std::vector<OutlineLine>& ioLines, bool inFlag) {
  if (!mTracker || mPoints.empty()) return false;
  mTracker->GetOutlineLines(mPoints, ioLines, inFlag);
  return true;
}

bool EigenTemplate::GetLandmarkFaceBox(FaceGeometry& outGeometry) {
  if (!mTracker || mPoints.empty()) return false;
  return mTracker->GetFaceGeometry(mPoints, outGeometry);
}

}  // namespace vek::gfx
