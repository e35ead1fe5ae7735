#include "unit_webcam_service/sources/IntelRealSenseStream.h"

#include "platform/realsense/RealSenseSdk.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumora {

namespace rs = platform::realsense;

namespace {

// The device's depth settings: the value that means "no depth", then the values the camera is
// run with.
constexpr int32_t kPropertyNoDepthValue = 201;
constexpr int32_t kPropertyDepthConfidence = 202;
constexpr float kUnreadProperty = 32767.0f;
constexpr struct {
  int32_t mId;
  float mValue;
} kDepthSettings[] = {{0x10000, 16.0f}, {0x10001, 3.0f}, {0x10004, 21.0f}, {0x10003, 7.0f}};

constexpr int kNear = 50;
constexpr int kFar = 2000;

rs::Device* DeviceOf(rs::SenseManager* inManager) {
  rs::CaptureManager* capture = inManager ? inManager->QueryCaptureManager() : nullptr;
  return capture ? capture->QueryDevice() : nullptr;
}

float ReadProperty(rs::Device* inDevice, int32_t inId) {
  float value = kUnreadProperty;
  if (inDevice) inDevice->QueryProperty(inId, &value);
  return value;
}

int32_t LayoutFormat(int inKind, int32_t inSdkFormat) {
  if (inKind == IntelRealSenseStream::kDepth) return vek::gfx::PixelFormat_UInt8;
  return inSdkFormat == rs::kPixelFormatRgb32 ? vek::gfx::PixelFormat_BGRA : vek::gfx::PixelFormat_BGR;
}

}  // namespace

IntelRealSenseStream::IntelRealSenseStream(int inKind, int32_t inSdkFormat, int inSdkWidth, int inSdkHeight,
                                           bool inSegmentation, int inViewWidth, int inViewHeight)
    : mSegmentation(inSegmentation),
      mKind(inKind),
      mSdkFormat(inSdkFormat),
      mSdkWidth(inSdkWidth),
      mSdkHeight(inSdkHeight) {
  const int32_t format = LayoutFormat(inKind, inSdkFormat);
  if (inKind == kDepth) {
    mLayout = vek::gfx::ImageDescriptor(uint32_t(inViewWidth), uint32_t(inViewHeight), format);
    mUVMap.assign(size_t(inSdkWidth) * size_t(inSdkHeight) * 2, 0.0f);
    mDepthProjection = CreateThreadedDepthProjection();
  } else {
    mLayout = vek::gfx::ImageDescriptor(uint32_t(inSdkWidth), uint32_t(inSdkHeight), format);
  }
}

IntelRealSenseStream::~IntelRealSenseStream() {
  if (mProjection) mProjection->Release();
}

bool IntelRealSenseStream::Configure(rs::SenseManager* inManager) {
  if (mKind != kDepth) return true;
  rs::Device* device = DeviceOf(inManager);
  const double noDepth = std::clamp(std::trunc(double(ReadProperty(device, kPropertyNoDepthValue))), 0.0, 65535.0);
  mDepthProjection->Configure(mSdkWidth, mSdkHeight, int(mLayout.mWidth), int(mLayout.mHeight), uint16_t(noDepth),
                              kNear, kFar);
  if (device == nullptr) return true;
  const float confidence = ReadProperty(device, kPropertyDepthConfidence);
  if ((int64_t(confidence) & 0xFFFF) != 0) device->SetProperty(kPropertyDepthConfidence, 0.0f);
  for (const auto& setting : kDepthSettings)
    if (ReadProperty(device, setting.mId) != setting.mValue) device->SetProperty(setting.mId, setting.mValue);
  return true;
}

bool IntelRealSenseStream::SetOutputSize(int inWidth, int inHeight) {
  if (mKind != kDepth) return false;
  mLayout = vek::gfx::ImageDescriptor(uint32_t(inWidth), uint32_t(inHeight), LayoutFormat(mKind, mSdkFormat));
  mDepthProjection->Resize(mSdkWidth, mSdkHeight, inWidth, inHeight);
  return true;
}

