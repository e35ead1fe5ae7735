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
inline constexpr pxcStatus PXC_STATUS_DEVICE_FAILED = -201;
inline constexpr pxcStatus PXC_STATUS_DEVICE_LOST = -202;

// Implementation groups and subgroups.
inline constexpr int32_t kImplGroupSensor = 4;
inline constexpr int32_t kImplSubgroupVideoCapture = 2;

// Interface ids that CreateImpl answers.
inline constexpr uint32_t kCaptureInterfaceId = 0x83F72A50;
inline constexpr uint32_t kSenseManagerInterfaceId = 0x54555050;

// Stream type bits of a device's stream mask.
inline constexpr int32_t kStreamTypeColour = 0x1;
inline constexpr int32_t kStreamTypeDepth = 0x2;

// Image pixel formats.
inline constexpr int32_t kPixelFormatRgb32 = 0x10002;  // B, G, R, A bytes
inline constexpr int32_t kPixelFormatRgb24 = 0x10003;  // B, G, R bytes
inline constexpr int32_t kPixelFormatDepth = 0x20000;  // 16-bit depth in millimetres, 0: no value

// Module id of the person segmentation module (the letters S, G, I, 1).
inline constexpr int32_t kSegmentationModuleId = 0x31494753;

// Image access modes.
inline constexpr int32_t kAccessRead = 1;

// The layout of the session interface below; a runtime serves only the version it was built for.
inline constexpr uint32_t kSessionInterfaceVersion = 2;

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

struct ImageInfo {
  int32_t width;
  int32_t height;
  int32_t format;
};

struct StreamProfile {
  ImageInfo imageInfo;
  float frameRate;
};

// What AcquireAccess gives: per plane a pointer to its first row as the picture is seen and the
// byte distance to the next row below (negative when the rows are stored bottom-up).
struct ImageData {
  int32_t format;
  int32_t pitches[4];
  uint8_t* planes[4];
};

// An image of the runtime. Images of a sample belong to the frame set; an image handed out on its
// own (a segmented image) is released by its holder.
class Image : public Base {
public:
  virtual ImageInfo QueryInfo() = 0;
  virtual pxcStatus AcquireAccess(int32_t inAccess, int32_t inFormat, ImageData* outData) = 0;
  virtual pxcStatus ReleaseAccess(ImageData* inData) = 0;
};

// The images of one acquired frame set; null for a stream that gave none.
struct Sample {
  Image* color;
  Image* depth;
};

// Carries depth pixels into the colour camera's picture.
class Projection : public Base {
public:
  // Per depth pixel two floats: its position in the colour picture, both scaled to 0..1 (negative
  // where the pixel has no place there). outUVMap holds width x height pairs of the depth image.
  virtual pxcStatus QueryUVMap(Image* inDepth, float* outUVMap) = 0;
};

class Device : public Base {
public:
  virtual int32_t QueryStreamProfileCount(int32_t inStreamType) = 0;
  virtual pxcStatus QueryStreamProfile(int32_t inStreamType, int32_t inIndex, StreamProfile* outProfile) = 0;
  virtual pxcStatus QueryProperty(int32_t inId, float* outValue) = 0;
  virtual pxcStatus SetProperty(int32_t inId, float inValue) = 0;
  // Null when none can be made; the holder releases it.
  virtual Projection* CreateProjection() = 0;
};

class Capture : public Base {
public:
  // PXC_STATUS_ITEM_UNAVAILABLE past the last device.
  virtual pxcStatus QueryDeviceInfo(int32_t inIndex, DeviceInfo* outInfo) = 0;
  // The device object, or null; the holder releases it.
  virtual Device* CreateDevice(int32_t inIndex) = 0;
};

// The sense manager's view of the camera it opened; owned by the sense manager.
class CaptureManager {
public:
  // The open device (owned by the sense manager), null before initialisation.
  virtual Device* QueryDevice() = 0;

protected:
  virtual ~CaptureManager() = default;
};

// Person segmentation; owned by the sense manager that enabled it.
class Segmentation {
public:
  // The colour picture of the current frame set with the person mask in alpha (kPixelFormatRgb32),
  // or null; the holder releases it.
  virtual Image* AcquireSegmentedImage() = 0;

protected:
  virtual ~Segmentation() = default;
};

// Streams a sense manager is asked to open: zero width and height leave a stream out.
struct StreamDesc {
  int32_t width;
  int32_t height;
  float minFrameRate;
  float maxFrameRate;
};

struct StreamRequest {
  StreamDesc color;
  StreamDesc depth;
};

class SenseManager : public Base {
public:
  virtual pxcStatus EnableModule(int32_t inModuleId) = 0;
  // The enabled module (kSegmentationModuleId: a Segmentation*), or null.
  virtual void* QueryModule(int32_t inModuleId) = 0;
  virtual pxcStatus EnableStreams(const StreamRequest* inRequest) = 0;
  // Opens the camera for what was enabled.
  virtual pxcStatus Init() = 0;
  // Waits for the next frame set (inTimeoutMs < 0: no time-out) and holds it until ReleaseFrame;
  // with inAllStreams, one with every enabled stream.
  virtual pxcStatus AcquireFrame(bool inAllStreams, int32_t inTimeoutMs) = 0;
  virtual void ReleaseFrame() = 0;
  // The held frame set, null without one.
  virtual Sample* QuerySample() = 0;
  virtual CaptureManager* QueryCaptureManager() = 0;
  // Closes the camera; the streams and modules are to be enabled again before the next Init.
  virtual void Close() = 0;
};

class Session : public Base {
public:
  // The inIndex-th implementation matching the template's non-zero group and subgroup;
  // PXC_STATUS_ITEM_UNAVAILABLE past the last.
  virtual pxcStatus QueryImpl(const ImplDesc* inTemplate, int32_t inIndex, ImplDesc* outDesc) = 0;
  // Creates the implementation's object answering the interface id (kCaptureInterfaceId: a
  // Capture*; kSenseManagerInterfaceId: a SenseManager*). A null description asks for the
  // session's own default of that interface.
  virtual pxcStatus CreateImpl(const ImplDesc* inDesc, uint32_t inInterfaceId, void** outInstance) = 0;
};

// The export of the session library: a new session, or null when the runtime cannot serve this
// interface version or has no session to give.
using SessionCreateFunction = Session* (*)(uint32_t inInterfaceVersion);
inline constexpr const char* kSessionCreateExport = "PXCSession_CreateExt";

}  // namespace platform::realsense
