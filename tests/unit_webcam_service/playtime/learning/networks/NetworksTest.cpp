#include "unit_webcam_service/playtime/learning/networks/MLP.h"
#include "unit_webcam_service/playtime/learning/networks/NNet.h"
#include "unit_webcam_service/playtime/learning/networks/Normalizer.h"
#include "unit_webcam_service/playtime/learning/networks/RBF.h"

#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "tests/support/JPEGBuilder.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

namespace vek {
namespace {

using testing::RecordBuilder;
using testing::StreamFile;

constexpr double kSmallestNormal = 2.2250738585072014e-308;

Matrix MatrixOf(int inRows, int inColumns, const std::vector<double>& inValues) {
  Matrix m(inRows, inColumns);
  for (int i = 0; i < inRows; ++i) {
    for (int j = 0; j < inColumns; ++j) m[i][j] = inValues[static_cast<size_t>(i * inColumns + j)];
  }
  return m;
}

Matrix RandomMatrix(int inRows, int inColumns, unsigned inSeed, double inLow = -1.0, double inHigh = 1.0) {
  std::mt19937 generator(inSeed);
  std::uniform_real_distribution<double> value(inLow, inHigh);
  Matrix m(inRows, inColumns);
  for (int i = 0; i < inRows; ++i) {
    for (int j = 0; j < inColumns; ++j) m[i][j] = value(generator);
  }
  return m;
}

void ExpectMatrixEq(const Matrix& inExpected, const Matrix& inActual, const std::string& inWhat) {
  ASSERT_EQ(inExpected.Rows(), inActual.Rows()) << inWhat;
  ASSERT_EQ(inExpected.Columns(), inActual.Columns()) << inWhat;
  for (int i = 0; i < inExpected.Rows(); ++i) {
    for (int j = 0; j < inExpected.Columns(); ++j) EXPECT_EQ(inExpected[i][j], inActual[i][j]) << inWhat;
  }
}

void ExpectNormalizerEq(const Normalizer& inExpected, const Normalizer& inActual) {
  EXPECT_EQ(inExpected.mScale, inActual.mScale);
  EXPECT_EQ(inExpected.mOffset, inActual.mOffset);
  EXPECT_EQ(inExpected.mLogistic, inActual.mLogistic);
}

double LogSig(double inX, double inBeta) { return 1.0 / (std::exp(-inBeta * inX) + 1.0); }

// A perceptron of the given shape with random weights; no normalisers unless given.
std::unique_ptr<MLP> MakeMLP(int inInputs, int inHiddenCode, int inH1, int inH2, int inOutputs, int inHidden,
                             int inOutput, unsigned inSeed, const Normalizer& inIn = {}, const Normalizer& inOut = {},
                             double inBeta = 1.25) {
  MLPParameters record;
  record.mInputs = inInputs;
  record.mOutputs = inOutputs;
  record.mHiddenLayers = inHiddenCode;
  record.mUnitsH1 = inH1;
  record.mUnitsH2 = inH2;
  record.mHiddenTransfer = inHidden;
  record.mOutputTransfer = inOutput;
  record.mBeta = inBeta;
  record.mLambda = 3e-7;
  auto network = std::make_unique<MLP>();
  MLP shape;
  EXPECT_TRUE(shape.Assign(record, {}, {}, [&] {
    std::vector<Matrix> weights;
    std::vector<int> sizes{inInputs + 1};
    if (inHiddenCode >= 1) sizes.push_back(inH1 + 1);
    if (inHiddenCode >= 2) sizes.push_back(inH2 + 1);
    for (size_t k = 0; k < sizes.size(); ++k) {
      const int rows = k + 1 < sizes.size() ? sizes[k + 1] - 1 : inOutputs;
      weights.push_back(RandomMatrix(rows, sizes[k], inSeed + static_cast<unsigned>(k)));
    }
    return weights;
  }()));
  EXPECT_TRUE(network->Assign(record, inIn, inOut, shape.GetWeights()));
  return network;
}

std::vector<uint8_t> Bytes(const NNet& inNetwork) {
  StreamFile file;
  EXPECT_TRUE(inNetwork.Write(file.Get()));
  return file.Bytes();
}

// The RBF file form laid out by hand.
RecordBuilder RBFRecord(int inInputs, int inOutputs, int inUnits, double inWidth, const std::vector<double>& inCentres,
                        const std::vector<double>& inWeights) {
  RecordBuilder b;
  b.Text("NNET").Int(2).Int(inInputs).Int(inOutputs).Real(-1.0).Int(inUnits).Int(9).Real(inWidth);
  b.Int(0).Int(0).Text(std::string(1, '\0')).Int(0).Int(0).Text(std::string(1, '\0'));
  b.Text("MATD").Int(inUnits).Int(inInputs).Reals(inCentres);
  b.Text("MATD").Int(inUnits + 1).Int(inOutputs).Reals(inWeights);
  return b;
}

// ---------------------------------------------------------------------------------------------
// Normaliser

TEST(NormalizerTest, ComputesEachTypeFromTheData) {
  // Columns (3, -4) and (1, 2): max |x| 4, column maxima 3 and 4, mean squares 5 and 10.
  const Matrix data = MatrixOf(2, 2, {3, 2, -1, -4});
  const double s5 = 1.0 / std::sqrt(5.0);
  struct Case {
    int type;
    std::vector<double> scale;
    std::vector<double> offset;
    bool logistic;
  } cases[] = {
      {0, {0.25, 0.25}, {}, false},
      {1, {0.125, 0.125}, {0.5, 0.5}, false},
      {2, {s5, s5}, {}, false},
      {3, {0.2, 0.2}, {}, false},
      {4, {1.0 / 3.0, 0.25}, {}, false},
      {5, {0.5 / 3.0, 0.125}, {0.5, 0.5}, false},
      {6, {s5, 1.0 / std::sqrt(10.0)}, {}, false},
      {7, {s5, 1.0 / std::sqrt(10.0)}, {}, true},
      {8, {0.2, 0.1}, {}, false},
      {9, {}, {}, false},
      {12, {}, {}, false},
      {-1, {}, {}, false},
  };
  for (const Case& c : cases) {
    const Normalizer n = ComputeNormalizer(static_cast<NormalizationType>(c.type), data);
    ASSERT_EQ(n.mScale.size(), c.scale.size()) << c.type;
    for (size_t j = 0; j < c.scale.size(); ++j) EXPECT_DOUBLE_EQ(n.mScale[j], c.scale[j]) << c.type;
    EXPECT_EQ(n.mOffset, c.offset) << c.type;
    EXPECT_EQ(n.mLogistic, c.logistic) << c.type;
  }
}

TEST(NormalizerTest, ZeroDataGivesTheSmallestNormalDivisorOrAnInfiniteScale) {
  Matrix zeros(3, 2);
  zeros.Fill(0.0);
  const Normalizer uniform = ComputeNormalizer(kUniformNormalize, zeros);
  ASSERT_EQ(uniform.mScale.size(), 2u);
  EXPECT_EQ(uniform.mScale[0], 1.0 / kSmallestNormal);
  EXPECT_EQ(uniform.mScale[1], 1.0 / kSmallestNormal);
  const Normalizer variance = ComputeNormalizer(kUniformC0UnitVariance, zeros);
  ASSERT_EQ(variance.mScale.size(), 2u);
  EXPECT_TRUE(std::isinf(variance.mScale[0]));
}

TEST(NormalizerTest, NormalizeAndDenormalizeFollowThePresentParts) {
  Normalizer both{{2.0, 4.0}, {1.0, -1.0}, false};
  std::vector<double> v{3.0, 0.5};
  both.Normalize(v);
  EXPECT_EQ(v, (std::vector<double>{7.0, 1.0}));
  both.Denormalize(v);
  EXPECT_EQ(v, (std::vector<double>{3.0, 0.5}));

  Normalizer offsetOnly{{}, {1.0, 2.0}, false};
  v = {1.0, 1.0};
  offsetOnly.Normalize(v);
  EXPECT_EQ(v, (std::vector<double>{2.0, 3.0}));

  // The logistic step stays after Denormalize.
  Normalizer logistic{{}, {}, true};
  v = {0.0, std::log(3.0)};
  logistic.Normalize(v);
  logistic.Denormalize(v);
  EXPECT_DOUBLE_EQ(v[0], 0.5);
  EXPECT_DOUBLE_EQ(v[1], 0.75);

  // Every computed type but the logistic one restores the data.
  const Matrix data = MatrixOf(3, 2, {3, 2, -1, -4, 0.5, 7});
  for (int type = 0; type <= 9; ++type) {
    if (type == kIndependentUnitSigmaLogSig) continue;
    const Normalizer n = ComputeNormalizer(static_cast<NormalizationType>(type), data);
    Matrix rows = data;
    n.Normalize(rows);
    EXPECT_FALSE(rows.SharesBlockWith(data));
    for (int i = 0; i < 3; ++i) {
      std::vector<double> row{rows[i][0], rows[i][1]};
      n.Denormalize(row);
      EXPECT_NEAR(row[0], data[i][0], 1e-12) << type;
      EXPECT_NEAR(row[1], data[i][1], 1e-12) << type;
    }
  }
}

TEST(NormalizerTest, ReadsItsRecordAndRefusesBadCounts) {
  {
    StreamFile file(RecordBuilder().Int(0).Int(0).Text(std::string(1, '\0')).Int(77).Get());
    Normalizer n{{1.0}, {2.0}, true};
    ASSERT_TRUE(n.Read(file.Get()));
    EXPECT_EQ(file.Position(), 9);
    ExpectNormalizerEq(Normalizer{}, n);
  }
  {
    StreamFile file(RecordBuilder().Int(2).Int(1).Text(std::string(1, '\1')).Reals({0.5, 2.0, -3.0}).Get());
    Normalizer n;
    ASSERT_TRUE(n.Read(file.Get()));
    ExpectNormalizerEq(Normalizer{{0.5, 2.0}, {-3.0}, true}, n);
  }
  const std::vector<uint8_t> bad[] = {
      RecordBuilder().Int(-1).Int(0).Text(std::string(1, '\0')).Get(),
      RecordBuilder().Int(0).Int(-5).Text(std::string(1, '\0')).Get(),
      RecordBuilder().Int(0x7fffffff).Int(0).Text(std::string(1, '\0')).Reals({1, 2}).Get(),
      RecordBuilder().Int(2).Int(0).Text(std::string(1, '\0')).Reals({1}).Get(),
      RecordBuilder().Int(0).Int(0).Get(),
  };
  for (const auto& bytes : bad) {
    StreamFile file(bytes);
    Normalizer n{{1.0}, {}, false};
    EXPECT_FALSE(n.Read(file.Get()));
    ExpectNormalizerEq(Normalizer{{1.0}, {}, false}, n);
  }
}

// ---------------------------------------------------------------------------------------------
// Records and summaries

TEST(NetworkRecordTest, DescribesTheDefaultRecords) {
  const std::string mlp =
      "# ____________________ NNet ____________________\n#\n"
      "# Network:\n"
      "#    Type:                       MLP\n"
      "#    Num Inputs:                 0\n"
      "#    Num Outputs:                0\n"
      "#    Bias:                       -1.0\n"
      "#    Init Type:                  NGUYEN-WIDROW\n"
      "#      Range H:                  [-1.0, 1.0]\n"
      "#      Range O:                  [-0.5, 0.5]\n"
      "# \n#  Transfer Function:\n"
      "#    Hidden Layer:               LOGSIG\n"
      "#    Output Layer:               PURCLIN\n"
      "#    Beta:                       1.0\n"
      "# \n#  Hidden Layers:\n"
      "#    Num Hidden Layers:          1\n"
      "#    Num Units H1:               0\n"
      "#    Num Units H2:               0\n"
      "# \n#  Gradient Descent:\n"
      "#    Momentum:                   9.0e-01\n"
      "#    Learning Rate:              2.5e-01\n"
      "# \n#  Scaled Conjugate Gradient:\n"
      "#    Sigma:                      1e-08\n"
      "#    Lambda:                     1e-08\n"
      "# \n#  Normalization Type:\n"
      "#    Input Data:                 INDEPENDENT_UNITVARIANCE\n"
      "#    Output Data:                UNIFORM_C0_UNITVARIANCE\n"
      "# \n#  Validation Type:\n"
      "#    Method:                     HOLDOUT\n"
      "#    Num Folds:                  10\n"
      "#    Check:                      5\n"
      "#    Min Progress:               1.000000e-04\n"
      "# \n#  Training Type:\n"
      "#    Type:                       SCG\n"
      "#    MaxEpochs:                  5000\n";
  EXPECT_EQ(MLPParameters().Describe().ToUTF8(), mlp);

  // The hidden-layer line shows the count of the code; the ensemble kind has its own name.
  MLPParameters ensemble;
  ensemble.mKind = kMLPEnsemble;
  ensemble.mHiddenLayers = 2;
  ensemble.mHiddenTransfer = kTanSig;
  const std::string text = ensemble.Describe().ToUTF8();
  EXPECT_NE(text.find("#    Type:                       MLPENSEMBLE\n"), std::string::npos);
  EXPECT_NE(text.find("#    Num Hidden Layers:          2\n"), std::string::npos);
  EXPECT_NE(text.find("#    Hidden Layer:               TANSIG\n"), std::string::npos);

  RBFParameters rbf;
  rbf.mInputs = 3;
  rbf.mOutputs = 2;
  rbf.mUnits = 40;
  EXPECT_EQ(rbf.Describe().ToUTF8(),
            "# ____________________ NNet ____________________\n#\n"
            "# Network:\n"
            "#    Type:                       RBF\n"
            "#    Num Inputs:                 3\n"
            "#    Num Outputs:                2\n"
            "#    Bias:                       -1.0\n"
            "# \n#  RBF:\n"
            "#    Num Units:                  40\n"
            "# \n#  Normalization Type:\n"
            "#    Output Data:                NONORMALIZATION\n");
}

TEST(NetworkRecordTest, PerceptronRecordIs156BytesInFileOrder) {
  MLPParameters record;
  record.mInputs = 7;
  record.mNumFolds = 33;
  record.mCheckInterval = 44;
  record.mMinProgress = 0.125;
  record.mOutputNormalization = 6;
  StreamFile file;
  ASSERT_TRUE(record.Write(file.Get()));
  const std::vector<uint8_t> bytes = file.Bytes();
  ASSERT_EQ(bytes.size(), 156u);
  EXPECT_EQ(bytes[4], 7);
  EXPECT_EQ(bytes[132], 33);  // num folds before check interval
  EXPECT_EQ(bytes[136], 44);
  EXPECT_EQ(bytes[152], 6);
  double minProgress = 0.0;
  std::memcpy(&minProgress, bytes.data() + 140, 8);
  EXPECT_EQ(minProgress, 0.125);

  // Another kind puts the stream back; an ensemble record reads only as an ensemble.
  StreamFile again(bytes);
  MLPParameters read;
  EXPECT_FALSE(read.Read(again.Get(), true));
  EXPECT_EQ(again.Position(), 0);
  ASSERT_TRUE(read.Read(again.Get(), false));
  EXPECT_EQ(again.Position(), 156);
  EXPECT_EQ(read.mNumFolds, 33);
  EXPECT_EQ(read.mCheckInterval, 44);
}

// ---------------------------------------------------------------------------------------------
// Perceptron

TEST(MLPTest, TwoTwoOneLogSigNetMatchesItsClosedForm) {
  MLPParameters record;
  record.mInputs = 2;
  record.mOutputs = 1;
  record.mUnitsH1 = 2;
  record.mHiddenTransfer = kLogSig;
  record.mOutputTransfer = kLogSig;
  record.mBeta = 1.5;
  const Matrix w0 = MatrixOf(2, 3, {0.4, -0.7, 0.2, 1.1, 0.3, -0.5});
  const Matrix w1 = MatrixOf(1, 3, {0.9, -1.3, 0.6});
  const Normalizer in{{0.5, 2.0}, {0.1, -0.2}, false};
  const Normalizer out{{4.0}, {}, false};
  MLP network;
  ASSERT_TRUE(network.Assign(record, in, out, {w0, w1}));

  const double xs[][2] = {{0.0, 0.0}, {1.0, -2.0}, {3.5, 0.25}};
  for (const auto& x : xs) {
    const double a = x[0] * 0.5 + 0.1;
    const double b = x[1] * 2.0 - 0.2;
    const double h0 = LogSig(0.4 * a - 0.7 * b - 0.2, 1.5);
    const double h1 = LogSig(1.1 * a + 0.3 * b + 0.5, 1.5);
    const double y = LogSig(0.9 * h0 - 1.3 * h1 - 0.6, 1.5) / 4.0;
    std::vector<double> result;
    network.Analyze({x[0], x[1], 123.0}, result);  // values past the input count are ignored
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NEAR(result[0], y, 1e-15);
  }
  // Too short an input gives zeros of the output size.
  std::vector<double> result{5.0, 6.0};
  network.Analyze({1.0}, result);
  EXPECT_EQ(result, std::vector<double>{0.0});
}

TEST(MLPTest, TransferRulesAndTheBiasUnit) {
  // No hidden layer: one matrix of outputs x (inputs + 1) and the output function. With a bias of
  // -1, PURCLIN outputs -w for a lone bias weight w; LOGSIG of 0 is 0.5 for any beta; TANSIG of 0
  // is 0.
  struct Case {
    int transfer;
    double beta;
    std::vector<double> weights;
    double expected;
  } cases[] = {
      {kPureLin, 7.0, {0.0, 0.0, 2.5}, -2.5},
      {kPureLin, 7.0, {1.0, 0.0, 0.0}, 3.0},
      {kLogSig, 9.0, {0.0, 0.0, 0.0}, 0.5},
      {kTanSig, 3.0, {0.0, 0.0, 0.0}, 0.0},
      {kTanSig, 2.0, {0.25, 0.0, 0.0}, std::tanh(1.5)},
  };
  for (const Case& c : cases) {
    MLPParameters record;
    record.mInputs = 2;
    record.mOutputs = 1;
    record.mHiddenLayers = 0;
    record.mOutputTransfer = c.transfer;
    record.mBeta = c.beta;
    MLP network;
    ASSERT_TRUE(network.Assign(record, {}, {}, {MatrixOf(1, 3, c.weights)}));
    std::vector<double> out;
    network.Analyze({3.0, -4.0}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0], c.expected, 1e-15) << c.transfer;
  }
}

// The derivatives take no beta, so the accumulated quantity is the error's gradient for beta 1.
TEST(MLPTest, GradientMatchesCentralDifferences) {
  for (int hiddenCode = 0; hiddenCode <= 2; ++hiddenCode) {
    auto network = MakeMLP(3, hiddenCode, 4, 3, 2, kTanSig, kLogSig, 11, {}, {}, 1.0);
    const Matrix inputs = RandomMatrix(9, 3, 21);
    const Matrix targets = RandomMatrix(9, 2, 22, 0.0, 1.0);
    std::vector<Matrix> weights = network->GetWeights();
    std::vector<Matrix> gradient;
    network->ComputeGradient(inputs, targets, weights, gradient);
    ASSERT_EQ(gradient.size(), weights.size());
    const double h = 1e-6;
    for (size_t k = 0; k < weights.size(); ++k) {
      for (int r = 0; r < weights[k].Rows(); ++r) {
        for (int c = 0; c < weights[k].Columns(); ++c) {
          std::vector<Matrix> plus = weights;
          std::vector<Matrix> minus = weights;
          plus[k][r][c] += h;
          minus[k][r][c] -= h;
          const double numeric =
              (network->ComputeError(&inputs, targets, plus) - network->ComputeError(&inputs, targets, minus)) / (2 * h);
          EXPECT_NEAR(gradient[k][r][c], numeric, 1e-7) << hiddenCode << " " << k << " " << r << " " << c;
        }
      }
    }
    // The hidden bias units never receive a delta; their outgoing weights still get a gradient.
    EXPECT_EQ(weights[0][0][0], network->GetWeights()[0][0][0]);
  }
}

TEST(MLPTest, ErrorWithoutInputsPredictsTheNormalisedZero) {
  // With a type-3 output normaliser there is no offset: the prediction is zero.
  const Matrix targets = MatrixOf(3, 2, {1, 2, -3, 0.5, 4, -1});
  auto network = MakeMLP(2, 1, 3, 0, 2, kLogSig, kPureLin, 5, {}, ComputeNormalizer(kUniformC0UnitVariance, targets));
  Matrix normalised = targets;
  network->GetOutputNormalizer().Normalize(normalised);
  double expected = 0.0;
  for (int i = 0; i < 3; ++i) expected += normalised[i][0] * normalised[i][0] + normalised[i][1] * normalised[i][1];
  EXPECT_NEAR(network->ComputeError(nullptr, normalised, network->GetWeights()), 0.5 * expected, 1e-12);

  // With an offset (type 1) every row is predicted by the offset.
  auto shifted = MakeMLP(2, 1, 3, 0, 2, kLogSig, kPureLin, 5, {}, Normalizer{{}, {0.5, 0.5}, false});
  const Matrix halves = MatrixOf(1, 2, {0.5, 1.5});
  EXPECT_DOUBLE_EQ(shifted->ComputeError(nullptr, halves, shifted->GetWeights()), 0.5);
  // Data that does not fit the record gives NaN, not a read past the rows.
  const Matrix wide = MatrixOf(1, 3, {1, 2, 3});
  EXPECT_TRUE(std::isnan(shifted->ComputeError(&wide, halves, shifted->GetWeights())));
  EXPECT_TRUE(std::isnan(shifted->ComputeError(&halves, wide, shifted->GetWeights())));
}

// The pooled sums against one pass over the rows on this thread; only the order of additions
// across workers may differ.
void ExpectPooledSumsMatchOneThread(unsigned inWorkers) {
  WorkerPool::InitialiseWithCount(0, inWorkers);
  ASSERT_EQ(WorkerPool::GetWorkerCount(), static_cast<int>(inWorkers));
  auto network = MakeMLP(6, 2, 8, 5, 3, kLogSig, kTanSig, 31);
  const Matrix inputs = RandomMatrix(501, 6, 41);
  const Matrix targets = RandomMatrix(501, 3, 42);
  const std::vector<Matrix>& weights = network->GetWeights();

  MLP::Layers layers = network->BuildLayers();
  MLP::Layers deltas = network->BuildLayers();
  std::vector<Matrix> expectedGradient = network->BuildWeights();
  double expectedError = 0.0;
  std::vector<double> y(3);
  for (int r = 0; r < inputs.Rows(); ++r) {
    network->Forward(inputs[r], y.data(), weights, layers);
    for (int j = 0; j < 3; ++j) expectedError += (targets[r][j] - y[j]) * (targets[r][j] - y[j]);
    network->Backpropagate(inputs[r], targets[r], weights, expectedGradient, layers, deltas);
  }
  expectedError *= 0.5;

  for (int repeat = 0; repeat < 3; ++repeat) {
    EXPECT_NEAR(network->ComputeError(&inputs, targets, weights), expectedError, 1e-12 * expectedError);
    std::vector<Matrix> gradient;
    network->ComputeGradient(inputs, targets, weights, gradient);
    ASSERT_EQ(gradient.size(), expectedGradient.size());
    for (size_t k = 0; k < gradient.size(); ++k) {
      for (int r = 0; r < gradient[k].Rows(); ++r) {
        for (int c = 0; c < gradient[k].Columns(); ++c) {
          EXPECT_NEAR(gradient[k][r][c], expectedGradient[k][r][c], 1e-10) << inWorkers;
        }
      }
    }
  }
}

class MLPPoolWorkers : public ::testing::TestWithParam<unsigned> {};

TEST_P(MLPPoolWorkers, ErrorAndGradientMatchTheSumsOfOneThread) { ExpectPooledSumsMatchOneThread(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Workers, MLPPoolWorkers, ::testing::Values(1u, 2u, 8u));

TEST(MLPPoolTest, SeveralThreadsAnalyzeOneNetwork) {
  WorkerPool::InitialiseWithCount(0, 2);
  auto network = MakeMLP(4, 1, 6, 0, 2, kLogSig, kLogSig, 51);
  std::vector<double> expected;
  network->Analyze({0.1, 0.2, 0.3, 0.4}, expected);
  std::vector<std::vector<double>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) network->Analyze({0.1, 0.2, 0.3, 0.4}, result);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(NNetFileTest, PerceptronsRoundTripInEveryLayout) {
  const Normalizer in{{0.5, 2.0, 1.5}, {0.1, -0.2, 0.0}, true};
  const Normalizer out{{4.0, 0.25}, {}, false};
  for (int hiddenCode = 0; hiddenCode <= 2; ++hiddenCode) {
    auto network = MakeMLP(3, hiddenCode, 4, 2, 2, kTanSig, kPureLin, 61, in, out);
    const std::vector<uint8_t> bytes = Bytes(*network);
    testing::AddFuzzSeed("nnet", "mlp-hidden-" + std::to_string(hiddenCode), bytes);
    StreamFile file(bytes);
    std::unique_ptr<NNet> read = NNet::Read(file.Get());
    ASSERT_NE(read, nullptr) << hiddenCode;
    EXPECT_EQ(file.Position(), static_cast<long>(bytes.size()));
    auto* perceptron = dynamic_cast<MLP*>(read.get());
    ASSERT_NE(perceptron, nullptr);
    EXPECT_EQ(Bytes(*perceptron), bytes);
    EXPECT_EQ(perceptron->GetRecord().mLambda, 3e-7);
    EXPECT_EQ(perceptron->GetNumInputs(), 3);
    EXPECT_EQ(perceptron->GetNumOutputs(), 2);
    ExpectNormalizerEq(in, perceptron->GetInputNormalizer());
    ExpectNormalizerEq(out, perceptron->GetOutputNormalizer());
    ASSERT_EQ(perceptron->GetWeights().size(), static_cast<size_t>(hiddenCode + 1));
    for (int k = 0; k <= hiddenCode; ++k) {
      ExpectMatrixEq(network->GetWeights()[k], perceptron->GetWeights()[k], "layer " + std::to_string(k));
    }
    std::vector<double> a;
    std::vector<double> b;
    network->Analyze({0.3, -0.6, 1.2}, a);
    read->Analyze({0.3, -0.6, 1.2}, b);
    EXPECT_EQ(a, b);
  }
}

TEST(NNetFileTest, RBFReadsAfterThePerceptronAttemptAndEndsAfterItsSecondMatrix) {
  RecordBuilder b = RBFRecord(2, 1, 2, 0.5, {1, 0, 0, 1}, {1, 2, 3});
  const std::vector<uint8_t> rbf = b.Get();
  testing::AddFuzzSeed("nnet", "rbf-two-units", rbf);
  std::vector<uint8_t> bytes = RecordBuilder().Text("xyz").Get();
  bytes.insert(bytes.end(), rbf.begin(), rbf.end());
  bytes.push_back(0xAB);  // the model file goes on here
  StreamFile file(bytes);
  std::fseek(file.Get(), 3, SEEK_SET);
  std::unique_ptr<NNet> read = NNet::Read(file.Get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(file.Position(), static_cast<long>(3 + rbf.size()));
  auto* network = dynamic_cast<RBF*>(read.get());
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->GetWidth(), 0.5);
  EXPECT_EQ(network->GetRecord().mUnits, 2);
  EXPECT_EQ(Bytes(*network), rbf);

  // Input (3, 0) is the first centre's direction: distances 0 and sqrt 2, 2 sigma^2 = 0.5.
  const double a1 = std::exp(-std::sqrt(2.0) / 0.5);
  const double expected = (1.0 * 1.0 + 2.0 * a1) / (1.0 + a1) + 3.0;
  std::vector<double> out;
  read->Analyze({3.0, 0.0}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0], expected, 1e-14);
  // No direction: only the constant's weight.
  read->Analyze({0.0, 0.0}, out);
  EXPECT_EQ(out[0], 3.0);
  // Too short an input gives zeros.
  read->Analyze({1.0}, out);
  EXPECT_EQ(out[0], 0.0);
}

TEST(NNetFileTest, WhatDoesNotReadGivesNullAndLeavesThePosition) {
  auto network = MakeMLP(2, 1, 2, 0, 1, kLogSig, kPureLin, 71);
  const std::vector<uint8_t> good = Bytes(*network);
  // Field offsets from the start of the perceptron form: the record begins after the magic.
  auto withInt = [&](size_t inOffset, int32_t inValue) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + 4 + inOffset, &inValue, 4);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no magic", RecordBuilder().Text("NNEX").Int(0).Get()},
      {"empty", {}},
      {"ensemble kind (not readable here)", withInt(0, 1)},
      {"unknown kind", withInt(0, 3)},
      {"negative inputs", withInt(4, -2)},
      {"init code 5", withInt(20, 5)},
      {"hidden transfer 3", withInt(56, 3)},
      {"output transfer -1", withInt(60, -1)},
      {"hidden-layer code 3", withInt(72, 3)},
      {"negative units", withInt(76, -1)},
      {"training code 2", withInt(116, 2)},
      {"validation code 3", withInt(128, 3)},
      {"input normalisation 10", withInt(148, 10)},
      {"output normalisation -1", withInt(152, -1)},
      {"more hidden units than the matrix has rows", withInt(76, 3)},
      {"more inputs than the matrix has columns", withInt(4, 3)},
      {"input normaliser of the wrong size",
       [&] {
         std::vector<uint8_t> bytes(good.begin(), good.begin() + 160);
         const auto normalisers = RecordBuilder().Int(3).Int(0).Text(std::string(1, '\0')).Reals({1, 2, 3}).Get();
         bytes.insert(bytes.end(), normalisers.begin(), normalisers.end());
         bytes.insert(bytes.end(), good.begin() + 160, good.end());
         return bytes;
       }()},
      {"an RBF with one unit", RBFRecord(2, 1, 1, 0.5, {1, 0}, {1, 2}).Get()},
      {"RBF weights of the wrong shape", RBFRecord(2, 1, 2, 0.5, {1, 0, 0, 1}, {1, 2}).Get()},
      {"RBF huge units", [] {
         auto bytes = RBFRecord(2, 1, 2, 0.5, {1, 0, 0, 1}, {1, 2, 3}).Get();
         const int32_t units = 0x7fffffff;
         std::memcpy(bytes.data() + 24, &units, 4);
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    testing::AddFuzzSeed("nnet", std::string("damaged-") + std::to_string(&c - cases), c.bytes);
    std::vector<uint8_t> bytes = RecordBuilder().Text("ab").Get();
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    StreamFile file(bytes);
    std::fseek(file.Get(), 2, SEEK_SET);
    EXPECT_EQ(NNet::Read(file.Get()), nullptr) << c.name;
    EXPECT_EQ(file.Position(), 2) << c.name;
  }
  // Every cut of a good file fails the same way.
  for (size_t length = 0; length < good.size(); length += 7) {
    StreamFile file(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length)));
    EXPECT_EQ(NNet::Read(file.Get()), nullptr) << length;
    EXPECT_EQ(file.Position(), 0) << length;
  }
}

