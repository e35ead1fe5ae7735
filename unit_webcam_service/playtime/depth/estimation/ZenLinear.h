// The linear ZenGen model ("ZENGL"): a centred feature vector times a matrix plus an offset.
#pragma once

#include "unit_webcam_service/playtime/depth/estimation/ZenGen.h"

#include <atomic>

namespace vek::gfx {

class ZenLinear : public ZenGen {
public:
  ZenLinear();

  // From the stream's position; refuses a model whose counts do not fit its extractor (F = R =
  // the extractor's count, O = K = 384), the stream, or a read that ends early.
  bool Read(FILE* inStream);
  bool Process(const Image& inFrame, Image& ioOut) override;

  // out = r x matrix, rows of the matrix shared among the workers of the pool.
  void ZenTransform(const std::vector<float>& inCentred, std::vector<float>& outValues) const;

  // The record shared by the workers: each takes the next row and adds it, scaled by its feature
  // value, into an accumulator of its own.
  struct TransformJobData {
    const float* mMatrix = nullptr;
    int mColumns = 0;
    const std::vector<float>* mCentred = nullptr;
    std::vector<std::vector<float>> mAccumulators;
    std::atomic<int> mNextRow{0};

    void Run(int inWorker);
  };

private:
  ImageFeatureFunc mFunction = nullptr;
  vek::MBString mName;
  std::vector<float> mMean;
  std::vector<float> mOffset;
  // One row of mColumns values per feature value, row after row.
  std::vector<float> mMatrix;
  int mRows = 0;
  int mColumns = 0;
};

}  // namespace vek::gfx
