// The JPEG marker walk and the TIFF-directory walker behind ImageFileInfo. Every read is checked
// against the bounds of the structure being walked (a segment never reaches past its own end or
// the end of the data), so truncated or hostile files stop the structure they break and keep what
// was stored before.
#include "unit_webcam_service/io/ImageFileInfo.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

namespace vek::gfx {

const char kXMPSignature[29] = "http://ns.adobe.com/xap/1.0/";
const char kExtendedXMPSignature[35] = "http://ns.adobe.com/xmp/extension/";

void ImageFileInfo::Clear() {
  flags = 0;
  xmpPacket.clear();
  extendedXmp.clear();
  htcStereoComment = false;
  htcMakerNote = false;
}

uint32_t ReadTIFFLong(const uint8_t* inBytes, bool inLittleEndian) {
  if (inLittleEndian) {
    return uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 | uint32_t(inBytes[3]) << 24;
  }
  return uint32_t(inBytes[3]) | uint32_t(inBytes[2]) << 8 | uint32_t(inBytes[1]) << 16 | uint32_t(inBytes[0]) << 24;
}

double ReadTIFFRational(const uint8_t* inBytes, bool inLittleEndian) {
  const int32_t numerator = int32_t(ReadTIFFLong(inBytes, inLittleEndian));
  const int32_t denominator = int32_t(ReadTIFFLong(inBytes + 4, inLittleEndian));
  return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
}

namespace {

constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxType = 64;
constexpr uint32_t kMaxCount = 4096;
// Bounds of one structure's walk: directories reached through pointers nest at most this deep,
// and at most this many directories are walked in all.
constexpr int kMaxDepth = 8;
constexpr int kMaxDirectories = 256;

constexpr uint16_t kTypeASCII = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeUndefined = 7;
constexpr uint16_t kTypeSRational = 10;

uint16_t ReadShort(const uint8_t* inBytes, bool inLittleEndian) {
  return inLittleEndian ? uint16_t(inBytes[0] | inBytes[1] << 8) : uint16_t(inBytes[1] | inBytes[0] << 8);
}

// One TIFF structure: the bytes it may read ([0, limit) of data) and the file length that MP
// entries must fall inside.
struct TIFFWalk {
  TIFFWalk(const uint8_t* inData, int64_t inLimit, int64_t inFileLength, ImageFileInfo& ioInfo)
      : data(inData), limit(inLimit), fileLength(inFileLength), info(ioInfo) {}

  const uint8_t* data;
  int64_t limit;
  int64_t fileLength;
  ImageFileInfo& info;
  std::set<int64_t> visited;
  int depth = 0;
  int directories = 0;
  int64_t mpDeclared = -1;