TEST(NNetFileTest, SaveReportsWhatCannotBeWritten) {
  auto network = MakeMLP(2, 1, 2, 0, 1, kLogSig, kPureLin, 81);
  EXPECT_FALSE(network->Save(Path("/nonexistent-folder/x/net.nnet")));
  EXPECT_FALSE(network->Save(Path("/dev/full")));
  // A perceptron without weights has nothing that would read back.
  MLP empty;
  StreamFile file;
  EXPECT_FALSE(empty.Write(file.Get()));
  RBF untrained;
  EXPECT_FALSE(untrained.Write(file.Get()));
}

// ---------------------------------------------------------------------------------------------
// RBF

TEST(RBFTest, ActivationsAreNormalisedExponentialsOfTheDistance) {
  const Matrix centres = MatrixOf(3, 2, {1, 0, 0, 1, -1, 0});
  std::vector<double> a;
  RBF::ComputeActivations({1.0, 0.0}, centres, 2.0, a);
  ASSERT_EQ(a.size(), 4u);
  // 2 sigma^2 = 8; distances 0, sqrt 2 and 2; the first is 1.0 before the division by the sum.
  const double raw[] = {1.0, std::exp(-std::sqrt(2.0) / 8.0), std::exp(-2.0 / 8.0)};
  const double sum = raw[0] + raw[1] + raw[2];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], raw[i] / sum, 1e-15);
  EXPECT_EQ(a[3], 1.0);
}

