#include "unit_webcam_service/playtime/learning/networks/RBF.h"

#include "unit_webcam_service/playtime/learning/clusters/KMeansTraining.h"
#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"
#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"
#include "unit_webcam_service/playtime/learning/networks/NNetFile.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vek {

namespace {

constexpr double kRBFSmallestNormal = 2.2250738585072014e-308;

struct AnalyzeScratch {
  std::vector<double> mInput;
  std::vector<double> mActivations;
};

// 1 / length, or 0 for a vector without direction.
double InverseLength(const double* inValues, int inCount) {
  double sum = 0.0;
  for (int j = 0; j < inCount; ++j) sum += inValues[j] * inValues[j];
  return sum > 0.0 ? 1.0 / std::sqrt(sum) : 0.0;
}

}  // namespace

bool RBF::Complete(const RBFParameters& inRecord, const Matrix& inCentres, const Matrix& inWeights) {
  return inRecord.mUnits >= 2 && inRecord.mUnits < std::numeric_limits<int32_t>::max() &&
         inCentres.Rows() == inRecord.mUnits && inCentres.Columns() == inRecord.mInputs &&
         inWeights.Rows() == inRecord.mUnits + 1 && inWeights.Columns() == inRecord.mOutputs;
}

void RBF::ActivationsOf(const double* inInput, const Matrix& inCentres, double inWidth, double* outActivations) {
  const int units = inCentres.Rows();
  const int dimension = inCentres.Columns();
  bool hasDirection = false;
  for (int j = 0; j < dimension && !hasDirection; ++j) hasDirection = inInput[j] != 0.0;
  if (!hasDirection) {
    std::fill(outActivations, outActivations + units, 0.0);
    outActivations[units] = 1.0;
    return;
  }
  const double twoSigmaSquared = (inWidth * 2.0) * inWidth;
  double total = 0.0;
  for (int i = 0; i < units; ++i) {
    const double* centre = inCentres[i];
    double sum = 0.0;
    for (int j = 0; j < dimension; ++j) {
      const double difference = inInput[j] - centre[j];
      sum += difference * difference;
    }
    // The distance itself enters the exponent, not its square.
    const double activation = std::exp(-(std::sqrt(sum) / twoSigmaSquared));
    outActivations[i] = activation;
    total += activation;
  }
  for (int i = 0; i < units; ++i) outActivations[i] /= total;
  outActivations[units] = 1.0;
}

void RBF::ComputeActivations(const std::vector<double>& inInput, const Matrix& inCentres, double inWidth,
                             std::vector<double>& outActivations) {
  outActivations.resize(static_cast<size_t>(inCentres.Rows()) + 1);
  ActivationsOf(inInput.data(), inCentres, inWidth, outActivations.data());
}

void RBF::Analyze(const std::vector<double>& inValues, std::vector<double>& outValues) const {
  const int outputs = mRecord.mOutputs;
  const int inputs = mRecord.mInputs;
  if (outValues.size() != static_cast<size_t>(outputs)) outValues.resize(static_cast<size_t>(outputs));
  std::fill(outValues.begin(), outValues.end(), 0.0);
  if (!IsTrained() || inValues.size() < static_cast<size_t>(inputs)) return;
  thread_local AnalyzeScratch scratch;
  scratch.mInput.assign(inValues.begin(), inValues.begin() + inputs);
  const double scale = InverseLength(scratch.mInput.data(), inputs);
  for (double& value : scratch.mInput) value *= scale;
  scratch.mActivations.resize(static_cast<size_t>(mRecord.mUnits) + 1);
  ActivationsOf(scratch.mInput.data(), mCentres, mWidth, scratch.mActivations.data());
  for (int i = 0; i <= mRecord.mUnits; ++i) {
    const double activation = scratch.mActivations[i];
    const double* row = mWeights[i];
    for (int k = 0; k < outputs; ++k) outValues[k] += activation * row[k];
  }
}

void RBF::ComputeActivationsJob(ComputeActivationsJobData* inData, int /*inWorker*/) {
  const Matrix& inputs = *inData->mInputs;
  const int rows = inputs.Rows();
  for (;;) {
    const int32_t row = inData->mNextRow.fetch_add(1);
    if (row >= rows) break;
    // Rows are disjoint and the matrix belongs to this job alone (filled before the run), so a
    // worker writes its row without unsharing the handle that every worker sees.
    const Matrix& activations = *inData->mActivations;
    ActivationsOf(inputs[row], *inData->mCentres, inData->mWidth, const_cast<double*>(activations[row]));
  }
}

