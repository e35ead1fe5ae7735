// The DirectShow source's implementation, shared by the files that build its graph, run its commands,
// follow its events, seek, navigate discs and show subtitles (internal to the source).
#pragma once

#include "unit_webcam_service/win/DirectShowSource.h"

#include "platform/com/ClassTable.h"
#include "platform/dshow/DShowCodes.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/ks/IKsControl.h"
#include "platform/ks/IKsPropertySet.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "platform/ks/KsMedia.h"
#include "vek/FrameRate.h"
#include "unit_webcam_service/gfx/image/VideoMediaTypes.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/DVDSettingsStore.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "unit_webcam_service/win/OutsideDecoderInterfaces.h"
#include "unit_webcam_service/win/OwnCameraSwitch.h"
#include "vek/AutoLock.h"
#include "vek/LibraryLoader.h"
#include "vek/TimerQueue.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"
#include "vek/WindowsVersion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

namespace lumora {

using namespace platform::com;
using namespace platform::dshow;
using platform::ks::AM_MEDIA_TYPE;
using platform::ks::VIDEO_STREAM_CONFIG_CAPS;
using vek::MBString;
using vek::Variant;

namespace dss {

// Graphs holding one of these keep the building lock until they are torn down.
inline constexpr CLSID kLockHoldingClass1 = MakeGuid("0246CA20-776D-11D2-8010-00104B9B8592");
inline constexpr CLSID kLockHoldingClass2 = MakeGuid("604C9C22-F099-4482-A416-A02DC1FB264C");

inline constexpr int kVistaLevel = 17;
inline constexpr int kMaxNumReceivingWaits = 1000;
// Stopping a graph ends its streams, so completion follows at once; a graph that never reports
// it must not hold teardown forever.
inline constexpr long kCompletionWaitMs = 5000;
inline constexpr uint32_t kGraphMutexPollMs = 10;

inline constexpr double kAspectTable[] = {1.0, 8.0 / 9.0, 32.0 / 27.0, 16.0 / 15.0, 64.0 / 45.0, 2.0};

// The transform plug-in and its properties.
inline const char kTransformLibrary[] = "LumoraVistaroTransform";
inline const char kTransformEntry[] = "CreateLumoraVistaroTransform";
inline constexpr uint32_t kPropTrigger = 0x053E67F6;
inline constexpr uint32_t kPropUpstreamQuery = 0xCD6813CC;
inline constexpr uint32_t kTextProperties[] = {0x02CFD278, 0x772874F0};
inline constexpr uint32_t kIntProperties[] = {0x0A0F1E31, 0x0F9FA615, 0x1070C613, 0x2A02EAC3, 0x97E0EE88};
inline constexpr uint32_t kInt64Property = 0x591AD8AF;
inline constexpr uint32_t kTransparentCameraProperty = 0xFF37C71C;

inline const char kMediaPlayerKey[] = "Software\\Vek\\LumoraMediaPlayer";
inline constexpr int kUserThenMachine = 2;

inline constexpr GUID PIN_CATEGORY_ANALOGVIDEOIN = MakeGuid("FB6C4283-0353-11D1-905F-0000C0CC16BA");

template <size_t N>
inline bool IdIn(uint32_t inId, const uint32_t (&inList)[N]) {
  return std::find(std::begin(inList), std::end(inList), inId) != std::end(inList);
}

inline const Variant* Field(const Variant& inRecord, const char* inKey) {
  return inRecord.GetType() == Variant::kStringMap ? inRecord.Find(inKey) : nullptr;
}
inline bool BoolField(const Variant& inRecord, const char* inKey, bool inDefault) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr && !value->IsNull() ? value->AsBool(inDefault) : inDefault;
}
inline int IntField(const Variant& inRecord, const char* inKey, int inDefault) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr && !value->IsNull() ? value->AsInt(inDefault) : inDefault;
}
inline MBString TextField(const Variant& inRecord, const char* inKey) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr && value->GetType() == Variant::kString ? MBString(value->AsString()) : MBString();
}
inline const Variant& ChildField(const Variant& inRecord, const char* inKey) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr ? *value : Variant::GetInvalid();
}

// A whole-text number; false otherwise.
inline bool ParseDouble(const std::string& inText, double& outValue) {
  if (inText.empty()) return false;
  char* end = nullptr;
  outValue = std::strtod(inText.c_str(), &end);
  return end != nullptr && *end == '\0';
}

