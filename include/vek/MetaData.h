// A small key/value store kept in its serialised form: one ByteBuffer holds the entries back to back
// and two lists (keys, entry offsets) index them. Values are typed: 0 text, 1 byte (boolean), 2 32-bit
// integer, 3 double, 4 binary. Text and binary values reserve room to grow in place. Header numbers
// are big-endian, values little-endian. Every operation reports failure by returning false and then
// leaves the metadata unchanged.
#pragma once

#include "vek/ByteBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vek {

class MetaData {
public:
  enum EntryType : int { kText = 0, kByte = 1, kInteger = 2, kDouble = 3, kBinary = 4, kAbsent = 5 };

  MetaData() = default;
  MetaData(const MetaData& inOther) = default;
  MetaData& operator=(const MetaData& inOther) = default;
  virtual ~MetaData() = default;

  // Empties the entries; the version stays.
  void Clear();
  uint32_t GetCount() const { return mCount; }
  int GetVersion() const { return mVersion; }
  bool GetKey(uint32_t inIndex, std::string& outKey) const;
  bool HasKey(const std::string& inKey) const { return FindKey(inKey) >= 0; }
  // The entry's type, or 5 when the key is absent.
  int GetType(const std::string& inKey) const;

  bool GetBool(const std::string& inKey, uint8_t& outValue) const;
  bool GetInt(const std::string& inKey, int32_t& outValue) const;
  bool GetDouble(const std::string& inKey, double& outValue) const;
  // The value bytes of an entry of any type.
  bool GetBinary(const std::string& inKey, ByteBuffer& outValue) const;
  // The text form of an entry of any type.
  bool GetString(const std::string& inKey, std::string& outValue) const;

  bool SetString(const std::string& inKey, const std::string& inText);
  bool SetBool(const std::string& inKey, uint8_t inValue);
  bool SetInt(const std::string& inKey, int32_t inValue);
  bool SetDouble(const std::string& inKey, double inValue);
  bool SetBinary(const std::string& inKey, const ByteBuffer& inValue);
  bool SetValue(const std::string& inKey, int inType, const uint8_t* inData, uint32_t inSize);
  bool Remove(const std::string& inKey);

  // Replaces the content by a serialised block's. With inHashKeys the key list holds "0x%08x" of a
  // hash of each key (x 33 plus each byte) instead of the key.
  bool Parse(const ByteBuffer& inBlock, bool inHashKeys);
  // Lays the content out as Parse reads it: version, count, table position, entries, offset table.
  void Serialize(ByteBuffer& outBlock) const;

  // The entry area (offsets are relative to its start).
  const ByteBuffer& GetEntries() const { return mEntries; }
  uint32_t GetOffset(uint32_t inIndex) const { return inIndex < mOffsets.size() ? mOffsets[inIndex] : 0; }

private:
  struct EntryInfo {
    int type = kAbsent;
    uint32_t sizeField = 0;      // position of the size field (text and binary)
    uint32_t reservedField = 0;  // position of the reserved field (text and binary)
    uint32_t value = 0;          // position of the value
    uint32_t size = 0;
    uint32_t room = 0;
  };

  int FindKey(const std::string& inKey) const;
  int FieldWidth() const { return mVersion == 1 ? 2 : 4; }
  bool GetEntryInfo(int inIndex, EntryInfo& outInfo) const;
  bool GetValue(const std::string& inKey, int inWantedType, ByteBuffer& outBytes) const;
  bool ReadKeys(const ByteBuffer& inArea, const std::vector<uint32_t>& inOffsets, int inWidth, bool inHashKeys,
                std::vector<std::string>& outKeys) const;

  ByteBuffer mEntries;
  uint32_t mCount = 0;
  int mVersion = 2;
  std::vector<std::string> mKeys;
  std::vector<uint32_t> mOffsets;
};

}  // namespace vek
