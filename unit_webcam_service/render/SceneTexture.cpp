#include "unit_webcam_service/render/SceneTexture.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/RawImageData.h"

#include <atomic>
#include <string>

namespace vek::gfx {

namespace {
std::atomic<int32_t> gSceneResourceCounter{1};
}  // namespace

int32_t NextSceneResourceId() { return gSceneResourceCounter.fetch_add(1); }

SceneTexture::SceneTexture() : id(NextSceneResourceId()) {}

bool SceneTexture::IsSafeName(const MBString& inName) {
  const std::string& text = inName.GetUTF8();
  if (text.empty() || text[0] == '/' || text[0] == '\\') return false;
  // Drive paths and locators both carry a colon; neither is a name beside the photo.
  if (text.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void SceneTexture::Load(const MBString& inName, const Path& inFolder) {
  name = inName;
  ++version;
  if (!IsSafeName(inName)) {
    image = Image();
    return;
  }
  const Path path(inName, inFolder.GetText(), Path::kFile, true);
  if (!MayReadOrSay(path, "texture")) {
    image = Image();
    return;
  }
  LoadImage(image, path, kFileLoadOptions);
}

void SceneTexture::Decode(int inFormat, const ByteBuffer& inBytes) {
  const image::RawImageData raw(inBytes, inFormat);
  image = DecodeImage(&raw, kFileLoadOptions, nullptr);
}

bool SceneTexture::ToggleBottomUp() {
  const bool bottomUp = image.GetDescriptor().mBottomUp == 0;
  image.SetBottomUp(bottomUp);
  return bottomUp;
}

}  // namespace vek::gfx
