#include "unit_webcam_service/render/SceneTexture.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/io/RawImageData.h"
#include "platform/fs/PathMapping.h"
#include "vek/Diagnostics.h"

#include <atomic>
#include <string>

namespace vek::gfx {

namespace {
std::atomic<int32_t> gSceneResourceCounter{1};

// A texture whose picture was refused for its size is left out, and the log says so with the size
// and the limit; a refusal from before the read is forgotten first, so it is never this one's.
class RefusalWatch {
public:
  RefusalWatch() { TakeRefusedImageSize(mWidth, mHeight); }
  void SayIfRefused(const std::string& inName) {
    if (TakeRefusedImageSize(mWidth, mHeight))
      DebugPrint("texture \"%s\" left out: %s\n", inName.c_str(), DescribeRefusedImageSize(mWidth, mHeight).c_str());
  }

private:
  uint64_t mWidth = 0;
  uint64_t mHeight = 0;
};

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
  RefusalWatch watch;
  if (!LoadImage(image, path, kFileLoadOptions))
    watch.SayIfRefused(platform::fs::ToNativePath(path.GetParts(kPathFull).GetUTF8()));
}

void SceneTexture::Decode(int inFormat, const ByteBuffer& inBytes) {
  const image::RawImageData raw(inBytes, inFormat);
  RefusalWatch watch;
  image = DecodeImage(&raw, kFileLoadOptions, nullptr);
  // An embedded texture is named by its name in the model.
  if (!image.IsValid()) watch.SayIfRefused(name.GetUTF8());
}

bool SceneTexture::ToggleBottomUp() {
  const bool bottomUp = image.GetDescriptor().mBottomUp == 0;
  image.SetBottomUp(bottomUp);
  return bottomUp;
}

}  // namespace vek::gfx
