#include "unit_lumora_ai_tf/TensorModelFile.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/OnnxTestModel.h"

#include <gtest/gtest.h>

namespace {

using lumora::tf::TensorModelFile;
using vek::testing::TensorModelRecord;
using vek::testing::WriteTensorModelFile;

bool Parse(const std::string& inBytes, TensorModelFile& outFile, std::string* outReason = nullptr) {
  return outFile.Parse(reinterpret_cast<const uint8_t*>(inBytes.data()), inBytes.size(), outReason);
}

TEST(TensorModelFileTest, ReadsEveryRecordWithItsNameAndInput) {
  const std::string file =
      WriteTensorModelFile({{"general", 256, 256, "abc"}, {"a-name-of-16-chr", 256, 144, std::string(1000, 'x')}});
  vek::testing::AddFuzzSeed("tensormodel", "two-networks", vek::testing::Bytes(file.begin(), file.end()));
  TensorModelFile model;
  ASSERT_TRUE(Parse(file, model));
  ASSERT_EQ(model.Entries().size(), 2u);
  EXPECT_EQ(model.Entries()[0].mName, "general");
  EXPECT_EQ(model.Entries()[0].mInputWidth, 256);
  EXPECT_EQ(model.Entries()[0].mInputHeight, 256);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(model.Entries()[0].mNetwork), model.Entries()[0].mNetworkSize),
            "abc");
  // A name that fills its 16 bytes has no terminator.
  EXPECT_EQ(model.Entries()[1].mName, "a-name-of-16-chr");
  EXPECT_EQ(model.Entries()[1].mInputHeight, 144);
  EXPECT_EQ(model.Entries()[1].mNetworkSize, 1000u);
  // The second network starts after the first's 12 + 16 + 12 + 3 bytes.
  EXPECT_EQ(model.Entries()[1].mNetwork, reinterpret_cast<const uint8_t*>(file.data()) + 12 + 28 + 3 + 28);
}

TEST(TensorModelFileTest, RefusesDamagedFiles) {
  const std::string good = WriteTensorModelFile({{"general", 256, 256, "abcd"}});
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  std::string hugeSize = good;
  hugeSize[12 + 16 + 8] = char(0xFF);  // the size field's low byte: 255 bytes claimed, 4 there
  std::string allOnes = good;
  for (int i = 0; i < 4; ++i) allOnes[12 + 16 + 8 + i] = char(0xFF);
  struct Case {
    const char* mWhat;
    std::string mBytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"magic only", "LVTF"},
      {"wrong magic (another key)", wrongMagic},
      {"version 2", WriteTensorModelFile({{"general", 256, 256, "abcd"}}, 2)},
      {"no networks", WriteTensorModelFile({})},
      {"nine networks", WriteTensorModelFile(std::vector<TensorModelRecord>(9, {"n", 16, 16, "a"}))},
      {"record cut short", good.substr(0, 12 + 20)},
      {"network cut short", good.substr(0, good.size() - 1)},
      {"size beyond the file", hugeSize},
      {"size of 4 GiB - 1", allOnes},
      {"empty network", WriteTensorModelFile({{"general", 256, 256, ""}})},
      {"bytes after the last network", good + "z"},
      {"input side 7", WriteTensorModelFile({{"general", 7, 256, "abcd"}})},
      {"input side 4097", WriteTensorModelFile({{"general", 256, 4097, "abcd"}})},
  };
  for (const Case& c : cases) {
    TensorModelFile model;
    std::string reason;
    EXPECT_FALSE(Parse(c.mBytes, model, &reason)) << c.mWhat;
    EXPECT_FALSE(reason.empty()) << c.mWhat;
    EXPECT_TRUE(model.Entries().empty()) << c.mWhat;
  }
  TensorModelFile model;
  EXPECT_TRUE(Parse(good, model));
  EXPECT_FALSE(model.Parse(nullptr, 10, nullptr));
}

}  // namespace