inline bool ParseInt(const std::string& inText, int& outValue) {
  double value = 0.0;
  if (!ParseDouble(inText, value) || !std::isfinite(value)) return false;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
  outValue = int(value);
  return true;
}

inline int32_t FormatFromName(const MBString& inName) {
  static const struct {
    const char* name;
    int32_t format;
  } kNames[] = {
      {"BGRA", vek::gfx::PixelFormat_BGRA}, {"BGR", vek::gfx::PixelFormat_BGR},   {"RGB565", vek::gfx::PixelFormat_RGB565},
      {"YUY2", vek::gfx::PixelFormat_YUY2}, {"YV12", vek::gfx::PixelFormat_YV12}, {"NV12", vek::gfx::PixelFormat_NV12},
      {"I420", vek::gfx::PixelFormat_I420}, {"I422", vek::gfx::PixelFormat_I422}, {"I444", vek::gfx::PixelFormat_I444},
      {"MJPG", vek::gfx::PixelFormat_JPEG},
  };
  for (const auto& entry : kNames)
    if (inName.IsEqual(MBString(entry.name), true)) return entry.format;
  return vek::gfx::PixelFormat_Unknown;
}

inline int DeinterlaceModeOf(const MBString& inText) {
  if (inText == MBString("M")) return 1;
  if (inText == MBString("C")) return 2;
  if (inText == MBString("I")) return 3;
  if (inText == MBString("N")) return 4;
  return 0;
}

inline bool CategoryOf(const MBString& inName, CLSID& outCategory) {
  static const struct {
    const char* name;
    CLSID category;
  } kCategories[] = {
      {"VideoCaptureSource", CLSID_VideoInputDeviceCategory},
      {"VideoCompressor", CLSID_VideoCompressorCategory},
      {"AudioCaptureSource", CLSID_AudioInputDeviceCategory},
      {"AudioCompressor", CLSID_AudioCompressorCategory},
      {"AudioRenderer", CLSID_AudioRendererCategory},
      {"DeviceControlFilter", CLSID_DeviceControlCategory},
      {"ExternalRenderers", CLSID_TransmitCategory},
      {"MidiRenderer", CLSID_MidiRendererCategory},
  };
  for (const auto& entry : kCategories)
    if (inName == MBString(entry.name)) {
      outCategory = entry.category;
      return true;
    }
  return false;
}

inline ComPtr<IPropertyBag> OpenPropertyBag(IMoniker* inMoniker) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(inMoniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid,
                                      reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf()))))
    bag = nullptr;
  return bag;
}

// The monikers of a category in enumeration order.
inline std::vector<ComPtr<IMoniker>> EnumerateCategory(ICreateDevEnum* inEnum, const CLSID& inCategory) {
  std::vector<ComPtr<IMoniker>> monikers;
  ComPtr<IEnumMoniker> list;
  if (inEnum->CreateClassEnumerator(inCategory, list.ReleaseAndGetAddressOf(), 0) != S_OK || !list) return monikers;
  IMoniker* moniker = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &moniker, &fetched) == S_OK && fetched == 1) monikers.push_back(ComPtr<IMoniker>::Adopt(moniker));
  return monikers;
}

// The graph's state once it has settled, asked up to inTries times for 100 ms; -1 when it cannot
// be read, and when it is still changing unless the state it is heading for is wanted.
inline int SettledGraphState(IMediaControl* inControl, int inTries = 10, bool inTargetWhenChanging = false) {
  OAFilterState state = -1;
  for (int attempt = 0; attempt < inTries; ++attempt) {
    const HRESULT hr = inControl->GetState(100, &state);
    if (hr != VFW_S_STATE_INTERMEDIATE) return SUCCEEDED(hr) ? int(state) : -1;
  }
  return inTargetWhenChanging ? int(state) : -1;
}

// Operations a disc may prohibit that a seek needs.
inline constexpr int kUopPlayTitleOrAtTime = 0x1;
inline constexpr int kUopPlayChapterOrAtTime = 0x20;

inline vek::LibraryLoader& TransformLibrary() {
  // Loaded once and kept for the life of the process: the filters it made may outlive any graph.
  static vek::LibraryLoader* loader = new vek::LibraryLoader(MBString(), false);
  return *loader;
}
inline std::mutex gTransformLibraryLock;

inline void ChangeGraphState(IMediaControl* inControl, HRESULT (IMediaControl::*inChange)()) {
  if ((inControl->*inChange)() == S_FALSE) SettledGraphState(inControl);
}

}  // namespace dss

}  // namespace lumora
