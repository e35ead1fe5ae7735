// A scripted depth-camera SDK runtime, loaded through the registry like a real one. What it offers
// is scripted by a test (VekTestRuntime_Script) through its own handle on this module; until then,
// each new session plays the script registered beside the module under the runtime's dispatch key
// (value "TestScript"), which is how an installation's test depth camera is made.
//
// Script, one item a line:
//   MASK[:PROFILE;PROFILE...],...   a video-capture implementation: its devices by stream mask, each
//                                   with its colour profiles WxH@FPS[/FORMAT] (FORMAT in hex, 10003
//                                   when left out); a device with a colour stream and no list has
//                                   1280x720 and 640x480 at 30 in both 24-bit and 32-bit RGB
//   nocapture                       an implementation whose capture object cannot be made
//   nosession                       (first line) the session export answers null
//   property ID VALUE               a device property's value (ID decimal or 0x...); unscripted
//                                   properties cannot be read
//   initfail                        the sense manager's initialisation fails
//   acquirefail N                   acquisition fails once N frame sets have been acquired
//   segmentation                    the segmentation module is there
//   pitch natural|bottomup|padded|short
//                                   how colour images give their rows: top-down with pitch = row
//                                   bytes, bottom-up (negative pitch), 16 bytes of padding a row, or
//                                   4 bytes less than a row (a pitch the reader cannot use)
//   misfit                          colour images come 2 pixels wider than the profile
//   depth VALUE                     the depth of every pixel of the index scene (default 800)
//   scene index|person              what the camera sees (below)
//   name TEXT                       the devices' name ("Scripted Depth Camera" unless given)
//
// Scene "index": colour pixel (x, y) of frame set n has blue n & 255, green x & 255, red y & 255,
// alpha 255; the segmented image has alpha 255 in the left half, 0 in the right. Depth pixels are
// the scripted depth, except the top 8 rows, which have no value (0). The UV map puts depth pixel
// (x, y) at (x / (width - 1), y / (height - 1)).
// Scene "person": colour bars, with a person (head, neck, shoulders down to the bottom edge) filled
// with a grey checkerboard of 8-pixel cells; the person sways left and right over 150 frame sets.
// In depth the person is at 700 mm and the rest at 1800 mm; the segmented image's alpha is 255 on
// the person.
//
// Frame sets are made on the sense manager's own thread at the chosen profile's rate; acquisition
// waits for a set newer than the last one it took.
#include "platform/realsense/RealSenseRuntime.h"
#include "platform/realsense/RealSenseSdk.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::realsense;

struct Profile {
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mFormat = kPixelFormatRgb24;
  float mRate = 30.0f;
};

struct DeviceSpec {
  int32_t mMask = 0;
  std::vector<Profile> mProfiles;
};

struct Implementation {
  bool mCapture = true;
  std::vector<DeviceSpec> mDevices;
};

struct Script {
  bool mNoSession = false;
  std::vector<Implementation> mImplementations;
  std::map<int32_t, float> mProperties;
  bool mInitFail = false;
  int mAcquireFailAfter = -1;
  bool mSegmentation = false;
  bool mMisfit = false;
  std::string mPitch = "natural";
  std::string mScene = "index";
  uint16_t mDepth = 800;
  std::string mName = "Scripted Depth Camera";
};

std::mutex gMutex;
Script gScript;
bool gScriptedByCaller = false;
std::map<std::string, int> gCounters;
std::atomic<int> gLiveObjects{0};

void Count(const std::string& inName, int inBy = 1) {
  std::lock_guard lock(gMutex);
  gCounters[inName] += inBy;
}

void SetCounter(const std::string& inName, int inValue) {
  std::lock_guard lock(gMutex);
  gCounters[inName] = inValue;
}

int32_t ParseInt(const std::string& inText, int inBase = 0) {
  return int32_t(std::stoll(inText, nullptr, inBase));
}

