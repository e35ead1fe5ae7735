#include "unit_webcam_service/playtime/learning/clusters/KMeans.h"
#include "unit_webcam_service/playtime/learning/clusters/KMeansTraining.h"

#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "tests/support/JPEGBuilder.h"
#include "vek/CpuFeatures.h"
#include "vek/Random.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace vek {
namespace {

using testing::RecordBuilder;
using testing::StreamFile;

std::vector<uint8_t> Model(int inDimension, const std::vector<std::vector<double>>& inCentres) {
  RecordBuilder record;
  record.Text("km").Int(inDimension).Int(static_cast<int32_t>(inCentres.size()));
  for (const auto& centre : inCentres) record.Reals(centre);
  return record.Get();
}

std::unique_ptr<KMeans> Load(const std::vector<uint8_t>& inBytes) {
  StreamFile file(inBytes);
  return CreateKMeans(file.Get());
}

const std::vector<std::vector<double>> kCentres = {{0, 0}, {4, 0}, {0, 3}, {10, 10}};

TEST(KMeansTest, NearestQueries) {
  const auto model = Load(Model(2, kCentres));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetDimension(), 2);
  EXPECT_EQ(model->GetClusterCount(), 4);

  const double sample[2] = {3, 1};
  int index = -2;
  EXPECT_EQ(model->FindNearest(sample, &index), 2.0);  // (4,0): 1 + 1
  EXPECT_EQ(index, 1);
  EXPECT_EQ(model->FindNearestIndex(sample), 1);

  // (2, 0) is 4 from both (0,0) and (4,0): the lower index wins.
  const double tie[2] = {2, 0};
  EXPECT_EQ(model->FindNearestIndex(tie), 0);
  model->FindNearest(tie, &index);
  EXPECT_EQ(index, 0);

  std::vector<Clusterer::Neighbour> nearest;
  model->FindNearestK(sample, &nearest, 6);
  ASSERT_EQ(nearest.size(), 6u);
  const int expectedOrder[] = {1, 0, 2, 3};
  const double expectedDistance[] = {2, 10, 13, 130};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(nearest[i].mIndex, expectedOrder[i]);
    EXPECT_EQ(nearest[i].mDistance, expectedDistance[i]);
  }
  for (int i = 4; i < 6; ++i) {
    EXPECT_EQ(nearest[i].mIndex, -1);
    EXPECT_EQ(nearest[i].mDistance, 1e39);
  }
  model->FindNearestK(sample, &nearest, 2);
  ASSERT_EQ(nearest.size(), 2u);
  EXPECT_EQ(nearest[1].mIndex, 0);
  model->FindNearestK(sample, &nearest, 0);
  EXPECT_TRUE(nearest.empty());

  std::vector<double> centre;
  model->GetCentre(3, &centre);
  EXPECT_EQ(centre, (std::vector<double>{10, 10}));
  model->GetCentre(4, &centre);
  EXPECT_TRUE(centre.empty()) << "an index past the clusters";
  std::vector<int64_t> members{5};
  model->GetMembers(1, &members);
  EXPECT_TRUE(members.empty());
  EXPECT_EQ(model->GetRepresentative(1), 0);
}

TEST(KMeansTest, ModelWithoutClusters) {
  const auto model = Load(Model(3, {}));
  ASSERT_NE(model, nullptr);
  const double sample[3] = {1, 2, 3};
  int index = 7;
  EXPECT_EQ(model->FindNearest(sample, &index), 1e39);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(model->FindNearestIndex(sample), -1);
}

TEST(KMeansTest, RoundTrip) {
  const std::vector<uint8_t> bytes = Model(2, kCentres);
  testing::AddFuzzSeed("km", "four-centres", bytes);
  const auto model = Load(bytes);
  ASSERT_NE(model, nullptr);
  StreamFile out;
  ASSERT_TRUE(model->Write(out.Get()));
  EXPECT_EQ(out.Bytes(), bytes);
}

TEST(KMeansTest, DamagedStreamsGiveNoModel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"wrong magic", RecordBuilder().Text("kn").Int(1).Int(0).Get()},
      {"dimension 0 with a cluster", RecordBuilder().Text("km").Int(0).Int(1).Get()},
      {"negative dimension", RecordBuilder().Text("km").Int(-4).Int(1).Real(1).Get()},
      {"negative count", RecordBuilder().Text("km").Int(2).Int(-1).Get()},
      {"centres beyond the bytes left", RecordBuilder().Text("km").Int(1 << 20).Int(1 << 10).Real(1).Get()},
      {"short last centre", RecordBuilder().Text("km").Int(2).Int(2).Reals({1, 2, 3}).Get()},
      {"short header", RecordBuilder().Text("km").Int(2).Get()},
      {"dimension 0 with a billion clusters", RecordBuilder().Text("km").Int(0).Int(1 << 30).Get()},
  };
  for (const Case& c : cases) {
    StreamFile file(c.bytes);
    EXPECT_EQ(CreateKMeans(file.Get()), nullptr) << c.name;
    if (std::string(c.name) == "wrong magic") {
      EXPECT_EQ(file.Position(), 2);
    }
    testing::AddFuzzSeed("km", std::string("damaged-") + std::to_string(&c - cases), c.bytes);
  }
}

