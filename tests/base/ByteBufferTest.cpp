#include "vek/ByteBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using vek::ByteBuffer;

namespace {

std::vector<uint8_t> Bytes(const ByteBuffer& inBuffer) {
  return std::vector<uint8_t>(inBuffer.GetData(), inBuffer.GetData() + inBuffer.GetSize());
}

TEST(ByteBuffer, ConstructionAndOwnership) {
  const ByteBuffer empty(0u);
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(empty.GetCapacity(), 4u);
  const uint8_t source[] = {1, 2, 3};
  const ByteBuffer copy(source, 3);
  EXPECT_EQ(copy.GetCapacity(), 3u);
  EXPECT_NE(copy.GetData(), source);
  uint8_t outside[] = {9, 8, 7, 6};
  const ByteBuffer wrapped(outside, 4, false);
  EXPECT_FALSE(wrapped.IsOwner());
  EXPECT_EQ(wrapped.GetData(), outside);
  const ByteBuffer owned(outside, 4, true);
  EXPECT_TRUE(owned.IsOwner());
  EXPECT_NE(owned.GetData(), outside);
  ByteBuffer assigned(outside, 4, false);
  assigned = copy;
  EXPECT_TRUE(assigned.IsOwner());
  EXPECT_EQ(Bytes(assigned), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(outside[0], 9);
}

TEST(ByteBuffer, GrowthAndShrinkRules) {
  ByteBuffer buffer(0u);
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 20; ++i) {
    const uint32_t before = buffer.GetCapacity();
    buffer.Append(uint8_t(i));
    if (buffer.GetCapacity() != before) capacities.push_back(buffer.GetCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{6, 9, 14, 21}));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer.GetByte(uint32_t(i)), i);

  ByteBuffer large(1000u);
  large.Resize(150);
  EXPECT_EQ(large.GetCapacity(), 1000u);
  large.Resize(50);
  EXPECT_EQ(large.GetCapacity(), 75u);
  EXPECT_EQ(large.GetSize(), 50u);

  ByteBuffer reserved(10u);
  reserved.Reserve(100);
  EXPECT_EQ(reserved.GetSize(), 10u);
  EXPECT_EQ(reserved.GetCapacity(), 100u);
  reserved.Reserve(4);  // cut below the length; 100 x 0.1 > 4 shrinks to ceil(4 x 1.5)
  EXPECT_EQ(reserved.GetSize(), 4u);
  EXPECT_EQ(reserved.GetCapacity(), 6u);
  reserved.Reserve(5);  // the length never grows here
  EXPECT_EQ(reserved.GetSize(), 4u);
  EXPECT_EQ(reserved.GetCapacity(), 6u);
  reserved.Compact(0.5);  // 4 < trunc(3) is false
  EXPECT_EQ(reserved.GetCapacity(), 6u);
  reserved.Compact(1.0);  // 4 < 6: cut to the length
  EXPECT_EQ(reserved.GetCapacity(), 4u);
}

