// The depth-camera SDK runtime as its callers see it: a session object handed out by the export
// PXCSession_CreateExt of the runtime's session library, implementations found in the session by
// group and subgroup, capture modules that describe their devices by index. The runtime is an
// outside component; these are the shapes both sides agree on, nothing more.
#pragma once

#include <cstdint>

namespace platform::realsense {

// Results of the runtime's calls: negative values are failures.
using pxcStatus = int32_t;
inline constexpr pxcStatus PXC_STATUS_NO_ERROR = 0;
inline constexpr pxcStatus PXC_STATUS_ITEM_UNAVAILABLE = -3;
inline constexpr pxcStatus PXC_STATUS_HANDLE_INVALID = -101;

// Implementation groups and subgroups.
inline constexpr int32_t kImplGroupSensor = 4;
inline constexpr int32_t kImplSubgroupVideoCapture = 2;

// Interface ids that CreateImpl answers.
inline constexpr uint32_t kCaptureInterfaceId = 0x83F72A50;
inline constexpr uint32_t kSenseManagerInterfaceId = 0x54555050;

// Stream type bits of a device's stream mask.
inline constexpr int32_t kStreamTypeColour = 0x1;
inline constexpr int32_t kStreamTypeDepth = 0x2;

// The layout of the session interface below; a runtime serves only the version it was built for.
inline constexpr uint32_t kSessionInterfaceVersion = 1;

struct ImplDesc {
  int32_t group;     // 0 in a query template: any
  int32_t subgroup;  // 0 in a query template: any
  int32_t algorithm;
  int32_t iuid;      // the implementation's own id
  char16_t friendlyName[256];
};

struct DeviceInfo {
  char16_t name[224];
  char16_t serial[32];
  int32_t index;
  int32_t streams;  // stream type bits the device offers
};

// Every object of the runtime is released by its holder; nothing is deleted from outside.
class Base {
public:
  virtual void Release() = 0;

protected:
  virtual ~Base() = default;
};

class Capture : public Base {
public:
  // PXC_STATUS_ITEM_UNAVAILABLE past the last device.
  virtual pxcStatus QueryDeviceInfo(int32_t inIndex, DeviceInfo* outInfo) = 0;
};

class Session : public Base {
public:
  // The inIndex-th implementation matching the template's non-zero group and subgroup;
  // PXC_STATUS_ITEM_UNAVAILABLE past the last.
  virtual pxcStatus QueryImpl(const ImplDesc* inTemplate, int32_t inIndex, ImplDesc* outDesc) = 0;
  // Creates the implementation's object answering the interface id (kCaptureInterfaceId: a
  // Capture*). A null description asks for the session's own default of that interface.
  virtual pxcStatus CreateImpl(const ImplDesc* inDesc, uint32_t inInterfaceId, void** outInstance) = 0;
};

// The export of the session library: a new session, or null when the runtime cannot serve this
// interface version or has no session to give.
using SessionCreateFunction = Session* (*)(uint32_t inInterfaceVersion);
inline constexpr const char* kSessionCreateExport = "PXCSession_CreateExt";

}  // namespace platform::realsense