void RBF::Refuse(const char* inReason) {
  std::printf("# RBF training failed: %s\n", inReason);
  std::fflush(stdout);
  mWeights = Matrix();
}

void RBF::Train(Matrix& ioInputs, Matrix& ioTargets, const Path& inPath) {
  const int clusters = mRecord.mUnits;
  SetPath(inPath);
  if (ioInputs.Columns() != mRecord.mInputs || ioTargets.Columns() != mRecord.mOutputs ||
      ioInputs.Rows() != ioTargets.Rows()) {
    Refuse("the data does not match the record's inputs and outputs.");
    return;
  }
  if (clusters < 2) {
    Refuse("an RBF network needs at least 2 units.");
    return;
  }
  Matrix centres;
  TrainKMeans(ioInputs, centres, clusters, 100, 0.25);
  const int units = centres.Rows();
  std::printf("# Used clusters: %i\n", units);
  std::printf("# Unused clusters: %i\n", clusters - units);
  std::printf("# Reduce to %i clusters.\n", units);
  mRecord.mUnits = units;
  mCentres = centres;
  mWeights = Matrix();
  mInputNormalizer = ComputeNormalizer(kUniformNormalize, ioInputs);
  mOutputNormalizer = ComputeNormalizer(static_cast<NormalizationType>(mRecord.mOutputNormalization), ioTargets);
  if (units < 2) {
    Refuse("fewer than 2 centres were found.");
    return;
  }

  const int columns = ioInputs.Columns();
  for (int r = 0; r < ioInputs.Rows(); ++r) {
    double* row = ioInputs[r];
    const double scale = InverseLength(row, columns);
    for (int j = 0; j < columns; ++j) row[j] *= scale;
  }

  double largest = kRBFSmallestNormal;
  for (int i = 0; i < units; ++i) {
    for (int j = 0; j < units; ++j) {
      if (i == j) continue;
      double sum = 0.0;
      for (int d = 0; d < columns; ++d) {
        const double difference = centres[i][d] - centres[j][d];
        sum += difference * difference;
      }
      const double distance = std::sqrt(sum);
      if (distance > largest) largest = distance;
    }
  }
  mWidth = largest / std::sqrt(2.0 * units);

  Matrix activations(ioInputs.Rows(), units + 1);
  activations.Fill(0.0);
  ComputeActivationsJobData data;
  data.mInputs = &ioInputs;
  data.mCentres = &mCentres;
  data.mWidth = mWidth;
  data.mActivations = &activations;
  if (WorkerPool::Acquire() > 0) {
    WorkerPool::Run(NewBoundMemberCallback1Arg<RBF, int, void, ComputeActivationsJobData*>(
                        this, &RBF::ComputeActivationsJob, &data),
                    true);
  } else {
    ComputeActivationsJob(&data, 0);
  }

  std::printf("# SVD Solve...");
  std::fflush(stdout);
  Matrix weights;
  if (!SolveLeastSquares(activations, ioTargets, weights)) {
    std::printf("\n");
    Refuse("the least-squares solve failed.");
    return;
  }
  mWeights = weights;
  std::printf("Finished.\n");
  std::fflush(stdout);
  if (!mPath.IsEmpty()) Save(mPath);
}

bool RBF::Read(FILE* inStream) {
  if (!learning::ReadNNetMagic(inStream)) return false;
  RBFParameters record = mRecord;
  if (!record.Read(inStream)) return false;
  if (record.mUnits < 2) return false;
  double width = 0.0;
  Normalizer inputs;
  Normalizer outputs;
  if (!learning::ReadDouble(inStream, width) || !inputs.Read(inStream) || !outputs.Read(inStream)) return false;
  if (!inputs.Fits(record.mInputs) || !outputs.Fits(record.mOutputs)) return false;
  Matrix centres;
  Matrix weights;
  if (!centres.Read(inStream) || !weights.Read(inStream)) return false;
  if (!Complete(record, centres, weights)) return false;
  mRecord = record;
  mWidth = width;
  mInputNormalizer = inputs;
  mOutputNormalizer = outputs;
  mCentres = centres;
  mWeights = weights;
  if (mRecord.mVerbose) std::fputs((mRecord.Describe().ToUTF8() + "\n\n").c_str(), stdout);
  return true;
}

bool RBF::Write(FILE* inStream) const {
  if (!IsTrained()) return false;
  return learning::WriteNNetMagic(inStream) && mRecord.Write(inStream) && learning::WriteDouble(inStream, mWidth) &&
         mInputNormalizer.Write(inStream) && mOutputNormalizer.Write(inStream) && mCentres.Write(inStream) &&
         mWeights.Write(inStream);
}

}  // namespace vek