double SmoothOfDirection(double inX, double inY, double inZ) {
  const double length = std::sqrt(inX * inX + inY * inY + inZ * inZ);
  const double x = inX / length, y = inY / length, z = inZ / length;
  return std::sin(1.5 * x) + 0.5 * y * y - 0.3 * z;
}

TEST(RBFTest, TrainingReproducesASmoothFunctionOfTheDirection) {
  WorkerPool::InitialiseWithCount(0, 4);
  std::mt19937 generator(91);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> length(0.5, 3.0);
  auto samples = [&](int inRows, Matrix& outInputs, Matrix& outTargets) {
    outInputs = Matrix(inRows, 3);
    outTargets = Matrix(inRows, 1);
    for (int r = 0; r < inRows; ++r) {
      double v[3] = {normal(generator), normal(generator), normal(generator)};
      const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      const double scale = length(generator) / n;
      for (int j = 0; j < 3; ++j) outInputs[r][j] = v[j] * scale;
      outTargets[r][0] = SmoothOfDirection(v[0], v[1], v[2]);
    }
  };
  Matrix inputs, targets, tests, expected;
  samples(600, inputs, targets);
  samples(200, tests, expected);

  RBF network;
  network.GetRecord().mInputs = 3;
  network.GetRecord().mOutputs = 1;
  network.GetRecord().mUnits = 40;
  const Matrix original = inputs;
  network.Train(inputs, targets, Path());
  ASSERT_TRUE(network.IsTrained());
  EXPECT_LE(network.GetRecord().mUnits, 40);
  EXPECT_GE(network.GetRecord().mUnits, 2);
  // The training rows are left with unit length; the normalisers are computed, not applied.
  EXPECT_NEAR(inputs[0][0] * inputs[0][0] + inputs[0][1] * inputs[0][1] + inputs[0][2] * inputs[0][2], 1.0, 1e-12);
  ExpectNormalizerEq(ComputeNormalizer(kUniformNormalize, original), network.GetInputNormalizer());
  EXPECT_TRUE(network.GetOutputNormalizer().mScale.empty());

  double mean = 0.0;
  for (int r = 0; r < tests.Rows(); ++r) mean += expected[r][0];
  mean /= tests.Rows();
  double residual = 0.0, total = 0.0;
  std::vector<double> out, scaled;
  for (int r = 0; r < tests.Rows(); ++r) {
    network.Analyze({tests[r][0], tests[r][1], tests[r][2]}, out);
    residual += (out[0] - expected[r][0]) * (out[0] - expected[r][0]);
    total += (expected[r][0] - mean) * (expected[r][0] - mean);
    // Only the direction counts.
    network.Analyze({tests[r][0] * 7.0, tests[r][1] * 7.0, tests[r][2] * 7.0}, scaled);
    EXPECT_NEAR(scaled[0], out[0], 1e-12);
  }
  EXPECT_GT(1.0 - residual / total, 0.95);

  // Saved and read back, it answers the same.
  const std::vector<uint8_t> bytes = Bytes(network);
  StreamFile file(bytes);
  std::unique_ptr<NNet> read = NNet::Read(file.Get());
  ASSERT_NE(read, nullptr);
  network.Analyze({tests[0][0], tests[0][1], tests[0][2]}, out);
  read->Analyze({tests[0][0], tests[0][1], tests[0][2]}, scaled);
  EXPECT_EQ(out, scaled);
}

