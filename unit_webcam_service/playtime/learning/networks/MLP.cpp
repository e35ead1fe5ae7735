#include "unit_webcam_service/playtime/learning/networks/MLP.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"
#include "unit_webcam_service/playtime/learning/networks/NNetFile.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vek {

namespace {

double LogSig(double inValue, double inBeta) { return 1.0 / (std::exp(-inBeta * inValue) + 1.0); }
double PureLin(double inValue, double /*inBeta*/) { return inValue; }
double TanSig(double inValue, double inBeta) { return std::tanh(inBeta * inValue); }
double LogSigDerivative(double inOutput, double /*inBeta*/) { return (1.0 - inOutput) * inOutput; }
double PureLinDerivative(double /*inOutput*/, double /*inBeta*/) { return 1.0; }
double TanSigDerivative(double inOutput, double /*inBeta*/) { return 1.0 - inOutput * inOutput; }

// Indexed by the transfer code; a code binds the function and the derivative at one index.
const MLP::Function kTransferFunctions[] = {&LogSig, &PureLin, &TanSig};
const MLP::Function kTransferDerivatives[] = {&LogSigDerivative, &PureLinDerivative, &TanSigDerivative};

// Scratch of Analyze, one set per thread so several threads may evaluate at once without
// allocating on every call.
struct AnalyzeScratch {
  MLP::Layers mLayers;
  std::vector<double> mInput;
  std::vector<double> mOutput;
};

// A matrix-vector product over all columns, each sum from 0.0 in ascending column order.
inline double RowDot(const double* inRow, const double* inValues, int inCount) {
  double sum = 0.0;
  for (int c = 0; c < inCount; ++c) sum += inRow[c] * inValues[c];
  return sum;
}

}  // namespace

std::vector<int> MLP::LayerSizes(const MLPParameters& inRecord) {
  const int hidden = HiddenLayersOfCode(inRecord.mHiddenLayers);
  std::vector<int> sizes;
  sizes.push_back(inRecord.mInputs + 1);
  if (hidden >= 1) sizes.push_back(inRecord.mUnitsH1 + 1);
  if (hidden >= 2) sizes.push_back(inRecord.mUnitsH2 + 1);
  sizes.push_back(inRecord.mOutputs);
  return sizes;
}

bool MLP::FitsLayout(const MLPParameters& inRecord, const std::vector<Matrix>& inWeights) {
  const int hidden = HiddenLayersOfCode(inRecord.mHiddenLayers);
  constexpr int kLargest = std::numeric_limits<int>::max() - 1;
  if (hidden < 0 || inRecord.mInputs < 0 || inRecord.mOutputs < 0 || inRecord.mUnitsH1 < 0 ||
      inRecord.mUnitsH2 < 0 || inRecord.mInputs > kLargest || inRecord.mUnitsH1 > kLargest ||
      inRecord.mUnitsH2 > kLargest) {
    return false;
  }
  if (!kTransferFunctionCodes.Contains(inRecord.mHiddenTransfer) ||
      !kTransferFunctionCodes.Contains(inRecord.mOutputTransfer)) {
    return false;
  }
  const std::vector<int> sizes = LayerSizes(inRecord);
  if (inWeights.size() != static_cast<size_t>(hidden + 1)) return false;
  for (int k = 0; k <= hidden; ++k) {
    const int rows = k < hidden ? sizes[k + 1] - 1 : inRecord.mOutputs;
    const Matrix& weights = inWeights[k];
    if (weights.Rows() != rows || weights.Columns() != sizes[k]) return false;
    // A layer that no stored weight pays for must stay small.
    if (rows == 0 && sizes[k] > Matrix::kMaxRowsWithoutColumns) return false;
  }
  return true;
}

MLP::Layers MLP::BuildLayers() const {
  const std::vector<int> sizes = LayerSizes(mRecord);
  Layers layers(sizes.size());
  for (size_t k = 0; k < sizes.size(); ++k) {
    layers[k].assign(static_cast<size_t>(sizes[k]), 0.0);
    if (k + 1 < sizes.size()) layers[k].back() = mRecord.mBias;
  }
  return layers;
}

