#include "unit_webcam_service/playtime/learning/networks/MLP.h"
#include "unit_webcam_service/playtime/learning/networks/MLPEnsemble.h"
#include "unit_webcam_service/playtime/learning/networks/NNet.h"
#include "unit_webcam_service/playtime/learning/networks/ShuffleRows.h"
#include "unit_webcam_service/playtime/learning/networks/TrainingLog.h"

#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "tests/support/HeldPool.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/Random.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vek {
namespace {

using testing::ScopedTempFolder;
using testing::RecordBuilder;
using testing::StreamFile;

// The run-time library's generator as documented: x = x * 214013 + 2531011, (x >> 16) & 0x7FFF.
class ReferenceRand {
public:
  explicit ReferenceRand(unsigned inSeed) : mState(inSeed) {}
  int Next() {
    mState = mState * 214013u + 2531011u;
    return static_cast<int>((mState >> 16) & 0x7FFF);
  }
  double Uniform(double inLow, double inHigh) { return Next() / 32767.0 * (inHigh - inLow) + inLow; }

private:
  uint32_t mState;
};

struct DataSet {
  Matrix mInputs;
  Matrix mTargets;
};

// Samples of a map of 3 inputs in [-1, 1] to 2 outputs with a little noise, from a fixed seed.
DataSet MakeData(int inRows, bool inNonLinear, unsigned inSeed) {
  std::mt19937 generator(inSeed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.005);
  DataSet data{Matrix(inRows, 3), Matrix(inRows, 2)};
  for (int r = 0; r < inRows; ++r) {
    double* x = data.mInputs[r];
    for (int c = 0; c < 3; ++c) x[c] = value(generator);
    double* y = data.mTargets[r];
    if (inNonLinear) {
      y[0] = std::sin(1.5 * x[0]) + 0.5 * x[1] * x[2];
      y[1] = std::exp(0.5 * x[2]) - x[0] * x[0];
    } else {
      y[0] = 2.0 * x[0] - 1.0 * x[1] + 0.5 * x[2] + 0.3;
      y[1] = -0.5 * x[0] + 1.5 * x[2] - 0.2;
    }
    y[0] += noise(generator);
    y[1] += noise(generator);
  }
  return data;
}

MLPParameters SmallRecord(int inUnits = 5) {
  MLPParameters record;
  record.mInputs = 3;
  record.mOutputs = 2;
  record.mHiddenLayers = 1;
  record.mUnitsH1 = inUnits;
  record.mHiddenTransfer = kTanSig;
  record.mOutputTransfer = kPureLin;
  return record;
}

// A prepared perceptron with weights drawn by its init type.
std::unique_ptr<MLP> MakeNetwork(const MLPParameters& inRecord) {
  auto network = std::make_unique<MLP>();
  EXPECT_TRUE(network->Prepare(inRecord));
  std::vector<Matrix> weights = network->BuildWeights();
  MLP::InitWeights(weights, inRecord);
  EXPECT_TRUE(network->Assign(inRecord, {}, {}, weights));
  return network;
}

// R^2 of a network's outputs on data it was not trained on, against the targets' own means.
double RSquared(const NNet& inNetwork, const DataSet& inData) {
  const int rows = inData.mInputs.Rows();
  const int outputs = inData.mTargets.Columns();
  std::vector<double> mean(static_cast<size_t>(outputs), 0.0);
  for (int r = 0; r < rows; ++r) {
    for (int j = 0; j < outputs; ++j) mean[j] += inData.mTargets[r][j] / rows;
  }
  double residual = 0.0;
  double total = 0.0;
  std::vector<double> out;
  for (int r = 0; r < rows; ++r) {
    inNetwork.Analyze(std::vector<double>(inData.mInputs[r], inData.mInputs[r] + inData.mInputs.Columns()), out);
    for (int j = 0; j < outputs; ++j) {
      const double t = inData.mTargets[r][j];
      residual += (t - out[j]) * (t - out[j]);
      total += (t - mean[j]) * (t - mean[j]);
    }
  }
  return 1.0 - residual / total;
}

std::vector<std::string> Lines(const std::string& inText) {
  std::vector<std::string> lines;
  std::istringstream stream(inText);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

int CountMatches(const std::string& inText, const std::string& inPattern) {
  int count = 0;
  const std::regex pattern(inPattern);
  for (const std::string& line : Lines(inText)) count += std::regex_match(line, pattern) ? 1 : 0;
  return count;
}

bool FileExists(const std::string& inPath) {
  struct stat info;
  return ::stat(inPath.c_str(), &info) == 0;
}

void ExpectSameMatrix(const Matrix& inExpected, const Matrix& inActual) {
  ASSERT_EQ(inExpected.Rows(), inActual.Rows());
  ASSERT_EQ(inExpected.Columns(), inActual.Columns());
  for (int r = 0; r < inExpected.Rows(); ++r) {
    for (int c = 0; c < inExpected.Columns(); ++c) EXPECT_EQ(inExpected[r][c], inActual[r][c]);
  }
}

Path PathOf(const std::string& inPosix) { return Path(MBString(inPosix)); }

// ---------------------------------------------------------------------------------------------
// Training log, shuffling and initial weights

TEST(TrainingLogTest, RewindKeepsTheLinesBeforeTheMarkAndLaterLinesFollowThem) {
  ScopedTempFolder folder;
  const std::string file = folder.File("run.log");
  TrainingLog::Open(MBString(file), false);
  TrainingLog::Write("# a\n");
  TrainingLog::Print("# %i\n", 7);
  TrainingLog::Mark();
  TrainingLog::Write("# iteration 1\n# iteration 2\n");
  TrainingLog::Rewind();
  TrainingLog::Write("# end\n");
  // A rewind without a newer mark keeps everything.
  TrainingLog::Rewind();
  TrainingLog::Write("# after\n");
  TrainingLog::Close();
  EXPECT_EQ(folder.Read("run.log"), "# a\n# 7\n# end\n# after\n");

  // A log that cannot be opened loses its lines and is reported once; nothing fails.
  ::testing::internal::CaptureStderr();
  TrainingLog::Open(MBString(folder.File("missing/run.log")), false);
  TrainingLog::Write("# lost\n");
  TrainingLog::Mark();
  TrainingLog::Rewind();
  TrainingLog::Close();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountMatches(errors, ".*training log.*"), 1) << errors;
}

TEST(ShuffleRowsTest, AppliesTheDocumentedPermutationToBothMatrices) {
  const int rows = 7;
  Matrix a(rows, 2);
  Matrix b(rows, 1);
  std::vector<int> expected(rows);
  for (int r = 0; r < rows; ++r) {
    a[r][0] = r;
    a[r][1] = 10.0 * r;
    b[r][0] = -r;
    expected[r] = r;
  }
  ReferenceRand reference(3);
  for (int i = 0; i < rows; ++i) std::swap(expected[reference.Next() % rows], expected[i]);
  SeedRand15(3);
  ShuffleRows(a, b);
  for (int r = 0; r < rows; ++r) {
    EXPECT_EQ(a[r][0], expected[r]);
    EXPECT_EQ(a[r][1], 10.0 * expected[r]);
    EXPECT_EQ(b[r][0], -expected[r]);
  }
}

TEST(InitWeightsTest, EveryInitTypeDrawsByItsRule) {
  MLPParameters record = SmallRecord(2);
  record.mRangeH[0] = -0.8;
  record.mRangeH[1] = 0.6;
  record.mRangeO[0] = -0.3;
  record.mRangeO[1] = 0.4;
  for (int type : {0, 1, 2, 3, 4, 17}) {
    SCOPED_TRACE(type);
    record.mInitType = type;
    MLP shape;
    ASSERT_TRUE(shape.Prepare(record));
    std::vector<Matrix> weights = shape.BuildWeights();  // 2 x 4, then 2 x 3
    SeedRand15(11);
    MLP::InitWeights(weights, record);
    ReferenceRand reference(11);
    for (size_t m = 0; m < weights.size(); ++m) {
      const double lo = m + 1 == weights.size() ? record.mRangeO[0] : record.mRangeH[0];
      const double hi = m + 1 == weights.size() ? record.mRangeO[1] : record.mRangeH[1];
      const int rows = weights[m].Rows();
      const int columns = weights[m].Columns();
      for (int r = 0; r < rows; ++r) {
        std::vector<double> row;
        double squares = 0.0;
        for (int c = 0; c < columns; ++c) {
          double w;
          if (type == 2) {
            double a;
            double s;
            do {
              a = reference.Uniform(lo, hi);
              const double b = reference.Uniform(lo, hi);
              s = b * b + a * a;
            } while (s >= 1.0 || s <= 0.0);
            w = std::sqrt(-2.0 * std::log(s) / s) * a;
          } else if (type == 3) {
            w = reference.Uniform(-1.0, 1.0) * ((hi - lo) / rows) + lo / rows;
          } else {
            w = reference.Uniform(lo, hi);
          }
          row.push_back(w);
          squares += w * w;
        }
        for (int c = 0; c < columns; ++c) {
          double w = row[c];
          if (type == 4) w = w * std::pow(rows, 1.0 / columns) * 0.7 * (1.0 / std::sqrt(squares));
          EXPECT_DOUBLE_EQ(weights[m][r][c], w) << m << " " << r << " " << c;
        }
        if (type == 4) {
          // Every row ends with the length 0.7 R^(1/K).
          double length = 0.0;
          for (int c = 0; c < columns; ++c) length += weights[m][r][c] * weights[m][r][c];
          EXPECT_NEAR(std::sqrt(length), 0.7 * std::pow(rows, 1.0 / columns), 1e-12);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Validators

TEST(HoldOutValidatorTest, SplitsTheRowsAndCountsBothR2Calls) {
  const int rows = 1000;
  Matrix inputs(rows, 3);
  Matrix targets(rows, 2);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 3; ++c) inputs[r][c] = r;
    targets[r][0] = r;
    targets[r][1] = 1.0;
  }
  auto network = MakeNetwork(SmallRecord());
  Matrix trainingInputs;
  Matrix trainingTargets;
  MLP::HoldOutValidator validator(*network, 0.0001, 0, 99, inputs, targets, trainingInputs, trainingTargets);
  ASSERT_EQ(validator.GetValidationSize(), 100);
  ASSERT_EQ(trainingInputs.Rows(), 900);
  for (int r = 0; r < 100; ++r) EXPECT_EQ((*validator.GetValidationInputs())[r][0], r);
  for (int r = 0; r < 900; ++r) EXPECT_EQ(trainingTargets[r][0], r + 100);

  // The first five calls of either kind give -1.
  for (int call = 0; call < 5; ++call) {
    EXPECT_EQ(call % 2 == 0 ? validator.GetBestR2() : validator.GetLastR2(), -1.0) << call;
  }
  // Equal training errors: the first four checks go on on the infinite history sum, the fifth
  // sees no progress (P = 0) and stops.
  for (int check = 0; check < 4; ++check) EXPECT_TRUE(validator.Check(2.5)) << check;
  EXPECT_FALSE(validator.Check(2.5));
  // The weights did not change: best = last = the error of the validation rows at these weights.
  const double reference = network->ComputeError(nullptr, *validator.GetValidationTargets(), network->GetWeights());
  const double error =
      network->ComputeError(validator.GetValidationInputs(), *validator.GetValidationTargets(), network->GetWeights());
  EXPECT_DOUBLE_EQ(validator.GetBestR2(), 1.0 - error / reference);
  EXPECT_DOUBLE_EQ(validator.GetLastR2(), 1.0 - error / reference);
  EXPECT_EQ(validator.GetBestWeights().size(), network->GetWeights().size());
}

TEST(ValidationSchemeTest, HoldOutAndFoldBlocksFollowTheRowCounts) {
  ScopedTempFolder folder;
  struct Case {
    int method;
    int folds;
    int rows;
    int trainingSet;
    int validationSet;
    int runs;
  };
  // 10 % of 1000 rows hold out rows 0 .. 99; 1003 rows in 10 folds give blocks of 100 and the
  // last 3 rows are always trained on.
  const Case cases[] = {{kHoldOut, 10, 1000, 900, 100, 1}, {kKFold, 10, 1003, 903, 100, 10},
                        {kKFold, 3, 10, 7, 3, 3},         {kNoValidation, 10, 10, 10, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    MLPParameters record = SmallRecord(2);
    record.mValidationMethod = c.method;
    record.mNumFolds = c.folds;
    record.mMaxEpochs = 0;
    auto network = MakeNetwork(record);
    DataSet data = MakeData(c.rows, false, 5);
    network->Train(data.mInputs, data.mTargets, PathOf(folder.File("net.nnet")));
    TrainingLog::Close();
    const std::string log = folder.Read("net.nnet.log");
    EXPECT_EQ(CountMatches(log, "#  Training Set: +" + std::to_string(c.trainingSet)), c.runs) << log;
    EXPECT_EQ(CountMatches(log, "#  Validation Set: +" + std::to_string(c.validationSet)), c.runs);
    EXPECT_EQ(CountMatches(log, "#    Criterion: +Reached Max Epochs"), c.runs);
  }
}

TEST(ValidationSchemeTest, SettingsThatLeaveNoRowsAreRefusedAndKeepTheWeights) {
  ScopedTempFolder folder;
  struct Case {
    int method;
    int folds;
    int rows;
  };
  const Case cases[] = {{kKFold, 1, 50}, {kKFold, 0, 50}, {kKFold, -3, 50}, {kKFold, 10, 9},
                        {kHoldOut, 100, 50}, {kHoldOut, -5, 50}, {kNoValidation, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.method << " " << c.folds << " " << c.rows);
    MLPParameters record = SmallRecord(2);
    record.mValidationMethod = c.method;
    record.mNumFolds = c.folds;
    auto network = MakeNetwork(record);
    const std::vector<Matrix> before = network->GetWeights();
    DataSet data = MakeData(c.rows, false, 5);
    ::testing::internal::CaptureStderr();
    network->Train(data.mInputs, data.mTargets, PathOf(folder.File("net.nnet")));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    TrainingLog::Close();
    EXPECT_EQ(CountMatches(errors, "# Training refused: .*"), 1) << errors;
    EXPECT_EQ(CountMatches(folder.Read("net.nnet.log"), "#  Training refused: .*"), 1);
    for (size_t k = 0; k < before.size(); ++k) EXPECT_TRUE(before[k].SharesBlockWith(network->GetWeights()[k]));
    EXPECT_TRUE(network->GetInputNormalizer().mScale.empty());
    // Direct calls of the scheme step refuse the same way.
    if (c.rows > 0) {
      EXPECT_FALSE(network->TrainValidated(data.mInputs, data.mTargets));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Optimisers

TEST(MLPTrainingTest, BothOptimisersFitALinearMap) {
  WorkerPool::InitialiseWithCount(0, 3);
  const DataSet test = MakeData(300, false, 99);
  for (int type : {kSCG, kGDM}) {
    SCOPED_TRACE(type);
    MLPParameters record = SmallRecord();
    record.mTrainingType = type;
    // Under a sanitizer a race needs one pooled epoch, not thousands; the fits still reach
    // R^2 = 0.9996 and 0.9997 with 50 and 200 epochs.
    record.mMaxEpochs = type == kSCG ? (vek::testing::kSanitized ? 50 : 200) : (vek::testing::kSanitized ? 200 : 2000);
    // The gradient sums over the rows: the step shrinks with the data.
    record.mLearningRate = 0.0005;
    record.mValidationMethod = type == kSCG ? kHoldOut : kNoValidation;
    SeedRand15(1);
    auto network = MakeNetwork(record);
    DataSet data = MakeData(400, false, 7);
    network->Train(data.mInputs, data.mTargets, Path());
    EXPECT_GT(RSquared(*network, test), 0.99);
  }
}

TEST(MLPTrainingTest, FoldsFitASmoothMapAndTrainingIsReproducible) {
  WorkerPool::InitialiseWithCount(0, 3);
  MLPParameters record = SmallRecord(8);
  record.mValidationMethod = kKFold;
  record.mNumFolds = 3;
  // The training runs on this thread alone: a sanitizer has nothing to find in more epochs, and
  // 50 still reach R^2 = 0.995.
  record.mMaxEpochs = vek::testing::kSanitized ? 50 : 150;
  std::vector<std::vector<Matrix>> results;
  for (int run = 0; run < 2; ++run) {
    SeedRand15(1);
    auto network = MakeNetwork(record);
    DataSet data = MakeData(300, true, 8);
    // Pooled sums depend on which worker took which row; holding the pool keeps the runs on this
    // thread, which makes them equal to the bit.
    vek::testing::OnCallingThreadOnly([&] { network->Train(data.mInputs, data.mTargets, Path()); });
    EXPECT_GT(RSquared(*network, MakeData(200, true, 77)), 0.95);
    results.push_back(network->GetWeights());
  }
  for (size_t k = 0; k < results[0].size(); ++k) ExpectSameMatrix(results[0][k], results[1][k]);
}

TEST(MLPTrainingTest, ShortSCGRunLeavesOnlyTheClosingLinesInTheLog) {
  ScopedTempFolder folder;
  MLPParameters record = SmallRecord(3);
  record.mMaxEpochs = 12;
  record.mSaveInterval = 0;
  auto network = MakeNetwork(record);
  DataSet data = MakeData(100, false, 3);
  network->Train(data.mInputs, data.mTargets, PathOf(folder.File("depth.nnet")));
  TrainingLog::Close();
  const std::vector<std::string> lines = Lines(folder.Read("depth.nnet.log"));
  const std::vector<std::string> describe = Lines(record.Describe().ToUTF8());
  ASSERT_GT(lines.size(), describe.size());
  for (size_t i = 0; i < describe.size(); ++i) EXPECT_EQ(lines[i], describe[i]);
  const std::string e = "-?[0-9]\\.[0-9]{6}e[-+][0-9]{2}";
  const std::string p = "-?[0-9]+\\.[0-9]{2}%";
  const std::vector<std::string> rest = {
      "#", "#  Num Weights:                  20", "#", "#",
      "# __________________ Training __________________", "#",
      "#  Training Set:                 90", "#  Validation Set:               10",
      "#  Start Error:                  " + e, "#  Target Energy:                " + e,
      "#    Criterion:                    Reached Max Epochs", "#",
      "#  Last Validation R2:            " + e + " = " + p, "#", "#",
      "#  Average Validation R2: " + e + " = " + p, "#  Best Validation R2:    " + e + " = " + p, "#", "#"};
  ASSERT_EQ(lines.size(), describe.size() + rest.size()) << folder.Read("depth.nnet.log");
  for (size_t i = 0; i < rest.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[describe.size() + i], std::regex(rest[i])))
        << lines[describe.size() + i] << " !~ " << rest[i];
  }
}

TEST(MLPTrainingTest, NoEpochsWritesOnlyTheCriterionAfterTheHeaders) {
  ScopedTempFolder folder;
  MLPParameters record = SmallRecord(3);
  record.mMaxEpochs = 0;
  record.mValidationMethod = kNoValidation;
  auto network = MakeNetwork(record);
  const std::vector<Matrix> before = network->GetWeights();
  DataSet data = MakeData(20, false, 3);
  network->Train(data.mInputs, data.mTargets, PathOf(folder.File("depth.nnet")));
  TrainingLog::Close();
  const std::string log = folder.Read("depth.nnet.log");
  EXPECT_NE(log.find("#  Target Energy:"), std::string::npos);
  const size_t energy = log.find('\n', log.find("#  Target Energy:"));
  EXPECT_EQ(log.substr(energy + 1, log.find("#  Average") - energy - 1),
            "#    Criterion:                    Reached Max Epochs\n#\n"
            "#  Last Validation R2:            0.000000e+00 = 0.00%\n#\n#\n");
  for (size_t k = 0; k < before.size(); ++k) ExpectSameMatrix(before[k], network->GetWeights()[k]);
}

// A perceptron that counts its saves.
class CountingMLP : public MLP {
public:
  bool Save(const Path& inPath) override {
    ++mSaves;
    return MLP::Save(inPath);
  }
  int mSaves = 0;
};

TEST(MLPTrainingTest, SavesEverySaveIntervalAndAtTheEnd) {
  ScopedTempFolder folder;
  // Every interval's multiple, the optimiser's end and the training's end.
  const struct {
    int epochs;
    int saves;
  } cases[] = {{24, 2}, {25, 3}, {49, 3}, {50, 4}, {74, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epochs);
    MLPParameters record = SmallRecord(3);
    record.mMaxEpochs = c.epochs;
    record.mValidationMethod = kNoValidation;
    CountingMLP network;
    ASSERT_TRUE(network.Prepare(record));
    std::vector<Matrix> weights = network.BuildWeights();
    SeedRand15(2);
    MLP::InitWeights(weights, record);
    ASSERT_TRUE(network.Assign(record, {}, {}, weights));
    DataSet data = MakeData(60, true, 4);
    network.Train(data.mInputs, data.mTargets, PathOf(folder.File("net.nnet")));
    EXPECT_EQ(network.mSaves, c.saves);
    FILE* saved = std::fopen(folder.File("net.nnet").c_str(), "rb");
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(NNet::Read(saved), nullptr);
    std::fclose(saved);
  }
  // No path, no saves; a path that cannot be written is reported once and training goes on.
  MLPParameters record = SmallRecord(3);
  record.mMaxEpochs = 60;
  record.mValidationMethod = kNoValidation;
  CountingMLP quiet;
  ASSERT_TRUE(quiet.Assign(record, {}, {}, MakeNetwork(record)->GetWeights()));
  DataSet data = MakeData(60, true, 4);
  quiet.Train(data.mInputs, data.mTargets, Path());
  EXPECT_EQ(quiet.mSaves, 0);
  CountingMLP failing;
  ASSERT_TRUE(failing.Assign(record, {}, {}, MakeNetwork(record)->GetWeights()));
  data = MakeData(60, true, 4);
  ::testing::internal::CaptureStderr();
  failing.Train(data.mInputs, data.mTargets, PathOf(folder.File("missing/net.nnet")));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failing.mSaves, 4);
  EXPECT_EQ(CountMatches(errors, "# The network cannot be saved.*"), 1) << errors;
}

// ---------------------------------------------------------------------------------------------
// Ensembles

Normalizer SomeNormalizer(int inSize, double inScale, bool inOffset) {
  Normalizer n;
  for (int i = 0; i < inSize; ++i) {
    n.mScale.push_back(inScale + 0.25 * i);
    if (inOffset) n.mOffset.push_back(0.1 * (i + 1));
  }
  return n;
}

// Members of 4 inputs covering the given ranges of the outputs, weights drawn from a seed.
std::unique_ptr<MLPEnsemble> MakeEnsemble(int inOutputs, const std::vector<MLPEnsemble::Range>& inRanges,
                                          unsigned inSeed) {
  SeedRand15(inSeed);
  std::vector<std::unique_ptr<MLP>> members;
  for (const auto& [first, last] : inRanges) {
    MLPParameters record = SmallRecord(3);
    record.mInputs = 4;
    record.mOutputs = last - first + 1;
    members.push_back(MakeNetwork(record));
  }
  MLPParameters record = SmallRecord(3);
  record.mInputs = 4;
  record.mOutputs = inOutputs;
  auto ensemble = std::make_unique<MLPEnsemble>();
  EXPECT_TRUE(ensemble->Assign(record, std::move(members), inRanges, SomeNormalizer(4, 0.5, true),
                               SomeNormalizer(inOutputs, 2.0, true)));
  return ensemble;
}

std::vector<uint8_t> Bytes(const NNet& inNetwork) {
  StreamFile file;
  EXPECT_TRUE(inNetwork.Write(file.Get()));
  return file.Bytes();
}

TEST(MLPEnsembleTest, OneMemberEqualsItsPerceptronWithTheEnsembleNormalisers) {
  auto ensemble = MakeEnsemble(2, {{0, 1}}, 4);
  MLP alone;
  const MLP& member = ensemble->GetMember(0);
  ASSERT_TRUE(alone.Assign(member.GetRecord(), ensemble->GetInputNormalizer(), ensemble->GetOutputNormalizer(),
                           member.GetWeights()));
  std::vector<double> a;
  std::vector<double> b;
  for (double x : {-0.7, 0.0, 0.4}) {
    const std::vector<double> input{x, 0.5 * x, 1.0 - x, 0.2};
    ensemble->Analyze(input, a);
    alone.Analyze(input, b);
    EXPECT_EQ(a, b);
  }
  // Without members the output is the denormalised zero vector.
  MLPEnsemble empty;
  MLPParameters record = SmallRecord();
  ASSERT_TRUE(empty.Assign(record, {}, {}, {}, SomeNormalizer(2, 2.0, true)));
  empty.Analyze({1, 2, 3}, a);
  EXPECT_EQ(a, (std::vector<double>{(0.0 - 0.1) * (1.0 / 2.0), (0.0 - 0.2) * (1.0 / 2.25)}));
}

TEST(MLPEnsembleTest, PooledAnalyzeEqualsTheInlineOne) {
  // No pool yet: the calling thread evaluates every member.
  auto ensemble = MakeEnsemble(6, {{0, 1}, {2, 2}, {3, 5}}, 9);
  std::vector<std::vector<double>> inline_;
  std::vector<double> out;
  for (int i = 0; i < 5; ++i) {
    ensemble->Analyze({0.1 * i, -0.2, 0.3 * i, 1.0}, out);
    inline_.push_back(out);
  }
  WorkerPool::InitialiseWithCount(0, 3);
  for (int i = 0; i < 5; ++i) {
    ensemble->Analyze({0.1 * i, -0.2, 0.3 * i, 1.0}, out);
    EXPECT_EQ(out, inline_[static_cast<size_t>(i)]);
  }
}

TEST(MLPEnsembleTest, FileRoundTripsThroughTheNetworkReader) {
  auto ensemble = MakeEnsemble(6, {{3, 5}, {0, 2}}, 5);
  const std::vector<uint8_t> bytes = Bytes(*ensemble);
  testing::AddFuzzSeed("nnet", "ensemble-two-members", bytes);
  StreamFile file(bytes);
  auto read = NNet::Read(file.Get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(file.Position(), static_cast<long>(bytes.size()));
  auto* again = dynamic_cast<MLPEnsemble*>(read.get());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Bytes(*again), bytes);
  EXPECT_EQ(again->GetRange(0), MLPEnsemble::Range(3, 5));
  std::vector<double> a;
  std::vector<double> b;
  ensemble->Analyze({0.3, 0.1, -0.4, 0.9}, a);
  again->Analyze({0.3, 0.1, -0.4, 0.9}, b);
  EXPECT_EQ(a, b);

  // Member count 0: the two normalisers follow the count directly.
  MLPEnsemble empty;
  ASSERT_TRUE(empty.Assign(SmallRecord(), {}, {}, {}, {}));
  const std::vector<uint8_t> emptyBytes = Bytes(empty);
  EXPECT_EQ(emptyBytes.size(), 4u + 156u + 4u + 9u + 9u);
  StreamFile emptyFile(emptyBytes);
  auto emptyRead = NNet::Read(emptyFile.Get());
  ASSERT_NE(emptyRead, nullptr);
  EXPECT_EQ(dynamic_cast<MLPEnsemble*>(emptyRead.get())->GetMemberCount(), 0);
}

TEST(MLPEnsembleTest, FilesWithUnsoundMembersOrRangesDoNotRead) {
  // The sound file: record, count 2, two members, ranges (0, 1) and (2, 2), two normalisers.
  auto first = MakeEnsemble(3, {{0, 1}}, 6);
  auto second = MakeEnsemble(3, {{0, 0}}, 7);
  const std::vector<uint8_t> memberA = Bytes(first->GetMember(0));
  const std::vector<uint8_t> memberB = Bytes(second->GetMember(0));
  MLPParameters record = SmallRecord(3);
  record.mInputs = 4;
  record.mOutputs = 3;
  record.mKind = kMLPEnsemble;
  StreamFile recordFile;
  ASSERT_TRUE(record.Write(recordFile.Get()));
  const std::vector<uint8_t> recordBytes = recordFile.Bytes();
  const auto layout = [&](int32_t inCount, const std::vector<uint8_t>& inA, const std::vector<uint8_t>& inB,
                          const std::vector<int32_t>& inRanges, int inInputScales) {
    RecordBuilder b;
    b.Text("NNET");
    std::vector<uint8_t> bytes = b.Get();
    bytes.insert(bytes.end(), recordBytes.begin(), recordBytes.end());
    RecordBuilder rest;
    rest.Int(inCount);
    std::vector<uint8_t> tail = rest.Get();
    tail.insert(tail.end(), inA.begin(), inA.end());
    tail.insert(tail.end(), inB.begin(), inB.end());
    RecordBuilder after;
    for (int32_t v : inRanges) after.Int(v);
    after.Int(inInputScales).Int(0).Text(std::string(1, '\0'));
    for (int i = 0; i < inInputScales; ++i) after.Real(1.0);
    after.Int(0).Int(0).Text(std::string(1, '\0'));
    const std::vector<uint8_t> end = after.Get();
    tail.insert(tail.end(), end.begin(), end.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  {
    StreamFile sound(layout(2, memberA, memberB, {0, 1, 2, 2}, 4));
    ASSERT_NE(NNet::Read(sound.Get()), nullptr);
  }
  std::vector<uint8_t> damaged = memberB;
  damaged[0] = 'X';
  std::vector<uint8_t> shortMember(memberB.begin(), memberB.end() - 8);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"overlap", layout(2, memberA, memberB, {0, 1, 1, 1}, 4)},
      {"outside", layout(2, memberA, memberB, {0, 1, 3, 3}, 4)},
      {"negative", layout(2, memberA, memberB, {-1, 0, 2, 2}, 4)},
      {"reversed", layout(2, memberA, memberB, {1, 0, 2, 2}, 4)},
      {"width", layout(2, memberA, memberB, {0, 1, 1, 2}, 4)},
      {"damaged-member", layout(2, memberA, damaged, {0, 1, 2, 2}, 4)},
      {"short-member", layout(2, memberA, shortMember, {0, 1, 2, 2}, 4)},
      {"input-normaliser", layout(2, memberA, memberB, {0, 1, 2, 2}, 3)},
      {"huge-count", layout(0x7fffffff, memberA, memberB, {0, 1, 2, 2}, 4)},
      {"negative-count", layout(-2, memberA, memberB, {0, 1, 2, 2}, 4)},
      {"member-inputs", layout(1, Bytes(*MakeNetwork(SmallRecord(2))), {}, {0, 1}, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AddFuzzSeed("nnet", std::string("ensemble-") + c.name, c.bytes);
    StreamFile file(c.bytes);
    EXPECT_EQ(NNet::Read(file.Get()), nullptr);
    EXPECT_EQ(file.Position(), 0);
  }
}

// An ensemble that looks at the member checkpoints whenever it saves itself.
class CheckpointWatchingEnsemble : public MLPEnsemble {
public:
  bool Save(const Path& inPath) override {
    std::vector<bool> present;
    for (int m = 0; m < GetMemberCount(); ++m) present.push_back(FileExists(mFolder + "/depth-ensemble-" + std::to_string(m) + ".nnet"));
    mSeen.push_back(present);
    return MLPEnsemble::Save(inPath);
  }
  std::string mFolder;
  std::vector<std::vector<bool>> mSeen;
};

TEST(MLPEnsembleTest, TrainsMemberByMemberWithCheckpointsRemovedAfterwards) {
  WorkerPool::InitialiseWithCount(0, 2);
  ScopedTempFolder folder;
  auto made = MakeEnsemble(2, {{0, 0}, {1, 1}}, 12);
  // The same members in the watching ensemble, through the file form.
  const std::vector<uint8_t> bytes = Bytes(*made);
  StreamFile file(bytes);
  CheckpointWatchingEnsemble ensemble;
  ASSERT_TRUE(ensemble.Read(file.Get()));
  for (int m = 0; m < 2; ++m) {
    MLPParameters record = ensemble.GetMember(m).GetRecord();
    record.mMaxEpochs = 100;
    record.mValidationMethod = kNoValidation;
    ASSERT_TRUE(ensemble.GetMember(m).Assign(record, {}, {}, ensemble.GetMember(m).GetWeights()));
  }
  ensemble.mFolder = folder.Path();
  DataSet data = MakeData(200, false, 21);
  Matrix inputs(200, 4);
  for (int r = 0; r < 200; ++r) {
    for (int c = 0; c < 3; ++c) inputs[r][c] = data.mInputs[r][c];
    inputs[r][3] = 0.5;
  }
  ensemble.Train(inputs, data.mTargets, PathOf(folder.File("depth.nnet")));
  TrainingLog::Close();
  const std::vector<std::vector<bool>> expected = {{true, false}, {true, true}, {true, true}};
  EXPECT_EQ(ensemble.mSeen, expected);
  EXPECT_FALSE(FileExists(folder.File("depth-ensemble-0.nnet")));
  EXPECT_FALSE(FileExists(folder.File("depth-ensemble-1.nnet")));
  FILE* saved = std::fopen(folder.File("depth.nnet").c_str(), "rb");
  ASSERT_NE(saved, nullptr);
  auto read = NNet::Read(saved);
  std::fclose(saved);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetNumOutputs(), 2);
  // The log: one summary, member 0's weight count, then each member's scheme texts in order.
  const std::string log = folder.Read("depth.nnet.log");
  EXPECT_EQ(CountMatches(log, "# ____________________ NNet ____________________"), 1);
  EXPECT_EQ(CountMatches(log, "#  Weights per network:          19"), 1);
  EXPECT_EQ(CountMatches(log, "#  Best Validation R2: .*"), 2);
  // Each member fits its own output of the linear map.
  DataSet test = MakeData(200, false, 22);
  DataSet wide{Matrix(200, 4), test.mTargets};
  for (int r = 0; r < 200; ++r) {
    for (int c = 0; c < 3; ++c) wide.mInputs[r][c] = test.mInputs[r][c];
    wide.mInputs[r][3] = 0.5;
  }
  EXPECT_GT(RSquared(*read, wide), 0.99);
}

}  // namespace
}  // namespace vek
