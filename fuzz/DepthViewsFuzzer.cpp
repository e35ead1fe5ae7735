// Any bytes as a stereo or depth JPEG file: the view reader (MP views, XMP depth, the phone's
// depth trailer) over a file, the trailer reader over memory at the size the file's end names and
// at the phone's usual size, and the XMP depth reader over the bytes as a packet whose extended
// packet is the part after the first zero byte. Every view found must lie within the input.
#include "unit_webcam_service/io/MultiViewFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kGuid = "8B2B5E1D4A0C4F6E9D3A7B1C2E5F6A70";

const std::string& FilePath() {
  static const std::string path = [] {
    char name[] = "/tmp/vek-depth-views-fuzz-XXXXXX";
    const int descriptor = mkstemp(name);
    if (descriptor >= 0) close(descriptor);
    return std::string(name);
  }();
  return path;
}

void CheckViews(const vek::gfx::RawViewList& inViews, const std::vector<int>& inIds, size_t inSize) {
  if (inViews.size() != inIds.size()) __builtin_trap();
  for (size_t i = 0; i < inViews.size(); ++i) {
    const int format = inViews[i]->GetFormat();
    if (inIds[i] < 0x10001 && format != 1) __builtin_trap();
    if (inIds[i] == 0x10002 && format != 2) __builtin_trap();
    if (format == 1 && inViews[i]->GetSize() > inSize) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1u << 24)) return 0;
  FILE* file = std::fopen(FilePath().c_str(), "wb");
  if (file == nullptr) return 0;
  if (inSize != 0) std::fwrite(inData, 1, inSize, file);
  std::fclose(file);

  vek::gfx::RawViewList views;
  std::vector<int> ids;
  vek::gfx::ReadImageViews(vek::Path(vek::MBString(FilePath())), views, ids);
  CheckViews(views, ids, inSize);

  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  int width = 320, height = 180;
  if (inSize >= 16) {
    const uint8_t* size = inData + inSize - 16;
    width = int((uint32_t(size[0]) << 24) | (uint32_t(size[1]) << 16) | (uint32_t(size[2]) << 8) | size[3]);
    height = int((uint32_t(size[4]) << 24) | (uint32_t(size[5]) << 16) | (uint32_t(size[6]) << 8) | size[7]);
  }
  views.clear();
  ids.clear();
  vek::gfx::ReadDepthTrailer(bytes, width, height, views, ids);
  vek::gfx::ReadDepthTrailer(bytes, 320, 180, views, ids);
  CheckViews(views, ids, inSize);

  vek::gfx::ImageFileInfo info;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(inData, 0, inSize));
  const size_t split = zero != nullptr ? size_t(zero - inData) : inSize;
  info.xmpPacket.assign(inData, inData + split);
  if (split < inSize) info.extendedXmp[kGuid].assign(inData + split + 1, inData + inSize);
  views.clear();
  ids.clear();
  vek::gfx::ReadXMPDepthImage(info, views, ids);
  CheckViews(views, ids, inSize);
  return 0;
}
