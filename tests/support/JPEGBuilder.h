// Byte builders for tests of image files: TIFF structures (Exif, MP index, maker notes) in either
// byte order, and JPEG files made of marker segments. Offsets in a TIFF structure count from its
// header, as in the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::testing {

using Bytes = std::vector<uint8_t>;

// Numbers in one byte order.
class ByteOrder {
public:
  explicit ByteOrder(bool inLittle) : mLittle(inLittle) {}
  bool IsLittle() const { return mLittle; }
  Bytes U16(uint16_t inValue) const;
  Bytes U32(uint32_t inValue) const;
  // A signed rational: numerator and denominator, 8 bytes.
  Bytes Rational(int32_t inNumerator, int32_t inDenominator) const;
  // Writes over bytes already there.
  void Put16(Bytes& ioBytes, size_t inAt, uint16_t inValue) const;
  void Put32(Bytes& ioBytes, size_t inAt, uint32_t inValue) const;

private:
  bool mLittle;
};

Bytes operator+(Bytes inLeft, const Bytes& inRight);
Bytes TextBytes(const std::string& inText);  // without a terminator

// A TIFF structure: header ("II" or "MM", 42, first directory at 8), the directories in the order
// they were added, then the data blocks that entries point at.
class TIFFBuilder {
public:
  explicit TIFFBuilder(bool inLittle);

  // A new directory; its index.
  int AddDirectory();
  // An entry whose value field holds inValue (a SHORT of count 1 in its first two bytes).
  void Entry(int inDirectory, uint16_t inTag, uint16_t inType, uint32_t inCount, uint32_t inValue);
  // An entry whose value field points at a data block; returns the block's handle.
  int EntryWithData(int inDirectory, uint16_t inTag, uint16_t inType, uint32_t inCount, const Bytes& inData);
  // A LONG entry of count 1 pointing at another directory (an Exif directory pointer).
  void Pointer(int inDirectory, uint16_t inTag, int inTarget);
  // The next-directory field: another directory (itself too), or a raw offset.
  void Next(int inDirectory, int inTarget);
  void NextRaw(int inDirectory, uint32_t inOffset);
  // Claims a different entry count than the entries written (hostile structures).
  void ClaimCount(int inDirectory, uint16_t inCount);

  uint32_t DirectoryOffset(int inDirectory) const;
  uint32_t DataOffset(int inHandle) const;
  const ByteOrder& Order() const { return mOrder; }

  Bytes Build() const;

private:
  struct Item {
    uint16_t tag, type;
    uint32_t count, value;
    int data = -1;       // data block handle
    int directory = -1;  // target directory
  };
  struct Directory {
    std::vector<Item> items;
    int next = -1;
    uint32_t nextRaw = 0;
    bool hasRaw = false;
    int claimed = -1;
  };
  ByteOrder mOrder;
  std::vector<Directory> mDirectories;
  std::vector<Bytes> mData;
};

// A JPEG file: start of image, segments, and optionally a tiny scan and the end of image.
class JPEGBuilder {
public:
  JPEGBuilder();

  // Marker 0xFFxx with its big-endian length (payload + 2) and payload.
  JPEGBuilder& Segment(uint8_t inMarker, const Bytes& inPayload);
  // A segment whose length field says inLength whatever the payload (truncated or hostile ones).
  JPEGBuilder& SegmentWithLength(uint8_t inMarker, uint16_t inLength, const Bytes& inPayload);
  JPEGBuilder& Raw(const Bytes& inBytes);
  // APP1 "Exif\0\0" + TIFF structure; the structure's base is LastPayload() + 6.
  JPEGBuilder& Exif(const Bytes& inTIFF);
  // APP2 "MPF\0" + TIFF structure; the base is LastPayload() + 4.
  JPEGBuilder& MPF(const Bytes& inTIFF);
  // APP1 with the standard XMP signature.
  JPEGBuilder& XMP(const std::string& inPacket);
  // APP1 with the extended-XMP signature, a 32-character GUID, full length and chunk offset.
  JPEGBuilder& ExtendedXMP(const std::string& inGuid, uint32_t inFullLength, uint32_t inOffset,
                           const std::string& inChunk);
  // A minimal start of scan, one byte of entropy data and the end of image.
  JPEGBuilder& ScanAndEnd();

  // Absolute offset of the last segment's payload (after its length field).
  size_t LastPayload() const { return mLastPayload; }
  size_t Size() const { return mBytes.size(); }
  const Bytes& Get() const { return mBytes; }

private:
  Bytes mBytes;
  size_t mLastPayload = 0;
};

// Writes a file into the fuzzing seed folder named by VEK_FUZZ_CORPUS (sub-folder inKind) when the
// variable is set; tests call it with the inputs they build, so the fuzzers start from them.
void AddFuzzSeed(const std::string& inKind, const std::string& inName, const Bytes& inBytes);

}  // namespace vek::testing
