#include "unit_webcam_service/io/MultiViewFiles.h"

#include "platform/fs/PathMapping.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageFiles.h"

#include "vek/AES.h"
#include "vek/PixelFormat.h"
#include "vek/TextEncodings.h"

#include <tinyxml.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::gfx {

namespace {

using image::RawImageData;

constexpr int kViewWholeFile = 0x10000;
constexpr int kViewTrailerDepth = 0x10001;
constexpr int kViewXMPDepthMap = 0x10002;
// XMP packets nest a handful of elements; the XML reader recurses per level, so text from a file
// that nests deeper than this is not handed to it.
constexpr int kMaxXMPNesting = 256;

std::unique_ptr<RawImageData> WrapBytes(const uint8_t* inData, size_t inLength, int inFormat) {
  auto raw = std::make_unique<RawImageData>();
  raw->Assign(inData, unsigned(inLength), inFormat);
  return raw;
}

void InsertFront(RawViewList& ioViews, std::vector<int>& ioViewIds, std::unique_ptr<RawImageData> inView, int inId) {
  ioViews.insert(ioViews.begin(), std::move(inView));
  ioViewIds.insert(ioViewIds.begin(), inId);
}

// The deepest element nesting of the text, counted from tags alone (an upper bound is enough).
bool NestingWithin(const std::string& inText, int inLimit) {
  int depth = 0;
  for (size_t i = 0; i + 1 < inText.size(); ++i) {
    if (inText[i] != '<') continue;
    const char next = inText[i + 1];
    if (next == '/') {
      if (depth > 0) --depth;
    } else if (next != '?' && next != '!') {
      if (++depth > inLimit) return false;
    }
  }
  return true;
}

// The attribute of x:xmpmeta / rdf:RDF / rdf:Description; empty when the path or attribute is absent.
std::string DescriptionAttribute(const std::string& inText, const char* inAttribute) {
  if (inText.empty() || !NestingWithin(inText, kMaxXMPNesting)) return {};
  TiXmlDocument document;
  // Byte by byte: in its UTF-8 mode the XML reader steps over a character's whole length as its
  // lead byte gives it, past the text's end when a file cuts the character short. The names and
  // values read here are ASCII, and other bytes are kept as they are.
  document.Parse(inText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (document.Error()) return {};
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), "x:xmpmeta") != 0) return {};
  const TiXmlElement* meta = document.FirstChildElement("x:xmpmeta");
  const TiXmlElement* rdf = meta != nullptr ? meta->FirstChildElement("rdf:RDF") : nullptr;
  const TiXmlElement* description = rdf != nullptr ? rdf->FirstChildElement("rdf:Description") : nullptr;
  if (description == nullptr) return {};
  const char* value = description->Attribute(inAttribute);
  return value != nullptr ? std::string(value) : std::string();
}

std::string TextOf(const std::vector<uint8_t>& inBytes) {
  // The XML reader stops at a zero byte, as it would at the end of the text.
  return std::string(inBytes.begin(), inBytes.end());
}

uint32_t BigEndian32(const uint8_t* inBytes) {
  return (uint32_t(inBytes[0]) << 24) | (uint32_t(inBytes[1]) << 16) | (uint32_t(inBytes[2]) << 8) | inBytes[3];
}

uint32_t LittleEndian32(const uint8_t* inBytes) {
  return uint32_t(inBytes[0]) | (uint32_t(inBytes[1]) << 8) | (uint32_t(inBytes[2]) << 16) |
         (uint32_t(inBytes[3]) << 24);
}

void PutLittleEndian32(uint8_t* outBytes, uint32_t inValue) {
  for (int i = 0; i < 4; ++i) outBytes[i] = uint8_t(inValue >> (8 * i));
}

// The MP views: entries that do not lie wholly inside the file are dropped, and the views kept
// are numbered from 0 in index order.
bool ReadMPViews(const Path& inPath, const ImageFileInfo& inInfo, RawViewList& ioViews, std::vector<int>& ioViewIds) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  long fileSize = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) fileSize = std::ftell(file);
  const int count = std::min(inInfo.mpImageCount, int(ImageFileInfo::kMaxMPEntries));
  for (int i = 0; i < count && fileSize > 0; ++i) {
    const int64_t offset = inInfo.mpImageOffsets[i];
    const int64_t size = inInfo.mpImageSizes[i];
    if (offset < 0 || size <= 0 || offset + size > fileSize) continue;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (std::fseek(file, long(offset), SEEK_SET) != 0 || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
      continue;
    ioViews.push_back(WrapBytes(bytes.data(), bytes.size(), image::kImageFormatJPEG));
    ioViewIds.push_back(int(ioViewIds.size()));
  }
  std::fclose(file);
  return true;
}

