// The binary form of Variant. All numbers are little-endian; a packed number is one byte up to 254,
// otherwise 0xFF and the 32-bit number.
#include "vek/Variant.h"

#include "vek/IStream.h"

#include <cstring>
#include <limits>
#include <memory>

namespace vek {

class VariantSerializer {
public:
  static uint64_t Size(const Variant& inValue);
  template <typename Sink>
  static void Write(const Variant& inValue, Sink& ioSink);
  class Reader;
  static bool Read(Variant& outValue, Reader& ioReader, int inDepth);
};

namespace {

// Deeper nesting than this is refused, so a crafted blob cannot exhaust the stack.
constexpr int kMaxDepth = 1000;

inline uint64_t PackedSize(uint32_t inValue) { return inValue <= 254 ? 1 : 5; }

// Writes straight into memory sized beforehand.
struct MemorySink {
  uint8_t* mOut;
  void Put(const void* inData, size_t inCount) {
    std::memcpy(mOut, inData, inCount);
    mOut += inCount;
  }
  void Byte(uint8_t inByte) { *mOut++ = inByte; }
};

// Gathers small writes into blocks before handing them to the stream.
class StreamSink {
public:
  explicit StreamSink(IStream& ioStream) : mStream(ioStream) {}
  ~StreamSink() { Flush(); }
  void Put(const void* inData, size_t inCount) {
    if (mUsed + inCount > sizeof mBlock) Flush();
    if (inCount >= sizeof mBlock) {
      mTotal += mStream.Write(inData, uint32_t(inCount));
      return;
    }
    std::memcpy(mBlock + mUsed, inData, inCount);
    mUsed += inCount;
  }
  void Byte(uint8_t inByte) { Put(&inByte, 1); }
  void Flush() {
    if (mUsed) mTotal += mStream.Write(mBlock, uint32_t(mUsed));
    mUsed = 0;
  }
  uint64_t GetTotal() const { return mTotal; }

private:
  IStream& mStream;
  uint8_t mBlock[4096];
  size_t mUsed = 0;
  uint64_t mTotal = 0;
};

template <typename Sink>
inline void PutPacked(Sink& ioSink, uint32_t inValue) {
  if (inValue <= 254) {
    ioSink.Byte(uint8_t(inValue));
    return;
  }
  const uint8_t bytes[5] = {0xFF, uint8_t(inValue), uint8_t(inValue >> 8), uint8_t(inValue >> 16), uint8_t(inValue >> 24)};
  ioSink.Put(bytes, 5);
}

}  // namespace

uint64_t VariantSerializer::Size(const Variant& inValue) {
  switch (inValue.mType) {
    case Variant::kInt: return 1 + PackedSize(uint32_t(inValue.mPayload.mInt));
    case Variant::kBool: return 2;
    case Variant::kDouble: return 9;
    case Variant::kString: return 1 + PackedSize(uint32_t(inValue.mText.size())) + inValue.mText.size();
    case Variant::kIntMap: {
      const Variant::IntMap& items = inValue.GetIntMap();
      uint64_t size = 1 + PackedSize(uint32_t(items.size()));
      for (const auto& [key, value] : items) size += PackedSize(uint32_t(key)) + Size(value);
      return size;
    }
    case Variant::kStringMap: {
      const Variant::StringMap& items = inValue.GetStringMap();
      uint64_t size = 1 + PackedSize(uint32_t(items.size()));
      for (const auto& [key, value] : items) size += PackedSize(uint32_t(key.size())) + key.size() + Size(value);
      return size;
    }
    case Variant::kArray: {
      const Variant::Array& items = inValue.GetArray();
      uint64_t size = 1 + PackedSize(uint32_t(items.size()));
      for (const Variant& value : items) size += Size(value);
      return size;
    }
    case Variant::kBinary: {
      const BinaryBlobWrapper* blob = inValue.mPayload.mBlob;
      const uint32_t length = blob ? blob->GetBytes().GetSize() : 0;
      return 1 + PackedSize(uint32_t(blob ? blob->GetSubtype() : 0)) + PackedSize(length) + length;
    }
    default: return 1;
  }
}

template <typename Sink>
void VariantSerializer::Write(const Variant& inValue, Sink& ioSink) {
  ioSink.Byte(uint8_t(int8_t(inValue.mType)));
  switch (inValue.mType) {
    case Variant::kInt: PutPacked(ioSink, uint32_t(inValue.mPayload.mInt)); break;
    case Variant::kBool: ioSink.Byte(inValue.mPayload.mInt ? 1 : 0); break;
    case Variant::kDouble: {
      uint8_t bytes[8];
      std::memcpy(bytes, &inValue.mPayload.mDouble, 8);
      ioSink.Put(bytes, 8);
      break;
    }
    case Variant::kString:
      PutPacked(ioSink, uint32_t(inValue.mText.size()));
      ioSink.Put(inValue.mText.data(), inValue.mText.size());
      break;
    case Variant::kIntMap: {
      const Variant::IntMap& items = inValue.GetIntMap();
      PutPacked(ioSink, uint32_t(items.size()));
      for (const auto& [key, value] : items) {
        PutPacked(ioSink, uint32_t(key));
        Write(value, ioSink);
      }
      break;
    }
    case Variant::kStringMap: {
      const Variant::StringMap& items = inValue.GetStringMap();
      PutPacked(ioSink, uint32_t(items.size()));
      for (const auto& [key, value] : items) {
        PutPacked(ioSink, uint32_t(key.size()));
        ioSink.Put(key.data(), key.size());
        Write(value, ioSink);
      }
      break;
    }
    case Variant::kArray: {
      const Variant::Array& items = inValue.GetArray();
      PutPacked(ioSink, uint32_t(items.size()));
      for (const Variant& value : items) Write(value, ioSink);
      break;
    }
    case Variant::kBinary: {
      const BinaryBlobWrapper* blob = inValue.mPayload.mBlob;
      const uint32_t length = blob ? blob->GetBytes().GetSize() : 0;
      PutPacked(ioSink, uint32_t(blob ? blob->GetSubtype() : 0));
      PutPacked(ioSink, length);
      if (length) ioSink.Put(blob->GetBytes().GetData(), length);
      break;
    }
    default: break;
  }
}

// Every packed number and every run of bytes is checked against what may still be read.
class VariantSerializer::Reader {
public:
  Reader(const uint8_t* inData, int inLimit) : mData(inData), mBounded(inLimit >= 0), mLimit(inLimit) {}