DeviceSpec ParseDevice(const std::string& inText) {
  DeviceSpec device;
  const size_t colon = inText.find(':');
  device.mMask = ParseInt(inText.substr(0, colon), 10);
  if (colon == std::string::npos) {
    if (device.mMask & kStreamTypeColour) {
      for (int32_t format : {kPixelFormatRgb24, kPixelFormatRgb32})
        for (auto [w, h] : {std::pair{1280, 720}, std::pair{640, 480}}) device.mProfiles.push_back({w, h, format, 30.0f});
    }
    return device;
  }
  std::istringstream profiles(inText.substr(colon + 1));
  for (std::string text; std::getline(profiles, text, ';');) {
    if (text.empty()) continue;
    Profile profile;
    const size_t x = text.find('x'), at = text.find('@'), slash = text.find('/');
    profile.mWidth = ParseInt(text.substr(0, x), 10);
    profile.mHeight = ParseInt(text.substr(x + 1, at - x - 1), 10);
    profile.mRate = std::stof(text.substr(at + 1, slash == std::string::npos ? std::string::npos : slash - at - 1));
    if (slash != std::string::npos) profile.mFormat = ParseInt(text.substr(slash + 1), 16);
    device.mProfiles.push_back(profile);
  }
  return device;
}

Script ParseScript(const std::string& inText) {
  Script script;
  std::istringstream lines(inText);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (line == "nosession") {
      script.mNoSession = true;
    } else if (line == "nocapture") {
      Implementation implementation;
      implementation.mCapture = false;
      script.mImplementations.push_back(implementation);
    } else if (word == "property") {
      std::string id;
      float value = 0;
      words >> id >> value;
      script.mProperties[ParseInt(id)] = value;
    } else if (word == "initfail") {
      script.mInitFail = true;
    } else if (word == "acquirefail") {
      words >> script.mAcquireFailAfter;
    } else if (word == "misfit") {
      script.mMisfit = true;
    } else if (word == "segmentation") {
      script.mSegmentation = true;
    } else if (word == "pitch") {
      words >> script.mPitch;
    } else if (word == "depth") {
      int depth = 0;
      words >> depth;
      script.mDepth = uint16_t(depth);
    } else if (word == "scene") {
      words >> script.mScene;
    } else if (word == "name") {
      script.mName = line.size() > 5 ? line.substr(5) : "";
    } else {
      Implementation implementation;
      std::istringstream devices(line);
      for (std::string device; std::getline(devices, device, ',');)
        if (!device.empty()) implementation.mDevices.push_back(ParseDevice(device));
      script.mImplementations.push_back(std::move(implementation));
    }
  }
  return script;
}

// The registered script; empty when there is none.
std::string RegisteredScript() {
  namespace registry = platform::registry;
  uint32_t size = 0;
  const auto key = registry::HKEY_LOCAL_MACHINE;
  if (registry::RegGetValue(key, platform::realsense::kDispatchKey, platform::realsense::kTestScriptValue,
                            registry::RRF_RT_REG_SZ, nullptr, nullptr, &size) != registry::ERROR_SUCCESS ||
      size < sizeof(char16_t) || size > (1u << 20))
    return {};
  std::vector<char16_t> text(size / sizeof(char16_t) + 1, u'\0');
  if (registry::RegGetValue(key, platform::realsense::kDispatchKey, platform::realsense::kTestScriptValue,
                            registry::RRF_RT_REG_SZ, nullptr, text.data(), &size) != registry::ERROR_SUCCESS)
    return {};
  return registry::ToUtf8(std::u16string(text.data()));
}

Script ReadScript(const std::string& inText) {
  try {
    return ParseScript(inText);
  } catch (const std::exception&) {
    return Script();  // an unreadable script offers nothing
  }
}

Script CurrentScript() {
  std::lock_guard lock(gMutex);
  return gScript;
}

// ---- Images --------------------------------------------------------------------------------------

// Pixels kept top-down and tightly packed; access lays them out as the script's pitch mode says.
class TestImage : public Image {
public:
  TestImage(int32_t inWidth, int32_t inHeight, int32_t inFormat, bool inStandalone, std::string inPitch)
      : mInfo{inWidth, inHeight, inFormat}, mStandalone(inStandalone), mPitchMode(std::move(inPitch)) {
    mPixels.resize(size_t(inWidth) * size_t(inHeight) * size_t(BytesPerPixel(inFormat)));
    if (mStandalone) ++gLiveObjects;
  }
  ~TestImage() override = default;

