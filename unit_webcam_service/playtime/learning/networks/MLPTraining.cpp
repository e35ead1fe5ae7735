// Training of the perceptron: data preparation, the validation schemes and the two optimisers.
#include "unit_webcam_service/playtime/learning/networks/MLP.h"

#include "unit_webcam_service/playtime/learning/networks/ShuffleRows.h"
#include "unit_webcam_service/playtime/learning/networks/TrainingLog.h"
#include "vek/Random.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vek {

namespace {

constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr int kMaxGaussianDraws = 100000;
using WeightSet = std::vector<Matrix>;

// The operations on weight sets, each over every element of every matrix in storage order.

void Copy(const WeightSet& inFrom, WeightSet& outTo) {
  for (size_t k = 0; k < inFrom.size(); ++k) outTo[k] = inFrom[k];
}

// out[i] = inRule(a[i], b[i]) over every element, in storage order.
template <typename Rule>
void Combine(const WeightSet& inA, const WeightSet& inB, WeightSet& outSet, Rule inRule) {
  for (size_t k = 0; k < inA.size(); ++k) {
    const Matrix& a = inA[k];
    const Matrix& b = inB[k];
    Matrix& out = outSet[k];
    for (int r = 0; r < a.Rows(); ++r) {
      const double* aRow = a[r];
      const double* bRow = b[r];
      double* outRow = out[r];
      for (int c = 0; c < a.Columns(); ++c) outRow[c] = inRule(aRow[c], bRow[c]);
    }
  }
}

// out = a + x * b
void AddScaled(const WeightSet& inA, double inX, const WeightSet& inB, WeightSet& outSet) {
  Combine(inA, inB, outSet, [inX](double a, double b) { return a + inX * b; });
}

// out = x * (a - b)
void ScaledDifference(double inX, const WeightSet& inA, const WeightSet& inB, WeightSet& outSet) {
  Combine(inA, inB, outSet, [inX](double a, double b) { return (a - b) * inX; });
}

// a = x * a + b
void ScaleAndAdd(double inX, WeightSet& ioA, const WeightSet& inB) {
  Combine(ioA, inB, ioA, [inX](double a, double b) { return inX * a + b; });
}

void Negate(WeightSet& ioSet) {
  for (Matrix& matrix : ioSet) {
    for (int r = 0; r < matrix.Rows(); ++r) {
      double* row = matrix[r];
      for (int c = 0; c < matrix.Columns(); ++c) row[c] = -row[c];
    }
  }
}

double Dot(const WeightSet& inA, const WeightSet& inB) {
  double total = 0.0;
  for (size_t k = 0; k < inA.size(); ++k) {
    const Matrix& a = inA[k];
    const Matrix& b = inB[k];
    double sum = 0.0;
    for (int r = 0; r < a.Rows(); ++r) {
      const double* aRow = a[r];
      const double* bRow = b[r];
      for (int c = 0; c < a.Columns(); ++c) sum += aRow[c] * bRow[c];
    }
    total += sum;
  }
  return total;
}

double Norm(const WeightSet& inSet) { return std::sqrt(Dot(inSet, inSet)); }

double Uniform(double inLow, double inHigh) { return Rand15() / 32767.0 * (inHigh - inLow) + inLow; }

void PrintRefusal(const char* inReason) {
  TrainingLog::Print("#  Training refused: %s; the weights are unchanged.\n", inReason);
  std::fprintf(stderr, "# Training refused: %s; the weights are unchanged.\n", inReason);
}

}  // namespace

int MLP::CountWeights(const std::vector<Matrix>& inWeights) {
  int count = 0;
  for (const Matrix& matrix : inWeights) count += matrix.Rows() * matrix.Columns();
  return count;
}

const char* MLP::RefusalOf(const MLPParameters& inRecord, int inRows) {
  if (inRows <= 0) return "there are no data rows";
  if (inRecord.mValidationMethod == kHoldOut) {
    const int last = static_cast<int>(inRecord.mNumFolds * 0.01 * inRows - 1.0);
    if (last < 0) return "the hold-out block holds no rows";
    if (last >= inRows - 1) return "the hold-out block leaves no training rows";
  } else if (inRecord.mValidationMethod == kKFold) {
    if (inRecord.mNumFolds < 2) return "k-fold validation needs at least 2 folds";
    if (inRows / inRecord.mNumFolds < 1) return "there are fewer rows than folds";
  }
  return nullptr;
}

