#include "unit_webcam_service/playtime/learning/networks/Normalizer.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include <cmath>
#include <cstdint>

namespace vek {

namespace {

// The smallest normal float64: the running maximum starts here so no factor divides by zero.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

double MaximumMagnitude(const Matrix& inData, int inFirstColumn, int inEndColumn) {
  double maximum = kSmallestNormal;
  for (int i = 0; i < inData.Rows(); ++i) {
    const double* row = inData[i];
    for (int j = inFirstColumn; j < inEndColumn; ++j) {
      const double magnitude = std::fabs(row[j]);
      if (magnitude > maximum) maximum = magnitude;
    }
  }
  return maximum;
}

double MeanSquare(const Matrix& inData, int inColumn) {
  double sum = 0.0;
  for (int i = 0; i < inData.Rows(); ++i) sum += inData[i][inColumn] * inData[i][inColumn];
  return sum / inData.Rows();
}

}  // namespace

bool Normalizer::Read(FILE* inStream) {
  int32_t scaleCount = 0;
  int32_t offsetCount = 0;
  uint8_t logistic = 0;
  if (!learning::ReadInt32(inStream, scaleCount) || !learning::ReadInt32(inStream, offsetCount)) return false;
  if (scaleCount < 0 || offsetCount < 0) return false;
  if (!learning::ReadByte(inStream, logistic)) return false;
  std::vector<double> scale;
  std::vector<double> offset;
  if (scaleCount > 0 && !learning::ReadDoubles(inStream, scaleCount, scale)) return false;
  if (offsetCount > 0 && !learning::ReadDoubles(inStream, offsetCount, offset)) return false;
  mScale.swap(scale);
  mOffset.swap(offset);
  mLogistic = logistic != 0;
  return true;
}

bool Normalizer::Write(FILE* inStream) const {
  return learning::WriteInt32(inStream, static_cast<int32_t>(mScale.size())) &&
         learning::WriteInt32(inStream, static_cast<int32_t>(mOffset.size())) &&
         learning::WriteByte(inStream, mLogistic ? 1 : 0) &&
         learning::WriteDoubles(inStream, mScale.data(), static_cast<int64_t>(mScale.size())) &&
         learning::WriteDoubles(inStream, mOffset.data(), static_cast<int64_t>(mOffset.size()));
}

bool Normalizer::Fits(int inSize) const {
  const size_t size = static_cast<size_t>(inSize);
  return (mScale.empty() || mScale.size() == size) && (mOffset.empty() || mOffset.size() == size);
}

void Normalizer::Normalize(std::vector<double>& ioValues) const {
  Normalize(ioValues.data(), static_cast<int>(ioValues.size()));
}

void Normalizer::Normalize(double* ioValues, int inCount) const {
  if (!mScale.empty() && !mOffset.empty()) {
    for (int i = 0; i < inCount; ++i) ioValues[i] = ioValues[i] * mScale[i] + mOffset[i];
  } else if (!mScale.empty()) {
    for (int i = 0; i < inCount; ++i) ioValues[i] = mScale[i] * ioValues[i];
  } else if (!mOffset.empty()) {
    for (int i = 0; i < inCount; ++i) ioValues[i] = ioValues[i] + mOffset[i];
  }
  if (mLogistic) {
    for (int i = 0; i < inCount; ++i) ioValues[i] = 1.0 / (std::exp(-ioValues[i]) + 1.0);
  }
}

void Normalizer::Normalize(Matrix& ioRows) const {
  for (int i = 0; i < ioRows.Rows(); ++i) Normalize(ioRows[i], ioRows.Columns());
}

void Normalizer::Denormalize(std::vector<double>& ioValues) const {
  Denormalize(ioValues.data(), static_cast<int>(ioValues.size()));
}

void Normalizer::Denormalize(double* ioValues, int inCount) const {
  if (!mScale.empty() && !mOffset.empty()) {
    for (int i = 0; i < inCount; ++i) ioValues[i] = (ioValues[i] - mOffset[i]) * (1.0 / mScale[i]);
  } else if (!mScale.empty()) {
    for (int i = 0; i < inCount; ++i) ioValues[i] = (1.0 / mScale[i]) * ioValues[i];
  } else if (!mOffset.empty()) {
    for (int i = 0; i < inCount; ++i) ioValues[i] = ioValues[i] - mOffset[i];
  }
}

Normalizer ComputeNormalizer(NormalizationType inType, const Matrix& inData) {
  Normalizer normalizer;
  const int columns = inData.Columns();
  const size_t count = static_cast<size_t>(columns > 0 ? columns : 0);
  switch (inType) {
    case kUniformNormalize:
    case kUniformPosNormalize: {
      const double factor = inType == kUniformNormalize ? 1.0 : 0.5;
      normalizer.mScale.assign(count, factor / MaximumMagnitude(inData, 0, columns));
      if (inType == kUniformPosNormalize) normalizer.mOffset.assign(count, 0.5);
      break;
    }
    case kUniformC0UnitSigma:
    case kUniformC0UnitVariance: {
      if (columns == 0) break;
      const double q = MeanSquare(inData, 0);
      normalizer.mScale.assign(count, inType == kUniformC0UnitSigma ? 1.0 / std::sqrt(q) : 1.0 / q);
      break;
    }
    case kIndependentNormalize:
    case kIndependentPosNormalize: {
      const double factor = inType == kIndependentNormalize ? 1.0 : 0.5;
      normalizer.mScale.resize(count);
      for (int j = 0; j < columns; ++j) normalizer.mScale[j] = factor / MaximumMagnitude(inData, j, j + 1);
      if (inType == kIndependentPosNormalize) normalizer.mOffset.assign(count, 0.5);
      break;
    }
    case kIndependentUnitSigma:
    case kIndependentUnitSigmaLogSig:
    case kIndependentUnitVariance: {
      normalizer.mScale.resize(count);
      for (int j = 0; j < columns; ++j) {
        const double q = MeanSquare(inData, j);
        normalizer.mScale[j] = inType == kIndependentUnitVariance ? 1.0 / q : 1.0 / std::sqrt(q);
      }
      normalizer.mLogistic = inType == kIndependentUnitSigmaLogSig;
      break;
    }
    default:
      break;
  }
  return normalizer;
}

}  // namespace vek