  static int BytesPerPixel(int32_t inFormat) {
    return inFormat == kPixelFormatRgb32 ? 4 : inFormat == kPixelFormatRgb24 ? 3 : 2;
  }

  void Release() override {
    // Images of a frame set go with their set.
    if (!mStandalone) return;
    --gLiveObjects;
    delete this;
  }
  ImageInfo QueryInfo() override { return mInfo; }

  pxcStatus AcquireAccess(int32_t inAccess, int32_t inFormat, ImageData* outData) override {
    if (inAccess != kAccessRead || outData == nullptr) return PXC_STATUS_HANDLE_INVALID;
    const int32_t format = inFormat == 0 ? mInfo.format : inFormat;
    // Colour reads in either RGB format; depth only as depth.
    const bool colour = mInfo.format != kPixelFormatDepth;
    if (colour != (format != kPixelFormatDepth) || (!colour && format != kPixelFormatDepth))
      return PXC_STATUS_ITEM_UNAVAILABLE;
    const int bytes = BytesPerPixel(format);
    const int rowBytes = mInfo.width * bytes;
    const std::string mode = colour ? mPitchMode : "natural";
    const int pitch = mode == "padded" ? rowBytes + 16 : rowBytes;
    mAccess.assign(size_t(pitch) * size_t(mInfo.height), 0);
    for (int y = 0; y < mInfo.height; ++y) {
      // Bottom-up storage keeps the picture's top row last.
      const int storageRow = mode == "bottomup" ? mInfo.height - 1 - y : y;
      uint8_t* to = mAccess.data() + size_t(storageRow) * size_t(pitch);
      const uint8_t* from = mPixels.data() + size_t(y) * size_t(mInfo.width) * size_t(BytesPerPixel(mInfo.format));
      if (format == mInfo.format) {
        std::memcpy(to, from, size_t(rowBytes));
      } else {
        const int fromBytes = BytesPerPixel(mInfo.format);
        for (int x = 0; x < mInfo.width; ++x) {
          std::memcpy(to + x * bytes, from + x * fromBytes, 3);
          if (bytes == 4) to[x * bytes + 3] = 255;
        }
      }
    }
    *outData = ImageData{};
    outData->format = format;
    if (mode == "bottomup") {
      outData->planes[0] = mAccess.data() + size_t(mInfo.height - 1) * size_t(pitch);
      outData->pitches[0] = -pitch;
    } else {
      outData->planes[0] = mAccess.data();
      outData->pitches[0] = mode == "short" ? rowBytes - 4 : pitch;
    }
    Count("accesses");
    return PXC_STATUS_NO_ERROR;
  }

  pxcStatus ReleaseAccess(ImageData*) override {
    Count("releasedAccesses");
    return PXC_STATUS_NO_ERROR;
  }

  uint8_t* Pixels() { return mPixels.data(); }

private:
  ImageInfo mInfo;
  bool mStandalone;
  std::string mPitchMode;
  std::vector<uint8_t> mPixels;
  std::vector<uint8_t> mAccess;
};

// ---- Scenes --------------------------------------------------------------------------------------

struct PersonShape {
  double mCentre;  // horizontal centre, 0..1 of the picture's width
  bool Contains(double inX, double inY) const {
    const double dx = (inX - mCentre) / 0.07, dy = (inY - 0.30) / 0.12;
    if (dx * dx + dy * dy <= 1.0) return true;                               // head
    if (std::fabs(inX - mCentre) <= 0.04 && inY >= 0.38 && inY < 0.46) return true;  // neck
    return std::fabs(inX - mCentre) <= 0.16 && inY >= 0.46;                  // shoulders down
  }
};

PersonShape PersonAt(int inIndex) {
  return PersonShape{0.5 + 0.22 * std::sin(2.0 * M_PI * double(inIndex % 150) / 150.0)};
}