std::vector<Matrix> MLP::BuildWeights() const {
  const std::vector<int> sizes = LayerSizes(mRecord);
  const int hidden = static_cast<int>(sizes.size()) - 2;
  std::vector<Matrix> weights;
  for (int k = 0; k <= hidden; ++k) {
    const int rows = k < hidden ? sizes[k + 1] - 1 : mRecord.mOutputs;
    weights.emplace_back(rows, sizes[k]);
    weights.back().Fill(0.0);
  }
  return weights;
}

void MLP::Bind() {
  mHiddenFunction = kTransferFunctions[mRecord.mHiddenTransfer];
  mHiddenDerivative = kTransferDerivatives[mRecord.mHiddenTransfer];
  mHiddenBeta = mRecord.mBeta;
  mOutputFunction = kTransferFunctions[mRecord.mOutputTransfer];
  mOutputDerivative = kTransferDerivatives[mRecord.mOutputTransfer];
  mOutputBeta = mRecord.mBeta;
  mHiddenCount = HiddenLayersOfCode(mRecord.mHiddenLayers);
  mLayerCount = mHiddenCount + 2;
  mWeightLayerCount = mHiddenCount + 1;
}

bool MLP::Assign(const MLPParameters& inRecord, const Normalizer& inInputs, const Normalizer& inOutputs,
                 const std::vector<Matrix>& inWeights) {
  if (!FitsLayout(inRecord, inWeights) || !inInputs.Fits(inRecord.mInputs) || !inOutputs.Fits(inRecord.mOutputs)) {
    return false;
  }
  mRecord = inRecord;
  mInputNormalizer = inInputs;
  mOutputNormalizer = inOutputs;
  mWeights = inWeights;
  Bind();
  return true;
}

bool MLP::Prepare(const MLPParameters& inRecord) {
  MLP shape;
  shape.mRecord = inRecord;
  if (HiddenLayersOfCode(inRecord.mHiddenLayers) < 0 || inRecord.mInputs < 0 || inRecord.mOutputs < 0 ||
      inRecord.mUnitsH1 < 0 || inRecord.mUnitsH2 < 0 || inRecord.mInputs == std::numeric_limits<int>::max() ||
      inRecord.mUnitsH1 == std::numeric_limits<int>::max() || inRecord.mUnitsH2 == std::numeric_limits<int>::max()) {
    return false;
  }
  return Assign(inRecord, {}, {}, shape.BuildWeights());
}

bool MLP::Read(FILE* inStream) {
  if (!learning::ReadNNetMagic(inStream)) return false;
  MLPParameters record = mRecord;
  if (!record.Read(inStream, false)) return false;
  Normalizer inputs;
  Normalizer outputs;
  if (!inputs.Read(inStream) || !outputs.Read(inStream)) return false;
  const int hidden = HiddenLayersOfCode(record.mHiddenLayers);
  std::vector<Matrix> weights(static_cast<size_t>(hidden + 1));
  for (Matrix& matrix : weights) {
    if (!matrix.Read(inStream)) return false;
  }
  if (!Assign(record, inputs, outputs, weights)) return false;
  if (mRecord.mVerbose) {
    // The summary goes where the training log would; without one, to standard output.
    std::fputs((mRecord.Describe().ToUTF8() + "\n\n").c_str(), stdout);
  }
  return true;
}

bool MLP::Write(FILE* inStream) const {
  if (!FitsLayout(mRecord, mWeights)) return false;
  if (!learning::WriteNNetMagic(inStream) || !mRecord.Write(inStream) || !mInputNormalizer.Write(inStream) ||
      !mOutputNormalizer.Write(inStream)) {
    return false;
  }
  for (const Matrix& matrix : mWeights) {
    if (!matrix.Write(inStream)) return false;
  }
  return true;
}

void MLP::Forward(const double* inInput, double* outOutput, const std::vector<Matrix>& inWeights,
                  Layers& ioLayers) const {
  const int inputs = mRecord.mInputs;
  std::vector<double>& first = ioLayers[0];
  for (int i = 0; i < inputs; ++i) first[i] = inInput[i];
  first[inputs] = mRecord.mBias;
  for (int k = 0; k < mHiddenCount; ++k) {
    const Matrix& weights = inWeights[k];
    const std::vector<double>& from = ioLayers[k];
    std::vector<double>& to = ioLayers[k + 1];
    const int rows = weights.Rows();
    const int columns = weights.Columns();
    for (int r = 0; r < rows; ++r) to[r] = mHiddenFunction(RowDot(weights[r], from.data(), columns), mHiddenBeta);
    to[rows] = mRecord.mBias;
  }
  const Matrix& weights = inWeights[mHiddenCount];
  const std::vector<double>& from = ioLayers[mHiddenCount];
  std::vector<double>& to = ioLayers[mHiddenCount + 1];
  const int columns = weights.Columns();
  for (int r = 0; r < weights.Rows(); ++r) {
    to[r] = RowDot(weights[r], from.data(), columns);
    outOutput[r] = mOutputFunction(to[r], mOutputBeta);
  }
}

