#include "vek/MetaData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vek::MetaData;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes AreaOf(const MetaData& inData) {
  const vek::ByteBuffer& area = inData.GetEntries();
  return Bytes(area.GetData(), area.GetData() + area.GetSize());
}

vek::ByteBuffer BufferOf(const Bytes& inBytes) { return vek::ByteBuffer(inBytes.data(), uint32_t(inBytes.size())); }

TEST(MetaData, AppendedEntriesAreLaidOutExactly) {
  MetaData data;
  EXPECT_EQ(data.GetVersion(), 2);
  ASSERT_TRUE(data.SetString("k", "abc"));
  Bytes expected = {0, 0, 0, 1, 'k', 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x38, 'a', 'b', 'c'};
  Bytes area = AreaOf(data);
  ASSERT_EQ(area.size(), 73u);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 20), expected);

  ASSERT_TRUE(data.SetInt("n", 1));
  area = AreaOf(data);
  ASSERT_EQ(area.size(), 86u);
  EXPECT_EQ(Bytes(area.begin() + 73, area.end()), (Bytes{0, 0, 0, 1, 'n', 0, 0, 0, 2, 1, 0, 0, 0}));
  EXPECT_EQ(data.GetCount(), 2u);
  EXPECT_EQ(data.GetOffset(1), 73u);

  // Room: trunc(size x 1.2), at least 56, at most size + 512.
  MetaData rooms;
  rooms.SetBinary("big", vek::ByteBuffer(5000u));
  uint32_t reserved = 0;
  ASSERT_TRUE(rooms.GetEntries().ReadBigEndian(reserved, 4, 4 + 3 + 4 + 4));
  EXPECT_EQ(reserved, 5512u);
  rooms.SetBinary("mid", vek::ByteBuffer(1000u));
  ASSERT_TRUE(rooms.GetEntries().ReadBigEndian(reserved, 4, rooms.GetOffset(1) + 4 + 3 + 4 + 4));
  EXPECT_EQ(reserved, 1200u);
}

TEST(MetaData, RewritingGrowsInPlaceOrMovesLaterEntries) {
  MetaData data;
  data.SetString("k", "abc");
  data.SetInt("n", 1);
  ASSERT_TRUE(data.SetString("k", std::string(50, 'x')));  // fits the room of 56
  EXPECT_EQ(data.GetOffset(1), 73u);
  const std::string hundred(100, 'y');
  ASSERT_TRUE(data.SetString("k", hundred));
  uint32_t reserved = 0;
  ASSERT_TRUE(data.GetEntries().ReadBigEndian(reserved, 4, 13));
  EXPECT_EQ(reserved, 120u);
  EXPECT_EQ(data.GetOffset(1), 137u);
  std::string text;
  ASSERT_TRUE(data.GetString("k", text));
  EXPECT_EQ(text, hundred);
  int32_t number = 0;
  ASSERT_TRUE(data.GetInt("n", number));
  EXPECT_EQ(number, 1);
  ASSERT_TRUE(data.SetInt("n", -7));
  ASSERT_TRUE(data.GetInt("n", number));
  EXPECT_EQ(number, -7);

  // A different type for an existing key changes nothing.
  const Bytes before = AreaOf(data);
  EXPECT_FALSE(data.SetInt("k", 5));
  EXPECT_FALSE(data.SetString("n", "x"));
  EXPECT_EQ(AreaOf(data), before);
}

TEST(MetaData, TypedReadsAndTextForms) {
  MetaData data;
  data.SetInt("int", -5);
  data.SetBool("flag", 1);
  data.SetBool("off", 0);
  data.SetDouble("pi", 0.1);
  data.SetDouble("big", 1234567.0);
  data.SetBinary("blob", vek::ByteBuffer(10u));
  data.SetString("empty", "");
  const struct {
    const char* key;
    bool ok;
    const char* text;
  } cases[] = {
      {"int", true, "-5"},       {"flag", true, "true"},  {"off", true, "false"},
      {"pi", true, "0.1"},       {"big", true, "1.23457e+06"}, {"blob", true, "<raw data, 10 bytes>"},
      {"empty", false, ""},      {"missing", false, ""},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(data.GetString(c.key, text), c.ok) << c.key;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << c.key;
    }
  }
  EXPECT_EQ(data.GetType("missing"), MetaData::kAbsent);
  EXPECT_EQ(data.GetType("pi"), MetaData::kDouble);
  uint8_t flag = 0;
  EXPECT_TRUE(data.GetBool("flag", flag));
  EXPECT_EQ(flag, 1);
  int32_t number;
  EXPECT_FALSE(data.GetInt("flag", number));
  double value = 0;
  EXPECT_TRUE(data.GetDouble("pi", value));
  EXPECT_EQ(value, 0.1);
  vek::ByteBuffer bytes;
  EXPECT_TRUE(data.GetBinary("int", bytes));  // the value bytes of any type
  EXPECT_EQ(bytes.GetSize(), 4u);
  EXPECT_EQ(bytes.GetByte(0), 0xFB);
  std::string key;
  EXPECT_TRUE(data.GetKey(2, key));
  EXPECT_EQ(key, "off");
  EXPECT_FALSE(data.GetKey(7, key));
}