TEST(ByteBuffer, BigEndianFields) {
  const uint8_t source[] = {1, 2, 3, 4};
  ByteBuffer buffer(source, 4);
  uint32_t value = 0;
  ASSERT_TRUE(buffer.ReadBigEndian(value, 3, 1));
  EXPECT_EQ(value, 0x020304u);
  EXPECT_FALSE(buffer.ReadBigEndian(value, 5, 0));
  EXPECT_FALSE(buffer.ReadBigEndian(value, 2, 3));
  EXPECT_FALSE(buffer.ReadBigEndian(value, 1, 0xFFFFFFFFu));

  ByteBuffer written(0u);
  written.WriteBigEndian(0, 0x01020304, 2);
  EXPECT_EQ(Bytes(written), (std::vector<uint8_t>{0x03, 0x04}));
  written.AppendBigEndian(0xA1B2C3D4, 4);
  EXPECT_EQ(Bytes(written), (std::vector<uint8_t>{0x03, 0x04, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(ByteBuffer, ComparisonAndIndexing) {
  const uint8_t ab[] = {0x61, 0x62}, abc[] = {0x61, 0x62, 0x63}, abd[] = {0x61, 0x62, 0x64};
  const ByteBuffer shortOne(ab, 2), longOne(abc, 3), other(abd, 3);
  EXPECT_EQ(shortOne.Compare(longOne), 1);
  EXPECT_TRUE(shortOne < longOne);
  EXPECT_FALSE(longOne < shortOne);
  EXPECT_LT(longOne.Compare(other), 0);
  EXPECT_TRUE(longOne < other);
  EXPECT_FALSE(longOne == other);
  EXPECT_TRUE(longOne == ByteBuffer(abc, 3));
  EXPECT_EQ(longOne.CompareStart(ab, 2), 0);
  EXPECT_EQ(shortOne.CompareStart(abc, 3), -1);
  EXPECT_EQ(longOne.GetByte(3), 0);

  ByteBuffer grows(ab, 2);
  *grows[4] = 7;
  EXPECT_EQ(grows.GetSize(), 5u);
  EXPECT_EQ(grows.GetByte(4), 7);
  uint8_t outside[] = {5, 6};
  ByteBuffer wrapped(outside, 2, false);
  EXPECT_EQ(wrapped[9], outside);
  EXPECT_EQ(wrapped.GetSize(), 2u);
}

TEST(ByteBuffer, WrappedBufferNeverGrows) {
  uint8_t outside[] = {1, 2, 3, 4};
  ByteBuffer wrapped(outside, 4, false);
  const uint8_t data[] = {9, 9, 9, 9};
  EXPECT_FALSE(wrapped.Write(2, data, 4));
  EXPECT_EQ(outside[2], 3);
  EXPECT_TRUE(wrapped.Write(2, data, 2));
  EXPECT_EQ(outside[3], 9);
  EXPECT_FALSE(wrapped.Append(1));
  EXPECT_FALSE(wrapped.WriteBigEndian(3, 0xFFFF, 2));
  EXPECT_FALSE(wrapped.Insert(0, data, 1));
  wrapped.Resize(10);
  wrapped.Reserve(10);
  EXPECT_EQ(wrapped.GetSize(), 4u);
  EXPECT_EQ(wrapped.GetData(), outside);

  wrapped.Clear();
  EXPECT_TRUE(wrapped.IsOwner());
  EXPECT_EQ(wrapped.GetSize(), 0u);
  EXPECT_EQ(wrapped.GetCapacity(), 4u);

  ByteBuffer assigned(outside, 4, false);
  assigned.Assign(data, 3);
  EXPECT_TRUE(assigned.IsOwner());
  EXPECT_EQ(Bytes(assigned), (std::vector<uint8_t>{9, 9, 9}));
}

TEST(ByteBuffer, InsertEraseCopySwap) {
  const uint8_t start[] = {1, 2, 5, 6};
  ByteBuffer buffer(start, 4);
  const uint8_t middle[] = {3, 4};
  ASSERT_TRUE(buffer.Insert(2, middle, 2));
  EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(buffer.GetCapacity(), 6u);  // max(ceil(4 x 1.5), 6)
  EXPECT_FALSE(buffer.Insert(7, middle, 2));
  EXPECT_TRUE(buffer.Erase(1, 2));
  EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 4, 5, 6}));
  EXPECT_FALSE(buffer.Erase(3, 2));
  EXPECT_EQ(buffer.GetSize(), 4u);

  ByteBuffer range(0u);
  EXPECT_TRUE(buffer.CopyRange(range, 1, 2));
  EXPECT_EQ(Bytes(range), (std::vector<uint8_t>{4, 5}));
  EXPECT_FALSE(buffer.CopyRange(range, 1, 0));
  EXPECT_FALSE(buffer.CopyRange(range, 3, 2));

  uint8_t outside[] = {7};
  ByteBuffer wrapped(outside, 1, false);
  wrapped.Swap(range);
  EXPECT_TRUE(wrapped.IsOwner());
  EXPECT_FALSE(range.IsOwner());
  EXPECT_EQ(range.GetData(), outside);

  // Appending a buffer's own bytes survives the reallocation.
  ByteBuffer self(start, 4);
  self.Append(self.GetData(), self.GetSize());
  EXPECT_EQ(Bytes(self), (std::vector<uint8_t>{1, 2, 5, 6, 1, 2, 5, 6}));
}

}  // namespace
