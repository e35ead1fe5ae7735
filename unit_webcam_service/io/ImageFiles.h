// The single entry to still-image files: the extensions the system opens, the format of a path
// (by its extension only), loading, saving, and decoding images whose pixels are still JPEG or PNG
// bytes. Every entry reports failure as the empty image or false and never throws.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/draw/ImageDecoding.h"
#include "unit_webcam_service/io/ImageFileInfo.h"
#include "unit_webcam_service/io/RawImageData.h"

#include "vek/ByteBuffer.h"
#include "vek/MBString.h"
#include "vek/Path.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// The format codes of the image file layer; the same numbers as vek::image::ImageFileFormat.
using FormatCode = int;

// The load options are the drawing library's ImageLoadOptions (ImageDecoding.h): mPixelType (0
// keeps the file's own type), mQuality as the JPEG decoding speed 0..100 (>= 50 fast integer DCT,
// >= 90 also no fancy upsampling; 0 for files, 100 for live frames), mDepthImage (IFF only).
constexpr ImageLoadOptions kFileLoadOptions{0, 0, false};

struct ImageSaveOptions {
  int32_t quality = 95;             // JPEG quality handed to libjpeg
  ByteBuffer* extraData = nullptr;  // written into JPEG files as APP4 chunks; null for none
};

std::vector<MBString> GetImageFileExtensions();
FormatCode ImageFormatFromPath(const Path& inPath);

Image DecodeImage(const image::RawImageData* inData, const ImageLoadOptions& inOptions, ImageFileInfo* ioInfo);
bool EncodeImage(ByteBuffer& outBytes, const Image& inImage, int inFormat, const ImageSaveOptions* inOptions);

// Replaces the image with the file's content; true when the result is valid. A file that reads as
// zero bytes leaves the image unchanged. A raw-format file is parsed straight from the file, and
// the answer is the raw reader's.
bool LoadImage(Image& ioImage, const Path& inPath, const ImageLoadOptions& inOptions = kFileLoadOptions);
// Whether a file about to be read by name for a user may be: true unless it is there and the
// calling thread (with the rights it reads with) may not open it. Such a file is left out, and the
// debug output says so, naming it as inWhat ("picture beside the photo", "texture").
bool MayReadOrSay(const Path& inPath, const char* inWhat);
bool SaveImage(const Image& inImage, const Path& inPath, const ImageSaveOptions* inOptions);
// A debug dump: the image saved as the plain file name inName ("BLUR_MAP.png", the format by its
// extension) into the diagnostics folder of vek/DiagnosticDumps.h; nothing is encoded or written
// while dumps are off. True when the file was written.
bool SaveDiagnosticImage(const Image& inImage, const MBString& inName);

// Decodes an image whose pixels are JPEG or PNG bytes; other types give the empty image.
Image DecodeEncodedImage(const Image& inEncoded, const ImageLoadOptions& inOptions, ImageFileInfo* ioInfo);
// The same with a retry as the file's own type and a conversion to the requested one; true and
// outImage set on success, outImage untouched otherwise.
bool DecodeEncoded(const Image& inEncoded, Image& outImage, const ImageLoadOptions& inOptions);

// Loads a file by name from the current folder, else from each resource folder in order; the image
// is unchanged when none loads.
bool LoadImageFromSearchPath(const MBString& inName, Image& ioImage);

// Makes DecodeEncoded the decoder behind Image::ConvertInto of encoded images. Done once when the
// program starts (this file registers itself); calling it again does no harm.
void InstallImageFileDecoder();

}  // namespace vek::gfx
