// A depth-camera SDK runtime for tests, loaded through the registry like the real one. What it
// offers is scripted by the test (VekTestRuntime_Script) through its own handle on this module.
//
// Script: one line per video-capture implementation, each a comma-separated list of devices given
// by their stream mask; the line "nocapture" is an implementation whose capture object cannot be
// made; a first line "nosession" makes the session export answer null.
#include "platform/realsense/RealSenseSdk.h"

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform::realsense;

struct Implementation {
  bool mCapture = true;
  std::vector<int32_t> mDevices;
};

std::mutex gMutex;
bool gNoSession = false;
std::vector<Implementation> gImplementations;
std::atomic<int> gLiveObjects{0};

class TestCapture : public Capture {
public:
  explicit TestCapture(std::vector<int32_t> inDevices) : mDevices(std::move(inDevices)) { ++gLiveObjects; }
  void Release() override {
    --gLiveObjects;
    delete this;
  }
  pxcStatus QueryDeviceInfo(int32_t inIndex, DeviceInfo* outInfo) override {
    if (inIndex < 0 || size_t(inIndex) >= mDevices.size()) return PXC_STATUS_ITEM_UNAVAILABLE;
    *outInfo = DeviceInfo{};
    outInfo->index = inIndex;
    outInfo->streams = mDevices[size_t(inIndex)];
    return PXC_STATUS_NO_ERROR;
  }

private:
  std::vector<int32_t> mDevices;
};

class TestSession : public Session {
public:
  TestSession() { ++gLiveObjects; }
  void Release() override {
    --gLiveObjects;
    delete this;
  }
  pxcStatus QueryImpl(const ImplDesc* inTemplate, int32_t inIndex, ImplDesc* outDesc) override {
    const bool capture = inTemplate->group == kImplGroupSensor && inTemplate->subgroup == kImplSubgroupVideoCapture;
    std::lock_guard lock(gMutex);
    if (!capture || inIndex < 0 || size_t(inIndex) >= gImplementations.size()) return PXC_STATUS_ITEM_UNAVAILABLE;
    *outDesc = ImplDesc{};
    outDesc->group = kImplGroupSensor;
    outDesc->subgroup = kImplSubgroupVideoCapture;
    outDesc->iuid = inIndex + 1;
    return PXC_STATUS_NO_ERROR;
  }
  pxcStatus CreateImpl(const ImplDesc* inDesc, uint32_t inInterfaceId, void** outInstance) override {
    std::lock_guard lock(gMutex);
    if (inDesc == nullptr || inInterfaceId != kCaptureInterfaceId || inDesc->iuid < 1 ||
        size_t(inDesc->iuid) > gImplementations.size() || !gImplementations[size_t(inDesc->iuid - 1)].mCapture)
      return PXC_STATUS_ITEM_UNAVAILABLE;
    *outInstance = static_cast<Capture*>(new TestCapture(gImplementations[size_t(inDesc->iuid - 1)].mDevices));
    return PXC_STATUS_NO_ERROR;
  }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) Session* PXCSession_CreateExt(uint32_t inInterfaceVersion) {
  std::lock_guard lock(gMutex);
  if (inInterfaceVersion != kSessionInterfaceVersion || gNoSession) return nullptr;
  return new TestSession;
}

__attribute__((visibility("default"))) void VekTestRuntime_Script(const char* inScript) {
  std::lock_guard lock(gMutex);
  gNoSession = false;
  gImplementations.clear();
  std::istringstream lines(inScript ? inScript : "");
  for (std::string line; std::getline(lines, line);) {
    if (line == "nosession") {
      gNoSession = true;
      continue;
    }
    Implementation implementation;
    if (line == "nocapture") {
      implementation.mCapture = false;
    } else {
      std::istringstream devices(line);
      for (std::string device; std::getline(devices, device, ',');)
        if (!device.empty()) implementation.mDevices.push_back(std::stoi(device));
    }
    gImplementations.push_back(std::move(implementation));
  }
}

__attribute__((visibility("default"))) int VekTestRuntime_LiveObjects() { return gLiveObjects; }

}  // extern "C"
