// Any bytes through one codec of the codec library (VEK_FUZZ_CODEC_FORMAT: 1 JPEG, 2 PNG, 3 the
// photo container, 4 BMP, 5 TGA), from memory and from a file: header and size queries, raw reading
// with its extra data, and every decode slot. What decodes must have the size the header gave.
#include "unit_webcam_service/io/ImageCodec.h"
#include "unit_webcam_service/io/LumoraPhotoCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

using namespace vek::image;

// Pictures the header makes large only cost time here; the limit of the library lets far larger
// ones through.
constexpr uint64_t kMostPixels = uint64_t(1) << 22;

std::unique_ptr<ImageCodec> MakeCodec() {
  return VEK_FUZZ_CODEC_FORMAT == 3 ? LumoraPhotoCodec::Create() : ImageCodec::Create(VEK_FUZZ_CODEC_FORMAT);
}

template <class T>
void Check(bool inDecoded, const std::unique_ptr<T>& inImage, uint32_t inWidth, uint32_t inHeight) {
  if (inDecoded && (inImage == nullptr || inImage->GetWidth() != inWidth || inImage->GetHeight() != inHeight))
    __builtin_trap();
}

void FromMemory(const vek::ByteBuffer& inBytes, int inFormat) {
  const std::unique_ptr<ImageCodec> codec = MakeCodec();
  const RawImageData raw(inBytes, inFormat);
  codec->CanDecode(&raw);
  uint32_t width = 0, height = 0;
  if (!codec->GetImageSize(&raw, width, height) || uint64_t(width) * height > kMostPixels) return;
  std::unique_ptr<GreyImage> grey;
  std::unique_ptr<RGBImage> rgb;
  std::unique_ptr<RGBAImage> rgba;
  Check(codec->DecodeGreyNew(&raw, &grey), grey, width, height);
  Check(codec->DecodeRGBNew(&raw, &rgb), rgb, width, height);
  Check(codec->DecodeRGBANew(&raw, &rgba), rgba, width, height);
  RGBImage existing(width, height);
  codec->DecodeRGB(&raw, &existing);
  RGBAImage existingRGBA(width, height);
  codec->DecodeRGBA(&raw, &existingRGBA);
  GreyImage existingGrey(width, height);
  codec->DecodeGrey(&raw, &existingGrey);
}

void FromFile(const std::string& inPath) {
  const vek::Path path(inPath);
  const std::unique_ptr<ImageCodec> codec = MakeCodec();
  uint32_t width = 0, height = 0;
  int flags = 0;
  if (!codec->GetFileImageSize(path, width, height, flags) || uint64_t(width) * height > kMostPixels) return;
  ImageCodec::CreateForFile(path);
  ImageCodec::FileHasNewerVersion(path);
  RawImageData raw;
  vek::ByteBuffer extra;
  StereoInfo stereo;
  if (codec->ReadRaw(path, &raw, &extra, width, height, &stereo) && uint64_t(width) * height <= kMostPixels) {
    // What reads raw is stored again and must read back the same size, and the same extra data
    // (but for PNG, where a file may hold more than one private chunk).
    const std::string again = inPath + ".again";
    if (codec->WriteRaw(vek::Path(again), &raw, &extra)) {
      RawImageData back;
      vek::ByteBuffer backExtra;
      uint32_t backWidth = 0, backHeight = 0;
      if (codec->ReadRaw(vek::Path(again), &back, &backExtra, backWidth, backHeight, nullptr) &&
          (backWidth != width || backHeight != height || (VEK_FUZZ_CODEC_FORMAT != 2 && !(backExtra == extra))))
        __builtin_trap();
    }
    std::remove(again.c_str());
  }
  std::unique_ptr<RGBImage> rgb;
  vek::ByteBuffer decodedExtra;
  Check(codec->ReadRGB(path, &rgb, &decodedExtra), rgb, width, height);
  std::unique_ptr<GreyImage> grey;
  Check(codec->ReadGrey(path, &grey, nullptr), grey, width, height);
  std::unique_ptr<RGBAImage> rgba;
  Check(codec->ReadRGBA(path, &rgba, nullptr), rgba, width, height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 18) return 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  // The container's inner pictures come in any format; the others are asked in their own.
  const int format = VEK_FUZZ_CODEC_FORMAT == 3 ? (inSize > 0 ? inData[0] % 6 : 0) : VEK_FUZZ_CODEC_FORMAT;
  FromMemory(bytes, format);
  static const std::string path = "/tmp/vek-codec-fuzz-" + std::to_string(getpid()) + ".img";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    const bool written = std::fwrite(inData, 1, inSize, file) == inSize;
    if (std::fclose(file) == 0 && written) FromFile(path);
  }
  std::remove(path.c_str());
  return 0;
}
