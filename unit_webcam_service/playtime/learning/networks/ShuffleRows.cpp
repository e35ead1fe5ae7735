#include "unit_webcam_service/playtime/learning/networks/ShuffleRows.h"

#include "vek/Random.h"

#include <algorithm>

namespace vek {

namespace {

void SwapRows(Matrix& ioRows, int inFirst, int inSecond) {
  double* first = ioRows[inFirst];
  double* second = ioRows[inSecond];
  std::swap_ranges(first, first + ioRows.Columns(), second);
}

}  // namespace

void ShuffleRows(Matrix& ioRows) {
  const int rows = ioRows.Rows();
  for (int i = 0; i < rows; ++i) SwapRows(ioRows, Rand15() % rows, i);
}

void ShuffleRows(Matrix& ioFirst, Matrix& ioSecond) {
  const int rows = std::min(ioFirst.Rows(), ioSecond.Rows());
  for (int i = 0; i < rows; ++i) {
    const int j = Rand15() % rows;
    SwapRows(ioFirst, j, i);
    SwapRows(ioSecond, j, i);
  }
}

}  // namespace vek