void PaintColour(TestImage& ioImage, const Script& inScript, int inIndex, bool inSegmented) {
  const ImageInfo info = ioImage.QueryInfo();
  const int bytes = TestImage::BytesPerPixel(info.format);
  uint8_t* p = ioImage.Pixels();
  static const uint8_t kBars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                                      {235, 16, 235},  {16, 16, 235},  {235, 16, 16},  {16, 16, 16}};
  const bool person = inScript.mScene == "person";
  const PersonShape shape = PersonAt(inIndex);
  for (int y = 0; y < info.height; ++y) {
    for (int x = 0; x < info.width; ++x, p += bytes) {
      uint8_t alpha = 255;
      if (person) {
        const bool inside = shape.Contains((x + 0.5) / info.width, (y + 0.5) / info.height);
        if (inside) {
          const uint8_t grey = ((x / 8 + y / 8) & 1) ? 200 : 60;
          p[0] = p[1] = p[2] = grey;
        } else {
          const uint8_t* bar = kBars[x * 8 / info.width];
          p[0] = bar[0], p[1] = bar[1], p[2] = bar[2];
        }
        if (inSegmented) alpha = inside ? 255 : 0;
      } else {
        p[0] = uint8_t(inIndex & 255), p[1] = uint8_t(x & 255), p[2] = uint8_t(y & 255);
        if (inSegmented) alpha = x < info.width / 2 ? 255 : 0;
      }
      if (bytes == 4) p[3] = alpha;
    }
  }
}

void PaintDepth(TestImage& ioImage, const Script& inScript, int inIndex) {
  const ImageInfo info = ioImage.QueryInfo();
  auto* p = reinterpret_cast<uint16_t*>(ioImage.Pixels());
  const bool person = inScript.mScene == "person";
  const PersonShape shape = PersonAt(inIndex);
  for (int y = 0; y < info.height; ++y) {
    for (int x = 0; x < info.width; ++x, ++p) {
      if (person)
        *p = shape.Contains((x + 0.5) / info.width, (y + 0.5) / info.height) ? 700 : 1800;
      else
        *p = y < 8 ? 0 : inScript.mDepth;
    }
  }
}

// ---- Devices -------------------------------------------------------------------------------------

class TestProjection : public Projection {
public:
  TestProjection() { ++gLiveObjects; }
  void Release() override {
    --gLiveObjects;
    delete this;
  }
  pxcStatus QueryUVMap(Image* inDepth, float* outUVMap) override {
    if (inDepth == nullptr || outUVMap == nullptr) return PXC_STATUS_HANDLE_INVALID;
    const ImageInfo info = inDepth->QueryInfo();
    if (info.format != kPixelFormatDepth || info.width < 2 || info.height < 2) return PXC_STATUS_ITEM_UNAVAILABLE;
    for (int y = 0; y < info.height; ++y) {
      for (int x = 0; x < info.width; ++x) {
        *outUVMap++ = float(x) / float(info.width - 1);
        *outUVMap++ = float(y) / float(info.height - 1);
      }
    }
    Count("uvmaps");
    return PXC_STATUS_NO_ERROR;
  }
};

class TestDevice : public Device {
public:
  TestDevice(DeviceSpec inSpec, bool inCounted) : mSpec(std::move(inSpec)), mCounted(inCounted) {
    if (mCounted) ++gLiveObjects;
  }
  ~TestDevice() override = default;
  void Release() override {
    if (mCounted) --gLiveObjects;
    delete this;
  }
  int32_t QueryStreamProfileCount(int32_t inStreamType) override {
    if (inStreamType == kStreamTypeColour) return int32_t(mSpec.mProfiles.size());
    return inStreamType == kStreamTypeDepth && (mSpec.mMask & kStreamTypeDepth) ? 1 : 0;
  }
  pxcStatus QueryStreamProfile(int32_t inStreamType, int32_t inIndex, StreamProfile* outProfile) override {
    if (outProfile == nullptr || inIndex < 0 || inIndex >= QueryStreamProfileCount(inStreamType))
      return PXC_STATUS_ITEM_UNAVAILABLE;
    if (inStreamType == kStreamTypeDepth) {
      *outProfile = StreamProfile{{640, 480, kPixelFormatDepth}, 30.0f};
    } else {
      const Profile& profile = mSpec.mProfiles[size_t(inIndex)];
      *outProfile = StreamProfile{{profile.mWidth, profile.mHeight, profile.mFormat}, profile.mRate};
    }
    return PXC_STATUS_NO_ERROR;
  }
  pxcStatus QueryProperty(int32_t inId, float* outValue) override {
    std::lock_guard lock(gMutex);
    auto entry = gScript.mProperties.find(inId);
    if (entry == gScript.mProperties.end() || outValue == nullptr) return PXC_STATUS_ITEM_UNAVAILABLE;
    *outValue = entry->second;
    return PXC_STATUS_NO_ERROR;
  }
  pxcStatus SetProperty(int32_t inId, float inValue) override {
    std::lock_guard lock(gMutex);
    gScript.mProperties[inId] = inValue;
    ++gCounters["writes"];
    return PXC_STATUS_NO_ERROR;
  }
  Projection* CreateProjection() override { return new TestProjection; }

private:
  DeviceSpec mSpec;
  bool mCounted;
};

