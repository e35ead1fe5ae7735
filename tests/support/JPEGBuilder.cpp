#include "tests/support/JPEGBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vek::testing {

Bytes ByteOrder::U16(uint16_t inValue) const {
  Bytes b(2);
  Put16(b, 0, inValue);
  return b;
}

Bytes ByteOrder::U32(uint32_t inValue) const {
  Bytes b(4);
  Put32(b, 0, inValue);
  return b;
}

Bytes ByteOrder::Rational(int32_t inNumerator, int32_t inDenominator) const {
  return U32(uint32_t(inNumerator)) + U32(uint32_t(inDenominator));
}

void ByteOrder::Put16(Bytes& ioBytes, size_t inAt, uint16_t inValue) const {
  ioBytes[inAt + (mLittle ? 0 : 1)] = uint8_t(inValue);
  ioBytes[inAt + (mLittle ? 1 : 0)] = uint8_t(inValue >> 8);
}

void ByteOrder::Put32(Bytes& ioBytes, size_t inAt, uint32_t inValue) const {
  for (int i = 0; i < 4; ++i) ioBytes[inAt + size_t(mLittle ? i : 3 - i)] = uint8_t(inValue >> (8 * i));
}

Bytes operator+(Bytes inLeft, const Bytes& inRight) {
  inLeft.insert(inLeft.end(), inRight.begin(), inRight.end());
  return inLeft;
}

Bytes TextBytes(const std::string& inText) { return Bytes(inText.begin(), inText.end()); }

TIFFBuilder::TIFFBuilder(bool inLittle) : mOrder(inLittle) {}

int TIFFBuilder::AddDirectory() {
  mDirectories.emplace_back();
  return int(mDirectories.size()) - 1;
}

void TIFFBuilder::Entry(int inDirectory, uint16_t inTag, uint16_t inType, uint32_t inCount, uint32_t inValue) {
  mDirectories[size_t(inDirectory)].items.push_back(Item{inTag, inType, inCount, inValue});
}

int TIFFBuilder::EntryWithData(int inDirectory, uint16_t inTag, uint16_t inType, uint32_t inCount,
                               const Bytes& inData) {
  mData.push_back(inData);
  Item item{inTag, inType, inCount, 0};
  item.data = int(mData.size()) - 1;
  mDirectories[size_t(inDirectory)].items.push_back(item);
  return item.data;
}

void TIFFBuilder::Pointer(int inDirectory, uint16_t inTag, int inTarget) {
  Item item{inTag, 4, 1, 0};
  item.directory = inTarget;
  mDirectories[size_t(inDirectory)].items.push_back(item);
}

void TIFFBuilder::Next(int inDirectory, int inTarget) { mDirectories[size_t(inDirectory)].next = inTarget; }

void TIFFBuilder::NextRaw(int inDirectory, uint32_t inOffset) {
  mDirectories[size_t(inDirectory)].hasRaw = true;
  mDirectories[size_t(inDirectory)].nextRaw = inOffset;
}

void TIFFBuilder::ClaimCount(int inDirectory, uint16_t inCount) { mDirectories[size_t(inDirectory)].claimed = inCount; }

uint32_t TIFFBuilder::DirectoryOffset(int inDirectory) const {
  uint32_t offset = 8;
  for (int i = 0; i < inDirectory; ++i) offset += uint32_t(2 + 12 * mDirectories[size_t(i)].items.size() + 4);
  return offset;
}

uint32_t TIFFBuilder::DataOffset(int inHandle) const {
  uint32_t offset = DirectoryOffset(int(mDirectories.size()));
  for (int i = 0; i < inHandle; ++i) offset += uint32_t((mData[size_t(i)].size() + 1) & ~size_t(1));
  return offset;
}

