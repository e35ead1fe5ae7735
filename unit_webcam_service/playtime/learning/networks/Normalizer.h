// The map between raw data values and the values a network works with: a factor and an addend
// per column, each part present or not, then optionally the logistic function.
#pragma once

#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"
#include "unit_webcam_service/playtime/learning/networks/NNetCodes.h"

#include <cstdio>
#include <vector>

namespace vek {

class Normalizer {
public:
  // Counts, flag and values; a negative count, values beyond the stream's length or a stream
  // that ends early fail and leave the normaliser as it was.
  bool Read(FILE* inStream);
  bool Write(FILE* inStream) const;

  // Whether every present part has exactly inSize entries (the empty normaliser fits any size).
  bool Fits(int inSize) const;

  // In place; the vector holds at least as many values as the present parts.
  void Normalize(std::vector<double>& ioValues) const;
  void Normalize(double* ioValues, int inCount) const;
  // Every row of the matrix.
  void Normalize(Matrix& ioRows) const;
  // Undoes the factor and the addend; the logistic step stays.
  void Denormalize(std::vector<double>& ioValues) const;
  void Denormalize(double* ioValues, int inCount) const;

  std::vector<double> mScale;
  std::vector<double> mOffset;
  bool mLogistic = false;
};

// The normaliser of the given type for data with one sample per row; codes outside the table give
// the identity.
Normalizer ComputeNormalizer(NormalizationType inType, const Matrix& inData);

}  // namespace vek