TEST(MetaData, RemoveShiftsLaterOffsets) {
  MetaData data;
  data.SetString("k", "abc");
  data.SetInt("n", 1);
  data.SetBool("b", 1);
  ASSERT_TRUE(data.Remove("k"));
  EXPECT_FALSE(data.Remove("k"));
  EXPECT_EQ(data.GetCount(), 2u);
  EXPECT_EQ(data.GetOffset(0), 0u);
  EXPECT_EQ(data.GetOffset(1), 13u);
  int32_t number = 0;
  EXPECT_TRUE(data.GetInt("n", number));
  EXPECT_EQ(number, 1);
  EXPECT_EQ(AreaOf(data).size(), 13u + 10u);
  data.Clear();
  EXPECT_EQ(data.GetCount(), 0u);
  EXPECT_FALSE(data.HasKey("n"));
}

TEST(MetaData, SerialisedBlockRoundTrips) {
  MetaData data;
  data.SetString("name", "photo");
  data.SetDouble("aspect", 1.5);
  vek::ByteBuffer block;
  data.Serialize(block);
  EXPECT_EQ(block.GetByte(0), 2);
  MetaData back;
  ASSERT_TRUE(back.Parse(block, false));
  EXPECT_EQ(back.GetCount(), 2u);
  std::string text;
  ASSERT_TRUE(back.GetString("name", text));
  EXPECT_EQ(text, "photo");
  double aspect = 0;
  ASSERT_TRUE(back.GetDouble("aspect", aspect));
  EXPECT_EQ(aspect, 1.5);

  // Hashed keys: x 33 plus each byte, from 0.
  MetaData hashed;
  ASSERT_TRUE(hashed.Parse(block, true));
  std::string key;
  hashed.GetKey(0, key);
  const uint32_t expected = ((((0u * 33 + 'n') * 33 + 'a') * 33 + 'm') * 33 + 'e');
  char golden[11];
  std::snprintf(golden, sizeof golden, "0x%08x", expected);
  EXPECT_EQ(key, golden);
  EXPECT_TRUE(hashed.HasKey(golden));
}

TEST(MetaData, VersionOneUsesTwoByteFields) {
  // version 1, one entry, table at 9 + 11.
  const Bytes block = {1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 1, 'x', 0, 0, 0, 2, 42, 0, 0, 0, 0, 0, 0, 0};
  MetaData data;
  ASSERT_TRUE(data.Parse(BufferOf(block), false));
  EXPECT_EQ(data.GetVersion(), 1);
  int32_t number = 0;
  ASSERT_TRUE(data.GetInt("x", number));
  EXPECT_EQ(number, 42);
  ASSERT_TRUE(data.SetString("t", "hi"));
  uint32_t reserved = 0;
  ASSERT_TRUE(data.GetEntries().ReadBigEndian(reserved, 2, data.GetOffset(1) + 2 + 1 + 4 + 2));
  EXPECT_EQ(reserved, 56u);
  std::string text;
  ASSERT_TRUE(data.GetString("t", text));
  EXPECT_EQ(text, "hi");
}

TEST(MetaData, BadBlocksAreRefusedAndChangeNothing) {
  MetaData data;
  data.SetInt("keep", 3);
  const Bytes before = AreaOf(data);
  // Two entries of 13 bytes each: "a" at 0 and "b" at 13.
  Bytes good = {2, 0, 0, 0, 2, 0, 0, 0, 35};
  for (const char key : {'a', 'b'}) {
    const Bytes entry = {0, 0, 0, 1, uint8_t(key), 0, 0, 0, 2, 1, 0, 0, 0};
    good.insert(good.end(), entry.begin(), entry.end());
  }
  const Bytes table = {0, 0, 0, 0, 0, 0, 0, 13};
  good.insert(good.end(), table.begin(), table.end());
  MetaData check;
  ASSERT_TRUE(check.Parse(BufferOf(good), false));

  Bytes close = good;
  close[close.size() - 1] = 4;  // offsets 4 bytes apart
  Bytes emptyKey = good;
  emptyKey[9 + 3] = 0;  // key length 0
  Bytes hugeCount = good;
  hugeCount[1] = 0x7F;
  Bytes tableOutside = good;
  tableOutside[8] = 200;
  Bytes keyOutside = good;
  keyOutside[9 + 13 + 3] = 200;
  Bytes noArea = {2, 0, 0, 0, 0, 0, 0, 0, 9};
  for (const Bytes& bad : {close, emptyKey, hugeCount, tableOutside, keyOutside, noArea, Bytes{2, 0, 0}}) {
    EXPECT_FALSE(data.Parse(BufferOf(bad), false));
    EXPECT_EQ(AreaOf(data), before);
    EXPECT_TRUE(data.HasKey("keep"));
  }
}

}  // namespace