class TestCapture : public Capture {
public:
  explicit TestCapture(std::vector<DeviceSpec> inDevices, std::string inName)
      : mDevices(std::move(inDevices)), mName(std::move(inName)) {
    ++gLiveObjects;
  }
  void Release() override {
    --gLiveObjects;
    delete this;
  }
  pxcStatus QueryDeviceInfo(int32_t inIndex, DeviceInfo* outInfo) override {
    if (inIndex < 0 || size_t(inIndex) >= mDevices.size()) return PXC_STATUS_ITEM_UNAVAILABLE;
    *outInfo = DeviceInfo{};
    for (size_t i = 0; i < mName.size() && i + 1 < std::size(outInfo->name); ++i)
      outInfo->name[i] = char16_t(static_cast<unsigned char>(mName[i]));
    outInfo->index = inIndex;
    outInfo->streams = mDevices[size_t(inIndex)].mMask;
    return PXC_STATUS_NO_ERROR;
  }
  Device* CreateDevice(int32_t inIndex) override {
    if (inIndex < 0 || size_t(inIndex) >= mDevices.size()) return nullptr;
    return new TestDevice(mDevices[size_t(inIndex)], true);
  }

private:
  std::vector<DeviceSpec> mDevices;
  std::string mName;
};

// ---- Sense manager -------------------------------------------------------------------------------

struct FrameSet {
  int mIndex = 0;
  std::unique_ptr<TestImage> mColour;
  std::unique_ptr<TestImage> mDepth;
  Sample mSample{};
};

class TestSegmentation : public Segmentation {
public:
  std::shared_ptr<FrameSet> mHeld;
  Script mScript;
  Image* AcquireSegmentedImage() override {
    if (!mHeld || !mHeld->mColour) return nullptr;
    const ImageInfo info = mHeld->mColour->QueryInfo();
    auto* image = new TestImage(info.width, info.height, kPixelFormatRgb32, true, mScript.mPitch);
    PaintColour(*image, mScript, mHeld->mIndex, true);
    return image;
  }
};

class TestSenseManager : public SenseManager, private CaptureManager {
public:
  TestSenseManager() { ++gLiveObjects; }
  ~TestSenseManager() override { Close(); }
  void Release() override {
    --gLiveObjects;
    delete this;
  }

  pxcStatus EnableModule(int32_t inModuleId) override {
    if (inModuleId != kSegmentationModuleId || !CurrentScript().mSegmentation) return PXC_STATUS_ITEM_UNAVAILABLE;
    mSegmentationEnabled = true;
    return PXC_STATUS_NO_ERROR;
  }
  void* QueryModule(int32_t inModuleId) override {
    return inModuleId == kSegmentationModuleId && mSegmentationEnabled ? static_cast<Segmentation*>(&mSegmentation)
                                                                        : nullptr;
  }
  pxcStatus EnableStreams(const StreamRequest* inRequest) override {
    if (inRequest == nullptr) return PXC_STATUS_HANDLE_INVALID;
    mRequest = *inRequest;
    return PXC_STATUS_NO_ERROR;
  }

