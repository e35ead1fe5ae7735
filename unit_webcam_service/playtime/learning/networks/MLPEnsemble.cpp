#include "unit_webcam_service/playtime/learning/networks/MLPEnsemble.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"
#include "unit_webcam_service/playtime/learning/networks/NNetFile.h"
#include "unit_webcam_service/playtime/learning/networks/ShuffleRows.h"
#include "unit_webcam_service/playtime/learning/networks/TrainingLog.h"
#include "vek/FileUtilities.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vek {

namespace {

// The smallest member form: magic, record and two empty normalisers (the matrices come on top).
constexpr int64_t kSmallestMemberBytes = 4 + 156 + 9 + 9;

}  // namespace

MLPEnsemble::MLPEnsemble() { mRecord.mKind = kMLPEnsemble; }

bool MLPEnsemble::Fits(const MLPParameters& inRecord, const std::vector<std::unique_ptr<MLP>>& inMembers,
                       const std::vector<Range>& inRanges, const Normalizer& inInputs, const Normalizer& inOutputs) {
  if (inRecord.mInputs < 0 || inRecord.mOutputs < 0 || inMembers.size() != inRanges.size()) return false;
  // Without members nothing in the file backs the widths: a bound keeps a damaged count from
  // asking for gigabytes when the ensemble is evaluated.
  constexpr int32_t kMaxWidth = 1 << 16;
  if (inRecord.mInputs > kMaxWidth || inRecord.mOutputs > kMaxWidth) return false;
  if (!inInputs.Fits(inRecord.mInputs) || !inOutputs.Fits(inRecord.mOutputs)) return false;
  // Every output column is written by at most one member.
  std::vector<bool> covered(static_cast<size_t>(inRecord.mOutputs), false);
  for (size_t m = 0; m < inMembers.size(); ++m) {
    const MLP* member = inMembers[m].get();
    const auto [first, last] = inRanges[m];
    if (member == nullptr || member->GetNumInputs() != inRecord.mInputs) return false;
    if (first < 0 || last < first || last >= inRecord.mOutputs) return false;
    if (static_cast<int64_t>(last) - first + 1 != member->GetNumOutputs()) return false;
    for (int32_t c = first; c <= last; ++c) {
      if (covered[static_cast<size_t>(c)]) return false;
      covered[static_cast<size_t>(c)] = true;
    }
  }
  return true;
}

bool MLPEnsemble::Assign(const MLPParameters& inRecord, std::vector<std::unique_ptr<MLP>> inMembers,
                         const std::vector<Range>& inRanges, const Normalizer& inInputs,
                         const Normalizer& inOutputs) {
  if (!Fits(inRecord, inMembers, inRanges, inInputs, inOutputs)) return false;
  mRecord = inRecord;
  mRecord.mKind = kMLPEnsemble;
  mMembers = std::move(inMembers);
  mRanges = inRanges;
  mInputNormalizer = inInputs;
  mOutputNormalizer = inOutputs;
  return true;
}

bool MLPEnsemble::Read(FILE* inStream) {
  if (!learning::ReadNNetMagic(inStream)) return false;
  MLPParameters record = mRecord;
  if (!record.Read(inStream, true)) return false;
  int32_t count = 0;
  if (!learning::ReadInt32(inStream, count) || count < 0) return false;
  const int64_t left = learning::RemainingBytes(inStream);
  if (left >= 0 && static_cast<int64_t>(count) * kSmallestMemberBytes > left) return false;
  std::vector<std::unique_ptr<MLP>> members;
  for (int32_t m = 0; m < count; ++m) {
    auto member = std::make_unique<MLP>();
    // One member that does not read fails the ensemble: it would have no weights to evaluate.
    if (!member->Read(inStream)) return false;
    members.push_back(std::move(member));
  }
  std::vector<Range> ranges(static_cast<size_t>(count));
  for (Range& range : ranges) {
    if (!learning::ReadInt32(inStream, range.first) || !learning::ReadInt32(inStream, range.second)) return false;
  }
  Normalizer inputs;
  Normalizer outputs;
  if (!inputs.Read(inStream) || !outputs.Read(inStream)) return false;
  return Assign(record, std::move(members), ranges, inputs, outputs);
}

bool MLPEnsemble::Write(FILE* inStream) const {
  if (!learning::WriteNNetMagic(inStream) || !mRecord.Write(inStream) ||
      !learning::WriteInt32(inStream, static_cast<int32_t>(mMembers.size()))) {
    return false;
  }
  for (const auto& member : mMembers) {
    if (!member->Write(inStream)) return false;
  }
  for (const Range& range : mRanges) {
    if (!learning::WriteInt32(inStream, range.first) || !learning::WriteInt32(inStream, range.second)) return false;
  }
  return mInputNormalizer.Write(inStream) && mOutputNormalizer.Write(inStream);
}