// The trailer's size from the file's last 16 bytes, when they end with the signature.
bool ReadTrailerSize(const Path& inPath, int& outWidth, int& outHeight) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  uint8_t tail[16];
  bool found = false;
  if (std::fseek(file, -8, SEEK_END) == 0 && std::fread(tail + 8, 1, 8, file) == 8 &&
      std::memcmp(tail + 8, kDepthTrailerSignature, 8) == 0 && std::fseek(file, -16, SEEK_END) == 0 &&
      std::fread(tail, 1, 8, file) == 8) {
    outWidth = int(BigEndian32(tail));
    outHeight = int(BigEndian32(tail + 4));
    found = true;
  }
  std::fclose(file);
  return found;
}

bool LoadWhole(const Path& inPath, ByteBuffer& outBytes) { return outBytes.LoadFile(inPath) != 0; }

// Writes the bytes to a new file beside the target and renames it over the target, so that the
// target is either the old file or the new one whole. The new file keeps the target's mode (and,
// for a privileged writer, its owner).
bool ReplaceFile(const Path& inTarget, const uint8_t* inData, size_t inLength) {
  const std::string target = platform::fs::ToNativePath(inTarget.GetText().GetUTF8());
  struct stat original {};
  if (lstat(target.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) return false;
  std::string temporary = target + ".XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return false;
  bool written = true;
  for (size_t done = 0; written && done < inLength;) {
    const ssize_t count = write(descriptor, inData + done, inLength - done);
    if (count > 0)
      done += size_t(count);
    else if (count < 0 && errno == EINTR)
      continue;
    else
      written = false;
  }
  if (written && geteuid() == 0) (void)fchown(descriptor, original.st_uid, original.st_gid);
  written = written && fchmod(descriptor, original.st_mode & 07777) == 0 && fsync(descriptor) == 0;
  written = (close(descriptor) == 0) && written;
  if (written) written = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) unlink(temporary.c_str());
  return written;
}

}  // namespace

bool ReadImageViews(const Path& inPath, RawViewList& outViews, std::vector<int>& outViewIds) {
  outViews.clear();
  outViewIds.clear();
  ImageFileInfo info;
  info.Clear();
  ReadJPEGFileInfo(inPath, info);

  constexpr int kMPIndex = ImageFileInfo::kHasMPCount | ImageFileInfo::kHasMPEntries;
  if ((info.flags & kMPIndex) == kMPIndex) {
    if (!ReadMPViews(inPath, info, outViews, outViewIds)) return false;
  }

  if (!info.xmpPacket.empty()) {
    const bool hadNoViews = outViewIds.empty();
    const size_t before = outViews.size();
    ReadXMPDepthImage(info, outViews, outViewIds);
    if (outViews.size() > before && hadNoViews) {
      ByteBuffer whole;
      if (LoadWhole(inPath, whole))
        InsertFront(outViews, outViewIds, WrapBytes(whole.GetData(), whole.GetSize(), image::kImageFormatJPEG),
                    kViewWholeFile);
    }
  }

  if (outViewIds.empty() && info.htcStereoComment) {
    int width = 0;
    int height = 0;
    if (ReadTrailerSize(inPath, width, height) && width > 1 && width < 1024 && height > 1 && height < 1024) {
      ByteBuffer whole;
      if (LoadWhole(inPath, whole) && ReadDepthTrailer(whole, width, height, outViews, outViewIds))
        InsertFront(outViews, outViewIds, WrapBytes(whole.GetData(), whole.GetSize(), image::kImageFormatJPEG),
                    kViewWholeFile);
    }
  }
  return !outViewIds.empty();
}

