// Bilinear resizing with coinciding corners, to a size set before each run. The horizontal source
// columns and fractions are tables built once per horizontal scale.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

#include <vector>

namespace vek {

class BilinearOp : public TensorOp {
public:
  explicit BilinearOp(const std::string& inName) : TensorOp(inName) {}

  // Stores the size and forces the tables to be rebuilt on the next run.
  void SetOutputSize(int32_t inWidth, int32_t inHeight) override;
  // Without a size: a message on standard output and no result.
  TensorPtr RunFixed(TensorPtr inInput, TensorPtr* ioCache) override;
  TensorPtr Run(TensorPtr inInput, TensorPtr* ioCache) override;
  void ProcessRowsFixed(const Tensor& inInput, Tensor& ioOutput, int inThread) override;
  void ProcessRows(const Tensor& inInput, Tensor& ioOutput, int inThread) override;

  // How often the horizontal tables were built (steady-state checks).
  int GetTableBuilds() const { return mTableBuilds; }

private:
  bool Prepare(const Tensor& inInput, int32_t outShape[4]);
  // Source row, next row and fraction of an output row.
  void SourceRow(const Tensor& inInput, int32_t inRow, int32_t* outY0, int32_t* outY1, float* outFraction) const;

  int32_t mOutputWidth = 0;
  int32_t mOutputHeight = 0;
  float mScale = -1.0f;
  std::vector<float> mFractions;
  std::vector<int32_t> mFixedFractions;
  std::vector<int32_t> mColumns;
  int mTableBuilds = 0;
};

}  // namespace vek