void MLPEnsemble::AnalyzeJob(AnalyzeJobData* inData, int /*inWorker*/) {
  const int32_t count = static_cast<int32_t>(mMembers.size());
  MLP::Layers layers;
  for (;;) {
    const int32_t m = inData->mNextMember.fetch_add(1);
    if (m >= count) break;
    const MLP& member = *mMembers[static_cast<size_t>(m)];
    layers = member.BuildLayers();
    member.Forward(inData->mInput->data(), inData->mOutput->data() + mRanges[static_cast<size_t>(m)].first,
                   member.GetWeights(), layers);
  }
}

void MLPEnsemble::Analyze(const std::vector<double>& inValues, std::vector<double>& outValues) const {
  const size_t outputs = static_cast<size_t>(mRecord.mOutputs);
  if (outValues.size() != outputs) outValues.resize(outputs);
  if (inValues.size() < static_cast<size_t>(mRecord.mInputs)) {
    std::fill(outValues.begin(), outValues.end(), 0.0);
    return;
  }
  std::vector<double> input(inValues.begin(), inValues.begin() + mRecord.mInputs);
  mInputNormalizer.Normalize(input);
  std::vector<double> output(outputs, 0.0);
  AnalyzeJobData data;
  data.mInput = &input;
  data.mOutput = &output;
  // The job only reads the members; the pool's callback wants a mutable object.
  auto* self = const_cast<MLPEnsemble*>(this);
  if (WorkerPool::Acquire() > 0) {
    WorkerPool::Run(NewBoundMemberCallback1Arg<MLPEnsemble, int, void, AnalyzeJobData*>(
                        self, &MLPEnsemble::AnalyzeJob, &data),
                    true);
  } else {
    self->AnalyzeJob(&data, 0);
  }
  mOutputNormalizer.Denormalize(output);
  std::copy(output.begin(), output.end(), outValues.begin());
}

void MLPEnsemble::Train(Matrix& ioInputs, Matrix& ioTargets, const Path& inPath) {
  mPath = inPath;
  TrainingLog::Open(Path::Combine(inPath, ".log", kPathFull).GetParts(kPathFull), mRecord.mVerbose);
  TrainingLog::Write(mRecord.Describe());
  if (ioInputs.Rows() == 0 || ioInputs.Rows() != ioTargets.Rows() || ioInputs.Columns() != mRecord.mInputs ||
      ioTargets.Columns() != mRecord.mOutputs) {
    const char* reason = "the data has no rows or columns that do not match the ensemble";
    TrainingLog::Print("#  Training refused: %s; the weights are unchanged.\n", reason);
    std::fprintf(stderr, "# Training refused: %s; the weights are unchanged.\n", reason);
    return;
  }
  ShuffleRows(ioInputs, ioTargets);
  if (!mMembers.empty()) {
    TrainingLog::Print("#\n#  Weights per network:          %i\n", MLP::CountWeights(mMembers[0]->GetWeights()));
  }
  mInputNormalizer = ComputeNormalizer(static_cast<NormalizationType>(mRecord.mInputNormalization), ioInputs);
  mOutputNormalizer = ComputeNormalizer(static_cast<NormalizationType>(mRecord.mOutputNormalization), ioTargets);
  mInputNormalizer.Normalize(ioInputs);
  mOutputNormalizer.Normalize(ioTargets);
  bool saveFailureReported = false;
  const auto save = [&] {
    if (mPath.IsEmpty()) return;
    if (!Save(mPath) && !saveFailureReported) {
      saveFailureReported = true;
      std::fprintf(stderr, "# The ensemble cannot be saved to %s; training goes on.\n",
                   mPath.GetText().GetUTF8().c_str());
    }
  };
  std::vector<MBString> memberFiles;
  const int rows = ioTargets.Rows();
  for (size_t i = 0; i < mMembers.size(); ++i) {
    const auto [first, last] = mRanges[i];
    Matrix targets(rows, last - first + 1);
    for (int r = 0; r < rows; ++r) {
      const double* from = ioTargets[r] + first;
      std::copy(from, from + targets.Columns(), targets[r]);
    }
    // Without an ensemble path nothing is written, checkpoints included.
    Path memberPath;
    if (!mPath.IsEmpty()) {
      memberPath = Path::Combine(mPath, MBString("-ensemble-" + std::to_string(i)), kPathBaseName);
      memberFiles.push_back(memberPath.GetParts(kPathFull));
    }
    MLP& member = *mMembers[i];
    member.SetPath(memberPath);
    member.mSaveFailureReported = false;
    member.TrainValidated(ioInputs, targets);
    save();
  }
  save();
  for (const MBString& file : memberFiles) DeleteFile(file);
}

}  // namespace vek
