#include "vek/MetaData.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace vek {

namespace {

constexpr uint32_t kMinimumRoom = 56;
constexpr uint32_t kMostExtraRoom = 512;

bool IsVariable(int inType) { return inType == MetaData::kText || inType == MetaData::kBinary; }

uint32_t FixedSize(int inType) {
  switch (inType) {
    case MetaData::kByte: return 1;
    case MetaData::kInteger: return 4;
    case MetaData::kDouble: return 8;
    default: return 0;
  }
}

// Room of a grown value: trunc(size x 1.2) in single precision.
uint32_t GrownRoom(uint32_t inSize) { return uint32_t(float(inSize) * 1.2f); }

}  // namespace

void MetaData::Clear() {
  mEntries.Clear();
  mCount = 0;
  mKeys.clear();
  mOffsets.clear();
}

bool MetaData::GetKey(uint32_t inIndex, std::string& outKey) const {
  if (inIndex >= mCount || inIndex >= mKeys.size()) return false;
  outKey = mKeys[inIndex];
  return true;
}

int MetaData::FindKey(const std::string& inKey) const {
  for (size_t i = 0; i < mKeys.size(); ++i)
    if (mKeys[i] == inKey) return int(i);
  return -1;
}

bool MetaData::GetEntryInfo(int inIndex, EntryInfo& outInfo) const {
  if (inIndex < 0 || size_t(inIndex) >= mOffsets.size()) return false;
  const int width = FieldWidth();
  uint32_t position = mOffsets[size_t(inIndex)];
  uint32_t keyLength;
  if (!mEntries.ReadBigEndian(keyLength, width, position)) return false;
  const uint64_t typePosition = uint64_t(position) + uint32_t(width) + keyLength;
  uint32_t type;
  if (typePosition > 0xFFFFFFFFu || !mEntries.ReadBigEndian(type, 4, uint32_t(typePosition))) return false;
  position = uint32_t(typePosition) + 4;
  EntryInfo info;
  info.type = int(type);
  if (IsVariable(info.type)) {
    info.sizeField = position;
    info.reservedField = position + uint32_t(width);
    uint32_t reserved;
    if (!mEntries.ReadBigEndian(info.size, width, info.sizeField) ||
        !mEntries.ReadBigEndian(reserved, width, info.reservedField))
      return false;
    info.value = position + 2 * uint32_t(width);
    info.room = std::max(reserved, info.size);
  } else if (type <= 3) {
    info.size = info.room = FixedSize(info.type);
    info.value = position;
  } else {
    return false;
  }
  if (uint64_t(info.value) + info.size > mEntries.GetSize()) return false;
  outInfo = info;
  return true;
}

int MetaData::GetType(const std::string& inKey) const {
  EntryInfo info;
  if (!GetEntryInfo(FindKey(inKey), info)) return kAbsent;
  return info.type;
}

