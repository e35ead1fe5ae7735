// A growable block of bytes: serialised values, file contents, compressed and enciphered blobs and
// metadata travel in it. A buffer either owns its block (from malloc; it may grow, shrink and free
// it) or wraps memory that the caller keeps alive, which it never reallocates, frees or writes past.
// Lengths and positions are 32-bit: a buffer holds less than 4 GiB.
#pragma once

#include <cstdint>

namespace vek {

class MBString;
class Path;
class Variant;

class ByteBuffer {
public:
  // Owned, of that length (bytes not initialised); capacity 4 when the length is 0.
  explicit ByteBuffer(unsigned inLength = 0);
  // Owned copy of the bytes.
  ByteBuffer(const uint8_t* inData, unsigned inLength);
  // With inCopy an owned copy; otherwise wraps the caller's memory without owning it.
  ByteBuffer(uint8_t* inData, unsigned inLength, bool inCopy);
  ByteBuffer(const ByteBuffer& inOther);
  // An empty owned buffer, or a copy of the bytes when the value is binary.
  explicit ByteBuffer(const Variant& inValue);
  virtual ~ByteBuffer();
  ByteBuffer& operator=(const ByteBuffer& inOther);

  uint8_t* GetData() { return mData; }
  const uint8_t* GetData() const { return mData; }
  uint32_t GetSize() const { return mLength; }
  uint32_t GetCapacity() const { return mCapacity; }
  bool IsOwner() const { return mOwns; }

  // The byte, or 0 past the end.
  uint8_t GetByte(uint32_t inPosition) const { return inPosition < mLength ? mData[inPosition] : 0; }
  // An owned buffer grows its length to reach the index; a wrapped one answers its first byte.
  uint8_t* operator[](uint32_t inIndex);

  bool operator==(const ByteBuffer& inOther) const;
  // 1 when the lengths differ, else the byte comparison.
  int Compare(const ByteBuffer& inOther) const;
  // The shorter is the smaller; equal lengths order by the bytes.
  bool operator<(const ByteBuffer& inOther) const;
  // -1 when the buffer is shorter than inCount, else the comparison of the first inCount bytes.
  int CompareStart(const uint8_t* inData, uint32_t inCount) const;

  // Owned buffers only; false for a wrapped buffer or a length past 32 bits.
  bool Append(uint8_t inByte);
  bool Append(const uint8_t* inData, uint32_t inCount);
  // Grows an owned buffer as needed; false (nothing written) when a wrapped buffer is too short.
  bool Write(uint32_t inPosition, const void* inData, uint32_t inCount);
  // The low inCount (1 to 4) bytes of the value, most significant first.
  bool WriteBigEndian(uint32_t inPosition, uint32_t inValue, int inCount);
  bool AppendBigEndian(uint32_t inValue, int inCount);
  // False when inCount > 4 or the bytes are not all inside.
  bool ReadBigEndian(uint32_t& outValue, int inCount, uint32_t inOffset) const;
  // Owned buffers only; always copies into a new block.
  bool Insert(uint32_t inPosition, const uint8_t* inData, uint32_t inCount);
  // False (nothing removed) when the range passes the length.
  bool Erase(uint32_t inPosition, uint32_t inCount);
  // A wrapped buffer first becomes an owned empty one.
  void Assign(const uint8_t* inData, uint32_t inCount);
  // Length 0; a wrapped buffer becomes a fresh owned block of capacity 4.
  void Clear();
  // Growth by half of the capacity; shrinking only below a tenth. No effect on a wrapped buffer.
  void Resize(uint32_t inLength);
  void Reserve(uint32_t inSize);
  void Compact(double inFactor);
  // False when inCount is 0 or the range passes the length; else outDestination holds a copy.
  bool CopyRange(ByteBuffer& outDestination, uint32_t inPosition, uint32_t inCount) const;
  void Swap(ByteBuffer& ioOther);

  // Files. LoadFile reads a whole file into the buffer and returns its size: 0 (the buffer as it
  // was) when it does not open or is empty, and 0 too when it cannot be read whole (the buffer
  // then has the file's length). LoadDataFile finds a data file of the product by its name, at the
  // path recorded under HKEY_LOCAL_MACHINE\Software\Vek\Files (the name itself when nothing
  // usable is recorded), and loads it; false for a missing or empty file.
  uint32_t LoadFile(const Path& inPath);
  bool LoadDataFile(const MBString& inName);

private:
  void Reallocate(uint32_t inCapacity);

  uint8_t* mData = nullptr;
  uint32_t mLength = 0;
  uint32_t mCapacity = 0;
  bool mOwns = true;
};

}  // namespace vek