  bool Has(uint64_t inCount) const { return !mBounded || inCount <= uint64_t(mLimit - mPosition); }
  int64_t Left() const { return mBounded ? mLimit - mPosition : std::numeric_limits<int64_t>::max(); }
  bool IsBounded() const { return mBounded; }
  int64_t GetPosition() const { return mPosition; }

  bool Byte(uint8_t& outByte) {
    if (!Has(1)) return false;
    outByte = mData[mPosition++];
    return true;
  }
  bool Packed(uint32_t& outValue) {
    uint8_t first;
    if (!Byte(first)) return false;
    if (first != 0xFF) {
      outValue = first;
      return true;
    }
    if (!Has(4)) return false;
    const uint8_t* p = mData + mPosition;
    outValue = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    mPosition += 4;
    return true;
  }
  const uint8_t* Bytes(uint64_t inCount) {
    if (!Has(inCount)) return nullptr;
    const uint8_t* bytes = mData + mPosition;
    mPosition += int64_t(inCount);
    return bytes;
  }

private:
  const uint8_t* mData;
  bool mBounded;
  int64_t mLimit;
  int64_t mPosition = 0;
};

bool VariantSerializer::Read(Variant& outValue, Reader& ioReader, int inDepth) {
  uint8_t tag;
  if (!ioReader.Byte(tag)) return false;
  const int type = int8_t(tag);
  if (type < Variant::kInvalid || type > Variant::kBinary) {
    outValue.SetType(Variant::kInvalid);
    return false;
  }
  outValue.SetType(Variant::Type(type));
  if (type >= Variant::kIntMap && type <= Variant::kArray && inDepth >= kMaxDepth) return false;
  switch (type) {
    case Variant::kInt: {
      uint32_t value;
      if (!ioReader.Packed(value)) return false;
      outValue.mPayload.mInt = int32_t(value);
      return true;
    }
    case Variant::kBool: {
      uint8_t value;
      if (!ioReader.Byte(value)) return false;
      outValue.mPayload.mInt = value ? 1 : 0;
      return true;
    }
    case Variant::kDouble: {
      const uint8_t* bytes = ioReader.Bytes(8);
      if (!bytes) return false;
      std::memcpy(&outValue.mPayload.mDouble, bytes, 8);
      return true;
    }
    case Variant::kString: {
      uint32_t length;
      if (!ioReader.Packed(length)) return false;
      const uint8_t* bytes = ioReader.Bytes(length);
      if (!bytes) return false;
      outValue.mText.assign(reinterpret_cast<const char*>(bytes), length);
      return true;
    }
    case Variant::kIntMap:
    case Variant::kStringMap:
    case Variant::kArray: {
      uint32_t packedCount;
      if (!ioReader.Packed(packedCount)) return false;
      const int32_t count = int32_t(packedCount);
      if (count <= 0) return true;
      // Every entry takes at least one byte: a larger count is refused before anything is made.
      if (count > ioReader.Left()) return false;
      if (type == Variant::kArray) {
        Variant::Array& items = outValue.OwnArray();
        if (ioReader.IsBounded()) {
          items.resize(size_t(count));
          for (Variant& item : items)
            if (!Read(item, ioReader, inDepth + 1)) return false;
        } else {
          for (int32_t i = 0; i < count; ++i)
            if (!Read(items.emplace_back(), ioReader, inDepth + 1)) return false;
        }
        return true;
      }
      if (type == Variant::kIntMap) {
        Variant::IntMap& items = outValue.OwnIntMap();
        for (int32_t i = 0; i < count; ++i) {
          uint32_t key;
          if (!ioReader.Packed(key)) return false;
          // Keys come in ascending order; a repeated key is replaced.
          Variant* slot;
          if (items.empty() || items.rbegin()->first < int32_t(key)) {
            slot = &items.emplace_hint(items.end(), int32_t(key), Variant())->second;
          } else {
            slot = &items.insert_or_assign(int32_t(key), Variant()).first->second;
          }
          if (!Read(*slot, ioReader, inDepth + 1)) return false;
        }
        return true;
      }
      Variant::StringMap& items = outValue.OwnStringMap();
      for (int32_t i = 0; i < count; ++i) {
        uint32_t length;
        if (!ioReader.Packed(length)) return false;
        const uint8_t* key = ioReader.Bytes(length);
        if (!key) return false;
        std::string name(reinterpret_cast<const char*>(key), length);
        // Keys come in ascending order: the common case appends at the end with one comparison.
        Variant* slot;
        if (items.empty() || items.rbegin()->first < name) {
          slot = &items.emplace_hint(items.end(), std::move(name), Variant())->second;
        } else {
          slot = &items.insert_or_assign(std::move(name), Variant()).first->second;
        }
        if (!Read(*slot, ioReader, inDepth + 1)) return false;
      }
      return true;
    }
    case Variant::kBinary: {
      uint32_t subtype, length;
      if (!ioReader.Packed(subtype) || !ioReader.Packed(length)) return false;
      const uint8_t* bytes = ioReader.Bytes(length);
      if (!bytes) return false;
      BinaryBlobWrapper& blob = outValue.MakeBinary();
      blob.SetSubtype(int32_t(subtype));
      blob.GetBytes().Assign(bytes, length);
      return true;
    }
    default: return true;
  }
}

int Variant::GetSerializedSize() const { return int(VariantSerializer::Size(*this)); }

int Variant::Serialize(IStream& ioStream) const {
  StreamSink sink(ioStream);
  VariantSerializer::Write(*this, sink);
  sink.Flush();
  return int(sink.GetTotal());
}

uint8_t* Variant::SerializeToArray(int* outSize) const {
  const uint64_t size = VariantSerializer::Size(*this);
  auto* bytes = new uint8_t[size];
  MemorySink sink{bytes};
  VariantSerializer::Write(*this, sink);
  if (outSize) *outSize = int(size);
  return bytes;
}

bool Variant::SerializeToBuffer(ByteBuffer& outBuffer) const {
  const uint64_t size = VariantSerializer::Size(*this);
  if (size > 0xFFFFFFFFu) return false;
  outBuffer.Resize(uint32_t(size));
  // A wrapped buffer cannot grow: it must already hold the whole form.
  if (outBuffer.GetSize() < size) return false;
  MemorySink sink{outBuffer.GetData()};
  VariantSerializer::Write(*this, sink);
  return true;
}

int Variant::Deserialize(const uint8_t* inData, int inLimit) {
  Clear();
  if (inLimit == 0 || !inData) return -1;
  VariantSerializer::Reader reader(inData, inLimit);
  if (!VariantSerializer::Read(*this, reader, 0)) return -1;
  return int(reader.GetPosition());
}

}  // namespace vek
