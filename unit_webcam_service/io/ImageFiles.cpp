#include "unit_webcam_service/io/ImageFiles.h"

#include "unit_webcam_service/io/BMPFile.h"
#include "unit_webcam_service/io/IFFFile.h"
#include "unit_webcam_service/io/ImageHandlerPlugin.h"
#include "unit_webcam_service/io/JPEGFile.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/io/PNMFile.h"
#include "unit_webcam_service/io/RawImageFile.h"
#include "unit_webcam_service/io/TGAFile.h"
#include "unit_webcam_service/io/TIFFIO.h"

#include "platform/fs/PathMapping.h"
#include "vek/DiagnosticDumps.h"
#include "vek/Diagnostics.h"
#include "vek/FileUtilities.h"
#include "vek/PixelFormat.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_set>

namespace vek::gfx {

namespace {

using image::RawImageData;

constexpr const char* kExtensions[] = {"jpg", "jpeg", "jps", "png", "lumoraphoto", "bmp", "tga",
                                       "tif", "tiff", "iff", "mpo", "rawvek", "ppm", "pnm"};

struct ExtensionFormat {
  const char* mExtension;
  FormatCode mFormat;
};

// In the order the extensions are compared.
constexpr ExtensionFormat kExtensionFormats[] = {
    {"jpg", image::kImageFormatJPEG}, {"jpeg", image::kImageFormatJPEG}, {"mpo", image::kImageFormatJPEG},
    {"jps", image::kImageFormatJPEG}, {"png", image::kImageFormatPNG},   {"bmp", image::kImageFormatBMP},
    {"tga", image::kImageFormatTGA},  {"tiff", image::kImageFormatTIFF}, {"tif", image::kImageFormatTIFF},
    {"iff", image::kImageFormatIFF},  {"rawvek", image::kImageFormatRaw}, {"ppm", image::kImageFormatPPM},
    {"pnm", image::kImageFormatPPM},
};

// A decoded image in another pixel type (factor 1). The drawing library's conversion has no grey
// source for packed YUV, which a grey camera frame asked for as YUV needs; the YUV renderer does.
bool ConvertDecoded(const Image& inImage, int inType, Image& outImage) {
  if (inImage.ConvertInto(outImage, inType, 1)) return true;
  if (inType != PixelFormat_YUV) return false;
  Image yuv(inImage.GetWidth(), inImage.GetHeight(), PixelFormat_YUV);
  if (!yuv.IsValid() || yuv.GetWritablePixels() == nullptr || !Image::ConvertToPackedYUV(inImage, yuv)) return false;
  yuv.SetPixelAspect(inImage.GetDescriptor().mPixelAspect);
  outImage = yuv;
  return true;
}

Image DecodeBytes(int inFormat, const ByteBuffer& inBytes, const RawImageData* inCompanion,
                  const ImageLoadOptions& inOptions, ImageFileInfo* ioInfo) {
  if (ioInfo != nullptr) ioInfo->Clear();
  int type = inOptions.mPixelType;
  if (type == 0 && inCompanion != nullptr) type = PixelFormat_RGBA;

  Image result;
  switch (inFormat) {
    case image::kImageFormatJPEG: result = DecodeJPEG(inBytes, inOptions, ioInfo); break;
    case image::kImageFormatPNG: result = DecodePNG(inBytes, type); break;
    case image::kImageFormatBMP: result = DecodeBMP(inBytes, type); break;
    case image::kImageFormatTGA: result = DecodeTGA(inBytes, type); break;
    case image::kImageFormatTIFF: result = DecodeTIFF(inBytes, type); break;
    case image::kImageFormatIFF: result = DecodeIFF(inBytes, inOptions.mDepthImage); break;
    case image::kImageFormatPlugin: result = ImageHandlerPlugin::Get().DecodeImage(inBytes, type); break;
    case image::kImageFormatPPM: result = DecodePNM(inBytes); break;
    default: break;  // unknown, and the raw format, which is read from files only
  }

  if (result.IsValid() && type != 0 && result.GetFormat() != type) {
    Image converted;
    if (!ConvertDecoded(result, type, converted)) return Image();
    result = converted;
  }

  if (result.IsValid() && inCompanion != nullptr && type == PixelFormat_RGBA) {
    const ImageLoadOptions grey{PixelFormat_UInt8, 0, false};
    const Image alpha =
        DecodeBytes(inCompanion->GetFormat(), inCompanion->GetBytes(), inCompanion->GetCompanion(), grey, nullptr);
    if (alpha.IsValid() && alpha.GetFormat() == PixelFormat_UInt8 && alpha.GetWidth() == result.GetWidth() &&
        alpha.GetHeight() == result.GetHeight()) {
      for (uint32_t y = 0; y < result.GetHeight(); ++y) {
        uint8_t* row = result.GetWritableRow(int(y));
        const uint8_t* grey = alpha.GetRow(int(y));
        for (uint32_t x = 0; x < result.GetWidth(); ++x) row[x * 4 + 3] = grey[x];
      }
    }
  }
  return result;
}

int EncodedFormatCode(int inPixelType) {
  if (inPixelType == PixelFormat_JPEG) return image::kImageFormatJPEG;
  if (inPixelType == PixelFormat_PNG) return image::kImageFormatPNG;
  return image::kImageFormatUnknown;
}

}  // namespace

std::vector<MBString> GetImageFileExtensions() {
  std::vector<MBString> list;
  for (const char* extension : kExtensions) list.emplace_back(extension);
  std::vector<MBString> added;
  ImageHandlerPlugin::Get().GetFileExtensions(added);
  if (added.empty()) return list;
  list.insert(list.end(), added.begin(), added.end());
  // The first of equal entries stays, in its place; case counts.
  std::unordered_set<std::u16string> seen;
  std::vector<MBString> unique;
  for (const MBString& extension : list)
    if (seen.insert(extension.GetWide()).second) unique.push_back(extension);
  return unique;
}

FormatCode ImageFormatFromPath(const Path& inPath) {
  const std::string extension = inPath.GetParts(kPathExtension | kPathLowerCase).ToUTF8();
  for (const ExtensionFormat& entry : kExtensionFormats) {
    if (extension == entry.mExtension) return entry.mFormat;
  }
  if (ImageHandlerPlugin::Get().CanHandleFile(inPath)) return image::kImageFormatPlugin;
  return image::kImageFormatUnknown;
}

Image DecodeImage(const RawImageData* inData, const ImageLoadOptions& inOptions, ImageFileInfo* ioInfo) {
  if (inData == nullptr) {
    if (ioInfo != nullptr) ioInfo->Clear();
    return Image();
  }
  return DecodeBytes(inData->GetFormat(), inData->GetBytes(), inData->GetCompanion(), inOptions, ioInfo);
}

bool EncodeImage(ByteBuffer& outBytes, const Image& inImage, int inFormat, const ImageSaveOptions* inOptions) {
  if (!inImage.IsValid()) return false;
  switch (inFormat) {
    case image::kImageFormatJPEG: return EncodeJPEG(outBytes, inImage, inOptions);
    case image::kImageFormatPNG: return EncodePNG(outBytes, inImage);
    case image::kImageFormatBMP: return EncodeBMP(outBytes, inImage);
    case image::kImageFormatTIFF: return EncodeTIFF(outBytes, inImage);
    case image::kImageFormatRaw: return EncodeRawImage(outBytes, inImage);
    case image::kImageFormatPlugin: return ImageHandlerPlugin::Get().EncodeImage(outBytes, inImage);
    default: return false;  // TGA, IFF and PPM are not written
  }
}

bool MayReadOrSay(const Path& inPath, const char* inWhat) {
  const std::string name = inPath.GetParts(kPathFull).GetUTF8();
  const std::string native = platform::fs::ToNativePath(name);
  if (native.empty()) return true;
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EACCES && errno != EPERM) return true;  // missing or unusable: its reader says no
  DebugPrint("%s \"%s\" left out: its user may not read it\n", inWhat, native.c_str());
  return false;
}

