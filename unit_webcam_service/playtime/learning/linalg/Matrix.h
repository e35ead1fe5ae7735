// The dense float64 matrix of the learning models and of the stages that solve small systems: a
// one-pointer handle to a shared block, copied on the first write through a shared handle.
#pragma once

#include <cstdio>
#include <vector>

namespace vek {

class Matrix {
public:
  // The shared storage: the counts, a row table into one contiguous value array and a plain
  // (unlocked) reference count; a block belongs to one thread at a time.
  struct Block {
    Block(int inRows, int inColumns);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // The block itself when nobody else holds it, otherwise a private copy (count 1) after this
    // block's count was lowered.
    static Block* Unshare(Block* inBlock);

    int mRows;
    int mColumns;
    double** mRowTable;
    double* mValues;
    int mReferences;
  };

  Matrix();
  Matrix(int inRows, int inColumns);
  Matrix(const Matrix& inOther);
  Matrix& operator=(const Matrix& inOther);
  ~Matrix();

  int Rows() const { return mBlock->mRows; }
  int Columns() const { return mBlock->mColumns; }

  // Writing access unshares first, even when the caller only reads.
  double* operator[](int inRow);
  const double* operator[](int inRow) const { return mBlock->mRowTable[inRow]; }

  Matrix& Fill(const double& inValue);
  Matrix& SetIdentity();
  Matrix Transpose() const;
  // out = this x in; in holds at least Columns() values.
  void MultiplyVector(const std::vector<double>& inVector, std::vector<double>& outVector) const;
  Matrix& operator*=(const Matrix& inRight);
  Matrix& operator/=(const double& inDivisor);

  // The "MATD" form. Read refuses a wrong magic, negative or oversized counts and a stream that
  // ends early, and then leaves the matrix as it was; Write reports a failed write.
  bool Read(FILE* inStream);
  bool Write(FILE* inStream) const;

  // The most rows a stream may give a matrix without columns: such rows cost a row table that no
  // byte of the stream pays for.
  static constexpr int kMaxRowsWithoutColumns = 1 << 16;

  // Whether two handles share one block (tests).
  bool SharesBlockWith(const Matrix& inOther) const { return mBlock == inOther.mBlock; }

private:
  static void ReleaseBlock(Block* inBlock);

  Block* mBlock;
};

Matrix operator*(const Matrix& inLeft, const Matrix& inRight);
Matrix operator/(const Matrix& inMatrix, const double& inDivisor);

}  // namespace vek