  pxcStatus Init() override {
    StopProducer();
    mScript = CurrentScript();
    mSegmentation.mScript = mScript;
    Count("inits");
    SetCounter("colourWidth", mRequest.color.width);
    SetCounter("colourHeight", mRequest.color.height);
    SetCounter("colourRate", int(mRequest.color.maxFrameRate));
    SetCounter("depthWidth", mRequest.depth.width);
    SetCounter("depthHeight", mRequest.depth.height);
    if (mScript.mInitFail) return PXC_STATUS_DEVICE_FAILED;
    // The first depth device with a colour profile of the requested size within the rate range.
    const Profile* chosen = nullptr;
    const DeviceSpec* device = nullptr;
    for (const Implementation& implementation : mScript.mImplementations) {
      if (!implementation.mCapture) continue;
      for (const DeviceSpec& spec : implementation.mDevices) {
        if (!(spec.mMask & kStreamTypeDepth)) continue;
        for (const Profile& profile : spec.mProfiles) {
          if (chosen == nullptr && profile.mWidth == mRequest.color.width && profile.mHeight == mRequest.color.height &&
              profile.mRate >= mRequest.color.minFrameRate && profile.mRate <= mRequest.color.maxFrameRate) {
            chosen = &profile;
            device = &spec;
          }
        }
      }
    }
    if (chosen == nullptr || mRequest.color.width <= 0 || mRequest.color.height <= 0)
      return PXC_STATUS_ITEM_UNAVAILABLE;
    mColourFormat = chosen->mFormat;
    mRate = chosen->mRate > 0 ? chosen->mRate : 30.0f;
    mDevice.reset(new TestDevice(*device, false));
    mStop = false;
    mOpen = true;
    mProducer = std::thread([this] { Produce(); });
    return PXC_STATUS_NO_ERROR;
  }

  pxcStatus AcquireFrame(bool, int32_t) override {
    std::unique_lock lock(mLock);
    if (!mOpen) return PXC_STATUS_HANDLE_INVALID;
    if (mScript.mAcquireFailAfter >= 0 && mAcquired >= mScript.mAcquireFailAfter) return PXC_STATUS_DEVICE_LOST;
    mReady.wait(lock, [this] { return mStop || (mLatest && mLatest->mIndex > mLastTaken); });
    if (mStop) return PXC_STATUS_DEVICE_LOST;
    mHeld = mLatest;
    mLastTaken = mHeld->mIndex;
    mSegmentation.mHeld = mHeld;
    ++mAcquired;
    lock.unlock();
    Count("acquired");
    return PXC_STATUS_NO_ERROR;
  }
  void ReleaseFrame() override {
    std::lock_guard lock(mLock);
    mHeld.reset();
    mSegmentation.mHeld.reset();
  }
  Sample* QuerySample() override {
    std::lock_guard lock(mLock);
    return mHeld ? &mHeld->mSample : nullptr;
  }
  CaptureManager* QueryCaptureManager() override { return this; }

  void Close() override {
    StopProducer();
    mSegmentationEnabled = false;
    mRequest = StreamRequest{};
  }

private:
  Device* QueryDevice() override { return mDevice.get(); }

  void StopProducer() {
    {
      std::lock_guard lock(mLock);
      mStop = true;
      mOpen = false;
    }
    mReady.notify_all();
    if (mProducer.joinable()) mProducer.join();
    std::lock_guard lock(mLock);
    mHeld.reset();
    mLatest.reset();
    mSegmentation.mHeld.reset();
    mLastTaken = -1;
  }