void ReadXMPDepthImage(const ImageFileInfo& inInfo, RawViewList& ioViews, std::vector<int>& ioViewIds) {
  const std::string guid = DescriptionAttribute(TextOf(inInfo.xmpPacket), "xmpNote:HasExtendedXMP");
  if (guid.empty()) return;
  const auto extended = inInfo.extendedXmp.find(guid);
  if (extended == inInfo.extendedXmp.end() || extended->second.empty()) return;
  const std::string data = DescriptionAttribute(TextOf(extended->second), "GDepth:Data");
  const std::string png = Base64Decode(data);
  if (png.empty()) return;
  ioViews.push_back(WrapBytes(reinterpret_cast<const uint8_t*>(png.data()), png.size(), image::kImageFormatPNG));
  ioViewIds.push_back(kViewXMPDepthMap);
}

bool ReadDepthTrailer(const ByteBuffer& inFile, int inWidth, int inHeight, RawViewList& ioViews,
                      std::vector<int>& ioViewIds) {
  if (inWidth <= 0 || inHeight <= 0) return false;
  const uint8_t* data = inFile.GetData();
  const int64_t size = inFile.GetSize();
  if (data == nullptr || size < 5) return false;
  int64_t start = -1;
  for (int64_t at = size - 4; at >= 1; --at) {
    if (std::memcmp(data + at, kDepthTrailerStart, 4) == 0) {
      start = at;
      break;
    }
  }
  if (start < 0 || start + 6 > size) return false;
  const int64_t length = (int64_t(data[start + 4]) << 8) | data[start + 5];
  const int64_t pixels = int64_t(inWidth) * int64_t(inHeight);
  if (length != pixels + 16) return false;
  const int64_t seedAt = start + 6;
  const int64_t payloadAt = seedAt + 16;
  if (payloadAt + length > size) return false;

  ByteBuffer key(32u);
  for (int i = 0; i < 16; ++i) {
    key.GetData()[2 * i] = data[seedAt + i];
    key.GetData()[2 * i + 1] = data[seedAt + 15 - i];
  }
  const ByteBuffer payload(data + payloadAt, unsigned(length));
  ByteBuffer plain;
  if (!AESDecryptECB(payload, key, plain) || int64_t(plain.GetSize()) < pixels) return false;

  Image depth(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  if (!depth.IsValid() || depth.GetWritablePixels() == nullptr) return false;
  for (int y = 0; y < inHeight; ++y)
    std::memcpy(depth.GetWritableRow(y), plain.GetData() + int64_t(y) * inWidth, size_t(inWidth));
  ByteBuffer png;
  if (!EncodeImage(png, depth, image::kImageFormatPNG, nullptr)) return false;
  ioViews.push_back(WrapBytes(png.GetData(), png.GetSize(), image::kImageFormatPNG));
  ioViewIds.push_back(kViewTrailerDepth);
  return true;
}

bool SaveMPOParallax(const Path& inPath, double inParallax) {
  if (inPath.GetParts(kPathExtension | kPathLowerCase).GetUTF8() != "mpo") return false;
  ByteBuffer file;
  if (file.LoadFile(inPath) <= 6) return false;
  const uint8_t* data = file.GetData();
  const int length = int(std::min<uint32_t>(file.GetSize(), uint32_t(INT32_MAX)));

  ImageFileInfo info;
  info.Clear();
  ParseJPEGMetadata(data, length, 0, info);
  if ((info.flags & 0x03) != 0x03 || info.mpImageCount != 2) return false;

  ImageFileInfo second;
  second.Clear();
  const int secondStart = info.mpImageOffsets[1];
  if (secondStart < 0 || secondStart >= length) return false;
  ParseJPEGMetadata(data, length, secondStart, second);
  if ((second.flags & ImageFileInfo::kHasParallax) != ImageFileInfo::kHasParallax) return false;
  const int64_t at = second.parallaxValueOffset;
  if (at < 0 || at + 8 > length) return false;

  uint32_t denominator = LittleEndian32(data + at + 4);
  if (denominator == 0) denominator = 100;
  const double numerator = std::trunc(inParallax * -100.0 * double(int32_t(denominator)));
  if (!std::isfinite(numerator) || numerator < double(INT32_MIN) || numerator > double(INT32_MAX)) return false;

  std::vector<uint8_t> rewritten(data, data + file.GetSize());
  PutLittleEndian32(rewritten.data() + at, uint32_t(int32_t(numerator)));
  PutLittleEndian32(rewritten.data() + at + 4, denominator);
  return ReplaceFile(inPath, rewritten.data(), rewritten.size());
}

}  // namespace vek::gfx