bool IntelRealSenseStream::ProcessFrame(rs::SenseManager* inManager, rs::Segmentation* inSegmentation) {
  if (inManager == nullptr || inManager->QuerySample() == nullptr) return false;
  vek::gfx::Image slotImage;
  const int slot = mBuffer.AcquireWrite(mLayout, slotImage, true);
  if (slot < 0) {
    CountDropped();
    return false;
  }
  const bool written =
      mKind == kDepth ? ProjectDepth(inManager, slotImage) : CopyColour(inManager, inSegmentation, slotImage);
  if (!written) {
    // Nothing usable came: the slot holds no frame.
    mBuffer.AbortWrite(slot);
    ++mMisfitFrames;
    CountDropped();
    return false;
  }
  mBuffer.Release(slot);
  CountWritten();
  return true;
}

bool IntelRealSenseStream::ProjectDepth(rs::SenseManager* inManager, vek::gfx::Image& ioSlot) {
  vek::ProfileScope scope("Copy Depth Buffer");
  rs::Image* depth = inManager->QuerySample()->depth;
  const size_t viewBytes = size_t(mLayout.mWidth) * size_t(mLayout.mHeight);
  if (depth == nullptr) {
    // No depth in this set: the view is blank.
    std::memset(ioSlot.GetWritablePixels(), 0, viewBytes);
    return true;
  }
  const rs::ImageInfo info = depth->QueryInfo();
  if (info.width != mSdkWidth || info.height != mSdkHeight) return false;
  rs::ImageData data{};
  if (depth->AcquireAccess(rs::kAccessRead, rs::kPixelFormatDepth, &data) < 0) {
    std::memset(ioSlot.GetWritablePixels(), 0, viewBytes);
    return true;
  }
  // The projection reads the depth rows as one compact block.
  const bool fits = data.planes[0] != nullptr && data.pitches[0] == mSdkWidth * int32_t(sizeof(uint16_t));
  bool projected = false;
  if (fits) {
    if (mProjection == nullptr) {
      rs::Device* device = DeviceOf(inManager);
      mProjection = device ? device->CreateProjection() : nullptr;
    }
    if (mProjection && mProjection->QueryUVMap(depth, mUVMap.data()) >= 0) {
      mDepthProjection->Project(reinterpret_cast<const uint16_t*>(data.planes[0]), mUVMap.data(),
                                ioSlot.GetWritablePixels());
      projected = true;
    }
  }
  depth->ReleaseAccess(&data);
  if (!fits) return false;
  if (!projected) std::memset(ioSlot.GetWritablePixels(), 0, viewBytes);
  return true;
}

bool IntelRealSenseStream::CopyColour(rs::SenseManager* inManager, rs::Segmentation* inSegmentation,
                                      vek::gfx::Image& ioSlot) {
  vek::ProfileScope scope("Copy RGB Buffer");
  rs::Image* segmented = mSegmentation && inSegmentation ? inSegmentation->AcquireSegmentedImage() : nullptr;
  rs::Image* image = segmented ? segmented : inManager->QuerySample()->color;
  bool copied = false;
  if (image != nullptr) {
    const rs::ImageInfo info = image->QueryInfo();
    rs::ImageData data{};
    if (info.width == mSdkWidth && info.height == mSdkHeight &&
        image->AcquireAccess(rs::kAccessRead, mSdkFormat, &data) >= 0) {
      const int32_t stride = ioSlot.GetStride();
      const int32_t pitch = data.pitches[0];
      const uint8_t* plane = data.planes[0];
      uint8_t* to = ioSlot.GetWritablePixels();
      const int rows = int(mLayout.mHeight);
      if (plane == nullptr) {
        // Nothing to read from.
      } else if (pitch == stride) {
        std::memcpy(to, plane, size_t(stride) * size_t(rows));
        copied = true;
      } else if (pitch == -stride) {
        for (int i = 0; i < rows; ++i) std::memcpy(to + size_t(i) * size_t(stride), plane - ptrdiff_t(i) * stride, size_t(stride));
        copied = true;
      } else if (pitch > stride) {
        for (int i = 0; i < rows; ++i)
          std::memcpy(to + size_t(i) * size_t(stride), plane + ptrdiff_t(i) * pitch, size_t(stride));
        copied = true;
      } else {
        // Rows shorter than a row of the picture cannot be read: a white frame instead.
        std::memset(to, 255, size_t(stride) * size_t(rows));
        copied = true;
      }
      image->ReleaseAccess(&data);
    }
  }
  if (segmented) segmented->Release();
  return copied;
}

}  // namespace lumora
