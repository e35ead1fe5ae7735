// The normalised radial-basis-function network: the input scaled to unit length, normalised
// radial activations around unit-length centres plus a constant, mapped linearly to the outputs.
#pragma once

#include "unit_webcam_service/playtime/learning/networks/NNet.h"
#include "unit_webcam_service/playtime/learning/networks/Normalizer.h"
#include "unit_webcam_service/playtime/learning/networks/RBFParameters.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek {

class RBF : public NNet {
public:
  struct ComputeActivationsJobData {
    const Matrix* mInputs = nullptr;
    const Matrix* mCentres = nullptr;
    double mWidth = 0.0;
    Matrix* mActivations = nullptr;
    std::atomic<int32_t> mNextRow{0};
  };

  RBF() = default;
  RBF(const RBF&) = delete;
  RBF& operator=(const RBF&) = delete;

  int GetNumInputs() const override { return mRecord.mInputs; }
  int GetNumOutputs() const override { return mRecord.mOutputs; }
  Path GetPath() const override { return mPath; }
  void SetPath(const Path& inPath) override { mPath = inPath; }
  // An input without direction (all zeros) activates only the constant.
  void Analyze(const std::vector<double>& inValues, std::vector<double>& outValues) const override;
  // Centres by k-means over the record's units, the width from their spread, the output weights
  // by one least-squares solve; saved to the path when it is not empty. Fewer than two centres or
  // a failed solve is reported on standard output and leaves the network without output weights,
  // so nothing is saved and Write fails.
  void Train(Matrix& ioInputs, Matrix& ioTargets, const Path& inPath) override;
  // False when the network has no complete centres and output weights.
  bool Write(FILE* inStream) const override;

  // The RBF form after the magic check. Fewer than two centres, negative counts, normalisers or
  // matrices of the wrong size and a stream that ends early fail and leave the network as it was.
  bool Read(FILE* inStream);

  bool IsTrained() const { return Complete(mRecord, mCentres, mWeights); }
  const RBFParameters& GetRecord() const { return mRecord; }
  RBFParameters& GetRecord() { return mRecord; }
  const Normalizer& GetInputNormalizer() const { return mInputNormalizer; }
  const Normalizer& GetOutputNormalizer() const { return mOutputNormalizer; }
  const Matrix& GetCentres() const { return mCentres; }
  const Matrix& GetWeights() const { return mWeights; }
  double GetWidth() const { return mWidth; }

  // The activations of one unit-length input: one per centre, normalised to sum 1, then 1.0.
  static void ComputeActivations(const std::vector<double>& inInput, const Matrix& inCentres, double inWidth,
                                 std::vector<double>& outActivations);

private:
  static bool Complete(const RBFParameters& inRecord, const Matrix& inCentres, const Matrix& inWeights);
  static void ActivationsOf(const double* inInput, const Matrix& inCentres, double inWidth, double* outActivations);
  void ComputeActivationsJob(ComputeActivationsJobData* inData, int inWorker);
  void Refuse(const char* inReason);

  RBFParameters mRecord;
  Normalizer mInputNormalizer;
  Normalizer mOutputNormalizer;
  Matrix mCentres;
  Matrix mWeights;
  double mWidth = 0.0;
  Path mPath;
};

}  // namespace vek