void MLP::SaveDuringTraining() {
  if (mPath.IsEmpty()) return;
  if (!Save(mPath) && !mSaveFailureReported) {
    mSaveFailureReported = true;
    std::fprintf(stderr, "# The network cannot be saved to %s; training goes on.\n", mPath.GetText().GetUTF8().c_str());
  }
}

void MLP::WriteIterationLine(int inIteration, double inError, double inReference) {
  const double progress = 1.0 - inError / inReference;
  TrainingLog::Print("#  Iteration: %5i              Progress: %1.6e = %3.2f%%\n", inIteration, progress,
                     100.0 * progress);
}

void MLP::Train(Matrix& ioInputs, Matrix& ioTargets, const Path& inPath) {
  mPath = inPath;
  mSaveFailureReported = false;
  TrainingLog::Open(Path::Combine(inPath, ".log", kPathFull).GetParts(kPathFull), mRecord.mVerbose);
  TrainingLog::Write(mRecord.Describe());
  TrainingLog::Print("#\n#  Num Weights:                  %i\n", CountWeights(mWeights));
  if (mOutputFunction == nullptr || !FitsLayout(mRecord, mWeights)) {
    PrintRefusal("the perceptron has no weights of its layout");
    return;
  }
  if (ioInputs.Rows() != ioTargets.Rows() || ioInputs.Columns() != mRecord.mInputs ||
      ioTargets.Columns() != mRecord.mOutputs) {
    PrintRefusal("the data columns do not match the perceptron's inputs and outputs");
    return;
  }
  if (const char* refusal = RefusalOf(mRecord, ioInputs.Rows())) {
    PrintRefusal(refusal);
    return;
  }
  ShuffleRows(ioInputs, ioTargets);
  mInputNormalizer = ComputeNormalizer(static_cast<NormalizationType>(mRecord.mInputNormalization), ioInputs);
  mOutputNormalizer = ComputeNormalizer(static_cast<NormalizationType>(mRecord.mOutputNormalization), ioTargets);
  mInputNormalizer.Normalize(ioInputs);
  mOutputNormalizer.Normalize(ioTargets);
  TrainValidated(ioInputs, ioTargets);
  if (!mPath.IsEmpty()) SaveDuringTraining();
}

bool MLP::TrainValidated(Matrix& ioInputs, Matrix& ioTargets) {
  TrainingLog::Write("#\n#\n");
  if (const char* refusal = RefusalOf(mRecord, ioInputs.Rows())) {
    PrintRefusal(refusal);
    return false;
  }
  if (!DataFits(&ioInputs, ioTargets, mWeights)) {
    PrintRefusal("the data columns do not match the perceptron's inputs and outputs");
    return false;
  }
  const int rows = ioInputs.Rows();
  double average = 0.0;
  double best = kSmallestNormal;
  std::vector<Matrix> bestWeights;
  switch (mRecord.mValidationMethod) {
    case kNoValidation: {
      NoValidator validator;
      RunTraining(validator, ioInputs, ioTargets);
      const double r2 = 1.0 - ComputeError(&ioInputs, ioTargets, mWeights) / ComputeError(nullptr, ioTargets, mWeights);
      average = best = r2;
      bestWeights = mWeights;
      break;
    }
    case kHoldOut: {
      const int last = static_cast<int>(mRecord.mNumFolds * 0.01 * rows - 1.0);
      Matrix trainingInputs;
      Matrix trainingTargets;
      HoldOutValidator validator(*this, mRecord.mMinProgress, 0, last, ioInputs, ioTargets, trainingInputs,
                                 trainingTargets);
      RunTraining(validator, trainingInputs, trainingTargets);
      average = best = validator.GetBestR2();
      bestWeights = validator.GetBestWeights();
      break;
    }
    case kKFold: {
      const int folds = mRecord.mNumFolds;
      const int block = rows / folds;
      double sum = 0.0;
      for (int f = 0; f < folds; ++f) {
        InitWeights(mWeights, mRecord);
        Matrix trainingInputs;
        Matrix trainingTargets;
        HoldOutValidator validator(*this, mRecord.mMinProgress, f * block, f * block + block - 1, ioInputs,
                                   ioTargets, trainingInputs, trainingTargets);
        RunTraining(validator, trainingInputs, trainingTargets);
        const double r2 = validator.GetBestR2();
        sum += r2;
        if (r2 > best) {
          best = r2;
          std::vector<Matrix> foldBest = validator.GetBestWeights();
          if (!foldBest.empty()) bestWeights = foldBest;
        }
      }
      average = sum / folds;
      break;
    }
    default:
      break;
  }
  TrainingLog::Print("#  Average Validation R2: %1.6e = %3.2f%%\n", average, 100.0 * average);
  TrainingLog::Print("#  Best Validation R2:    %1.6e = %3.2f%%\n", best, 100.0 * best);
  TrainingLog::Write("#\n#\n");
  if (!bestWeights.empty()) mWeights = bestWeights;
  return true;
}

