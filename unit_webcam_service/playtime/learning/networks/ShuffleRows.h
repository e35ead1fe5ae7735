// Random reordering of the samples (rows) of training data, drawn from the calling thread's Rand15
// sequence so that training is reproducible.
#pragma once

#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

namespace vek {

// For i = 0 .. rows - 1, swaps row i with row Rand15() mod rows.
void ShuffleRows(Matrix& ioRows);
// The same permutation applied to both (which have equal row counts).
void ShuffleRows(Matrix& ioFirst, Matrix& ioSecond);

}  // namespace vek
