#include "unit_webcam_service/io/ImageHandlerPlugin.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/IByteStream.h"
#include "vek/PixelFormat.h"

#include <cmath>

namespace vek::gfx {

ImageHandlerPlugin& ImageHandlerPlugin::Get() {
  static ImageHandlerPlugin instance;
  return instance;
}

ImageHandlerPlugin::ImageHandlerPlugin() { Bind(); }

void ImageHandlerPlugin::Bind() {
  mLoader = std::make_unique<LibraryLoader>();
  if (!mLoader->LoadFromRegistry(MBString(kImageHandlerLibrary))) return;
  mGetImageHandlerVersion = mLoader->GetFunction<GetImageHandlerVersionFunction>(kGetImageHandlerVersionExport);
  if (mGetImageHandlerVersion == nullptr) return;
  mVersion = mGetImageHandlerVersion();
  if (mVersion != kImageHandlerVersion) return;
  mGetFileExtCount = mLoader->GetFunction<GetFileExtCountFunction>(kGetFileExtCountExport);
  mGetFileExt = mLoader->GetFunction<GetFileExtFunction>(kGetFileExtExport);
  mCanHandleFile = mLoader->GetFunction<CanHandleFileFunction>(kCanHandleFileExport);
  mGetImageFormat = mLoader->GetFunction<GetImageFormatFunction>(kGetImageFormatExport);
  mDecodeImage = mLoader->GetFunction<DecodeImageFunction>(kDecodeImageExport);
  mEncodeImage = mLoader->GetFunction<EncodeImageFunction>(kEncodeImageExport);
}

void ImageHandlerPlugin::RebindForTesting() {
  ImageHandlerPlugin& plugin = Get();
  plugin.mGetImageHandlerVersion = nullptr;
  plugin.mGetFileExtCount = nullptr;
  plugin.mGetFileExt = nullptr;
  plugin.mCanHandleFile = nullptr;
  plugin.mGetImageFormat = nullptr;
  plugin.mDecodeImage = nullptr;
  plugin.mEncodeImage = nullptr;
  plugin.mVersion = 0;
  plugin.mLoader.reset();
  plugin.Bind();
}

void ImageHandlerPlugin::GetFileExtensions(std::vector<MBString>& outExtensions) const {
  outExtensions.clear();
  if (mGetFileExtCount == nullptr || mGetFileExt == nullptr) return;
  const int32_t count = mGetFileExtCount();
  for (int32_t i = 0; i < count; ++i) {
    const char16_t* extension = mGetFileExt(i);
    // Copied at once: the plug-in's text need not live on.
    if (extension != nullptr) outExtensions.emplace_back(extension);
  }
}

bool ImageHandlerPlugin::CanHandleFile(const Path& inPath) const {
  return mCanHandleFile != nullptr && mCanHandleFile(inPath.GetText().c_str());
}

Image ImageHandlerPlugin::DecodeImage(const ByteBuffer& inBytes, int) const {
  if (mGetImageFormat == nullptr || mDecodeImage == nullptr) return Image();
  ImageDescriptor reported;
  if (!mGetImageFormat(inBytes.GetData(), inBytes.GetSize(), &reported)) return Image();

  // Only width, height, pixel type and stride are taken, and checked before anything is allocated.
  const int type = reported.mFormat;
  if (type <= PixelFormat_Unknown || type >= PixelFormat_Count || PixelFormatIsEncoded(type)) return Image();
  if (!IsPlausibleImageSize(reported.mWidth, reported.mHeight)) return Image();
  const uint64_t rowBytes = uint64_t(reported.mWidth) * uint64_t(GetBytesPerPixel(type));
  if (reported.mStride <= 0 || uint64_t(reported.mStride) < rowBytes) return Image();
  ImageDescriptor descriptor(reported.mWidth, reported.mHeight, type);
  descriptor.mStride = reported.mStride;
  if (!descriptor.IsValid()) return Image();

  Image image(descriptor);
  uint8_t* pixels = image.IsValid() ? image.GetWritablePixels() : nullptr;
  const uint32_t size = image.GetDescriptor().GetDataSize();
  if (pixels == nullptr || size == 0) return Image();
  const ImageDescriptor given = image.GetDescriptor();
  if (!mDecodeImage(inBytes.GetData(), inBytes.GetSize(), &given, pixels, size)) return Image();
  return image;
}

bool ImageHandlerPlugin::EncodeImage(ByteBuffer& outBytes, const Image& inImage) const {
  if (mEncodeImage == nullptr || !inImage.IsValid() || inImage.GetPixels() == nullptr) return false;
  ImageHandlerEncodeHints hints;
  IByteStream stream;
  stream.Attach(&outBytes);
  ImageDescriptor descriptor = inImage.GetDescriptor();
  if (mEncodeImage(&stream, inImage.GetPixels(), &descriptor, &hints)) return true;

  const bool keepAlpha = hints.mSecond != 10 && !descriptor.mAlphaInvalid && PixelFormatHasAlpha(descriptor.mFormat);
  Image converted;
  if (!inImage.ConvertInto(converted, keepAlpha ? PixelFormat_RGBA16 : PixelFormat_RGB16, 1) ||
      converted.GetPixels() == nullptr)
    return false;
  outBytes.Clear();
  stream.Attach(&outBytes);
  ImageDescriptor convertedDescriptor = converted.GetDescriptor();
  return mEncodeImage(&stream, converted.GetPixels(), &convertedDescriptor, &hints);
}

}  // namespace vek::gfx