void MLP::RunTraining(Validator& ioValidator, const Matrix& inInputs, const Matrix& inTargets) {
  TrainingLog::Print(
      "# __________________ Training __________________\n#\n#  Training Set:                 %i\n#  Validation "
      "Set:               %i\n#  Start Error:                  %1.6e\n#  Target Energy:                %1.6e\n",
      inInputs.Rows(), ioValidator.GetValidationSize(), ComputeError(&inInputs, inTargets, mWeights),
      ComputeError(nullptr, inTargets, mWeights));
  if (mRecord.mTrainingType == kGDM) {
    TrainGDM(inInputs, inTargets);
  } else if (mRecord.mTrainingType == kSCG) {
    TrainSCG(ioValidator, inInputs, inTargets);
  }
  const double r2 = ioValidator.GetLastR2();
  TrainingLog::Print("#  Last Validation R2:            %1.6e = %3.2f%%\n#\n#\n", r2, 100.0 * r2);
}

void MLP::TrainGDM(const Matrix& inInputs, const Matrix& inTargets) {
  const double reference = ComputeError(nullptr, inTargets, mWeights);
  WeightSet momentum = BuildWeights();
  WeightSet gradient;
  for (int i = 1; i <= mRecord.mMaxEpochs; ++i) {
    ComputeGradient(inInputs, inTargets, mWeights, gradient);
    // d = -rate * g + momentum * D; W += d; D = d.
    for (size_t k = 0; k < mWeights.size(); ++k) {
      Matrix& weights = mWeights[k];
      Matrix& step = momentum[k];
      const Matrix& g = gradient[k];
      for (int r = 0; r < weights.Rows(); ++r) {
        double* w = weights[r];
        double* d = step[r];
        const double* gRow = g[r];
        for (int c = 0; c < weights.Columns(); ++c) {
          d[c] = -mRecord.mLearningRate * gRow[c] + mRecord.mMomentum * d[c];
          w[c] += d[c];
        }
      }
    }
    WriteIterationLine(i, ComputeError(&inInputs, inTargets, mWeights), reference);
  }
}