bool LoadImage(Image& ioImage, const Path& inPath, const ImageLoadOptions& inOptions) {
  const FormatCode format = ImageFormatFromPath(inPath);
  // Parsed straight from the file, never read whole first.
  if (format == image::kImageFormatRaw) return ReadRawImageFile(inPath, ioImage);
  ByteBuffer bytes;
  if (bytes.LoadFile(inPath) == 0) return false;
  ioImage = DecodeBytes(format, bytes, nullptr, inOptions, nullptr);
  return ioImage.IsValid();
}

namespace {

// The file bytes of the image in the format its path's extension names, converted to RGB when the
// encoder does not take its pixel type.
bool EncodeForPath(ByteBuffer& outBytes, const Image& inImage, const Path& inPath, const ImageSaveOptions* inOptions) {
  const FormatCode format = ImageFormatFromPath(inPath);
  if (format == image::kImageFormatUnknown) return false;
  if (EncodeImage(outBytes, inImage, format, inOptions)) return true;
  Image rgb;
  if (!ConvertDecoded(inImage, PixelFormat_RGB, rgb)) return false;
  // A failed encoder may have appended part of its output.
  outBytes.Clear();
  return EncodeImage(outBytes, rgb, format, inOptions);
}

}  // namespace

bool SaveImage(const Image& inImage, const Path& inPath, const ImageSaveOptions* inOptions) {
  if (ImageFormatFromPath(inPath) == image::kImageFormatRaw) return WriteRawImageFile(inPath, inImage);
  ByteBuffer bytes;
  if (!EncodeForPath(bytes, inImage, inPath, inOptions)) return false;
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  const size_t written = bytes.GetSize() == 0 ? 0 : std::fwrite(bytes.GetData(), bytes.GetSize(), 1, file);
  const bool closed = std::fclose(file) == 0;
  return written == 1 && closed;
}