bool MetaData::GetValue(const std::string& inKey, int inWantedType, ByteBuffer& outBytes) const {
  EntryInfo info;
  if (!GetEntryInfo(FindKey(inKey), info)) return false;
  if (info.type != inWantedType && inWantedType != kText && inWantedType != kBinary) return false;
  if (info.size == 0) return false;
  const uint8_t* value = mEntries.GetData() + info.value;
  if (inWantedType != kText || info.type == kText) {
    outBytes.Assign(value, info.size);
    return true;
  }
  std::string text;
  switch (info.type) {
    case kByte: text = value[0] ? "true" : "false"; break;
    case kInteger: {
      int32_t number;
      std::memcpy(&number, value, 4);
      text = std::to_string(number);
      break;
    }
    case kDouble: {
      double number;
      std::memcpy(&number, value, 8);
      std::ostringstream stream;
      stream << number;
      text = stream.str();
      break;
    }
    default: text = "<raw data, " + std::to_string(info.size) + " bytes>"; break;
  }
  outBytes.Assign(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
  return true;
}

bool MetaData::GetBool(const std::string& inKey, uint8_t& outValue) const {
  ByteBuffer bytes;
  if (!GetValue(inKey, kByte, bytes)) return false;
  outValue = bytes.GetData()[0];
  return true;
}

bool MetaData::GetInt(const std::string& inKey, int32_t& outValue) const {
  ByteBuffer bytes;
  if (!GetValue(inKey, kInteger, bytes)) return false;
  std::memcpy(&outValue, bytes.GetData(), 4);
  return true;
}

bool MetaData::GetDouble(const std::string& inKey, double& outValue) const {
  ByteBuffer bytes;
  if (!GetValue(inKey, kDouble, bytes)) return false;
  std::memcpy(&outValue, bytes.GetData(), 8);
  return true;
}

bool MetaData::GetBinary(const std::string& inKey, ByteBuffer& outValue) const {
  return GetValue(inKey, kBinary, outValue);
}

bool MetaData::GetString(const std::string& inKey, std::string& outValue) const {
  ByteBuffer bytes;
  if (!GetValue(inKey, kText, bytes)) return false;
  outValue.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
  return true;
}

bool MetaData::SetString(const std::string& inKey, const std::string& inText) {
  if (inText.size() > 0xFFFFFFFFu) return false;
  return SetValue(inKey, kText, reinterpret_cast<const uint8_t*>(inText.data()), uint32_t(inText.size()));
}

bool MetaData::SetBool(const std::string& inKey, uint8_t inValue) { return SetValue(inKey, kByte, &inValue, 1); }

bool MetaData::SetInt(const std::string& inKey, int32_t inValue) {
  uint8_t bytes[4];
  std::memcpy(bytes, &inValue, 4);
  return SetValue(inKey, kInteger, bytes, 4);
}

bool MetaData::SetDouble(const std::string& inKey, double inValue) {
  uint8_t bytes[8];
  std::memcpy(bytes, &inValue, 8);
  return SetValue(inKey, kDouble, bytes, 8);
}

bool MetaData::SetBinary(const std::string& inKey, const ByteBuffer& inValue) {
  return SetValue(inKey, kBinary, inValue.GetData(), inValue.GetSize());
}

bool MetaData::SetValue(const std::string& inKey, int inType, const uint8_t* inData, uint32_t inSize) {
  if (inType < kText || inType > kBinary) return false;
  if (!IsVariable(inType) && inSize != FixedSize(inType)) return false;
  const int width = FieldWidth();
  // Size fields of 2 bytes cannot describe more.
  const uint64_t widest = width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  const int index = FindKey(inKey);

  if (index >= 0) {
    EntryInfo info;
    if (!GetEntryInfo(index, info) || info.type != inType) return false;
    if (!IsVariable(inType)) {
      return mEntries.Write(info.value, inData, inSize);
    }
    if (inSize <= info.room) {
      mEntries.WriteBigEndian(info.sizeField, inSize, width);
      if (inSize) mEntries.Write(info.value, inData, inSize);
      return true;
    }
    const uint32_t room = GrownRoom(inSize);
    const uint64_t growth = uint64_t(room) - info.room;
    if (room > widest || mEntries.GetSize() + growth > 0xFFFFFFFFu) return false;
    // Keep the caller's bytes safe from the moves below.
    const ByteBuffer value(inData, inSize);
    mEntries.WriteBigEndian(info.sizeField, inSize, width);
    mEntries.WriteBigEndian(info.reservedField, room, width);
    mEntries.Write(info.value, value.GetData(), info.room);
    mEntries.Insert(info.value + info.room, value.GetData() + info.room, inSize - info.room);
    const std::vector<uint8_t> spare(room - inSize, 0);
    mEntries.Insert(info.value + inSize, spare.data(), uint32_t(spare.size()));
    const uint32_t start = mOffsets[size_t(index)];
    for (uint32_t& offset : mOffsets)
      if (offset > start) offset += uint32_t(growth);
    return true;
  }

  if (inKey.size() > widest) return false;
  uint32_t room = 0;
  if (IsVariable(inType)) {
    if (inSize > widest) return false;
    room = std::max(GrownRoom(inSize), kMinimumRoom);
    room = uint32_t(std::min<uint64_t>(std::min<uint64_t>(room, uint64_t(inSize) + kMostExtraRoom), widest));
  }
  const uint64_t entrySize = uint64_t(width) + inKey.size() + 4 + (IsVariable(inType) ? 2 * width + room : inSize);
  if (mEntries.GetSize() + entrySize > 0xFFFFFFFFu) return false;
  const ByteBuffer value(inData, inSize);
  const uint32_t offset = mEntries.GetSize();
  mEntries.AppendBigEndian(uint32_t(inKey.size()), width);
  mEntries.Append(reinterpret_cast<const uint8_t*>(inKey.data()), uint32_t(inKey.size()));
  mEntries.AppendBigEndian(uint32_t(inType), 4);
  if (IsVariable(inType)) {
    mEntries.AppendBigEndian(inSize, width);
    mEntries.AppendBigEndian(room, width);
    mEntries.Append(value.GetData(), inSize);
    const std::vector<uint8_t> spare(room - inSize, 0);
    mEntries.Append(spare.data(), uint32_t(spare.size()));
  } else {
    mEntries.Append(value.GetData(), inSize);
  }
  mKeys.push_back(inKey);
  mOffsets.push_back(offset);
  ++mCount;
  return true;
}

bool MetaData::Remove(const std::string& inKey) {
  const int index = FindKey(inKey);
  EntryInfo info;
  if (!GetEntryInfo(index, info)) return false;
  const uint32_t start = mOffsets[size_t(index)];
  const uint64_t end = uint64_t(info.value) + info.room;
  if (end > mEntries.GetSize()) return false;
  const uint32_t length = uint32_t(end - start);
  mEntries.Erase(start, length);
  mKeys.erase(mKeys.begin() + index);
  mOffsets.erase(mOffsets.begin() + index);
  --mCount;
  for (uint32_t& offset : mOffsets)
    if (offset > start) offset -= length;
  return true;
}

bool MetaData::ReadKeys(const ByteBuffer& inArea, const std::vector<uint32_t>& inOffsets, int inWidth,
                        bool inHashKeys, std::vector<std::string>& outKeys) const {
  outKeys.clear();
  outKeys.reserve(inOffsets.size());
  for (const uint32_t offset : inOffsets) {
    uint32_t length;
    if (!inArea.ReadBigEndian(length, inWidth, offset)) return false;
    const uint64_t start = uint64_t(offset) + uint32_t(inWidth);
    if (length == 0 || start + length > inArea.GetSize()) return false;
    const auto* key = reinterpret_cast<const char*>(inArea.GetData() + start);
    if (inHashKeys) {
      uint32_t hash = 0;
      for (uint32_t i = 0; i < length; ++i) hash = hash * 33 + static_cast<uint8_t>(key[i]);
      char text[11];
      std::snprintf(text, sizeof text, "0x%08x", hash);
      outKeys.emplace_back(text);
    } else {
      outKeys.emplace_back(key, length);
    }
  }
  return true;
}

bool MetaData::Parse(const ByteBuffer& inBlock, bool inHashKeys) {
  if (inBlock.GetSize() < 1) return false;
  const int version = inBlock.GetByte(0);
  uint32_t count, table;
  if (!inBlock.ReadBigEndian(count, 4, 1) || !inBlock.ReadBigEndian(table, 4, 5)) return false;
  // The whole offset table must lie inside the block before anything is read or allocated.
  if (uint64_t(table) + uint64_t(count) * 4 > inBlock.GetSize()) return false;
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i)
    if (!inBlock.ReadBigEndian(offsets[i], 4, table + 4 * i)) return false;
  const uint32_t smallest = version == 1 ? 7 : 9;
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t a = offsets[i - 1], b = offsets[i];
    if ((a > b ? a - b : b - a) < smallest) return false;
  }
  if (table <= 9 || table > inBlock.GetSize()) return false;
  const ByteBuffer area(inBlock.GetData() + 9, table - 9);
  std::vector<std::string> keys;
  if (!ReadKeys(area, offsets, version == 1 ? 2 : 4, inHashKeys, keys)) return false;
  mVersion = version;
  mEntries = area;
  mCount = count;
  mKeys = std::move(keys);
  mOffsets = std::move(offsets);
  return true;
}

void MetaData::Serialize(ByteBuffer& outBlock) const {
  outBlock.Clear();
  outBlock.Append(uint8_t(mVersion));
  outBlock.AppendBigEndian(mCount, 4);
  outBlock.AppendBigEndian(9 + mEntries.GetSize(), 4);
  outBlock.Append(mEntries.GetData(), mEntries.GetSize());
  for (const uint32_t offset : mOffsets) outBlock.AppendBigEndian(offset, 4);
}

}  // namespace vek
