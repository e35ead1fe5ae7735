// The affine map between float64 vectors that the depth models carry beside their networks:
// out = matrix x (in - mean) + offset, each part present or not.
#pragma once

#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include <cstdio>
#include <vector>

namespace vek {

class VectorTransform {
public:
  // Reads the record at the stream's position. Negative sizes, differing sizes without a matrix,
  // parts beyond the stream's length and a stream that ends early fail, leaving the transform as
  // it was.
  bool Read(FILE* inStream);
  // Resizes out to the output size and fills it; false (out emptied) when in is shorter than the
  // input size.
  bool Apply(const std::vector<double>& inVector, std::vector<double>& outVector) const;

  int GetInputSize() const { return mInputSize; }
  int GetOutputSize() const { return mOutputSize; }

private:
  int mInputSize = 0;
  int mOutputSize = 0;
  bool mHasMean = false;
  bool mHasOffset = false;
  bool mHasMatrix = false;
  std::vector<double> mMean;
  std::vector<double> mOffset;
  Matrix mMatrix;
};

}  // namespace vek