  bool Inside(int64_t inPosition, int64_t inCount) const {
    return inPosition >= 0 && inCount >= 0 && inPosition <= limit - inCount;
  }
};

bool WalkDirectory(TIFFWalk& ioWalk, int inMode, int64_t inBase, int64_t inPosition, bool inLittle);

void ReadMPEntries(TIFFWalk& ioWalk, int64_t inBase, uint32_t inValue, bool inLittle) {
  ImageFileInfo& info = ioWalk.info;
  int64_t remaining = ioWalk.mpDeclared;
  int slot = 0;
  for (int64_t i = 0; i < ioWalk.mpDeclared; ++i) {
    const int64_t entry = inBase + int64_t(inValue) + 16 * i;
    bool accepted = ioWalk.Inside(entry, 16);
    uint32_t attribute = 0, size = 0, offset = 0;
    if (accepted) {
      attribute = ReadTIFFLong(ioWalk.data + entry, inLittle);
      size = ReadTIFFLong(ioWalk.data + entry + 4, inLittle);
      offset = ReadTIFFLong(ioWalk.data + entry + 8, inLittle);
      // Dependent child images, image data other than JPEG and anything but a disparity view.
      accepted = (attribute & 0x40000000u) == 0 && (attribute & 0x07000000u) == 0 &&
                 (attribute & 0x00FFFFFFu) == 0x020002u;
    }
    const int64_t start = offset == 0 ? 0 : inBase + int64_t(offset);
    // A view whose bytes lie outside the file names nothing that could be read.
    if (accepted && start + int64_t(size) > ioWalk.fileLength) accepted = false;
    if (!accepted || slot >= ImageFileInfo::kMaxMPEntries) {
      --remaining;
      continue;
    }
    info.flags |= ImageFileInfo::kHasMPEntries;
    info.mpImageOffsets[slot] = int32_t(start);
    info.mpImageSizes[slot] = int32_t(size);
    ++slot;
  }
  info.mpImageCount = int32_t(remaining);
}

// Handles one 12-byte entry; false makes the whole directory walk fail.
bool HandleEntry(TIFFWalk& ioWalk, int inMode, int64_t inBase, int64_t inEntry, bool inLittle) {
  const uint8_t* e = ioWalk.data + inEntry;
  const uint16_t tag = ReadShort(e, inLittle);
  const uint16_t type = ReadShort(e + 2, inLittle);
  const uint32_t count = ReadTIFFLong(e + 4, inLittle);
  const uint32_t value = ReadTIFFLong(e + 8, inLittle);
  if (type > kMaxType || count > kMaxCount) return false;
  ImageFileInfo& info = ioWalk.info;
  const int64_t at = inBase + int64_t(value);

  if (inMode == kTIFFModeExif) {
    if (tag == 0x927C) {
      static const uint8_t kFujiHeader[12] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0};
      if (ioWalk.Inside(at, 12) && std::memcmp(ioWalk.data + at, kFujiHeader, 12) == 0) {
        // Maker notes are little-endian whatever the Exif structure's order.
        WalkDirectory(ioWalk, kTIFFModeMakerNotes, at, at + 12, true);
      } else if (ioWalk.Inside(at, 4) && std::memcmp(ioWalk.data + at, "htcI", 4) == 0) {
        info.htcMakerNote = true;
      }
    } else if (tag == 0x8769 && type == kTypeLong && count == 1) {
      return WalkDirectory(ioWalk, inMode, inBase, at, inLittle);
    } else if (tag == 0x0112 && type == kTypeShort && count == 1) {
      const uint16_t orientation = ReadShort(e + 8, inLittle);
      // Only the eight orientations exist; anything else would put the field out of its range.
      if (orientation >= 1 && orientation <= 8) {
        info.flags |= ImageFileInfo::kHasOrientation;
        info.orientation = orientation - 1;
      }
    } else if (tag == 0x9286 && type == kTypeASCII && count == 8) {
      if (ioWalk.Inside(at, 8) && std::memcmp(ioWalk.data + at, "hTC_3D\0\0", 8) == 0) info.htcStereoComment = true;
    }
  } else if (inMode == kTIFFModeMPIndex) {
    if (tag == 0xB001 && type == kTypeLong && count == 1) {
      info.flags |= ImageFileInfo::kHasMPCount;
      ioWalk.mpDeclared = value;
      info.mpImageCount = int32_t(std::min<uint32_t>(value, ImageFileInfo::kMaxMPEntries));
    } else if (tag == 0xB002 && type == kTypeUndefined && (info.flags & ImageFileInfo::kHasMPCount) != 0 &&
               ioWalk.mpDeclared >= 0 && int64_t(count) == ioWalk.mpDeclared * 16) {
      ReadMPEntries(ioWalk, inBase, value, inLittle);
    }
  } else if (inMode == kTIFFModeMakerNotes) {
    if ((tag == 0xB211 || tag == 0xB212) && type == kTypeSRational && ioWalk.Inside(at, 8)) {
      const double rational = ReadTIFFRational(ioWalk.data + at, inLittle);
      if (tag == 0xB211) {
        info.parallax = float(rational / -100.0);
        info.parallaxValueOffset = int32_t(at);
        info.flags |= ImageFileInfo::kHasParallax;
      } else {
        info.convergenceAngle = float(rational / 100.0);
        info.convergenceValueOffset = int32_t(at);
        info.flags |= ImageFileInfo::kHasConvergence;
      }
    }
  }
  return true;
}

bool WalkDirectory(TIFFWalk& ioWalk, int inMode, int64_t inBase, int64_t inPosition, bool inLittle) {
  if (ioWalk.depth >= kMaxDepth) return false;
  ++ioWalk.depth;
  bool result = true;
  int64_t position = inPosition;
  for (;;) {
    // A chain that comes back to a directory already walked (itself or an earlier one) ends here.
    if (!ioWalk.visited.insert(position).second) break;
    if (++ioWalk.directories > kMaxDirectories) break;
    if (!ioWalk.Inside(position, 2)) {
      result = false;
      break;
    }
    const uint32_t count = ReadShort(ioWalk.data + position, inLittle);
    if (count > kMaxEntries) {
      result = false;
      break;
    }
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
      const int64_t entry = position + 2 + 12 * int64_t(i);
      if (!ioWalk.Inside(entry, 12)) break;
      failed = !HandleEntry(ioWalk, inMode, inBase, entry, inLittle);
    }
    if (failed) {
      result = false;
      break;
    }
    const int64_t nextField = position + 2 + 12 * int64_t(count);
    if (!ioWalk.Inside(nextField, 4)) break;
    const int32_t next = int32_t(ReadTIFFLong(ioWalk.data + nextField, inLittle));
    if (next <= 0 || inBase + next == position) break;
    position = inBase + next;
  }
  --ioWalk.depth;
  return result;
}

bool WalkHeader(TIFFWalk& ioWalk, int inMode, int64_t inBase) {
  if (!ioWalk.Inside(inBase, 8)) return false;
  const uint8_t* h = ioWalk.data + inBase;
  bool little;
  if (h[0] == 'I' && h[1] == 'I') {
    little = true;
  } else if (h[0] == 'M' && h[1] == 'M') {
    little = false;
  } else {
    return false;
  }
  if (ReadShort(h + 2, little) != 42) return false;
  const uint32_t first = ReadTIFFLong(h + 4, little);
  return WalkDirectory(ioWalk, inMode, inBase, inBase + int64_t(first), little);
}