bool SaveDiagnosticImage(const Image& inImage, const MBString& inName) {
  if (!DiagnosticDumpsEnabled()) return false;
  ByteBuffer bytes;
  if (!EncodeForPath(bytes, inImage, Path(inName), nullptr)) return false;
  return WriteDiagnosticDump(inName.GetUTF8(), bytes.GetData(), bytes.GetSize());
}

Image DecodeEncodedImage(const Image& inEncoded, const ImageLoadOptions& inOptions, ImageFileInfo* ioInfo) {
  if (!PixelFormatIsEncoded(inEncoded.GetFormat()) || inEncoded.GetPixels() == nullptr) {
    if (ioInfo != nullptr) ioInfo->Clear();
    return Image();
  }
  const uint32_t size = GetImageDataSize(inEncoded.GetFormat(), uint32_t(inEncoded.GetStride()), inEncoded.GetHeight());
  // The pixels are wrapped, not copied.
  const ByteBuffer bytes(const_cast<uint8_t*>(inEncoded.GetPixels()), size, false);
  return DecodeBytes(EncodedFormatCode(inEncoded.GetFormat()), bytes, nullptr, inOptions, ioInfo);
}

bool DecodeEncoded(const Image& inEncoded, Image& outImage, const ImageLoadOptions& inOptions) {
  if (!PixelFormatIsEncoded(inEncoded.GetFormat())) return false;
  Image result = DecodeEncodedImage(inEncoded, inOptions, nullptr);
  if (!result.IsValid() && inOptions.mPixelType != 0) result = DecodeEncodedImage(inEncoded, kFileLoadOptions, nullptr);
  if (!result.IsValid()) return false;
  if (inOptions.mPixelType != 0 && inOptions.mPixelType != result.GetFormat()) {
    Image converted;
    if (!ConvertDecoded(result, inOptions.mPixelType, converted)) return false;
    result = converted;
  }
  outImage = result;
  return true;
}

bool LoadImageFromSearchPath(const MBString& inName, Image& ioImage) {
  Image image;
  if (LoadImage(image, Path(inName))) {
    ioImage = image;
    return true;
  }
  for (const MBString& folder : GetResourceFolders()) {
    if (LoadImage(image, Path(folder + MBString("/") + inName))) {
      ioImage = image;
      return true;
    }
  }
  return false;
}

void InstallImageFileDecoder() { SetEncodedImageDecoder(&DecodeEncoded); }

namespace {

[[maybe_unused]] const bool kDecoderInstalled = (InstallImageFileDecoder(), true);

}  // namespace

}  // namespace vek::gfx