// The training as its rule reads, one sample at a time on one thread, for the same generator.
std::vector<std::vector<double>> ReferenceTraining(std::vector<std::vector<double>> inData, int inK, int inEpochs,
                                                   double inRate) {
  const size_t dimension = inData.empty() ? 0 : inData[0].size();
  auto unit = [](std::vector<double>& row) {
    double sum = 0.0;
    for (double v : row) sum += v * v;
    const double scale = 1.0 / std::sqrt(sum);
    for (double& v : row) v *= scale;
  };
  for (auto& row : inData) unit(row);
  std::vector<std::vector<double>> centres(inK, std::vector<double>(dimension));
  for (auto& row : centres) {
    for (double& v : row) v = Rand15() / 32767.0 - 0.5;
    unit(row);
  }
  auto winner = [&](const std::vector<double>& x) {
    int best = -1;
    double bestValue = 0.0;
    for (int c = 0; c < inK; ++c) {
      double a = 0.0;
      for (size_t j = 0; j < dimension; ++j) a += centres[c][j] * x[j];
      if (!std::isnan(a) && (best < 0 || a > bestValue)) {
        best = c;
        bestValue = a;
      }
    }
    return best;
  };
  const int n = static_cast<int>(inData.size());
  for (int epoch = 0; epoch < inEpochs; ++epoch) {
    for (int i = 0; i < n; ++i) std::swap(inData[i], inData[Rand15() % n]);
    for (const auto& x : inData) {
      const int w = winner(x);
      if (w < 0) continue;
      for (size_t j = 0; j < dimension; ++j) centres[w][j] = (x[j] - centres[w][j]) * inRate + centres[w][j];
    }
  }
  std::vector<bool> used(inK);
  for (const auto& x : inData) {
    const int w = winner(x);
    if (w >= 0) used[w] = true;
  }
  std::vector<std::vector<double>> result;
  for (int c = 0; c < inK; ++c) {
    if (used[c]) result.push_back(centres[c]);
  }
  return result;
}

std::vector<std::vector<double>> Clusters(int inCount) {
  const double directions[3][4] = {{1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, -1, 1}};
  std::vector<std::vector<double>> data;
  for (int i = 0; i < inCount; ++i) {
    const double* d = directions[i % 3];
    const double wobble = 0.05 * ((i * 7919) % 11 - 5) / 5.0;
    data.push_back({d[0] * 3 + wobble, d[1] * 3 - wobble, d[2] * 3 + wobble * 0.5, d[3] * 3});
  }
  return data;
}

Matrix ToMatrix(const std::vector<std::vector<double>>& inRows) {
  Matrix m(static_cast<int>(inRows.size()), inRows.empty() ? 0 : static_cast<int>(inRows[0].size()));
  for (int i = 0; i < m.Rows(); ++i) {
    for (int j = 0; j < m.Columns(); ++j) m[i][j] = inRows[i][j];
  }
  return m;
}

TEST(KMeansTrainingTest, TwoEpochsEqualTheRuleOnTheWorkerPool) {
  WorkerPool::InitialiseWithCount(0, 8);
  std::vector<std::vector<double>> data = Clusters(60);
  data[17] = {0, 0, 0, 0};  // no direction: moves no centre
  const Matrix input = ToMatrix(data);

  SeedRand15(1);
  const auto expected = ReferenceTraining(data, 8, 2, 0.25);
  SeedRand15(1);
  Matrix centres;
  ::testing::internal::CaptureStdout();
  TrainKMeans(input, centres, 8, 2, 0.25);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(printed.rfind("# Starting KMeans\n# Initial clusters: 8\n# Iteration: 00001, Avg Weight Movement: ", 0), 0u);
  EXPECT_NE(printed.find(" \r# Iteration: 00002, Avg Weight Movement: "), std::string::npos);
  const std::string ending = " \r\n# Finished.\n";
  ASSERT_GE(printed.size(), ending.size());
  EXPECT_EQ(printed.substr(printed.size() - ending.size()), ending);

  ASSERT_EQ(centres.Rows(), static_cast<int>(expected.size()));
  ASSERT_EQ(centres.Columns(), 4);
  for (int c = 0; c < centres.Rows(); ++c) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(centres[c][j], expected[c][j]) << c << "," << j;
  }
  EXPECT_EQ(input[5][0], data[5][0]) << "the caller's data is unchanged";
}