void MLP::TrainSCG(Validator& ioValidator, const Matrix& inInputs, const Matrix& inTargets) {
  const double reference = ComputeError(nullptr, inTargets, mWeights);
  const int count = CountWeights(mWeights);
  const double sigma = mRecord.mSigma;
  double lambda = mRecord.mLambda;
  WeightSet residual;
  ComputeGradient(inInputs, inTargets, mWeights, residual);
  Negate(residual);
  WeightSet savedResidual = BuildWeights();
  WeightSet direction = BuildWeights();
  Copy(residual, direction);
  WeightSet probe = BuildWeights();
  WeightSet next = BuildWeights();
  WeightSet curvature = BuildWeights();
  WeightSet gradientProbe;
  WeightSet gradientHere;
  double lambdaBar = 0.0;
  double delta = 0.0;
  bool success = true;
  int k = 1;
  TrainingLog::Mark();
  if (mRecord.mMaxEpochs < 1) {
    TrainingLog::Rewind();
    TrainingLog::Write("#    Criterion:                    Reached Max Epochs\n");
  } else {
    for (;;) {
      const double n = Norm(direction);
      const double q = n * n;
      if (success) {
        const double sigmaK = sigma / n;
        AddScaled(mWeights, sigmaK, direction, probe);
        ComputeGradient(inInputs, inTargets, probe, gradientProbe);
        ComputeGradient(inInputs, inTargets, mWeights, gradientHere);
        ScaledDifference(1.0 / sigmaK, gradientProbe, gradientHere, curvature);
        delta = Dot(direction, curvature);
      }
      delta = delta + (lambda - lambdaBar) * q;
      double lambdaNext = lambda;
      if (delta <= 0.0) {
        lambdaNext = 2.0 * (lambda - delta / q);
        delta = lambda * q - delta;
      }
      const double mu = Dot(direction, residual);
      const double alpha = mu / delta;
      AddScaled(mWeights, alpha, direction, next);
      const double error = ComputeError(&inInputs, inTargets, mWeights);
      const double errorNext = ComputeError(&inInputs, inTargets, next);
      const double comparison = 2.0 * delta * (error - errorNext) / (mu * mu);
      if (comparison >= 0.0) {
        mWeights.swap(next);
        savedResidual.swap(residual);
        ComputeGradient(inInputs, inTargets, mWeights, residual);
        Negate(residual);
        lambdaBar = 0.0;
        success = true;
        if (count > 0 && k % count == 0) {
          Copy(residual, direction);
        } else {
          const double norm = Norm(residual);
          const double beta = (norm * norm - Dot(residual, savedResidual)) / mu;
          ScaleAndAdd(beta, direction, residual);
        }
        if (comparison >= 0.75) lambdaNext = lambdaNext * 0.25;
      } else {
        success = false;
        lambdaBar = lambdaNext;
      }
      if (comparison < 0.25) lambdaNext = lambdaNext + (1.0 - comparison) * delta / q;
      const double errorK = success ? errorNext : error;
      WriteIterationLine(k, errorK, reference);
      if (mRecord.mSaveInterval > 0 && k % mRecord.mSaveInterval == 0) SaveDuringTraining();
      if (mRecord.mCheckInterval > 0 && k % mRecord.mCheckInterval == 0) {
        const double r2 = ioValidator.GetLastR2();
        if (ioValidator.Check(errorK)) {
          TrainingLog::Print("#                                Valid R2: %1.6e = %3.2f%%\n#\n", r2, 100.0 * r2);
        } else {
          TrainingLog::Rewind();
          WriteIterationLine(k, errorK, reference);
          TrainingLog::Write("#  Criterion:                    Stopped Early\n");
          break;
        }
      }
      // The current residual: a failed first step keeps the run going with a larger lambda.
      if (Norm(residual) < 1e-6) {
        TrainingLog::Rewind();
        TrainingLog::Write("#  Criterion:                    Reached local minimum\n");
        break;
      }
      ++k;
      if (k > mRecord.mMaxEpochs) {
        TrainingLog::Rewind();
        TrainingLog::Write("#    Criterion:                    Reached Max Epochs\n");
        break;
      }
      lambda = lambdaNext;
    }
  }
  TrainingLog::Write("#\n");
  SaveDuringTraining();
}

void MLP::InitWeights(std::vector<Matrix>& ioWeights, const MLPParameters& inRecord) {
  for (size_t m = 0; m < ioWeights.size(); ++m) {
    const bool output = m + 1 == ioWeights.size();
    const double lo = output ? inRecord.mRangeO[0] : inRecord.mRangeH[0];
    const double hi = output ? inRecord.mRangeO[1] : inRecord.mRangeH[1];
    Matrix& matrix = ioWeights[m];
    const int rows = matrix.Rows();
    const int columns = matrix.Columns();
    for (int r = 0; r < rows; ++r) {
      double* row = matrix[r];
      double squares = 0.0;
      for (int c = 0; c < columns; ++c) {
        double w;
        switch (inRecord.mInitType) {
          case kGaussian: {
            double a = 0.0;
            double s = 0.0;
            // A range whose square misses the unit disc would draw for ever; after that many
            // draws the element is drawn uniformly instead.
            int draws = 0;
            do {
              a = Uniform(lo, hi);
              const double b = Uniform(lo, hi);
              s = b * b + a * a;
            } while ((s >= 1.0 || s <= 0.0) && ++draws < kMaxGaussianDraws);
            w = draws < kMaxGaussianDraws ? std::sqrt(-2.0 * std::log(s) / s) * a : Uniform(lo, hi);
            break;
          }
          case kFanIn:
            w = Uniform(-1.0, 1.0) * ((hi - lo) / rows) + lo / rows;
            break;
          default:
            w = Uniform(lo, hi);
            break;
        }
        row[c] = w;
        squares += w * w;
      }
      if (inRecord.mInitType == kNguyenWidrow) {
        const double power = std::pow(static_cast<double>(rows), 1.0 / columns);
        const double inverse = 1.0 / std::sqrt(squares);
        for (int c = 0; c < columns; ++c) row[c] = row[c] * power * 0.7 * inverse;
      }
    }
  }
}

}  // namespace vek