void MLP::Analyze(const std::vector<double>& inValues, std::vector<double>& outValues) const {
  const size_t outputs = static_cast<size_t>(mRecord.mOutputs);
  if (outValues.size() != outputs) outValues.resize(outputs);
  if (mOutputFunction == nullptr || inValues.size() < static_cast<size_t>(mRecord.mInputs)) {
    std::fill(outValues.begin(), outValues.end(), 0.0);
    return;
  }
  thread_local AnalyzeScratch scratch;
  // The layer vectors follow this network's sizes; Forward sets the bias units every time.
  if (scratch.mLayers.size() != static_cast<size_t>(mLayerCount)) scratch.mLayers.resize(static_cast<size_t>(mLayerCount));
  scratch.mLayers[0].resize(static_cast<size_t>(mRecord.mInputs) + 1);
  for (int k = 0; k < mHiddenCount; ++k) scratch.mLayers[k + 1].resize(static_cast<size_t>(mWeights[k].Rows()) + 1);
  scratch.mLayers[mHiddenCount + 1].resize(outputs);
  scratch.mInput.assign(inValues.begin(), inValues.begin() + mRecord.mInputs);
  mInputNormalizer.Normalize(scratch.mInput);
  scratch.mOutput.resize(outputs);
  Forward(scratch.mInput.data(), scratch.mOutput.data(), mWeights, scratch.mLayers);
  mOutputNormalizer.Denormalize(scratch.mOutput);
  std::copy(scratch.mOutput.begin(), scratch.mOutput.end(), outValues.begin());
}

bool MLP::DataFits(const Matrix* inInputs, const Matrix& inTargets, const std::vector<Matrix>& inWeights) const {
  if (mOutputFunction == nullptr || !FitsLayout(mRecord, inWeights)) return false;
  if (inTargets.Columns() != mRecord.mOutputs) return false;
  return inInputs == nullptr || (inInputs->Rows() == inTargets.Rows() && inInputs->Columns() == mRecord.mInputs);
}

void MLP::ErrorJob(ErrorJobData* inData, int inWorker) {
  const Matrix& targets = *inData->mTargets;
  const int rows = targets.Rows();
  const int outputs = mRecord.mOutputs;
  double sum = 0.0;
  std::vector<double> prediction(static_cast<size_t>(outputs), 0.0);
  Layers layers = BuildLayers();
  if (inData->mInputs == nullptr) mOutputNormalizer.Normalize(prediction);
  for (;;) {
    const int32_t row = inData->mNextRow.fetch_add(1);
    if (row >= rows) break;
    if (inData->mInputs != nullptr) Forward((*inData->mInputs)[row], prediction.data(), *inData->mWeights, layers);
    const double* target = targets[row];
    for (int j = 0; j < outputs; ++j) {
      const double difference = target[j] - prediction[j];
      sum += difference * difference;
    }
  }
  inData->mPartialSums[static_cast<size_t>(inWorker)] = sum;
}

double MLP::ComputeError(const Matrix* inInputs, const Matrix& inTargets, const std::vector<Matrix>& inWeights) {
  if (!DataFits(inInputs, inTargets, inWeights)) return std::numeric_limits<double>::quiet_NaN();
  ErrorJobData data;
  data.mInputs = inInputs;
  data.mTargets = &inTargets;
  data.mWeights = &inWeights;
  const int workers = WorkerPool::Acquire();
  if (workers > 0) {
    data.mPartialSums.assign(static_cast<size_t>(workers), 0.0);
    WorkerPool::Run(NewBoundMemberCallback1Arg<MLP, int, void, ErrorJobData*>(this, &MLP::ErrorJob, &data), true);
  } else {
    data.mPartialSums.assign(1, 0.0);
    ErrorJob(&data, 0);
  }
  double sum = 0.0;
  for (double partial : data.mPartialSums) sum += partial;
  return 0.5 * sum;
}