bool StartsWith(const uint8_t* inData, int64_t inLength, const void* inPrefix, size_t inCount) {
  return inLength >= int64_t(inCount) && std::memcmp(inData, inPrefix, inCount) == 0;
}

}  // namespace

bool ParseTIFFHeader(int inMode, const uint8_t* inData, int inLength, int inBase, ImageFileInfo& ioInfo) {
  if (inData == nullptr || inLength <= 0) return false;
  TIFFWalk walk(inData, inLength, inLength, ioInfo);
  return WalkHeader(walk, inMode, inBase);
}

bool ParseTIFFDirectory(int inMode, const uint8_t* inData, int inLength, int inBase, int inPosition,
                        bool inLittleEndian, ImageFileInfo& ioInfo) {
  if (inData == nullptr || inLength <= 0) return false;
  TIFFWalk walk(inData, inLength, inLength, ioInfo);
  return WalkDirectory(walk, inMode, inBase, inPosition, inLittleEndian);
}

bool ParseXMPSegment(const uint8_t* inPayload, int inLength, ImageFileInfo& ioInfo) {
  if (inPayload == nullptr || inLength <= 0) return false;
  if (StartsWith(inPayload, inLength, kXMPSignature, sizeof kXMPSignature)) {
    ioInfo.xmpPacket.assign(inPayload + sizeof kXMPSignature, inPayload + inLength);
    return true;
  }
  if (inLength >= 75 && StartsWith(inPayload, inLength, kExtendedXMPSignature, sizeof kExtendedXMPSignature)) {
    const std::string guid(reinterpret_cast<const char*>(inPayload) + 35, 32);
    std::vector<uint8_t>& joined = ioInfo.extendedXmp[guid];
    joined.insert(joined.end(), inPayload + 75, inPayload + inLength);
    return true;
  }
  return false;
}

void ParseAPP1Segment(const uint8_t* inData, int inLength, int inPayload, int inPayloadEnd, ImageFileInfo& ioInfo) {
  const int64_t end = std::min<int64_t>(inPayloadEnd, inLength);
  if (inPayload < 0 || end - inPayload < 6) return;
  const uint8_t* payload = inData + inPayload;
  if (std::memcmp(payload, "Exif", 4) == 0) {
    TIFFWalk walk(inData, end, inLength, ioInfo);
    WalkHeader(walk, kTIFFModeExif, int64_t(inPayload) + 6);
  } else if (std::memcmp(payload, kXMPSignature, 4) == 0) {
    ParseXMPSegment(payload, int(end - inPayload), ioInfo);
  }
}

bool ParseJPEGMetadata(const uint8_t* inData, int inLength, int inStart, ImageFileInfo& ioInfo) {
  if (inData == nullptr || inStart < 0 || inLength < 2 || inStart > inLength - 2) return false;
  if (inData[inStart] != 0xFF || inData[inStart + 1] != 0xD8) return false;
  const int64_t length = inLength;
  int64_t position = int64_t(inStart) + 2;
  while (position < length - 4) {
    const uint8_t* m = inData + position;
    const int marker = m[0] << 8 | m[1];
    const int segmentLength = m[2] << 8 | m[3];
    if (marker == 0xFFDA || marker == 0xFFD9) break;
    // A length that cannot even hold itself leaves nothing to walk after it.
    if (segmentLength < 2) break;
    const int64_t payload = position + 4;
    const int64_t payloadEnd = std::min<int64_t>(position + 2 + segmentLength, length);
    if (marker == 0xFFE1) {
      ParseAPP1Segment(inData, inLength, int(payload), int(payloadEnd), ioInfo);
    } else if (marker == 0xFFE2 && payloadEnd - payload >= 4 && std::memcmp(inData + payload, "MPF\0", 4) == 0) {
      TIFFWalk walk(inData, payloadEnd, length, ioInfo);
      WalkHeader(walk, kTIFFModeMPIndex, payload + 4);
    }
    position += int64_t(segmentLength) + 2;
  }
  return true;
}

void ParseSavedMarkers(const jpeg_marker_struct* inList, ImageFileInfo& ioInfo) {
  for (const jpeg_marker_struct* m = inList; m != nullptr; m = m->next) {
    if (m->data == nullptr || m->data_length <= 5) continue;
    const int length = int(std::min<unsigned>(m->data_length, INT_MAX));
    if (std::memcmp(m->data, "Exif", 4) == 0) {
      ParseTIFFHeader(kTIFFModeExif, m->data, length, 6, ioInfo);
    } else if (std::memcmp(m->data, kXMPSignature, 4) == 0) {
      ParseXMPSegment(m->data, length, ioInfo);
    }
  }
}

bool ReadJPEGFileInfo(const vek::Path& inPath, ImageFileInfo& ioInfo) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  bool result = false;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size >= 7 && size <= INT_MAX && std::fseek(file, 0, SEEK_SET) == 0) {
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
        result = ParseJPEGMetadata(bytes.data(), int(size), 0, ioInfo);
      }
    }
  }
  std::fclose(file);
  return result;
}

}  // namespace vek::gfx
