#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace vek {

namespace {
const char kMagic[4] = {'M', 'A', 'T', 'D'};
}  // namespace

Matrix::Block::Block(int inRows, int inColumns)
    : mRows(inRows), mColumns(inColumns), mRowTable(nullptr), mValues(nullptr), mReferences(1) {
  if (inRows <= 0) return;
  const int64_t count = static_cast<int64_t>(inRows) * inColumns;
  if (count < 0 || count > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  mValues = new double[static_cast<size_t>(count)]();
  try {
    mRowTable = new double*[static_cast<size_t>(inRows)];
  } catch (...) {
    delete[] mValues;
    throw;
  }
  for (int i = 0; i < inRows; ++i) mRowTable[i] = mValues + static_cast<int64_t>(i) * inColumns;
}

Matrix::Block::~Block() {
  if (mRows > 0) {
    delete[] mValues;
    delete[] mRowTable;
  }
}

Matrix::Block* Matrix::Block::Unshare(Block* inBlock) {
  if (inBlock->mReferences <= 1) return inBlock;
  Block* copy = new Block(inBlock->mRows, inBlock->mColumns);
  --inBlock->mReferences;
  if (inBlock->mRows > 0 && inBlock->mColumns > 0) {
    std::memcpy(copy->mValues, inBlock->mValues,
                static_cast<size_t>(inBlock->mRows) * static_cast<size_t>(inBlock->mColumns) * sizeof(double));
  }
  return copy;
}

void Matrix::ReleaseBlock(Block* inBlock) {
  if (--inBlock->mReferences == 0) delete inBlock;
}

Matrix::Matrix() : mBlock(new Block(0, 0)) {}

Matrix::Matrix(int inRows, int inColumns) : mBlock(new Block(inRows, inColumns)) {}

Matrix::Matrix(const Matrix& inOther) : mBlock(inOther.mBlock) { ++mBlock->mReferences; }

Matrix& Matrix::operator=(const Matrix& inOther) {
  if (mBlock == inOther.mBlock) return *this;
  ReleaseBlock(mBlock);
  mBlock = inOther.mBlock;
  ++mBlock->mReferences;
  return *this;
}

Matrix::~Matrix() { ReleaseBlock(mBlock); }

double* Matrix::operator[](int inRow) {
  mBlock = Block::Unshare(mBlock);
  return mBlock->mRowTable[inRow];
}

Matrix& Matrix::Fill(const double& inValue) {
  const double value = inValue;  // the reference may point into this matrix
  mBlock = Block::Unshare(mBlock);
  for (int i = 0; i < Rows(); ++i) {
    double* row = mBlock->mRowTable[i];
    for (int j = 0; j < Columns(); ++j) row[j] = value;
  }
  return *this;
}

Matrix& Matrix::SetIdentity() {
  mBlock = Block::Unshare(mBlock);
  for (int i = 0; i < Rows(); ++i) {
    double* row = mBlock->mRowTable[i];
    for (int j = 0; j < Columns(); ++j) row[j] = i == j ? 1.0 : 0.0;
  }
  return *this;
}

Matrix Matrix::Transpose() const {
  Matrix result(Columns(), Rows());
  for (int i = 0; i < Rows(); ++i) {
    const double* row = (*this)[i];
    for (int j = 0; j < Columns(); ++j) result.mBlock->mRowTable[j][i] = row[j];
  }
  return result;
}

void Matrix::MultiplyVector(const std::vector<double>& inVector, std::vector<double>& outVector) const {
  const int rows = Rows() > 0 ? Rows() : 0;
  outVector.resize(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const double* row = (*this)[i];
    double sum = 0.0;
    for (int j = 0; j < Columns(); ++j) sum += inVector[static_cast<size_t>(j)] * row[j];
    outVector[static_cast<size_t>(i)] = sum;
  }
}

Matrix& Matrix::operator*=(const Matrix& inRight) {
  mBlock = Block::Unshare(mBlock);
  Matrix result(Rows(), inRight.Columns());
  for (int i = 0; i < Rows(); ++i) {
    const double* left = mBlock->mRowTable[i];
    double* out = result.mBlock->mRowTable[i];
    for (int j = 0; j < inRight.Columns(); ++j) {
      double sum = 0.0;
      for (int k = 0; k < Columns(); ++k) sum += inRight[k][j] * left[k];
      out[j] = sum;
    }
  }
  *this = result;
  return *this;
}

Matrix& Matrix::operator/=(const double& inDivisor) {
  const double divisor = inDivisor;  // the reference may point into this matrix
  mBlock = Block::Unshare(mBlock);
  for (int i = 0; i < Rows(); ++i) {
    double* row = mBlock->mRowTable[i];
    for (int j = 0; j < Columns(); ++j) row[j] /= divisor;
  }
  return *this;
}

Matrix operator*(const Matrix& inLeft, const Matrix& inRight) {
  Matrix result(inLeft);
  result *= inRight;
  return result;
}

Matrix operator/(const Matrix& inMatrix, const double& inDivisor) {
  Matrix result(inMatrix);
  result /= inDivisor;
  return result;
}

bool Matrix::Read(FILE* inStream) {
  char magic[4] = {' ', ' ', ' ', ' '};
  if (std::fread(magic, 1, 4, inStream) != 4 || std::memcmp(magic, kMagic, 4) != 0) return false;
  int32_t rows = 0;
  int32_t columns = 0;
  if (!learning::ReadInt32(inStream, rows) || !learning::ReadInt32(inStream, columns)) return false;
  if (rows < 0 || columns < 0) return false;
  if (columns == 0 && rows > kMaxRowsWithoutColumns) return false;
  const int64_t count = static_cast<int64_t>(rows) * columns;
  if (count > std::numeric_limits<int32_t>::max()) return false;
  std::vector<double> values;
  if (!learning::ReadDoubles(inStream, count, values)) return false;
  Matrix read(rows, columns);
  if (count > 0) std::memcpy(read.mBlock->mValues, values.data(), static_cast<size_t>(count) * sizeof(double));
  *this = read;
  return true;
}

bool Matrix::Write(FILE* inStream) const {
  if (std::fwrite(kMagic, 1, 4, inStream) != 4) return false;
  if (!learning::WriteInt32(inStream, Rows()) || !learning::WriteInt32(inStream, Columns())) return false;
  for (int i = 0; i < Rows(); ++i) {
    if (!learning::WriteDoubles(inStream, (*this)[i], Columns())) return false;
  }
  return true;
}

}  // namespace vek
