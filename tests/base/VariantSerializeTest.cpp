#include "vek/IByteStream.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using vek::Variant;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes SerializeOf(const Variant& inValue) {
  int size = -1;
  std::unique_ptr<uint8_t[]> bytes(inValue.SerializeToArray(&size));
  return Bytes(bytes.get(), bytes.get() + size);
}

Variant Blob(int inSubtype, const Bytes& inBytes) {
  Variant value;
  value.SetBinary(inSubtype, vek::ByteBuffer(inBytes.data(), uint32_t(inBytes.size())));
  return value;
}

TEST(VariantSerialize, ByteExactForms) {
  Variant intMap(Variant::kIntMap);
  Variant sample;
  sample["b"] = 1;
  sample["a"][0] = true;
  Variant keyed;
  keyed.IntKeyed(300) = Variant();
  const struct {
    const char* name;
    Variant value;
    Bytes bytes;
  } cases[] = {
      {"int 254", Variant(254), {0x01, 0xFE}},
      {"int 255", Variant(255), {0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
      {"int -1", Variant(-1), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"string", Variant("abc"), {0x04, 0x03, 0x61, 0x62, 0x63}},
      {"true", Variant(true), {0x02, 0x01}},
      {"empty int map", intMap, {0x05, 0x00}},
      {"undefined", Variant(), {0x00}},
      {"invalid", Variant::GetInvalid(), {0xFF}},
      {"double 1.0", Variant(1.0), {0x03, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"string map in key order",
       sample,
       {0x06, 0x02, 0x01, 'a', 0x07, 0x01, 0x02, 0x01, 0x01, 'b', 0x01, 0x01}},
      {"int key 300", keyed, {0x05, 0x01, 0xFF, 0x2C, 0x01, 0x00, 0x00, 0x00}},
      {"binary", Blob(210, {9, 8}), {0x08, 0xD2, 0x02, 9, 8}},
      {"blank binary", Variant(Variant::kBinary), {0x08, 0x00, 0x00}},
      {"empty array", Variant(Variant::kArray), {0x07, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SerializeOf(c.value), c.bytes) << c.name;
    EXPECT_EQ(c.value.GetSerializedSize(), int(c.bytes.size())) << c.name;
    Variant back;
    EXPECT_EQ(back.Deserialize(c.bytes.data(), int(c.bytes.size())), int(c.bytes.size())) << c.name;
    EXPECT_EQ(back.GetType(), c.value.GetType()) << c.name;
    EXPECT_EQ(back, c.value) << c.name;
  }
}

TEST(VariantSerialize, StringLengthsAcrossThePackedLimit) {
  for (const size_t length : {size_t(254), size_t(255), size_t(70000)}) {
    const Variant text(std::string(length, 'q'));
    const Bytes bytes = SerializeOf(text);
    EXPECT_EQ(bytes.size(), length + (length >= 255 ? 6 : 2)) << length;
    Variant back;
    EXPECT_EQ(back.Deserialize(bytes.data(), int(bytes.size())), int(bytes.size()));
    EXPECT_EQ(back, text);
  }
}

TEST(VariantSerialize, DeserializeHonoursTheLimit) {
  const Bytes bytes = {0x01, 0xFF, 0x00, 0x01, 0x00, 0x00};
  Variant value;
  EXPECT_EQ(value.Deserialize(bytes.data(), 5), -1);
  EXPECT_EQ(value.Deserialize(bytes.data(), 6), 6);
  EXPECT_EQ(value.AsInt(), 256);
  EXPECT_EQ(value.Deserialize(bytes.data(), -1), 6);
  EXPECT_EQ(value.AsInt(), 256);
  EXPECT_EQ(value.Deserialize(bytes.data(), 0), -1);
  // Trailing bytes are not looked at.
  const Bytes trailing = {0x02, 0x00, 0x77, 0x77};
  EXPECT_EQ(value.Deserialize(trailing.data(), 4), 2);
  EXPECT_FALSE(value.AsBool(true));
  for (const uint8_t tag : {uint8_t(0x09), uint8_t(0xD2), uint8_t(0x80)}) {
    EXPECT_EQ(value.Deserialize(&tag, 1), -1) << int(tag);
    EXPECT_EQ(value.GetType(), Variant::kInvalid);
  }
  // A negative count leaves the container empty.
  const Bytes negative = {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(value.Deserialize(negative.data(), 6), 6);
  EXPECT_EQ(value.GetType(), Variant::kArray);
  EXPECT_EQ(value.GetCount(), 0);
}

TEST(VariantSerialize, CorruptAndHostileInputIsRefused) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"huge array count", {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"huge map count", {0x06, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00}},
      {"count above the bytes left", {0x07, 0x03, 0x00, 0x00}},
      {"string longer than the data", {0x04, 0x05, 'a', 'b'}},
      {"huge string length", {0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"cut double", {0x03, 0x00, 0x00}},
      {"cut packed number", {0x01, 0xFF, 0x01}},
      {"cut bool", {0x02}},
      {"cut binary", {0x08, 0x00, 0x04, 0x01}},
      {"cut map key", {0x06, 0x01, 0x03, 'a'}},
      {"bad nested tag", {0x07, 0x01, 0x0C}},
  };
  for (const auto& c : cases) {
    // The bytes sit at the end of their own block, so any read past the limit would be seen by the
    // address sanitiser and by the result.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    Variant value;
    EXPECT_EQ(value.Deserialize(exact.get(), int(c.bytes.size())), -1) << c.name;
  }
  // Entries read before the failure stay.
  const Bytes partial = {0x07, 0x02, 0x01, 0x05, 0x04, 0x09};
  Variant value;
  EXPECT_EQ(value.Deserialize(partial.data(), int(partial.size())), -1);
  EXPECT_EQ(value[0].AsInt(), 5);
}

TEST(VariantSerialize, ContainersReadIntoAValueThatHeldANumberStartEmpty) {
  // Empty and refused containers make no holder of their own: none may be taken from the
  // number's bytes (a crash when the value goes, or entries that were never read).
  const struct {
    const char* name;
    Bytes bytes;
    int consumed;
  } cases[] = {
      {"empty array", {0x07, 0x00}, 2},
      {"empty string map", {0x06, 0x00}, 2},
      {"empty int map", {0x05, 0x00}, 2},
      {"array count above the bytes left", {0x07, 0x0A, 0x0A}, -1},
  };
  for (const auto& c : cases) {
    for (const Variant& number : {Variant(-1.5e300), Variant(-1)}) {
      Variant value = number;
      EXPECT_EQ(value.Deserialize(c.bytes.data(), int(c.bytes.size())), c.consumed) << c.name;
      EXPECT_EQ(value.GetCount(), 0) << c.name;
      value = Variant(7);  // releases whatever the read left
    }
  }
}

TEST(VariantSerialize, DeepNestingIsRefusedNotOverflowed) {
  Bytes nested;
  for (int i = 0; i < 200000; ++i) {
    nested.push_back(0x07);
    nested.push_back(0x01);
  }
  nested.push_back(0x00);
  Variant value;
  EXPECT_EQ(value.Deserialize(nested.data(), int(nested.size())), -1);
}

TEST(VariantSerialize, LaterDuplicateKeyWins) {
  const Bytes bytes = {0x06, 0x02, 0x01, 'k', 0x01, 0x01, 0x01, 'k', 0x01, 0x02};
  Variant value;
  EXPECT_EQ(value.Deserialize(bytes.data(), int(bytes.size())), int(bytes.size()));
  EXPECT_EQ(value.GetCount(), 1);
  EXPECT_EQ(value["k"].AsInt(), 2);
}

Variant RandomValue(std::mt19937& ioRandom, int inDepth) {
  switch (ioRandom() % (inDepth > 3 ? 5 : 9)) {
    case 0: return Variant(int(ioRandom()));
    case 1: return Variant(ioRandom() % 2 == 0);
    case 2: return Variant(double(ioRandom()) / 7.0);
    case 3: return Variant(std::string(ioRandom() % 300, char('a' + ioRandom() % 26)));
    case 4: return Variant();
    case 5: {
      Variant map(Variant::kIntMap);
      for (int i = int(ioRandom() % 5); i > 0; --i) map.IntKeyed(int(ioRandom()) - 1000) = RandomValue(ioRandom, inDepth + 1);
      return map;
    }
    case 6: {
      Variant map(Variant::kStringMap);
      for (int i = int(ioRandom() % 5); i > 0; --i) map["k" + std::to_string(ioRandom() % 1000)] = RandomValue(ioRandom, inDepth + 1);
      return map;
    }
    case 7: {
      Variant array(Variant::kArray);
      for (int i = int(ioRandom() % 5); i > 0; --i) array[array.GetCount()] = RandomValue(ioRandom, inDepth + 1);
      return array;
    }
    default: {
      Bytes bytes(ioRandom() % 300);
      for (uint8_t& byte : bytes) byte = uint8_t(ioRandom());
      return Blob(int(ioRandom() % 400) - 100, bytes);
    }
  }
}

TEST(VariantSerialize, RoundTripsThroughEveryWriter) {
  std::mt19937 random(99);
  for (int round = 0; round < 50; ++round) {
    const Variant value = RandomValue(random, 0);
    const Bytes array = SerializeOf(value);
    ASSERT_EQ(int(array.size()), value.GetSerializedSize());

    vek::ByteBuffer buffer(0u);
    ASSERT_TRUE(value.SerializeToBuffer(buffer));
    ASSERT_EQ(Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize()), array);

    vek::ByteBuffer streamed(0u);
    vek::IByteStream stream(&streamed);
    EXPECT_EQ(value.Serialize(stream), int(array.size()));
    ASSERT_EQ(Bytes(streamed.GetData(), streamed.GetData() + streamed.GetSize()), array);

    Variant back;
    ASSERT_EQ(back.Deserialize(array.data(), int(array.size())), int(array.size()));
    EXPECT_EQ(back, value);
    // Every cut of the form is refused.
    if (array.size() > 1) {
      Variant cut;
      EXPECT_EQ(cut.Deserialize(array.data(), int(array.size() - 1 - random() % (array.size() - 1))), -1);
    }
  }
}

TEST(VariantSerialize, WrappedBufferMustHoldTheWholeForm) {
  uint8_t small[2];
  vek::ByteBuffer wrapped(small, 2, false);
  EXPECT_FALSE(Variant("abc").SerializeToBuffer(wrapped));
  EXPECT_TRUE(Variant(true).SerializeToBuffer(wrapped));
  EXPECT_EQ(small[0], 0x02);
}

}  // namespace