void MLP::Backpropagate(const double* inInput, const double* inTarget, const std::vector<Matrix>& inWeights,
                        std::vector<Matrix>& ioAccumulator, Layers& ioLayers, Layers& ioDeltas) const {
  const int outputs = mRecord.mOutputs;
  const int h = mHiddenCount;
  std::vector<double>& output = ioDeltas[h + 1];
  // The output deltas' vector first receives the transformed outputs.
  Forward(inInput, output.data(), inWeights, ioLayers);
  for (int j = 0; j < outputs; ++j) output[j] = (inTarget[j] - output[j]) * mOutputDerivative(output[j], mOutputBeta);
  for (int k = h; k >= 1; --k) {
    const Matrix& weights = inWeights[k];
    const std::vector<double>& next = ioDeltas[k + 1];
    std::vector<double>& delta = ioDeltas[k];
    const std::vector<double>& activation = ioLayers[k];
    const int columns = weights.Columns();
    std::fill(delta.begin(), delta.end(), 0.0);
    for (int r = 0; r < weights.Rows(); ++r) {
      const double* row = weights[r];
      const double d = next[r];
      for (int c = 0; c < columns; ++c) delta[c] += row[c] * d;
    }
    delta[columns - 1] = 0.0;
    for (int c = 0; c < columns; ++c) delta[c] *= mHiddenDerivative(activation[c], mHiddenBeta);
  }
  for (int k = 0; k <= h; ++k) {
    Matrix& accumulator = ioAccumulator[k];
    const std::vector<double>& activation = ioLayers[k];
    const std::vector<double>& next = ioDeltas[k + 1];
    const int columns = accumulator.Columns();
    for (int r = 0; r < accumulator.Rows(); ++r) {
      double* row = accumulator[r];
      const double d = -next[r];
      for (int c = 0; c < columns; ++c) row[c] += d * activation[c];
    }
  }
}

void MLP::DeltaErrorJob(DeltaErrorJobData* inData, int inWorker) {
  const Matrix& inputs = *inData->mInputs;
  const Matrix& targets = *inData->mTargets;
  const int rows = targets.Rows();
  std::vector<Matrix>& accumulator = inData->mAccumulators[static_cast<size_t>(inWorker)];
  for (Matrix& matrix : accumulator) matrix.Fill(0.0);
  Layers layers = BuildLayers();
  Layers deltas = BuildLayers();
  for (;;) {
    const int32_t row = inData->mNextRow.fetch_add(1);
    if (row >= rows) break;
    Backpropagate(inputs[row], targets[row], *inData->mWeights, accumulator, layers, deltas);
  }
}

void MLP::ComputeGradient(const Matrix& inInputs, const Matrix& inTargets, const std::vector<Matrix>& inWeights,
                          std::vector<Matrix>& outGradient) {
  std::vector<Matrix> gradient = BuildWeights();
  if (!DataFits(&inInputs, inTargets, inWeights)) {
    outGradient = gradient;
    return;
  }
  DeltaErrorJobData data;
  data.mInputs = &inInputs;
  data.mTargets = &inTargets;
  data.mWeights = &inWeights;
  const int workers = WorkerPool::Acquire();
  // Each worker's accumulator is its own block, so no worker unshares another's.
  data.mAccumulators.resize(static_cast<size_t>(workers > 0 ? workers : 1));
  for (std::vector<Matrix>& accumulator : data.mAccumulators) accumulator = BuildWeights();
  if (workers > 0) {
    WorkerPool::Run(
        NewBoundMemberCallback1Arg<MLP, int, void, DeltaErrorJobData*>(this, &MLP::DeltaErrorJob, &data), true);
  } else {
    DeltaErrorJob(&data, 0);
  }
  for (const std::vector<Matrix>& accumulator : data.mAccumulators) {
    for (size_t k = 0; k < gradient.size(); ++k) {
      Matrix& sum = gradient[k];
      const Matrix& part = accumulator[k];
      for (int r = 0; r < sum.Rows(); ++r) {
        double* row = sum[r];
        const double* add = part[r];
        for (int c = 0; c < sum.Columns(); ++c) row[c] += add[c];
      }
    }
  }
  outGradient = gradient;
}

}  // namespace vek
