// The feature model of "Data.dff" on files written by the tests: the blend of the local maps of
// the nearest clusters, the global matrix, the stretch into the depth image, and the files that
// must be refused.
#include "unit_webcam_service/playtime/depth/estimation/FeatureModel.h"

#include "tests/unit_webcam_service/playtime/depth/DepthModelFiles.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::gfx {
namespace {

Image Black(int32_t inFormat) {
  Image frame(24, 16, inFormat);
  frame.Clear();
  return frame;
}

using testing::AddTransform;
using testing::AsText;
using vek::testing::RecordBuilder;
using vek::testing::ScopedTempFolder;

RecordBuilder Header(const std::string& inName, int inWidth, int inHeight, int inNeighbours, int inSquared) {
  RecordBuilder record;
  record.Text("dffs").Int(int32_t(inName.size())).Text(inName).Int(77).Int(inWidth).Int(inHeight);
  record.Int(inNeighbours).Int(inSquared);
  return record;
}

// Features (x, y) pass unchanged to three clusters at squared distances 0, 2 and 1e12 from the
// origin, whose local maps give 1, 3 and 1000.
std::vector<uint8_t> ClusterModel(int inSquared, int inDimension = 2, int inLocalInputs = 2) {
  RecordBuilder record = Header("no-such-feature", 1, 1, 3, inSquared);
  AddTransform(record, 2, 2, {}, {}, {});
  AddTransform(record, 1, 1, {}, {}, {});
  record.Int(3).Text("km").Int(inDimension).Int(3);
  const double centres[3][2] = {{0, 0}, {1, 1}, {1e6, 0}};
  for (const auto& centre : centres)
    for (int d = 0; d < inDimension; ++d) record.Real(d < 2 ? centre[d] : 0.0);
  for (double value : {1.0, 3.0, 1000.0})
    AddTransform(record, inLocalInputs, 1, {}, {value}, std::vector<double>(size_t(inLocalInputs), 0.0));
  return record.Get();
}

// Features through a mean, a 2 x 2 matrix and an offset into 4 outputs of a 2 x 2 image.
std::vector<uint8_t> MatrixModel(const std::string& inName, int inInputs, int inWidth, int inHeight,
                                 int inMatrixRows = 4, int inMatrixColumns = 2) {
  RecordBuilder record = Header(inName, inWidth, inHeight, 1, 0);
  std::vector<double> select(size_t(2 * inInputs), 0.0);
  select[0] = 1.0;
  select[size_t(inInputs + 1)] = 1.0;
  AddTransform(record, inInputs, 2, std::vector<double>(size_t(inInputs), 1.0), {}, select);
  AddTransform(record, 4, 4, {}, {10, 20, 30, 40}, {});
  record.Int(0).Text("MATD").Int(inMatrixRows).Int(inMatrixColumns);
  const double values[] = {1, 2, 3, 4, 0, 1, -1, 0, 5, 5};
  for (int i = 0; i < inMatrixRows * inMatrixColumns; ++i) record.Real(values[i % 10]);
  return record.Get();
}

bool LoadBytes(FeatureModel& ioModel, const std::vector<uint8_t>& inBytes) {
  ScopedTempFolder folder;
  return ioModel.Load(vek::Path(vek::MBString(folder.Write("Data.dff", AsText(inBytes)))));
}

TEST(FeatureModel, NearestClustersBlendByInverseDistance) {
  FeatureModel model;
  ASSERT_TRUE(LoadBytes(model, ClusterModel(0)));
  std::vector<double> out;
  // The third cluster is too far to count: weights 1 / 0.01 and 1 / 2.01.
  ASSERT_TRUE(model.Evaluate({0.0, 0.0}, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0], (100.0 * 1 + 3 / 2.01) / (100.0 + 1 / 2.01), 1e-12);
  // Squared distances: 1 / 4.01 for the second.
  model.SetOptions(3, 1);
  ASSERT_TRUE(model.Evaluate({0.0, 0.0}, out));
  EXPECT_NEAR(out[0], (100.0 * 1 + 3 / 4.01) / (100.0 + 1 / 4.01), 1e-12);
  // The nearest only, and none at all.
  model.SetOptions(1, 0);
  ASSERT_TRUE(model.Evaluate({0.0, 0.0}, out));
  EXPECT_NEAR(out[0], 1.0, 1e-12);
  model.SetOptions(0, 0);
  ASSERT_TRUE(model.Evaluate({0.0, 0.0}, out));
  EXPECT_EQ(out[0], 0.0);
  // More neighbours than clusters ask for no more than all of them.
  model.SetOptions(1 << 30, 0);
  ASSERT_TRUE(model.Evaluate({0.0, 0.0}, out));
  EXPECT_NEAR(out[0], (100.0 * 1 + 3 / 2.01) / (100.0 + 1 / 2.01), 1e-12);
  // A short feature vector reads as zeros past its end.
  model.SetOptions(1, 0);
  ASSERT_TRUE(model.Evaluate({}, out));
  EXPECT_NEAR(out[0], 1.0, 1e-12);
}

TEST(FeatureModel, GlobalMatrixAndTheDepthImage) {
  FeatureModel model;
  ASSERT_TRUE(LoadBytes(model, MatrixModel("no-such-feature", 2, 2, 2)));
  std::vector<double> out;
  // v = (3, 5) - 1 = (2, 4); matrix rows (1 2) (3 4) (0 1) (-1 0) give 10, 22, 4, -2; plus offsets.
  ASSERT_TRUE(model.Evaluate({3.0, 5.0}, out));
  EXPECT_EQ(out, (std::vector<double>{20, 42, 34, 38}));
  // The unknown name loads, but nothing can be predicted.
  Image untouched(3, 3, PixelFormat_UInt8);
  EXPECT_FALSE(model.Predict(Black(PixelFormat_UInt8), untouched));
  EXPECT_EQ(untouched.GetWidth(), 3u);
  EXPECT_FALSE(model.WantsFullFrame());

  // "z24x16" of a black frame: features 0, v = -1, results 7, 13, 29, 41.
  ASSERT_TRUE(LoadBytes(model, MatrixModel("z24x16", 384, 2, 2)));
  EXPECT_FALSE(model.WantsFullFrame());
  Image depth(5, 5, PixelFormat_RGB);
  ASSERT_TRUE(model.Predict(Black(PixelFormat_UInt8), depth));
  ASSERT_EQ(depth.GetWidth(), 2u);
  ASSERT_EQ(depth.GetFormat(), PixelFormat_UInt8);
  // s = 255.5 / 34: 0, 6 x s = 45.09, 22 x s = 165.3, 34 x s = 255.5.
  EXPECT_EQ(depth.GetRow(0)[0], 0);
  EXPECT_EQ(depth.GetRow(0)[1], 45);
  EXPECT_EQ(depth.GetRow(1)[0], 165);
  EXPECT_EQ(depth.GetRow(1)[1], 255);
  // Only the first W x H results are stretched: a 1 x 1 image has no range and is 0.
  ASSERT_TRUE(LoadBytes(model, MatrixModel("rgb24x16", 1152, 1, 1)));
  EXPECT_TRUE(model.WantsFullFrame());
  ASSERT_TRUE(model.Predict(Black(PixelFormat_RGB), depth));
  ASSERT_EQ(depth.GetWidth(), 1u);
  EXPECT_EQ(depth.GetRow(0)[0], 0);
}

TEST(FeatureModel, MalformedFilesAreRefused) {
  std::vector<uint8_t> longName = Header(std::string(256, 'n'), 1, 1, 1, 0).Get();
  RecordBuilder nameBeyond;
  nameBeyond.Text("dffs").Int(1000).Text("z24x16");
  RecordBuilder negative;
  negative.Text("dffs").Int(-1).Int(0).Int(1).Int(1).Int(1).Int(0);
  std::vector<uint8_t> noKMeans = ClusterModel(0);
  const std::string km = "km";
  std::search(noKMeans.begin(), noKMeans.end(), km.begin(), km.end())[0] = 'x';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"wrong magic", RecordBuilder().Text("dffS").Int(0).Get()},
      {"name over 255 bytes", longName},
      {"name beyond the file", nameBeyond.Get()},
      {"negative name length", negative.Get()},
      {"more pixels than outputs", MatrixModel("z24x16", 384, 3, 2)},
      {"no pixels", MatrixModel("z24x16", 384, 0, 2)},
      {"matrix rows other than the output's inputs", MatrixModel("z24x16", 384, 2, 2, 3, 2)},
      {"matrix columns other than the input's outputs", MatrixModel("z24x16", 384, 2, 2, 4, 3)},
      {"cluster dimension other than the input's outputs", ClusterModel(0, 3, 2)},
      {"local inputs other than the input's outputs", ClusterModel(0, 2, 3)},
      {"no k-means model", noKMeans},
  };
  for (const Case& c : cases) {
    FeatureModel model;
    EXPECT_FALSE(LoadBytes(model, c.bytes)) << c.what;
  }
  testing::AddDepthModelSeed(4, "clusters", ClusterModel(1));
  testing::AddDepthModelSeed(4, "matrix", MatrixModel("z24x16", 384, 2, 2));
  for (const std::vector<uint8_t>& whole : {ClusterModel(1), MatrixModel("z24x16", 384, 2, 2)}) {
    FeatureModel model;
    ASSERT_TRUE(LoadBytes(model, whole));
    for (size_t cut : {size_t(3), size_t(6), size_t(30), whole.size() / 2, whole.size() - 1})
      EXPECT_FALSE(LoadBytes(model, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)))) << cut;
  }
  FeatureModel model;
  EXPECT_FALSE(model.Load(vek::Path(vek::MBString("/nonexistent/Data.dff"))));
}

}  // namespace
}  // namespace vek::gfx
