#include "unit_webcam_service/playtime/learning/clusters/VectorTransform.h"

#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "tests/support/JPEGBuilder.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

using testing::RecordBuilder;
using testing::StreamFile;

TEST(VectorTransformTest, AppliesThePartsPresent) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    std::vector<double> in;
    std::vector<double> out;
  } cases[] = {
      {"nothing: a copy", RecordBuilder().Int(2).Int(2).Int(0).Int(0).Int(0).Get(), {3, 4, 99}, {3, 4}},
      {"mean and offset", RecordBuilder().Int(2).Int(2).Int(1).Reals({1, 2}).Int(1).Reals({10, 20}).Int(0).Get(),
       {3, 4}, {12, 22}},
      // [1 2 3; 0 -1 0] x (5, 6, 7) = (38, -6)
      {"matrix alone", RecordBuilder().Int(3).Int(2).Int(0).Int(0).Int(1).Reals({1, 2, 3, 0, -1, 0}).Get(),
       {5, 6, 7}, {38, -6}},
      // flags of any non-zero value count; (5,6,7) - (1,1,1) = (4,5,6): (4+10+18, -5) + (1, 1)
      {"all three, flag 7",
       RecordBuilder().Int(3).Int(2).Int(7).Reals({1, 1, 1}).Int(-1).Reals({1, 1}).Int(2).Reals({1, 2, 3, 0, -1, 0}).Get(),
       {5, 6, 7}, {33, -4}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.record;
    bytes.push_back(0xAB);  // the surrounding model goes on here
    StreamFile file(bytes);
    VectorTransform transform;
    ASSERT_TRUE(transform.Read(file.Get())) << c.name;
    EXPECT_EQ(file.Position(), static_cast<long>(c.record.size())) << c.name;
    std::vector<double> out{-1, -1, -1, -1};
    ASSERT_TRUE(transform.Apply(c.in, out)) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    testing::AddFuzzSeed("vector-transform", std::string("case-") + std::to_string(&c - cases), c.record);
  }
}

TEST(VectorTransformTest, DamagedRecordsFailAndKeepTheTransform) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"negative input size", RecordBuilder().Int(-1).Int(2).Int(0).Int(0).Int(1).Get()},
      {"negative output size", RecordBuilder().Int(2).Int(-3).Int(0).Int(0).Int(0).Get()},
      {"sizes differ without a matrix", RecordBuilder().Int(1).Int(3).Int(0).Int(0).Int(0).Get()},
      {"short mean", RecordBuilder().Int(2).Int(2).Int(1).Reals({1}).Get()},
      {"matrix beyond the bytes left", RecordBuilder().Int(40000).Int(40000).Int(0).Int(0).Int(1).Reals({1}).Get()},
      {"no matrix flag", RecordBuilder().Int(2).Int(2).Int(0).Int(0).Get()},
      {"a billion rows without columns", RecordBuilder().Int(0).Int(1 << 30).Int(0).Int(0).Int(1).Get()},
  };
  for (const Case& c : cases) {
    StreamFile good(RecordBuilder().Int(1).Int(1).Int(0).Int(1).Reals({5}).Int(0).Get());
    VectorTransform transform;
    ASSERT_TRUE(transform.Read(good.Get()));
    StreamFile file(c.record);
    EXPECT_FALSE(transform.Read(file.Get())) << c.name;
    std::vector<double> out;
    ASSERT_TRUE(transform.Apply({1}, out)) << c.name;
    EXPECT_EQ(out, (std::vector<double>{6})) << c.name;
    testing::AddFuzzSeed("vector-transform", std::string("damaged-") + std::to_string(&c - cases), c.record);
  }
}

TEST(VectorTransformTest, ApplyRefusesAShortInput) {
  StreamFile file(RecordBuilder().Int(3).Int(1).Int(0).Int(0).Int(1).Reals({1, 1, 1}).Get());
  VectorTransform transform;
  ASSERT_TRUE(transform.Read(file.Get()));
  std::vector<double> out{1};
  EXPECT_FALSE(transform.Apply({1, 2}, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vek
