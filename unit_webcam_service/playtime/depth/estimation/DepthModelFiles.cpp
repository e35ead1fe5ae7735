#include "unit_webcam_service/playtime/depth/estimation/DepthModelFiles.h"

namespace vek::gfx {

namespace {

std::string& TestFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

vek::Path DepthModelFilePath(const char* inFileName) {
  if (!TestFolder().empty()) return vek::Path(vek::MBString(TestFolder() + "/" + inFileName));
  vek::Path path = vek::Path::ExecutablePath();
  path.SetParts(vek::MBString(inFileName), vek::kPathFileName);
  return path;
}

void SetDepthModelFolderForTesting(const std::string& inFolder) { TestFolder() = inFolder; }

}  // namespace vek::gfx
