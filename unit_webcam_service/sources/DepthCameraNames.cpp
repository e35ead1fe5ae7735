#include "unit_webcam_service/sources/DepthCameraNames.h"

#include "platform/registry/WideText.h"

#include <algorithm>
#include <cctype>

namespace lumora {

namespace rs = platform::realsense;

namespace {

std::string Lower(std::string inText) {
  std::transform(inText.begin(), inText.end(), inText.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return inText;
}

}  // namespace

std::string DepthCameraNameOf(const vek::Path& inLocator) { return inLocator.GetParts(vek::kPathAddress).GetUTF8(); }

bool DepthCameraNameMatches(const std::string& inDeviceName, const std::string& inWanted) {
  return inWanted.empty() || Lower(inDeviceName).find(Lower(inWanted)) != std::string::npos;
}

std::string DepthDeviceName(const rs::DeviceInfo& inInfo) {
  const char16_t* end = std::find(std::begin(inInfo.name), std::end(inInfo.name), u'\0');
  return platform::registry::ToUtf8(std::u16string(std::begin(inInfo.name), end));
}

std::vector<std::string> ListDepthCameraNames(rs::Session* inSession) {
  std::vector<std::string> names;
  if (inSession == nullptr) return names;
  rs::ImplDesc query{};
  query.group = rs::kImplGroupSensor;
  query.subgroup = rs::kImplSubgroupVideoCapture;
  for (int32_t implIndex = 0;; ++implIndex) {
    rs::ImplDesc desc{};
    if (inSession->QueryImpl(&query, implIndex, &desc) < 0) break;
    void* instance = nullptr;
    if (inSession->CreateImpl(&desc, rs::kCaptureInterfaceId, &instance) < 0 || instance == nullptr) continue;
    auto* capture = static_cast<rs::Capture*>(instance);
    rs::DeviceInfo info{};
    for (int32_t deviceIndex = 0; capture->QueryDeviceInfo(deviceIndex, &info) >= 0; ++deviceIndex) {
      if (info.streams & rs::kStreamTypeDepth) names.push_back(DepthDeviceName(info));
    }
    capture->Release();
  }
  return names;
}

}  // namespace lumora