  void Produce() {
    const auto start = std::chrono::steady_clock::now();
    for (int index = 0;; ++index) {
      auto set = std::make_shared<FrameSet>();
      set->mIndex = index;
      set->mColour = std::make_unique<TestImage>(mRequest.color.width + (mScript.mMisfit ? 2 : 0), mRequest.color.height, mColourFormat, false,
                                                 mScript.mPitch);
      PaintColour(*set->mColour, mScript, index, false);
      set->mSample.color = set->mColour.get();
      if (mRequest.depth.width > 0 && mRequest.depth.height > 0) {
        set->mDepth = std::make_unique<TestImage>(mRequest.depth.width, mRequest.depth.height, kPixelFormatDepth,
                                                  false, "natural");
        PaintDepth(*set->mDepth, mScript, index);
        set->mSample.depth = set->mDepth.get();
      }
      std::unique_lock lock(mLock);
      mLatest = std::move(set);
      mReady.notify_all();
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>((index + 1) / double(mRate)));
      if (mReady.wait_until(lock, due, [this] { return mStop; })) return;
    }
  }

  std::mutex mLock;
  std::condition_variable mReady;
  std::thread mProducer;
  bool mStop = false;
  bool mOpen = false;
  Script mScript;
  StreamRequest mRequest{};
  int32_t mColourFormat = kPixelFormatRgb24;
  float mRate = 30.0f;
  std::unique_ptr<TestDevice> mDevice;
  std::shared_ptr<FrameSet> mLatest;
  std::shared_ptr<FrameSet> mHeld;
  int mLastTaken = -1;
  int mAcquired = 0;
  bool mSegmentationEnabled = false;
  TestSegmentation mSegmentation;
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
    if (!capture || inIndex < 0 || size_t(inIndex) >= gScript.mImplementations.size())
      return PXC_STATUS_ITEM_UNAVAILABLE;
    *outDesc = ImplDesc{};
    outDesc->group = kImplGroupSensor;
    outDesc->subgroup = kImplSubgroupVideoCapture;
    outDesc->iuid = inIndex + 1;
    return PXC_STATUS_NO_ERROR;
  }
  pxcStatus CreateImpl(const ImplDesc* inDesc, uint32_t inInterfaceId, void** outInstance) override {
    if (inDesc == nullptr && inInterfaceId == kSenseManagerInterfaceId) {
      *outInstance = static_cast<SenseManager*>(new TestSenseManager);
      return PXC_STATUS_NO_ERROR;
    }
    std::lock_guard lock(gMutex);
    const auto& implementations = gScript.mImplementations;
    if (inDesc == nullptr || inInterfaceId != kCaptureInterfaceId || inDesc->iuid < 1 ||
        size_t(inDesc->iuid) > implementations.size() || !implementations[size_t(inDesc->iuid - 1)].mCapture)
      return PXC_STATUS_ITEM_UNAVAILABLE;
    *outInstance =
        static_cast<Capture*>(new TestCapture(implementations[size_t(inDesc->iuid - 1)].mDevices, gScript.mName));
    return PXC_STATUS_NO_ERROR;
  }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) Session* PXCSession_CreateExt(uint32_t inInterfaceVersion) {
  bool scripted = false;
  {
    std::lock_guard lock(gMutex);
    scripted = gScriptedByCaller;
  }
  if (!scripted) {
    Script script = ReadScript(RegisteredScript());
    std::lock_guard lock(gMutex);
    if (!gScriptedByCaller) gScript = std::move(script);
  }
  std::lock_guard lock(gMutex);
  if (inInterfaceVersion != kSessionInterfaceVersion || gScript.mNoSession) return nullptr;
  return new TestSession;
}

__attribute__((visibility("default"))) void VekTestRuntime_Script(const char* inScript) {
  Script script = ReadScript(inScript ? inScript : "");
  std::lock_guard lock(gMutex);
  gScriptedByCaller = true;
  gScript = std::move(script);
  gCounters.clear();
}

__attribute__((visibility("default"))) int VekTestRuntime_LiveObjects() { return gLiveObjects; }

// Counters since the last script: "inits", "acquired", "writes" (property writes), "accesses",
// "releasedAccesses", "uvmaps", and the last stream request ("colourWidth", "colourHeight",
// "colourRate", "depthWidth", "depthHeight").
__attribute__((visibility("default"))) int VekTestRuntime_Counter(const char* inName) {
  std::lock_guard lock(gMutex);
  auto entry = gCounters.find(inName ? inName : "");
  return entry == gCounters.end() ? 0 : entry->second;
}

// A device property's current value; false when it has none.
__attribute__((visibility("default"))) bool VekTestRuntime_Property(int32_t inId, float* outValue) {
  std::lock_guard lock(gMutex);
  auto entry = gScript.mProperties.find(inId);
  if (entry == gScript.mProperties.end()) return false;
  *outValue = entry->second;
  return true;
}

}  // extern "C"