TEST(RBFTest, TrainingRefusesWhatCannotGiveWeights) {
  WorkerPool::InitialiseWithCount(0, 2);
  struct Case {
    const char* name;
    int units;
    int outputs;
  } cases[] = {
      {"one unit", 1, 1},
      {"no targets: the solve fails", 4, 0},
  };
  for (const Case& c : cases) {
    RBF network;
    network.GetRecord().mInputs = 2;
    network.GetRecord().mOutputs = c.outputs;
    network.GetRecord().mUnits = c.units;
    Matrix inputs = RandomMatrix(50, 2, 101);
    Matrix targets = RandomMatrix(50, c.outputs, 102);
    const std::string path = ::testing::TempDir() + "rbf-refused.nnet";
    std::remove(path.c_str());
    network.Train(inputs, targets, Path(MBString(path)));
    EXPECT_FALSE(network.IsTrained()) << c.name;
    EXPECT_FALSE(network.Save(Path(MBString(path)))) << c.name;
    FILE* written = std::fopen(path.c_str(), "rb");
    // Save opened (and emptied) the file but wrote no network into it.
    if (written != nullptr) {
      EXPECT_EQ(std::fgetc(written), EOF) << c.name;
      std::fclose(written);
    }
    std::vector<double> out;
    network.Analyze({0.5, 0.5}, out);
    for (double value : out) EXPECT_EQ(value, 0.0);
  }
}

}  // namespace
}  // namespace vek
