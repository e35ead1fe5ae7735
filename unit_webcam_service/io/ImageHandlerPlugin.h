// The optional image-handler plug-in: bound once per process, on first use, from the absolute path
// recorded for "VekImageHandler" under Software\Vek\Dlls. Without it, or when it does not report
// interface version 2, every operation answers "no".
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageHandlerInterface.h"

#include "vek/ByteBuffer.h"
#include "vek/LibraryLoader.h"
#include "vek/MBString.h"
#include "vek/Path.h"

#include <memory>
#include <vector>

namespace vek::gfx {

class ImageHandlerPlugin {
public:
  // The process-wide instance, bound on the first call (safe from any thread).
  static ImageHandlerPlugin& Get();

  // The plug-in's extensions in its order (none without the plug-in).
  void GetFileExtensions(std::vector<MBString>& outExtensions) const;
  bool CanHandleFile(const Path& inPath) const;
  // The plug-in's picture, empty on failure; the requested type is not passed on (the front end
  // converts afterwards).
  Image DecodeImage(const ByteBuffer& inBytes, int inPixelType) const;
  // Encodes into the buffer; when the plug-in refuses, once more as RGB16 (RGBA16 when it changed
  // the second hint and the picture has valid alpha) into the emptied buffer.
  bool EncodeImage(ByteBuffer& outBytes, const Image& inImage) const;

  bool IsBound() const { return mGetImageHandlerVersion != nullptr && mVersion == kImageHandlerVersion; }

  // Drops the library and binds again from the registry (tests change the plug-in between cases;
  // never while another thread uses the plug-in).
  static void RebindForTesting();

private:
  ImageHandlerPlugin();
  void Bind();

  std::unique_ptr<LibraryLoader> mLoader;
  int32_t mVersion = 0;
  GetImageHandlerVersionFunction mGetImageHandlerVersion = nullptr;
  GetFileExtCountFunction mGetFileExtCount = nullptr;
  GetFileExtFunction mGetFileExt = nullptr;
  CanHandleFileFunction mCanHandleFile = nullptr;
  GetImageFormatFunction mGetImageFormat = nullptr;
  DecodeImageFunction mDecodeImage = nullptr;
  EncodeImageFunction mEncodeImage = nullptr;
};

}  // namespace vek::gfx
