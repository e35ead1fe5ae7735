#include "unit_webcam_service/playtime/learning/clusters/VectorTransform.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace vek {

bool VectorTransform::Read(FILE* inStream) {
  int32_t inputSize = 0;
  int32_t outputSize = 0;
  int32_t flag = 0;
  if (!learning::ReadInt32(inStream, inputSize) || !learning::ReadInt32(inStream, outputSize)) return false;
  if (inputSize < 0 || outputSize < 0) return false;

  VectorTransform read(*this);
  read.mInputSize = inputSize;
  read.mOutputSize = outputSize;
  if (!learning::ReadInt32(inStream, flag)) return false;
  read.mHasMean = flag != 0;
  if (read.mHasMean && !learning::ReadDoubles(inStream, inputSize, read.mMean)) return false;
  if (!learning::ReadInt32(inStream, flag)) return false;
  read.mHasOffset = flag != 0;
  if (read.mHasOffset && !learning::ReadDoubles(inStream, outputSize, read.mOffset)) return false;
  if (!learning::ReadInt32(inStream, flag)) return false;
  read.mHasMatrix = flag != 0;
  if (read.mHasMatrix) {
    if (inputSize == 0 && outputSize > Matrix::kMaxRowsWithoutColumns) return false;
    const int64_t count = static_cast<int64_t>(outputSize) * inputSize;
    if (count > std::numeric_limits<int32_t>::max()) return false;
    std::vector<double> values;
    if (!learning::ReadDoubles(inStream, count, values)) return false;
    Matrix matrix(outputSize, inputSize);
    for (int i = 0; i < outputSize; ++i) {
      if (inputSize > 0) std::memcpy(matrix[i], values.data() + static_cast<int64_t>(i) * inputSize, inputSize * 8u);
    }
    read.mMatrix = matrix;
  } else if (inputSize != outputSize) {
    // Without a matrix the map reads the input up to the output size.
    return false;
  }
  *this = read;
  return true;
}

bool VectorTransform::Apply(const std::vector<double>& inVector, std::vector<double>& outVector) const {
  if (inVector.size() < static_cast<size_t>(mInputSize)) {
    outVector.clear();
    return false;
  }
  outVector.resize(static_cast<size_t>(mOutputSize));
  if (mHasMatrix) {
    std::vector<double> centred;
    const std::vector<double>* source = &inVector;
    if (mHasMean) {
      centred.resize(static_cast<size_t>(mInputSize));
      for (int j = 0; j < mInputSize; ++j) centred[j] = inVector[j] - mMean[j];
      source = &centred;
    }
    for (int i = 0; i < mOutputSize; ++i) {
      const double* row = mMatrix[i];
      double sum = 0.0;
      for (int j = 0; j < mInputSize; ++j) sum += row[j] * (*source)[j];
      outVector[i] = sum;
    }
  } else {
    for (int i = 0; i < mOutputSize; ++i) outVector[i] = mHasMean ? inVector[i] - mMean[i] : inVector[i];
  }
  if (mHasOffset) {
    for (int i = 0; i < mOutputSize; ++i) outVector[i] += mOffset[i];
  }
  return true;
}

}  // namespace vek