Bytes TIFFBuilder::Build() const {
  Bytes out = mOrder.IsLittle() ? TextBytes("II") : TextBytes("MM");
  out = out + mOrder.U16(42) + mOrder.U32(8);
  for (const Directory& d : mDirectories) {
    out = out + mOrder.U16(uint16_t(d.claimed >= 0 ? d.claimed : int(d.items.size())));
    for (const Item& item : d.items) {
      out = out + mOrder.U16(item.tag) + mOrder.U16(item.type) + mOrder.U32(item.count);
      uint32_t value = item.value;
      if (item.data >= 0) value = DataOffset(item.data);
      if (item.directory >= 0) value = DirectoryOffset(item.directory);
      if (item.type == 3 && item.count == 1) {
        out = out + mOrder.U16(uint16_t(value)) + Bytes{0, 0};
      } else {
        out = out + mOrder.U32(value);
      }
    }
    out = out + mOrder.U32(d.hasRaw ? d.nextRaw : d.next >= 0 ? DirectoryOffset(d.next) : 0);
  }
  for (const Bytes& data : mData) {
    out = out + data;
    if (data.size() % 2 != 0) out.push_back(0);
  }
  return out;
}

JPEGBuilder::JPEGBuilder() : mBytes{0xFF, 0xD8} {}

JPEGBuilder& JPEGBuilder::Segment(uint8_t inMarker, const Bytes& inPayload) {
  return SegmentWithLength(inMarker, uint16_t(inPayload.size() + 2), inPayload);
}

JPEGBuilder& JPEGBuilder::SegmentWithLength(uint8_t inMarker, uint16_t inLength, const Bytes& inPayload) {
  mBytes.push_back(0xFF);
  mBytes.push_back(inMarker);
  mBytes.push_back(uint8_t(inLength >> 8));
  mBytes.push_back(uint8_t(inLength));
  mLastPayload = mBytes.size();
  mBytes.insert(mBytes.end(), inPayload.begin(), inPayload.end());
  return *this;
}

JPEGBuilder& JPEGBuilder::Raw(const Bytes& inBytes) {
  mBytes.insert(mBytes.end(), inBytes.begin(), inBytes.end());
  return *this;
}

JPEGBuilder& JPEGBuilder::Exif(const Bytes& inTIFF) { return Segment(0xE1, TextBytes("Exif") + Bytes{0, 0} + inTIFF); }

JPEGBuilder& JPEGBuilder::MPF(const Bytes& inTIFF) { return Segment(0xE2, TextBytes("MPF") + Bytes{0} + inTIFF); }

JPEGBuilder& JPEGBuilder::XMP(const std::string& inPacket) {
  return Segment(0xE1, TextBytes("http://ns.adobe.com/xap/1.0/") + Bytes{0} + TextBytes(inPacket));
}

JPEGBuilder& JPEGBuilder::ExtendedXMP(const std::string& inGuid, uint32_t inFullLength, uint32_t inOffset,
                                      const std::string& inChunk) {
  const ByteOrder big(false);
  return Segment(0xE1, TextBytes("http://ns.adobe.com/xmp/extension/") + Bytes{0} + TextBytes(inGuid) +
                           big.U32(inFullLength) + big.U32(inOffset) + TextBytes(inChunk));
}

JPEGBuilder& JPEGBuilder::ScanAndEnd() {
  Segment(0xDA, Bytes{1, 1, 0, 0, 63, 0});
  return Raw(Bytes{0x55, 0xFF, 0xD9});
}

void AddFuzzSeed(const std::string& inKind, const std::string& inName, const Bytes& inBytes) {
  const char* root = std::getenv("VEK_FUZZ_CORPUS");
  if (root == nullptr || *root == 0) return;
  const std::filesystem::path folder = std::filesystem::path(root) / inKind;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (FILE* file = std::fopen((folder / inName).c_str(), "wb")) {
    // An empty seed has no data pointer to hand to fwrite.
    if (!inBytes.empty()) std::fwrite(inBytes.data(), 1, inBytes.size(), file);
    std::fclose(file);
  }
}

}  // namespace vek::testing
