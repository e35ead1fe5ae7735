// A regression network split by outputs: each member perceptron predicts one contiguous block of
// the output vector from the whole input; the ensemble owns the normalisers of the whole vector,
// evaluates the members on the worker pool and trains them one after the other.
#pragma once

#include "unit_webcam_service/playtime/learning/networks/MLP.h"
#include "unit_webcam_service/playtime/learning/networks/MLPParameters.h"
#include "unit_webcam_service/playtime/learning/networks/NNet.h"
#include "unit_webcam_service/playtime/learning/networks/Normalizer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vek {

class MLPEnsemble : public NNet {
public:
  using Range = std::pair<int32_t, int32_t>;

  struct AnalyzeJobData {
    const std::vector<double>* mInput = nullptr;
    std::vector<double>* mOutput = nullptr;
    std::atomic<int32_t> mNextMember{0};
  };

  MLPEnsemble();
  MLPEnsemble(const MLPEnsemble&) = delete;
  MLPEnsemble& operator=(const MLPEnsemble&) = delete;

  int GetNumInputs() const override { return mRecord.mInputs; }
  int GetNumOutputs() const override { return mRecord.mOutputs; }
  Path GetPath() const override { return mPath; }
  void SetPath(const Path& inPath) override { mPath = inPath; }
  void Analyze(const std::vector<double>& inValues, std::vector<double>& outValues) const override;
  // Shuffles and normalises the data, trains every member on its block of the targets (each
  // checkpointed to a file named after the ensemble's with "-ensemble-" and its number, deleted
  // at the end) and saves the ensemble after every member when the path is not empty.
  void Train(Matrix& ioInputs, Matrix& ioTargets, const Path& inPath) override;
  bool Write(FILE* inStream) const override;

  // The ensemble form after the magic check. A member that does not read, a member whose inputs
  // differ from the ensemble's, ranges that overlap, leave the outputs or differ in width from
  // their member's outputs, and normalisers of the wrong size fail the whole read and leave the
  // ensemble as it was.
  bool Read(FILE* inStream);

  // Sets everything directly (a program's own ensemble); the same checks as Read.
  bool Assign(const MLPParameters& inRecord, std::vector<std::unique_ptr<MLP>> inMembers,
              const std::vector<Range>& inRanges, const Normalizer& inInputs, const Normalizer& inOutputs);

  const MLPParameters& GetRecord() const { return mRecord; }
  int GetMemberCount() const { return static_cast<int>(mMembers.size()); }
  MLP& GetMember(int inIndex) const { return *mMembers[static_cast<size_t>(inIndex)]; }
  const Range& GetRange(int inIndex) const { return mRanges[static_cast<size_t>(inIndex)]; }
  const Normalizer& GetInputNormalizer() const { return mInputNormalizer; }
  const Normalizer& GetOutputNormalizer() const { return mOutputNormalizer; }

private:
  static bool Fits(const MLPParameters& inRecord, const std::vector<std::unique_ptr<MLP>>& inMembers,
                   const std::vector<Range>& inRanges, const Normalizer& inInputs, const Normalizer& inOutputs);
  void AnalyzeJob(AnalyzeJobData* inData, int inWorker);

  Path mPath;
  Normalizer mInputNormalizer;
  Normalizer mOutputNormalizer;
  MLPParameters mRecord;
  std::vector<std::unique_ptr<MLP>> mMembers;
  std::vector<Range> mRanges;
};

}  // namespace vek
