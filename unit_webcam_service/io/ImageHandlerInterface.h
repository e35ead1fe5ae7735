// What the optional image-handler plug-in (libVekImageHandler.so, format code 9) exports and what
// the system passes to it. A plug-in is built against this header: the descriptor is the image
// layer's ImageDescriptor (48 bytes), text is UTF-16, bool is one byte, and encoded output goes
// through the system's byte stream.
#pragma once

#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include "vek/IStream.h"

#include <cstddef>
#include <cstdint>

namespace vek::gfx {

// The interface version a plug-in must report; any other leaves it unbound.
inline constexpr int32_t kImageHandlerVersion = 2;

// The hints handed to EncodeImage: {95, 10, zero}. The plug-in may change mSecond.
struct ImageHandlerEncodeHints {
  int32_t mFirst = 95;
  int32_t mSecond = 10;
  uint8_t mReserved[8] = {};
};
static_assert(sizeof(ImageHandlerEncodeHints) == 16, "the plug-in reads 16 bytes of hints");

// The descriptor as the plug-in sees it.
static_assert(sizeof(ImageDescriptor) == 48, "the plug-in's descriptor is 48 bytes");
static_assert(offsetof(ImageDescriptor, mWidth) == 0 && offsetof(ImageDescriptor, mHeight) == 4 &&
                  offsetof(ImageDescriptor, mFormat) == 8 && offsetof(ImageDescriptor, mStride) == 12 &&
                  offsetof(ImageDescriptor, mFlags) == 16 && offsetof(ImageDescriptor, mBottomUp) == 17 &&
                  offsetof(ImageDescriptor, mPixelAspect) == 24 && offsetof(ImageDescriptor, mOffset) == 32 &&
                  offsetof(ImageDescriptor, mUOffset) == 36 && offsetof(ImageDescriptor, mVOffset) == 40 &&
                  offsetof(ImageDescriptor, mAlphaInvalid) == 44,
              "the plug-in's descriptor layout");

// The exports, looked up by these names.
using GetImageHandlerVersionFunction = int32_t (*)();
using GetFileExtCountFunction = int32_t (*)();
using GetFileExtFunction = const char16_t* (*)(int32_t inIndex);
using CanHandleFileFunction = bool (*)(const char16_t* inPath);
using GetImageFormatFunction = bool (*)(const uint8_t* inData, uint32_t inSize, ImageDescriptor* ioDescriptor);
using DecodeImageFunction = bool (*)(const uint8_t* inData, uint32_t inSize, const ImageDescriptor* inDescriptor,
                                     uint8_t* outPixels, uint32_t inPixelBytes);
using EncodeImageFunction = bool (*)(IStream* ioStream, const uint8_t* inPixels, const ImageDescriptor* inDescriptor,
                                     ImageHandlerEncodeHints* ioHints);

inline constexpr const char* kImageHandlerLibrary = "VekImageHandler";
inline constexpr const char* kGetImageHandlerVersionExport = "GetImageHandlerVersion";
inline constexpr const char* kGetFileExtCountExport = "GetFileExtCount";
inline constexpr const char* kGetFileExtExport = "GetFileExt";
inline constexpr const char* kCanHandleFileExport = "CanHandleFile";
inline constexpr const char* kGetImageFormatExport = "GetImageFormat";
inline constexpr const char* kDecodeImageExport = "DecodeImage";
inline constexpr const char* kEncodeImageExport = "EncodeImage";

}  // namespace vek::gfx
