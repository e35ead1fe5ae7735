#include "vek/ByteBuffer.h"
#include "vek/Compression.h"
#include "vek/KeyedDataError.h"
#include "vek/Path.h"
#include "vek/Registry.h"

#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace vek {
namespace {

std::string Text(const ByteBuffer& inBuffer) {
  return std::string(reinterpret_cast<const char*>(inBuffer.GetData()), inBuffer.GetSize());
}

class DataFilesTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(DataFilesTest, LoadFileReadsWholeFilesOnly) {
  ByteBuffer buffer(reinterpret_cast<const uint8_t*>("old"), 3);
  EXPECT_EQ(buffer.LoadFile(Path(MBString(mFolder.Write("model.bin", std::string("ab\0cd", 5))))), 5u);
  EXPECT_EQ(Text(buffer), std::string("ab\0cd", 5));

  // Empty, missing and folder paths give 0 and leave the buffer as it was.
  for (const std::string& path : {mFolder.Write("empty.bin", ""), mFolder.File("missing.bin"), mFolder.Path()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(buffer.LoadFile(Path(MBString(path))), 0u);
    EXPECT_EQ(Text(buffer), std::string("ab\0cd", 5));
  }

  // A wrapped buffer too small for the file is not written past.
  uint8_t area[4] = {'w', 'x', 'y', 'z'};
  ByteBuffer wrapped(area, 2, false);
  EXPECT_EQ(wrapped.LoadFile(Path(MBString(mFolder.Write("big.bin", "0123456789")))), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 4), "wxyz");
}

TEST_F(DataFilesTest, LoadDataFileFollowsTheRecordedPath) {
  const std::string recorded = mFolder.Write("store/face.model", "recorded");
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Files\\face.model", MBString(recorded)));
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.LoadDataFile("face.model"));
  EXPECT_EQ(Text(buffer), "recorded");

  // Without a usable record the name itself is the path, relative to the current folder.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(mFolder.Path().c_str()), 0);
  mFolder.Write("local.table", "local");
  mFolder.Write("stale.table", "beside");
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Files\\stale.table", MBString(mFolder.File("gone/stale.table"))));
  const bool local = buffer.LoadDataFile("local.table");
  const std::string localText = Text(buffer);
  const bool stale = buffer.LoadDataFile("stale.table");
  const std::string staleText = Text(buffer);
  const bool nothing = buffer.LoadDataFile("nothing.table");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(local);
  EXPECT_EQ(localText, "local");
  EXPECT_TRUE(stale);
  EXPECT_EQ(staleText, "beside");
  EXPECT_FALSE(nothing);
}

TEST(Compression, SmallBlocksRoundTrip) {
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ByteBuffer packed;
  ASSERT_TRUE(DeflateToBuffer(data, sizeof data, packed));
  // A zlib stream of level 1: header 78 01, 10 stored-ish bytes and the Adler-32 trailer.
  ASSERT_GE(packed.GetSize(), 6u);
  EXPECT_LT(packed.GetSize(), 128u);
  EXPECT_EQ(packed.GetData()[0], 0x78);
  EXPECT_EQ(packed.GetData()[1], 0x01);
  // Adler-32 of 1..10, big-endian: a = 1 + 55 = 56, b = the sum of the running a values
  // 2 + 4 + 7 + 11 + 16 + 22 + 29 + 37 + 46 + 56 = 230.
  const uint32_t size = packed.GetSize();
  EXPECT_EQ(packed.GetByte(size - 4), 0x00);
  EXPECT_EQ(packed.GetByte(size - 3), 0xE6);
  EXPECT_EQ(packed.GetByte(size - 2), 0x00);
  EXPECT_EQ(packed.GetByte(size - 1), 0x38);

  uint8_t exact[10] = {};
  EXPECT_TRUE(InflateToMemory(packed.GetData(), size, exact, sizeof exact));
  EXPECT_EQ(std::vector<uint8_t>(exact, exact + 10), std::vector<uint8_t>(data, data + 10));
  uint8_t shortArea[9] = {};
  EXPECT_FALSE(InflateToMemory(packed.GetData(), size, shortArea, sizeof shortArea));
  // Room to spare is not an error: the stream ended.
  uint8_t longArea[11] = {};
  EXPECT_TRUE(InflateToMemory(packed.GetData(), size, longArea, sizeof longArea));
}

TEST(Compression, LargeBlocksGrowTheBufferAndBadStreamsFail) {
  std::vector<uint8_t> noise(300000);
  std::mt19937 random(7);
  for (uint8_t& byte : noise) byte = uint8_t(random());
  ByteBuffer packed(reinterpret_cast<const uint8_t*>("previous content that is longer than a hundred and twenty-eight "
                                                     "bytes so the buffer keeps its own length at the start ......"),
                    140);
  ASSERT_TRUE(DeflateToBuffer(noise.data(), uint32_t(noise.size()), packed));
  EXPECT_GT(packed.GetSize(), noise.size());  // noise does not shrink
  std::vector<uint8_t> back(noise.size());
  ASSERT_TRUE(InflateToMemory(packed.GetData(), packed.GetSize(), back.data(), uint32_t(back.size())));
  EXPECT_EQ(back, noise);

  // Cut, damaged and foreign streams.
  EXPECT_FALSE(InflateToMemory(packed.GetData(), packed.GetSize() - 1, back.data(), uint32_t(back.size())));
  std::vector<uint8_t> damaged(packed.GetData(), packed.GetData() + packed.GetSize());
  damaged[damaged.size() - 2] ^= 0xFF;  // the checksum
  EXPECT_FALSE(InflateToMemory(damaged.data(), uint32_t(damaged.size()), back.data(), uint32_t(back.size())));
  const uint8_t foreign[] = "not a zlib stream";
  EXPECT_FALSE(InflateToMemory(foreign, sizeof foreign, back.data(), uint32_t(back.size())));

  // A wrapped buffer that cannot grow fails without writing past its end.
  uint8_t area[64];
  std::fill(std::begin(area), std::end(area), 0xAB);
  ByteBuffer wrapped(area, 32, false);
  EXPECT_FALSE(DeflateToBuffer(noise.data(), 4096, wrapped));
  EXPECT_LE(wrapped.GetSize(), 32u);
  EXPECT_EQ(area[32], 0xAB);
  EXPECT_EQ(area[63], 0xAB);
}

TEST(KeyedDataError, IsTheNodeOfEveryMissingChild) {
  KeyedDataError& error = KeyedDataError::Instance();
  EXPECT_EQ(error.GetChild("anything"), &error);
  EXPECT_EQ(error.GetChildAt(3)->GetChild("deeper"), &error);
  EXPECT_EQ(error.GetParent(), nullptr);
  EXPECT_EQ(error.GetName(), MBString("error"));
  EXPECT_TRUE(error.GetString().IsEmpty());
  EXPECT_EQ(error.GetValue().GetType(), Variant::kUndefined);
  EXPECT_TRUE(error.GetDocumentName().IsEmpty());

  const struct {
    int mSize;
    std::u16string mText;
  } cases[] = {{10, u"error"}, {5, u"error"}, {4, u"e..."}, {3, u"..."}, {2, u".."}, {1, u"."}, {0, u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mSize);
    char16_t area[12];
    std::fill(std::begin(area), std::end(area), u'#');
    const int written = error.CopyName(area, c.mSize);
    EXPECT_EQ(written, int(c.mText.size()));
    EXPECT_EQ(std::u16string(area, size_t(written)), c.mText);
    EXPECT_EQ(area[written], u'#');  // no terminator
  }
}

}  // namespace
}  // namespace vek
