// A stand-in for the outside image-handler plug-in, built against the system's plug-in header. Its
// pictures are "FAKE", width and height (16 bits), pixel type (8 bits), stride (32 bits), then the
// rows. What it does is set by the environment when it is asked:
//   VEK_FAKE_HANDLER_VERSION  the interface version it reports (default 2);
//   VEK_FAKE_HANDLER_ENCODE   "refuse8": refuse pictures of 8-bit channels (after writing a byte);
//                             "hint8": the same, setting the second hint to 8 first;
//   VEK_FAKE_HANDLER_FORMAT   "huge", "narrow" or "type": GetImageFormat reports a picture of
//                             60000 x 60000, a stride shorter than a row, or pixel type 45.
// Built a second time without DecodeImage and EncodeImage (VEK_FAKE_HANDLER_PARTIAL).
#include "unit_webcam_service/io/ImageHandlerInterface.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string Setting(const char* inName) {
  const char* value = std::getenv(inName);
  return value ? value : "";
}

std::vector<int> gEncodedTypes;
int gDecodeCalls = 0;

}  // namespace

FAKE_EXPORT int32_t GetImageHandlerVersion() {
  const std::string version = Setting("VEK_FAKE_HANDLER_VERSION");
  return version.empty() ? 2 : std::atoi(version.c_str());
}

FAKE_EXPORT int32_t GetFileExtCount() { return 2; }

FAKE_EXPORT const char16_t* GetFileExt(int32_t inIndex) { return inIndex == 0 ? u"png" : u"fake"; }

FAKE_EXPORT bool CanHandleFile(const char16_t* inPath) {
  const std::u16string path(inPath);
  return path.size() > 5 && path.compare(path.size() - 5, 5, u".fake") == 0;
}

FAKE_EXPORT bool GetImageFormat(const uint8_t* inData, uint32_t inSize, vek::gfx::ImageDescriptor* ioDescriptor) {
  if (inSize < 13 || std::memcmp(inData, "FAKE", 4) != 0) return false;
  ioDescriptor->mWidth = uint32_t(inData[4] | inData[5] << 8);
  ioDescriptor->mHeight = uint32_t(inData[6] | inData[7] << 8);
  ioDescriptor->mFormat = inData[8];
  std::memcpy(&ioDescriptor->mStride, inData + 9, 4);
  const std::string format = Setting("VEK_FAKE_HANDLER_FORMAT");
  if (format == "huge") ioDescriptor->mWidth = ioDescriptor->mHeight = 60000;
  if (format == "narrow") ioDescriptor->mStride = 1;
  if (format == "type") ioDescriptor->mFormat = 45;
  // Offsets the system must not trust.
  ioDescriptor->mOffset = ioDescriptor->mUOffset = 0x7FFFFFFF;
  return true;
}

#ifndef VEK_FAKE_HANDLER_PARTIAL
namespace {

int BytesPerPixel(int inType) {
  switch (inType) {
    case 1: return 4;   // RGBA
    case 2: return 3;   // RGB
    case 6: return 1;   // UInt8
    case 18: return 8;  // RGBA16
    case 19: return 6;  // RGB16
    default: return 0;
  }
}

}  // namespace

FAKE_EXPORT bool DecodeImage(const uint8_t* inData, uint32_t inSize, const vek::gfx::ImageDescriptor* inDescriptor,
                             uint8_t* outPixels, uint32_t inPixelBytes) {
  ++gDecodeCalls;
  const uint64_t needed = uint64_t(inDescriptor->mStride) * inDescriptor->mHeight;
  if (needed > inPixelBytes || inSize < 13 + needed) return false;
  std::memcpy(outPixels, inData + 13, size_t(needed));
  return true;
}

FAKE_EXPORT bool EncodeImage(vek::IStream* ioStream, const uint8_t* inPixels, const vek::gfx::ImageDescriptor* inDescriptor,
                             vek::gfx::ImageHandlerEncodeHints* ioHints) {
  gEncodedTypes.push_back(inDescriptor->mFormat);
  const std::string mode = Setting("VEK_FAKE_HANDLER_ENCODE");
  const bool eightBit = inDescriptor->mFormat == 1 || inDescriptor->mFormat == 2 || inDescriptor->mFormat == 6;
  if ((mode == "refuse8" || mode == "hint8") && eightBit) {
    if (mode == "hint8") ioHints->mSecond = 8;
    ioStream->Write("x", 1);  // a refusal may leave output behind
    return false;
  }
  const int bytes = BytesPerPixel(inDescriptor->mFormat);
  if (bytes == 0 || ioHints->mFirst != 95) return false;
  const uint32_t row = inDescriptor->mWidth * uint32_t(bytes);
  uint8_t header[13] = {'F', 'A', 'K', 'E', uint8_t(inDescriptor->mWidth), uint8_t(inDescriptor->mWidth >> 8),
                        uint8_t(inDescriptor->mHeight), uint8_t(inDescriptor->mHeight >> 8),
                        uint8_t(inDescriptor->mFormat)};
  std::memcpy(header + 9, &row, 4);
  if (ioStream->Write(header, 13) != 13) return false;
  for (uint32_t y = 0; y < inDescriptor->mHeight; ++y)
    if (ioStream->Write(inPixels + size_t(y) * uint32_t(inDescriptor->mStride), row) != row) return false;
  return true;
}
#endif

// For the tests: the pixel types EncodeImage was given, and how often DecodeImage ran.
FAKE_EXPORT int FakeHandlerEncodeCount() { return int(gEncodedTypes.size()); }
FAKE_EXPORT int FakeHandlerEncodedType(int inCall) { return gEncodedTypes.at(size_t(inCall)); }
FAKE_EXPORT int FakeHandlerDecodeCalls() { return gDecodeCalls; }
FAKE_EXPORT void FakeHandlerReset() {
  gEncodedTypes.clear();
  gDecodeCalls = 0;
}