// Enough centres and dimensions that each sample's activations go to the workers, on 1, 2 and 8.
TEST(KMeansTrainingTest, PooledActivationsEqualTheRule) {
  std::vector<std::vector<double>> data;
  for (int i = 0; i < 12; ++i) {
    std::vector<double> row(256);
    for (int j = 0; j < 256; ++j) row[j] = std::sin(0.37 * i * j + i);
    data.push_back(row);
  }
  SeedRand15(1);
  const auto expected = ReferenceTraining(data, 256, 1, 0.25);
  for (int workers : {1, 2, 8}) {
    WorkerPool::InitialiseWithCount(0, workers);
    SeedRand15(1);
    Matrix centres;
    ::testing::internal::CaptureStdout();
    TrainKMeans(ToMatrix(data), centres, 256, 1, 0.25);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(centres.Rows(), static_cast<int>(expected.size())) << workers;
    for (int c = 0; c < centres.Rows(); ++c) {
      for (int j = 0; j < 256; ++j) ASSERT_EQ(centres[c][j], expected[c][j]) << workers << ": " << c << "," << j;
    }
  }
}

// The AVX2 twin, finished by the plain function, gives the plain sums bit for bit, for counts of
// centres around its groups of four and thirty-two and for odd dimensions.
TEST(KMeansTrainingTest, ColumnActivationTwinMatchesThePlainSums) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(21);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int count : {1, 3, 4, 5, 31, 33, 37, 67}) {
    for (int dimension : {0, 1, 3, 7, 16}) {
      std::vector<double> columns(static_cast<size_t>(count) * static_cast<size_t>(dimension)), sample(16);
      for (double& v : columns) v = value(random);
      for (double& v : sample) v = value(random);
      // The rule: ascending j from 0.0, centre c's value j at columns[j x count + c].
      std::vector<double> rule(static_cast<size_t>(count));
      for (int c = 0; c < count; ++c) {
        double sum = 0.0;
        for (int j = 0; j < dimension; ++j) sum += columns[static_cast<size_t>(j * count + c)] * sample[j];
        rule[static_cast<size_t>(c)] = sum;
      }
      std::vector<double> plain(static_cast<size_t>(count), -7.0), twin(static_cast<size_t>(count), -7.0);
      ColumnActivationsPlain(sample.data(), columns.data(), count, dimension, 0, plain.data());
      const int done = ColumnActivationsAVX2(sample.data(), columns.data(), count, dimension, twin.data());
      EXPECT_EQ(done, count / 4 * 4) << count << "x" << dimension;
      ColumnActivationsPlain(sample.data(), columns.data(), count, dimension, done, twin.data());
      EXPECT_EQ(plain, rule) << count << "x" << dimension;
      EXPECT_EQ(twin, rule) << count << "x" << dimension;
    }
  }
}

TEST(KMeansTrainingTest, FindsHandMadeClusters) {
  const Matrix input = ToMatrix(Clusters(90));
  Matrix centres;
  ::testing::internal::CaptureStdout();
  TrainKMeans(input, centres, 8, 20, 0.25);
  ::testing::internal::GetCapturedStdout();
  ASSERT_GE(centres.Rows(), 3);
  ASSERT_LE(centres.Rows(), 8);
  const double directions[3][4] = {{1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, -1, 1}};
  for (const auto& d : directions) {
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    double best = -1.0;
    for (int c = 0; c < centres.Rows(); ++c) {
      double dot = 0.0, norm = 0.0;
      for (int j = 0; j < 4; ++j) {
        dot += centres[c][j] * d[j] / length;
        norm += centres[c][j] * centres[c][j];
      }
      best = std::max(best, dot / std::sqrt(norm));
    }
    EXPECT_GT(best, 0.99);
  }
}

TEST(KMeansTrainingTest, NoEpochsAndNoSamples) {
  const Matrix input = ToMatrix(Clusters(9));
  Matrix centres;
  ::testing::internal::CaptureStdout();
  TrainKMeans(input, centres, 5, 0, 0.25);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "# Starting KMeans\n# Initial clusters: 5\n\n# Finished.\n");
  ASSERT_GE(centres.Rows(), 1);
  ASSERT_LE(centres.Rows(), 5);
  for (int c = 0; c < centres.Rows(); ++c) {
    double norm = 0.0;
    for (int j = 0; j < 4; ++j) norm += centres[c][j] * centres[c][j];
    EXPECT_NEAR(norm, 1.0, 1e-12);
  }

  ::testing::internal::CaptureStdout();
  TrainKMeans(Matrix(0, 4), centres, 5, 3, 0.25);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(centres.Rows(), 0);
}

}  // namespace
}  // namespace vek
