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
#include "unit_webcam_driver/protocol/FrameRate.h"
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

namespace {

// Graphs holding one of these keep the building lock until they are torn down.
constexpr CLSID kLockHoldingClass1 = MakeGuid("0246CA20-776D-11D2-8010-00104B9B8592");
constexpr CLSID kLockHoldingClass2 = MakeGuid("604C9C22-F099-4482-A416-A02DC1FB264C");

constexpr int kVistaLevel = 17;
constexpr int kMaxNumReceivingWaits = 1000;
// Stopping a graph ends its streams, so completion follows at once; a graph that never reports
// it must not hold teardown forever.
constexpr long kCompletionWaitMs = 5000;
constexpr uint32_t kGraphMutexPollMs = 10;

constexpr double kAspectTable[] = {1.0, 8.0 / 9.0, 32.0 / 27.0, 16.0 / 15.0, 64.0 / 45.0, 2.0};

// The transform plug-in and its properties.
const char kTransformLibrary[] = "LumoraVistaroTransform";
const char kTransformEntry[] = "CreateLumoraVistaroTransform";
constexpr uint32_t kPropTrigger = 0x053E67F6;
constexpr uint32_t kPropUpstreamQuery = 0xCD6813CC;
constexpr uint32_t kTextProperties[] = {0x02CFD278, 0x772874F0};
constexpr uint32_t kIntProperties[] = {0x0A0F1E31, 0x0F9FA615, 0x1070C613, 0x2A02EAC3, 0x97E0EE88};
constexpr uint32_t kInt64Property = 0x591AD8AF;
constexpr uint32_t kTransparentCameraProperty = 0xFF37C71C;

const char kMediaPlayerKey[] = "Software\\Vek\\LumoraMediaPlayer";
constexpr int kUserThenMachine = 2;

constexpr GUID PIN_CATEGORY_ANALOGVIDEOIN = MakeGuid("FB6C4283-0353-11D1-905F-0000C0CC16BA");

template <size_t N>
bool IdIn(uint32_t inId, const uint32_t (&inList)[N]) {
  return std::find(std::begin(inList), std::end(inList), inId) != std::end(inList);
}

const Variant* Field(const Variant& inRecord, const char* inKey) {
  return inRecord.GetType() == Variant::kStringMap ? inRecord.Find(inKey) : nullptr;
}
bool BoolField(const Variant& inRecord, const char* inKey, bool inDefault) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr && !value->IsNull() ? value->AsBool(inDefault) : inDefault;
}
int IntField(const Variant& inRecord, const char* inKey, int inDefault) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr && !value->IsNull() ? value->AsInt(inDefault) : inDefault;
}
MBString TextField(const Variant& inRecord, const char* inKey) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr && value->GetType() == Variant::kString ? MBString(value->AsString()) : MBString();
}
const Variant& ChildField(const Variant& inRecord, const char* inKey) {
  const Variant* value = Field(inRecord, inKey);
  return value != nullptr ? *value : Variant::GetInvalid();
}

// A whole-text number; false otherwise.
bool ParseDouble(const std::string& inText, double& outValue) {
  if (inText.empty()) return false;
  char* end = nullptr;
  outValue = std::strtod(inText.c_str(), &end);
  return end != nullptr && *end == '\0';
}

bool ParseInt(const std::string& inText, int& outValue) {
  double value = 0.0;
  if (!ParseDouble(inText, value) || !std::isfinite(value)) return false;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
  outValue = int(value);
  return true;
}

int32_t FormatFromName(const MBString& inName) {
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

int DeinterlaceModeOf(const MBString& inText) {
  if (inText == MBString("M")) return 1;
  if (inText == MBString("C")) return 2;
  if (inText == MBString("I")) return 3;
  if (inText == MBString("N")) return 4;
  return 0;
}

bool CategoryOf(const MBString& inName, CLSID& outCategory) {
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

ComPtr<IPropertyBag> OpenPropertyBag(IMoniker* inMoniker) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(inMoniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid,
                                      reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf()))))
    bag = nullptr;
  return bag;
}

// The monikers of a category in enumeration order.
std::vector<ComPtr<IMoniker>> EnumerateCategory(ICreateDevEnum* inEnum, const CLSID& inCategory) {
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
int SettledGraphState(IMediaControl* inControl, int inTries = 10, bool inTargetWhenChanging = false) {
  OAFilterState state = -1;
  for (int attempt = 0; attempt < inTries; ++attempt) {
    const HRESULT hr = inControl->GetState(100, &state);
    if (hr != VFW_S_STATE_INTERMEDIATE) return SUCCEEDED(hr) ? int(state) : -1;
  }
  return inTargetWhenChanging ? int(state) : -1;
}

// Operations a disc may prohibit that a seek needs.
constexpr int kUopPlayTitleOrAtTime = 0x1;
constexpr int kUopPlayChapterOrAtTime = 0x20;

vek::LibraryLoader& TransformLibrary() {
  // Loaded once and kept for the life of the process: the filters it made may outlive any graph.
  static vek::LibraryLoader* loader = new vek::LibraryLoader(MBString(), false);
  return *loader;
}
std::mutex gTransformLibraryLock;

}  // namespace

vek::Mutex& GraphBuildMutex() {
  static vek::Mutex mutex;
  return mutex;
}

// ---- Construction and destruction ------------------------------------------------------------

template <class T>
DirectShowSource<T>::DirectShowSource(const SourceURI& inLocator, bool inStartCommandThread)
    : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator), mReader(mTimelineLock) {
  mDurationRefreshKey = vek::TimerQueue::NewKey();
  SetState(kSourceStarting);
  if (inStartCommandThread) {
    auto body = std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(this, &DirectShowSource<T>::CommandThreadMain);
    mHasCommandThread = mCommandThread.Start(std::move(body), vek::Thread::kNormal);
    if (!mHasCommandThread) SetState(kSourceFailed);
  }
}

template <class T>
DirectShowSource<T>::~DirectShowSource() {
  if (mHasCommandThread) {
    if (mCommandThread.IsCurrentThread()) {
      // Deleted from within its own stopped notification: the thread leaves without touching the
      // source again, so it is neither waited for nor ended.
      mCommandThread.MarkFinished();
    } else {
      if (GetState() != kSourceStopped) PostCommand(kDSSClose);
      mCommandThread.Wait(vek::Thread::kInfinite);
    }
  } else if (GetState() != kSourceStopped) {
    RequestStop();
    TeardownGraph();
  }
  RequestEventThreadStop();
  mEventThread.Wait(vek::Thread::kInfinite);
  vek::TimerQueue::Cancel(mDurationRefreshKey);
  CancelDVDTimers();
  if (mDecoderSettingsSaved) RestoreDecoderDeinterlaceSettings(mSavedDecoderSettings);
}

template <class T>
void DirectShowSource<T>::Shutdown() {
  if (GetState() == kSourceStopped) return;
  if (mHasCommandThread) {
    PostCommand(kDSSClose);
    return;
  }
  RequestStop();
  SetState(kSourceStopping);
  TeardownGraph();
  SetState(kSourceStopped);
}

// ---- Locator options -------------------------------------------------------------------------

template <class T>
void DirectShowSource<T>::ReadLocatorOptions() {
  const vek::Path path = GetPath();
  RendererConfig config;
  std::vector<int32_t> formats;
  Variant options(Variant::kStringMap);
  MBString query = path.GetParts(vek::kPathQuery);
  if (!query.IsEmpty() && query[0] == u'?') query.Erase(0, 1);
  for (const MBString& pair : query.Split(MBString("&"))) {
    if (pair.IsEmpty()) continue;
    const int equals = pair.Find(MBString("="));
    MBString key = equals < 0 ? pair : pair.Mid(0, size_t(equals));
    MBString value = equals < 0 ? MBString() : pair.Mid(size_t(equals) + 1);
    key.UrlDecode();
    value.UrlDecode();
    options[key.ToUTF8()] = value.ToUTF8();
  }
  std::string layoutText;
  std::vector<std::string> keys;
  options.GetKeys(keys);
  for (const std::string& key : keys) {
    const std::string& value = options[key].AsString();
    if (key == "width") {
      if (!ParseInt(value, config.mWidth)) config.mWidth = 0;
    } else if (key == "height") {
      if (!ParseInt(value, config.mHeight)) config.mHeight = 0;
    } else if (key == "fps") {
      if (!ParseDouble(value, config.mFps)) config.mFps = 0.0;
    } else if (key == "strict") {
      config.mStrict = true;
    } else if (key == "transparent") {
      config.mTransparent = true;
    } else if (key == "allow-mjpeg") {
      double number = 0.0;
      if (MBString(value).IsEqual(MBString("true"), true))
        config.mAllowMjpeg = true;
      else if (MBString(value).IsEqual(MBString("false"), true))
        config.mAllowMjpeg = false;
      else if (ParseDouble(value, number))
        config.mAllowMjpeg = number != 0.0;
    } else if (key == "format") {
      const int32_t format = FormatFromName(MBString(value));
      if (format != vek::gfx::PixelFormat_Unknown) formats.push_back(format);
    }
  }
  if (const Variant* lay = options.Find("lay")) layoutText = lay->AsString();
  if (const Variant* layout = options.Find("layout")) layoutText = layout->AsString();

  const vek::gfx::StereoLayout fileLayout = vek::gfx::StereoLayout::FromLocator(path.GetText(), true, false);
  if (fileLayout.mCheckerboard) {
    formats.push_back(vek::gfx::PixelFormat_YV12);
  } else if (formats.empty()) {
    if (config.mAllowMjpeg) formats.push_back(vek::gfx::PixelFormat_JPEG);
    for (int32_t format : {vek::gfx::PixelFormat_BGRA, vek::gfx::PixelFormat_BGR, vek::gfx::PixelFormat_RGB565,
                           vek::gfx::PixelFormat_YUY2, vek::gfx::PixelFormat_YV12, vek::gfx::PixelFormat_NV12,
                           vek::gfx::PixelFormat_I420, vek::gfx::PixelFormat_I422, vek::gfx::PixelFormat_I444})
      formats.push_back(format);
  }
  config.mFormats = formats;
  mRendererConfig = config;
  mLayoutText = layoutText;
  mLocatorOptions = options;
}

// ---- Graph construction and teardown ---------------------------------------------------------

template <class T>
bool DirectShowSource<T>::CreateGraph() {
  if (!mStatus.CheckHR(CoCreateInstanceAs(CLSID_FilterGraph, mGraphBuilder.ReleaseAndGetAddressOf()),
                       ecDSSFilterGraphCreation) ||
      !mStatus.CheckSuccess(static_cast<bool>(mGraphBuilder), ecDSSFilterGraphCreation)) {
    mGraphBuilder = nullptr;
    return false;
  }
  mStatus.CheckHR(mGraphBuilder.As(mMediaControl), ecDSSFilterGraphQIMediaControl);
  mStatus.CheckHR(mGraphBuilder.As(mMediaSeeking), ecDSSFilterGraphQIMediaPosition);
  mStatus.CheckHR(mGraphBuilder.As(mMediaEvent), ecDSSFilterGraphQIMediaEventEx);
  if (mMediaEvent) StartEventThread();
  return true;
}

template <class T>
bool DirectShowSource<T>::WaitForGraphTurn() {
  // One source of the process builds at a time. A source made without its command thread is
  // stopped by RequestStop; with it, by a close among the commands run while waiting.
  vek::Mutex& lock = GraphBuildMutex();
  if (lock.TryLock(0)) return true;
  if (GetState() == kSourceStarting) SetState(kSourceWaiting);
  for (;;) {
    DSSCommand command;
    while (mCommands.TryPop(command)) RunCommand(command);
    if (mStopRequested.load() || GetState() == kSourceStopping || GetState() == kSourceStopped) return false;
    if (lock.TryLock(kGraphMutexPollMs)) break;
  }
  SetState(kSourceStarting);
  return true;
}

template <class T>
void DirectShowSource<T>::ConstructGraph() {
  if (!CreateGraph()) return;
  if (!WaitForGraphTurn()) return;
  mHoldsGraphMutex = true;

  if (mStatus.IsOK()) ConstructCustomGraph();
  DetectStreamLayout();
  if (mStatus.IsOK()) AdjustDecoders(mStatus);
  if (mStatus.IsOK() && mGraphBuilder) {
    mReader.SetConnectionLines(DescribeGraphConnections(mGraphBuilder.Get(), false));
    mRotCookie = AddGraphToRot(mGraphBuilder.Get());
  }
}

template <class T>
void DirectShowSource<T>::ReleaseGraphMutex() {
  if (!mHoldsGraphMutex) return;
  mHoldsGraphMutex = false;
  GraphBuildMutex().Unlock();
}

template <class T>
void DirectShowSource<T>::DetectStreamLayout() {
  IGraphBuilder* graph = mGraphBuilder.Get();
  if (mStatus.IsOK() &&
      !(graph != nullptr && (GraphHasFilter(graph, kLockHoldingClass1) || GraphHasFilter(graph, kLockHoldingClass2))))
    ReleaseGraphMutex();

  if (mStatus.IsOK()) {
    std::vector<Renderer*> withoutVideo;
    for (Renderer* renderer : mRenderers) {
      if (!renderer->IsConnectionInfoComputed()) renderer->UpdateConnectionInfo();
      if (!renderer->GetConnectionInfo().mHasVideoInfo) withoutVideo.push_back(renderer);
    }
    if (withoutVideo.size() == mRenderers.size()) {
      mStatus.SetError(ecDSSNoVideoStreams);
    } else {
      for (auto it = withoutVideo.rbegin(); it != withoutVideo.rend(); ++it) {
        mRenderers.erase(std::find(mRenderers.begin(), mRenderers.end(), *it));
        if (graph != nullptr) graph->RemoveFilter(static_cast<IBaseFilter*>(*it));
      }
    }
  }

  const size_t count = mRenderers.size();
  vek::gfx::StereoLayout layout;
  bool depthPair = false;
  int largerIndex = 1;
  if (mStatus.IsOK()) {
    const vek::Path path = GetPath();
    if (count == 1) {
      if (!mLayoutText.empty())
        layout = vek::gfx::StereoLayout::FromLocator(MBString(mLayoutText), false, true);
      else if (path.GetParts(vek::kPathScheme) != MBString("capture"))
        layout = vek::gfx::StereoLayout::FromLocator(path.GetParts(vek::kPathFull), true, true);
      else
        layout = vek::gfx::StereoLayout::FromLocator(MBString("2d"), false, true);
    } else if (count == 2) {
      const PinConnectionInfo first = mRenderers[0]->GetConnectionInfo();
      const PinConnectionInfo second = mRenderers[1]->GetConnectionInfo();
      const int64_t area0 = std::llabs(int64_t(first.mWidth) * first.mHeight);
      const int64_t area1 = std::llabs(int64_t(second.mWidth) * second.mHeight);
      if (area0 > 0 && area1 > 0) {
        if (area0 > 2 * area1) {
          depthPair = true;
          largerIndex = 0;
        } else if (area1 > 2 * area0) {
          depthPair = true;
          largerIndex = 1;
        }
      }
    }
    if ((depthPair && largerIndex == 1) || (!depthPair && !layout.mSwapped))
      std::reverse(mRenderers.begin(), mRenderers.end());

    Renderer* first = mRenderers.front();
    if (first->GetForcedPixelAspect() < 1e-6) {
      const PinConnectionInfo info = first->GetConnectionInfo();
      bool found = false;
      const int code = vek::gfx::LookupAspectCodeForLayout(info.mWidth, info.mHeight, layout, &found);
      first->SetForcedPixelAspect(found && code >= 0 && code < int(std::size(kAspectTable)) ? kAspectTable[code] : 1.0);
    }
    if (!mIsDVD) {
      if (count == 1)
        SetLayout(layout, true);
      else
        SetViewInfo(depthPair, int(count));
    }
  }
  mReader.SetRenderers(mRenderers);
}

template <class T>
void DirectShowSource<T>::TeardownGraph() {
  // The event thread has normally left already (it posts the teardown); one made without the
  // command thread is stopped here.
  if (!mEventThread.IsCurrentThread()) {
    RequestEventThreadStop();
    mEventThread.Wait(vek::Thread::kInfinite);
  }
  if (mIsDVD) {
    mDVD.SaveResumePoint();
    SaveDVDSettings(mDVD.GetSettings());
  }
  if (mCallback != nullptr) {
    mCallback->ClearOwner();
    mCallback->Release();
    mCallback = nullptr;
  }
  if (mGraphBuilder && mMediaControl && mMediaEvent) {
    // A graph still pausing towards its first sample is stopped too.
    const int state = SettledGraphState(mMediaControl.Get(), 10, true);
    if (state == State_Paused || state == State_Running) {
      mMediaControl->Stop();
      long code = 0;
      mMediaEvent->WaitForCompletion(kCompletionWaitMs, &code);
    }
  }
  mReader.SetGraphReady(false);

  for (int round = 0; round < kMaxNumReceivingWaits; ++round) {
    bool busy = false;
    for (Renderer* renderer : mRenderers) busy = renderer->RejectSamples() > 0 || busy;
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  mDvdControl = nullptr;
  mDvdInfo = nullptr;
  mDVD.Detach();
  mMediaControl = nullptr;
  mMediaSeeking = nullptr;
  mMediaEvent = nullptr;
  mRenderers.clear();
  mReader.SetRenderers(mRenderers);
  if (mGraphBuilder) {
    if (mRotCookie != 0) RemoveGraphFromRot(mRotCookie);
    mRotCookie = 0;
    mGraphBuilder = nullptr;
  }
  mIsDVD = false;
  ReleaseGraphMutex();
}

template <class T>
bool DirectShowSource<T>::EnsureGraphBuilderCallback() {
  if (!mStatus.IsOK() || mCallback != nullptr) return mCallback != nullptr;
  auto* callback = new (std::nothrow) DSSCallback<T>(this);
  if (callback == nullptr) return mStatus.SetError(ecDSSCallback);
  callback->NonDelegatingAddRef();
  mCallback = callback;
  return true;
}

// ---- The graph configuration -----------------------------------------------------------------

template <class T>
bool DirectShowSource<T>::ConstructCustomGraph() {
  const Variant& records = GetOptionRecords();
  vek::Status kept;
  bool haveKept = false;
  double keptPriority = 0.0;
  bool allAllowFallback = true;
  const int count = records.GetType() == Variant::kArray ? records.GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    const Variant& record = records[i];
    vek::Status status;
    bool allowFallback = true;
    if (DoConstructCustomGraph(record, status, allowFallback)) {
      mCurrentRecord = i;
      return true;
    }
    if (!status.IsOK()) {
      const double priority = Field(record, "error-priority") != nullptr ? ChildField(record, "error-priority").AsDouble(0.0) : 0.0;
      if (!haveKept || priority >= keptPriority) {
        kept = status;
        keptPriority = priority;
        haveKept = true;
      }
    }
    if (!allowFallback) allAllowFallback = false;
  }
  if (!allAllowFallback && haveKept) mStatus.UpdateStatus(kept);
  return false;
}

template <class T>
std::vector<IBaseFilter*> DirectShowSource<T>::SnapshotFilters() {
  std::vector<IBaseFilter*> filters;
  ComPtr<IEnumFilters> list;
  if (!mGraphBuilder || FAILED(mGraphBuilder->EnumFilters(list.ReleaseAndGetAddressOf())) || !list) return filters;
  IBaseFilter* filter = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
    filters.push_back(filter);
    filter->Release();  // the graph keeps it; only the pointer is compared
  }
  return filters;
}

template <class T>
bool DirectShowSource<T>::DoConstructCustomGraph(const Variant& inRecord, vek::Status& ioStatus,
                                                 bool& outAllowFallback) {
  mPersistentFilters.clear();
  const std::vector<IBaseFilter*> snapshot = SnapshotFilters();
  AddVideoRenderers(IntField(inRecord, "initial-renderers", 2));
  if (CustomGraphFromConfig(ChildField(inRecord, "config"), ioStatus)) {
    int withVideo = 0;
    for (Renderer* renderer : mRenderers)
      if (renderer->UpdateConnectionInfo()) ++withVideo;
    if (withVideo > 0 && ReconnectRenderersAsYV12() && AdjustDecoders(ioStatus)) {
      if (mIsDVD) ApplyDVDInputSettings();
      CleanUpGraph(snapshot, true);
      InsertTransformFilter();
      return true;
    }
  }
  mDvdInfo = nullptr;
  mDvdControl = nullptr;
  mDVD.Detach();
  mIsDVD = false;
  ioStatus.SetError(IntField(inRecord, "error-code", 0));
  outAllowFallback = BoolField(inRecord, "allow-fallback", true);
  CleanUpGraph(snapshot, false);
  mRenderers.clear();
  return false;
}

template <class T>
bool DirectShowSource<T>::CustomGraphFromConfig(const Variant& inConfig, vek::Status& ioStatus) {
  const std::vector<IBaseFilter*> snapshot = SnapshotFilters();
  const bool empty = inConfig.IsNull() || (inConfig.GetType() == Variant::kString && inConfig.AsString().empty()) ||
                     (inConfig.GetType() == Variant::kArray && inConfig.GetCount() == 0);
  if (empty) {
    const vek::Path path = GetPath();
    if (!path.Exists()) ioStatus.SetError(ecDSSMediaFileDoesNotExist);
    if (ioStatus.IsOK()) {
      const HRESULT hr = mGraphBuilder ? mGraphBuilder->RenderFile(path.GetText().c_str(), nullptr) : E_POINTER;
      if (FAILED(hr)) ioStatus.SetError(ecDSSRenderFile);
    }
    return ioStatus.IsOK();
  }

  bool result = false;
  const int count = inConfig.GetType() == Variant::kArray ? inConfig.GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    const Variant& operation = inConfig[i];
    if (BoolField(operation, "vmr-dvd-hack", false) && !vek::WindowsVersion().IsAtLeast(kVistaLevel)) continue;
    const MBString name = TextField(operation, "operation");
    bool done = false;
    if (name == MBString("addfilter")) {
      done = AddFilterFromRecord(ChildField(operation, "filter"), ioStatus);
    } else if (name == MBString("addvideorenderers")) {
      done = AddVideoRenderers(IntField(operation, "count", 1));
    } else if (name == MBString("renderpin")) {
      ComPtr<IPin> pin = ComPtr<IPin>::Adopt(ResolvePin(ChildField(operation, "pin"), true));
      done = pin && mGraphBuilder && mGraphBuilder->Render(pin.Get()) == S_OK;
    } else if (name == MBString("connectpins")) {
      ComPtr<IPin> from = ComPtr<IPin>::Adopt(ResolvePin(ChildField(operation, "from"), true));
      ComPtr<IPin> to = ComPtr<IPin>::Adopt(ResolvePin(ChildField(operation, "to"), false));
      if (from && to && mGraphBuilder) {
        const HRESULT hr = BoolField(operation, "direct", false) ? mGraphBuilder->ConnectDirect(from.Get(), to.Get(), nullptr)
                                                                  : mGraphBuilder->Connect(from.Get(), to.Get());
        done = hr == S_OK;
        if (done && BoolField(operation, "disconnect", false)) {
          mGraphBuilder->Disconnect(from.Get());
          mGraphBuilder->Disconnect(to.Get());
        }
      }
    } else if (name == MBString("selectfilter")) {
      const MBString alias = TextField(operation, "alias");
      const Variant& candidates = ChildField(operation, "filters");
      const int candidateCount = candidates.GetType() == Variant::kArray ? candidates.GetCount() : 0;
      for (int c = 0; c < candidateCount && !done; ++c) {
        const Variant& candidate = candidates[c];
        const MBString candidateName = TextField(candidate, "name");
        mAliases[alias] = candidateName;
        if (!AddFilterFromRecord(candidate, ioStatus)) continue;
        if (CustomGraphFromConfig(ChildField(operation, "config"), ioStatus)) {
          done = true;
        } else {
          ComPtr<IBaseFilter> added = ComPtr<IBaseFilter>::Adopt(FindFilterByName(mGraphBuilder.Get(), candidateName));
          if (added) mGraphBuilder->RemoveFilter(added.Get());
          mDeinterlaceModes.erase(candidateName);
        }
      }
      if (!done) mAliases.erase(alias);
    } else if (name == MBString("adddevice")) {
      done = AddDeviceFromRecord(ChildField(operation, "device"));
    }
    if (!done && BoolField(operation, "required", true)) {
      ioStatus.SetError(IntField(operation, "error-code", 0));
      result = false;
      break;
    }
    result = true;
  }
  if (!result) CleanUpGraph(snapshot, false);
  return result;
}

template <class T>
IPin* DirectShowSource<T>::ResolvePin(const Variant& inReference, bool inOutput) {
  if (!mGraphBuilder) return nullptr;
  MBString name = TextField(inReference, "filter");
  auto alias = mAliases.find(name);
  if (alias != mAliases.end()) name = alias->second;
  ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(FindFilterByName(mGraphBuilder.Get(), name));
  if (!filter) return nullptr;
  IPin* pin = nullptr;
  if (Field(inReference, "name") != nullptr)
    FindPinByName(filter.Get(), TextField(inReference, "name"), &pin);
  else
    GetPinByIndex(filter.Get(), IntField(inReference, "index", 0), inOutput ? PINDIR_OUTPUT : PINDIR_INPUT, &pin);
  return pin;
}

template <class T>
bool DirectShowSource<T>::AddVideoRenderers(int inCount) {
  if (!mStatus.IsOK() || inCount <= 0 || !mGraphBuilder) return false;
  int added = 0;
  for (int i = 0; i < inCount && mStatus.IsOK(); ++i) {
    HRESULT hr = S_OK;
    auto* renderer = new (std::nothrow) Renderer(this, mReader.GetZeroCopy(), &hr);
    if (renderer == nullptr || FAILED(hr)) {
      delete renderer;
      mStatus.SetError(ecDSSVideoRendererCreation);
      break;
    }
    ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(renderer));
    renderer->SetConfig(mRendererConfig);
    MBString name;
    name.Format("DSS Video Renderer %d", int(mRenderers.size()) + 1);
    if (FAILED(mGraphBuilder->AddFilter(filter.Get(), name.c_str()))) {
      mStatus.SetError(ecDSSVideoRendererAddFilter);
      break;
    }
    mRenderers.push_back(renderer);
    ++added;
  }
  return added == inCount;
}

template <class T>
void DirectShowSource<T>::RemoveRenderer(IBaseFilter* inFilter) {
  for (auto it = mRenderers.begin(); it != mRenderers.end(); ++it)
    if (static_cast<IBaseFilter*>(*it) == inFilter) {
      mRenderers.erase(it);
      return;
    }
}

template <class T>
void DirectShowSource<T>::CleanUpGraph(const std::vector<IBaseFilter*>& inSnapshot, bool inSuccess) {
  if (!mGraphBuilder) return;
  std::vector<ComPtr<IBaseFilter>> filters;
  {
    ComPtr<IEnumFilters> list;
    if (FAILED(mGraphBuilder->EnumFilters(list.ReleaseAndGetAddressOf())) || !list) return;
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &filter, &fetched) == S_OK && fetched == 1) filters.push_back(ComPtr<IBaseFilter>::Adopt(filter));
  }
  for (const ComPtr<IBaseFilter>& filter : filters) {
    if (std::find(inSnapshot.begin(), inSnapshot.end(), filter.Get()) != inSnapshot.end()) continue;
    if (inSuccess && (IsFilterConnected(filter.Get()) ||
                      std::find(mPersistentFilters.begin(), mPersistentFilters.end(), filter.Get()) !=
                          mPersistentFilters.end()))
      continue;
    MBString name;
    if (GetFilterName(filter.Get(), name)) mDeinterlaceModes.erase(name);
    RemoveRenderer(filter.Get());
    mPersistentFilters.erase(std::remove(mPersistentFilters.begin(), mPersistentFilters.end(), filter.Get()),
                             mPersistentFilters.end());
    mGraphBuilder->RemoveFilter(filter.Get());
  }
}

template <class T>
bool DirectShowSource<T>::AddFilterFromRecord(const Variant& inFilter, vek::Status& ioStatus) {
  CLSID clsid{};
  const MBString clsidText = TextField(inFilter, "clsid");
  if (clsidText.IsEmpty() || FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) return false;
  if (!IsFilterClassAllowed(clsid)) return false;
  const MBString name = TextField(inFilter, "name");
  const int mode = DeinterlaceModeOf(TextField(inFilter, "deinterlace"));
  if (mode != 0) mDeinterlaceModes[name] = mode;
  ApplyDecoderDeinterlace(mode);

  ComPtr<IBaseFilter> filter;
  if (FAILED(CoCreateInstanceAs(clsid, filter.ReleaseAndGetAddressOf())) || !filter || !mGraphBuilder) return false;
  if (FAILED(mGraphBuilder->AddFilter(filter.Get(), name.c_str()))) return false;

  if (mode == 1) {
    ComPtr<IDecoderDVDInput> input;
    if (SUCCEEDED(filter.As(input)) && input) input->SetDVDInput(DVDInputInterleaved());
  }
  if (BoolField(inFilter, "persistent", false)) mPersistentFilters.push_back(filter.Get());

  const Variant& interfaces = ChildField(inFilter, "interfaces");
  const int count = interfaces.GetType() == Variant::kArray ? interfaces.GetCount() : 0;
  for (int i = 0; i < count && ioStatus.IsOK(); ++i) {
    const MBString entry(interfaces[i].AsString());
    if (entry == MBString("IFileSourceFilter")) {
      ComPtr<IFileSourceFilter> source;
      if (FAILED(filter.As(source)) || !source || FAILED(source->Load(GetPath().GetText().c_str(), nullptr))) return false;
    } else if (entry == MBString("IDvdInfo2")) {
      if (FAILED(filter.As(mDvdInfo)) || !mDvdInfo) ioStatus.SetError(ecDSSQIDVDInfo2);
    } else if (entry == MBString("IDvdControl2")) {
      if (FAILED(filter.As(mDvdControl)) || !mDvdControl) ioStatus.SetError(ecDSSQIDVDControl2);
    } else if (entry == MBString("ICLAudProp")) {
      ComPtr<IAudioDecoderProperties> properties;
      if (SUCCEEDED(filter.As(properties)) && properties) properties->SetOutput(32);
    } else if (entry == MBString("ICLAudPropWithDRC")) {
      ComPtr<IAudioDecoderProperties> properties;
      if (SUCCEEDED(filter.As(properties)) && properties) {
        const Variant stored = vek::RegistryRead(kUserThenMachine, MBString(kMediaPlayerKey), MBString("CyberLinkAudioDRC"));
        const unsigned value = stored.IsNull() ? 2u : stored.AsUnsigned(2u);
        properties->SetCompression(value == 0 ? 1u : std::min(value, 3u));
      }
    }
  }
  if (mDvdControl || mDvdInfo) {
    if (!mDvdControl) ioStatus.SetError(ecDSSQIDVDControl2);
    if (!mDvdInfo) ioStatus.SetError(ecDSSQIDVDInfo2);
  }
  if (mDvdControl && mDvdInfo) SetUpDVD(ioStatus);
  return ioStatus.IsOK();
}

template <class T>
void DirectShowSource<T>::SetUpDVD(vek::Status& ioStatus) {
  if (FAILED(mDvdControl->SetOption(DVD_HMSF_TimeCodeEvents, TRUE))) ioStatus.SetError(ecDSSSetOptionTimeCode);
  const MBString text = GetPath().GetText();
  MBString folder;
  const int scheme = text.Find(MBString("://"));
  if (scheme >= 0) {
    folder = text.Mid(size_t(scheme) + 3);
    const int query = folder.Find(MBString("?"));
    if (query >= 0) folder = folder.Mid(0, size_t(query));
  }
  if (!folder.IsEmpty()) {
    const HRESULT hr = mDvdControl->SetDVDDirectory(folder.c_str());
    if (FAILED(hr)) {
      const uint32_t code = hr == E_INVALIDARG                ? ecDSSSetDVDDirectoryInvalid
                            : hr == E_UNEXPECTED              ? ecDSSSetDVDDirectoryNotInitialised
                            : hr == VFW_E_DVD_INVALIDDOMAIN   ? ecDSSSetDVDDirectoryInvalidDomain
                                                              : ecDSSSetDVDDirectory;
      Variant details(Variant::kStringMap);
      details["DIR"] = folder;
      ioStatus.SetError(code, details);
    }
    mDVDDirectory = folder;
  } else if (FAILED(mDvdControl->SetDVDDirectory(nullptr))) {
    ioStatus.SetError(ecDSSSetDVDDirectoryDefault);
  } else {
    char16_t buffer[1024] = {};
    ULONG size = 0;
    if (SUCCEEDED(mDvdInfo->GetDVDDirectory(buffer, 1024, &size))) {
      buffer[1023] = 0;
      mDVDDirectory = MBString(buffer);
    }
  }
  ULONGLONG discId = 0;
  mDVD.Attach(mDvdControl.Get(), mDvdInfo.Get());
  if (SUCCEEDED(mDvdInfo->GetDiscID(nullptr, &discId))) mDVD.GetSettings().mDiscId = discId;
  LoadDVDSettings(mDVD.GetSettings());
  mIsDVD = true;
}

template <class T>
void DirectShowSource<T>::ApplyDecoderDeinterlace(int inMode) {
  const int value = GetDecoderDeinterlaceValue(inMode, DVDInputInterleaved() ? 1 : 0);
  if (value < 0) return;
  // The decoders' settings are kept from just before this source first changes them, and only
  // then put back: a source that never touched them leaves later changes by others alone.
  if (!mDecoderSettingsSaved) {
    mSavedDecoderSettings = SaveDecoderDeinterlaceSettings();
    mDecoderSettingsSaved = true;
  }
  if (inMode == 2) SetCyberLinkDeinterlaceMode(value);
  if (inMode == 3) SetInterVideoDeinterlaceMode(value);
  if (inMode == 4) SetNeroDeinterlaceMode(value);
}

template <class T>
bool DirectShowSource<T>::DecoderDeinterlaceDiffers(int inMode) {
  const int value = GetDecoderDeinterlaceValue(inMode, DVDInputInterleaved() ? 1 : 0);
  if (value < 0) return false;
  if (inMode == 2) return GetCyberLinkDeinterlaceMode() != value;
  if (inMode == 3) return GetInterVideoDeinterlaceMode() != value;
  return GetNeroDeinterlaceMode() != value;
}

template <class T>
bool DirectShowSource<T>::UpstreamFilterOfFirstRenderer(IBaseFilter** outFilter) {
  *outFilter = nullptr;
  if (mRenderers.empty()) return false;
  ComPtr<IPin> input;
  GetInputPin(static_cast<IBaseFilter*>(mRenderers.front()), 0, input.ReleaseAndGetAddressOf());
  ComPtr<IPin> upstream;
  if (!input || FAILED(input->ConnectedTo(upstream.ReleaseAndGetAddressOf())) || !upstream) return false;
  PIN_INFO info{};
  if (FAILED(upstream->QueryPinInfo(&info))) return false;
  *outFilter = info.pFilter;
  return info.pFilter != nullptr;
}

template <class T>
bool DirectShowSource<T>::DetachFirstRenderer(ComPtr<IPin>& outInput, ComPtr<IPin>& outUpstream) {
  if (mRenderers.empty() || !mGraphBuilder) return false;
  GetInputPin(static_cast<IBaseFilter*>(mRenderers.front()), 0, outInput.ReleaseAndGetAddressOf());
  if (outInput) outInput->ConnectedTo(outUpstream.ReleaseAndGetAddressOf());
  if (!outInput || !outUpstream) return false;
  mGraphBuilder->Disconnect(outUpstream.Get());
  mGraphBuilder->Disconnect(outInput.Get());
  return true;
}

template <class T>
void DirectShowSource<T>::InsertTransformFilter() {
  if (mLocatorOptions.Find("vistaro-transform") == nullptr || !mGraphBuilder) return;
  using CreateTransform = bool (*)(IBaseFilter**);
  CreateTransform create = nullptr;
  {
    // Only the path the installation recorded, which the loader refuses when anyone but its owner
    // could change the file: never a search through folders a user controls.
    std::lock_guard<std::mutex> lock(gTransformLibraryLock);
    vek::LibraryLoader& library = TransformLibrary();
    if (!library.IsLoaded()) library.LoadFromRegistry(MBString(kTransformLibrary));
    create = library.GetFunction<CreateTransform>(kTransformEntry);
  }
  IBaseFilter* made = nullptr;
  if (create == nullptr || !create(&made) || made == nullptr) return;
  ComPtr<IBaseFilter> transform = ComPtr<IBaseFilter>::Adopt(made);
  if (FAILED(mGraphBuilder->AddFilter(transform.Get(), u"Vistaro Transform"))) return;

  ComPtr<IPin> input;
  ComPtr<IPin> upstream;
  if (DetachFirstRenderer(input, upstream)) {
    ComPtr<IPin> transformIn;
    ComPtr<IPin> transformOut;
    GetInputPin(transform.Get(), 0, transformIn.ReleaseAndGetAddressOf());
    GetOutputPin(transform.Get(), 0, transformOut.ReleaseAndGetAddressOf());
    if (transformIn && transformOut) {
      mGraphBuilder->Connect(upstream.Get(), transformIn.Get());
      mGraphBuilder->Connect(transformOut.Get(), input.Get());
    }
  }
  SetProperty(0x2A02EAC3, Variant(257));
  SetProperty(0x591AD8AF, Variant(1234));
  SetProperty(0x0F9FA615, Variant(50));
  SetProperty(0x0A0F1E31, Variant(2));
  SetProperty(0x1070C613, Variant(0));

  ComPtr<platform::ks::IKsPropertySet> properties;
  DWORD support = 0;
  if (ForwardTarget(properties) &&
      SUCCEEDED(properties->QuerySupported(kPrivatePropertySet, kPropUpstreamQuery, &support))) {
    int32_t value = 0;
    DWORD returned = 0;
    properties->Get(kPrivatePropertySet, kPropUpstreamQuery, nullptr, 0, &value, sizeof(value), &returned);
  }
}

// ---- Property forwarding ---------------------------------------------------------------------

template <class T>
bool DirectShowSource<T>::ForwardTarget(ComPtr<platform::ks::IKsPropertySet>& outSet) {
  IBaseFilter* upstream = nullptr;
  if (!UpstreamFilterOfFirstRenderer(&upstream)) return false;
  ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(upstream);
  return SUCCEEDED(filter.As(outSet)) && outSet;
}

template <class T>
bool DirectShowSource<T>::SetProperty(uint32_t inId, const Variant& inValue) {
  const bool text = IdIn(inId, kTextProperties);
  const bool integer = IdIn(inId, kIntProperties);
  if (!text && !integer && inId != kInt64Property) return FrameSourceBaseImpl::SetProperty(inId, inValue);
  ComPtr<platform::ks::IKsPropertySet> properties;
  DWORD support = 0;
  if (!ForwardTarget(properties) || FAILED(properties->QuerySupported(kPrivatePropertySet, inId, &support))) return false;
  if (text) {
    std::u16string wide = MBString(inValue.AsString()).GetWide();
    return SUCCEEDED(properties->Set(kPrivatePropertySet, inId, nullptr, 0, wide.data(), DWORD(wide.size() * 2)));
  }
  if (integer) {
    int32_t value = inValue.AsInt(0);
    return SUCCEEDED(properties->Set(kPrivatePropertySet, inId, nullptr, 0, &value, sizeof(value)));
  }
  int64_t value = int64_t(inValue.AsInt(0));
  return SUCCEEDED(properties->Set(kPrivatePropertySet, inId, nullptr, 0, &value, sizeof(value)));
}

template <class T>
Variant DirectShowSource<T>::GetPropertyOrDefault(uint32_t inId) {
  return GetPropertyValue(inId, Variant());
}

template <class T>
Variant DirectShowSource<T>::GetPropertyValue(uint32_t inId, const Variant& inArgument) {
  if (inId != kPropTrigger) return FrameSourceBaseImpl::GetPropertyValue(inId, inArgument);
  ComPtr<platform::ks::IKsPropertySet> properties;
  DWORD support = 0;
  const bool done = ForwardTarget(properties) &&
                    SUCCEEDED(properties->QuerySupported(kPrivatePropertySet, inId, &support)) &&
                    SUCCEEDED(properties->Set(kPrivatePropertySet, inId, nullptr, 0, nullptr, 0));
  return Variant(done);
}

template <class T>
bool DirectShowSource<T>::IsPropertySet(uint32_t inId, int inKinds) {
  if (inId != kPropTrigger || inKinds != 4) return FrameSourceBaseImpl::IsPropertySet(inId, inKinds);
  ComPtr<platform::ks::IKsPropertySet> properties;
  DWORD support = 0;
  return ForwardTarget(properties) && SUCCEEDED(properties->QuerySupported(kPrivatePropertySet, inId, &support));
}

// ---- Capture devices -------------------------------------------------------------------------

template <class T>
bool DirectShowSource<T>::IsDeviceAllowed(IMoniker* inMoniker) {
  if (inMoniker == nullptr) return false;
  if (IsOwnCameraAllowed()) return true;
  ComPtr<IPropertyBag> bag = OpenPropertyBag(inMoniker);
  if (!bag) return true;
  MBString friendlyName;
  if (ReadPropertyBagString(bag.Get(), MBString("FriendlyName"), friendlyName) &&
      friendlyName.Contains(MBString("Lumora Vistaro"), true))
    return false;
  CLSID clsid{};
  return !(vek::GetPropertyBagCLSID(bag.Get(), clsid) && clsid == kOwnCameraClsid);
}

template <class T>
bool DirectShowSource<T>::IsFilterClassAllowed(const CLSID& inClsid) {
  return inClsid != kOwnCameraClsid || IsOwnCameraAllowed();
}

template <class T>
bool DirectShowSource<T>::AddDeviceFromRecord(const Variant& inRecord) {
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf())) || !devices) return false;
  CLSID category{};
  if (!CategoryOf(TextField(inRecord, "category"), category)) return false;
  MBString search = TextField(inRecord, "search");
  search.Replace(MBString("@device:pnp:"), MBString(), true);

  // One snapshot serves both passes, so a device arriving between them cannot shift the numbering.
  const std::vector<ComPtr<IMoniker>> monikers = EnumerateCategory(devices.Get(), category);
  MBString bestPath;
  if (category == CLSID_VideoInputDeviceCategory && !search.IsEmpty()) {
    int bestScore = 0;
    for (const ComPtr<IMoniker>& moniker : monikers) {
      if (!IsDeviceAllowed(moniker.Get())) continue;
      ComPtr<IPropertyBag> bag = OpenPropertyBag(moniker.Get());
      if (!bag) continue;
      MBString path;
      MBString friendlyName;
      ReadPropertyBagString(bag.Get(), MBString("DevicePath"), path);
      ReadPropertyBagString(bag.Get(), MBString("FriendlyName"), friendlyName);
      const int score = std::max(path.MatchScore(search), friendlyName.MatchScore(search));
      if (score > bestScore) {
        bestScore = score;
        bestPath = path;
      }
    }
  }

  int index = 0;
  for (const ComPtr<IMoniker>& moniker : monikers) {
    const int thisIndex = index++;
    if (!IsDeviceAllowed(moniker.Get())) continue;
    IBaseFilter* matched = nullptr;
    MBString name;
    if (!MatchDevice(moniker.Get(), inRecord, bestPath, thisIndex, &matched, name)) continue;
    ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(matched);
    CLSID clsid{};
    if (!GetFilterClsid(filter.Get(), clsid) || !IsFilterClassAllowed(clsid)) continue;
    const bool added = mGraphBuilder && SUCCEEDED(mGraphBuilder->AddFilter(filter.Get(), name.c_str()));
    if (added && Field(inRecord, "alias") != nullptr) mAliases[TextField(inRecord, "alias")] = name;
    NegotiateCaptureFormat(filter.Get());
    return added;
  }
  return false;
}

template <class T>
bool DirectShowSource<T>::MatchDevice(IMoniker* inMoniker, const Variant& inRecord, const MBString& inBestPath,
                                      int inIndex, IBaseFilter** outFilter, MBString& outName) {
  *outFilter = nullptr;
  if (Field(inRecord, "index") != nullptr && IntField(inRecord, "index", 0) != inIndex) return false;
  MBString friendlyName;
  ComPtr<IPropertyBag> bag = OpenPropertyBag(inMoniker);
  if (!bag) {
    if (!inBestPath.IsEmpty() || Field(inRecord, "description") != nullptr || Field(inRecord, "devicepath") != nullptr)
      return false;
  } else {
    MBString path;
    MBString description;
    ReadPropertyBagString(bag.Get(), MBString("FriendlyName"), friendlyName);
    ReadPropertyBagString(bag.Get(), MBString("DevicePath"), path);
    ReadPropertyBagString(bag.Get(), MBString("Description"), description);
    if (!inBestPath.IsEmpty()) {
      if (path != inBestPath) return false;
    } else {
      const struct {
        const char* key;
        const MBString& value;
      } rules[] = {{"friendlyname", friendlyName}, {"description", description}, {"devicepath", path}};
      for (const auto& rule : rules)
        if (Field(inRecord, rule.key) != nullptr && TextField(inRecord, rule.key) != rule.value) return false;
    }
  }
  ComPtr<IBaseFilter> filter;
  if (FAILED(inMoniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid,
                                     reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()))) ||
      !filter)
    return false;
  if (TextField(inRecord, "inputpincategory") == MBString("AnalogVideoIn")) {
    ComPtr<IPin> pin;
    if (!FindPinByCategory(filter.Get(), PINDIR_INPUT, PIN_CATEGORY_ANALOGVIDEOIN, pin.ReleaseAndGetAddressOf()))
      return false;
  }
  outName = TextField(inRecord, "name");
  if (outName.IsEmpty()) outName = !friendlyName.IsEmpty() ? friendlyName : MBString("Video Capture Device");
  *outFilter = filter.Detach();
  return true;
}

template <class T>
bool DirectShowSource<T>::ApplyRequestedFps(AM_MEDIA_TYPE* ioType, const VIDEO_STREAM_CONFIG_CAPS& inCaps) {
  double rate = MediaTypeFrameRate(ioType);
  if (mRendererConfig.FpsRequested()) {
    const double lowest = AvgTimePerFrameToFrameRate(inCaps.MaxFrameInterval);
    const double highest = AvgTimePerFrameToFrameRate(inCaps.MinFrameInterval);
    const double requested = mRendererConfig.mFps;
    if (lowest <= requested && requested <= highest)
      rate = requested;
    else if (highest < requested)
      rate = highest;
  }
  const platform::ks::VIDEOINFOHEADER* info = nullptr;
  if (!(rate > 1e-6) || !GetVideoInfoHeaders(ioType, &info, nullptr) || info == nullptr) return false;
  const_cast<platform::ks::VIDEOINFOHEADER*>(info)->AvgTimePerFrame = FrameRateToAvgTimePerFrame(rate);
  return true;
}

template <class T>
void DirectShowSource<T>::PropagateRendererConfig() {
  for (Renderer* renderer : mRenderers) {
    renderer->SetConfig(mRendererConfig);
    renderer->UpdatePacing();
  }
}

template <class T>
void DirectShowSource<T>::NegotiateCaptureFormat(IBaseFilter* inDevice) {
  RendererConfig& config = mRendererConfig;
  if (config.mTransparent) {
    ComPtr<platform::ks::IKsPropertySet> properties;
    DWORD support = 0;
    ComPtr<IBaseFilter> device(inDevice);
    if (SUCCEEDED(device.As(properties)) && properties &&
        SUCCEEDED(properties->QuerySupported(kPrivatePropertySet, kTransparentCameraProperty, &support))) {
      int32_t one = 1;
      properties->Set(kPrivatePropertySet, kTransparentCameraProperty, nullptr, 0, &one, sizeof(one));
    }
  }
  if (!config.WidthRequested() && !config.HeightRequested() && !config.FpsRequested()) return;

  ComPtr<IPin> pin;
  GetOutputPin(inDevice, 0, pin.ReleaseAndGetAddressOf());
  if (!pin) return;
  ComPtr<IAMStreamConfig> streamConfig;
  int count = 0;
  int size = 0;
  if (SUCCEEDED(pin.As(streamConfig)) && streamConfig &&
      SUCCEEDED(streamConfig->GetNumberOfCapabilities(&count, &size)) && size == int(sizeof(VIDEO_STREAM_CONFIG_CAPS)) &&
      count > 0) {
    int64_t bestScore = std::numeric_limits<int32_t>::max();
    int best = -1;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps{};
      if (FAILED(streamConfig->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || type == nullptr) continue;
      vek::gfx::ImageDescriptor layout;
      vek::gfx::DescribeVideoMediaType(layout, *type, 1.0);
      bool alphaValid = false;
      const int32_t format = vek::gfx::PixelFormatFromMediaType(*type, alphaValid);
      if (!config.FormatAllowed(format)) {
        DeleteMediaType(type);
        continue;
      }
      const bool encoded = vek::gfx::PixelFormatIsEncoded(format);
      const double mediaFps = MediaTypeFrameRate(type);
      if (config.SizeMatches(layout.mWidth, layout.mHeight) && config.FpsFits(mediaFps, caps) && !encoded &&
          ApplyRequestedFps(type, caps) && SUCCEEDED(streamConfig->SetFormat(type))) {
        DeleteMediaType(type);
        return;
      }
      const int64_t score =
          config.SizePenalty(layout.mWidth, layout.mHeight) + config.FpsPenalty(mediaFps, caps) + (encoded ? 1 : 0);
      if (score < bestScore) {
        bestScore = score;
        best = i;
      }
      DeleteMediaType(type);
    }
    if (best >= 0 && !(config.mStrict && bestScore != 1)) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps{};
      if (SUCCEEDED(streamConfig->GetStreamCaps(best, &type, reinterpret_cast<BYTE*>(&caps))) && type != nullptr) {
        bool set = false;
        if (ApplyRequestedFps(type, caps)) {
          vek::gfx::ImageDescriptor layout;
          vek::gfx::DescribeVideoMediaType(layout, *type, 1.0);
          config.mWidth = int32_t(layout.mWidth);
          config.mHeight = int32_t(layout.mHeight);
          PropagateRendererConfig();
          set = SUCCEEDED(streamConfig->SetFormat(type));
        }
        DeleteMediaType(type);
        if (set) return;
      }
    }
  }

  // The pin's own types: no format is set here, only the size the renderers will accept.
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) return;
  bool exact = false;
  bool scored = false;
  int64_t bestScore = 0;
  int32_t bestWidth = 0;
  int32_t bestHeight = 0;
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &type, &fetched) == S_OK && fetched == 1 && type != nullptr) {
    bool alphaValid = false;
    const int32_t format = vek::gfx::PixelFormatFromMediaType(*type, alphaValid);
    if (config.FormatAllowed(format)) {
      vek::gfx::ImageDescriptor layout;
      vek::gfx::DescribeVideoMediaType(layout, *type, 1.0);
      if (config.SizeMatches(layout.mWidth, layout.mHeight)) {
        exact = true;
      } else {
        const int64_t score = config.SizePenalty(layout.mWidth, layout.mHeight);
        if (!scored || score < bestScore) {
          scored = true;
          bestScore = score;
          bestWidth = int32_t(layout.mWidth);
          bestHeight = int32_t(layout.mHeight);
        }
      }
    }
    DeleteMediaType(type);
    type = nullptr;
  }
  if (!exact && !config.mStrict && scored) {
    config.mWidth = bestWidth;
    config.mHeight = bestHeight;
    PropagateRendererConfig();
  }
}

template <class T>
void DirectShowSource<T>::RestartWithCaptureFormat() {
  if (!mReader.IsGraphReady() || !mMediaControl || !mGraphBuilder) return;
  if (mMediaControl->Stop() == S_FALSE) SettledGraphState(mMediaControl.Get());
  ComPtr<IPin> input;
  ComPtr<IPin> upstream;
  if (DetachFirstRenderer(input, upstream)) {
    PIN_INFO info{};
    if ((mRendererConfig.WidthRequested() || mRendererConfig.HeightRequested() || mRendererConfig.FpsRequested()) &&
        SUCCEEDED(upstream->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      ComPtr<IBaseFilter> device = ComPtr<IBaseFilter>::Adopt(info.pFilter);
      ReadLocatorOptions();
      PropagateRendererConfig();
      NegotiateCaptureFormat(device.Get());
    }
    mGraphBuilder->Connect(upstream.Get(), input.Get());
  }
  if (mMediaControl->Run() == S_FALSE) SettledGraphState(mMediaControl.Get());
  if (std::fabs(GetRate()) < 1e-6 && mMediaControl->Pause() == S_FALSE) SettledGraphState(mMediaControl.Get());
}

// ---- The command thread ----------------------------------------------------------------------

template <class T>
void DirectShowSource<T>::PostCommand(int inType, const Variant& inArgument, bool inCoalesce) {
  DSSCommand command;
  command.mType = inType;
  command.mArgument = inArgument;
  mCommands.Push(command, inCoalesce);
}

template <class T>
void DirectShowSource<T>::PostCommand(int inType, const vek::MediaPosition& inPosition) {
  DSSCommand command;
  command.mType = inType;
  command.mPosition = inPosition;
  mCommands.Push(command, false);
}

template <class T>
void DirectShowSource<T>::CommandThreadMain() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY);
  Initialise();
  bool first = true;
  while (GetState() != kSourceStopping && GetState() != kSourceStopped) {
    if (first) PrepareTiming();
    first = false;
    RunCommand(mCommands.Pop());
  }
  vek::TimerQueue::Cancel(mDurationRefreshKey);
  CoUninitialize();
  // The owner may delete the source from within this notification: nothing follows it.
  SetState(kSourceStopped);
}

template <class T>
void DirectShowSource<T>::Initialise() {
  // Subtitles first, so that every source has them whatever becomes of its graph.
  mSubtitlesLoaded = mSubtitles.Load(GetPath());
  ReadLocatorOptions();
  ConstructGraph();
  if (GetState() == kSourceStopping || GetState() == kSourceStopped) return;
  if (mMediaSeeking) {
    LONGLONG start = 0;
    mMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  if (mStatus.IsOK()) {
    SetState(kSourceRunning);
    mReader.SetGraphReady(true);
  } else {
    mStatus.SetDetail("FILE", Variant(GetPath().GetParts(vek::kPathFull)));
    SetLastError(mStatus);
    SetState(kSourceFailed);
  }
}

template <class T>
void DirectShowSource<T>::RunCommand(const DSSCommand& inCommand) {
  switch (inCommand.mType) {
    case kDSSSetRate:
      ApplyRate(inCommand.mArgument.AsDouble(0.0));
      break;
    case kDSSSeek:
      if (!mReader.IsGraphReady() || !mMediaSeeking) break;
      if (mIsDVD)
        RunDVDCommand(inCommand);
      else
        ApplySeek(inCommand.mPosition);
      break;
    case kDSSSetVolume:
      ApplyVolume(inCommand.mArgument.AsDouble(0.0));
      break;
    case kDSSClose:
      if (mEventThreadRunning.load())
        RequestEventThreadStop();  // the event thread posts the teardown as it leaves
      else
        PostCommand(kDSSTeardown);
      break;
    case kDSSFollowPosition:
      if (!mReader.IsGraphReady() || !mMediaSeeking) break;
      if (mIsDVD)
        RunDVDCommand(inCommand);
      else
        FollowPosition();
      break;
    case kDSSTeardown:
      SetState(kSourceStopping);
      if (mIsDVD) CancelDVDTimers();
      vek::TimerQueue::Cancel(mDurationRefreshKey);
      TeardownGraph();
      break;
    case kDSSRefreshDuration:
      RefreshDuration();
      ScheduleDurationRefresh();
      break;
    case kDSSRestartCapture:
      RestartWithCaptureFormat();
      break;
    default:
      if (inCommand.mType >= kDSSPlayChapter && inCommand.mType <= kDSSSelectSubpicture && mIsDVD)
        RunDVDCommand(inCommand);
      break;
  }
}

template <class T>
int DirectShowSource<T>::WaitForGraphState(int inTries) {
  if (!mReader.IsGraphReady() || !mMediaControl) return -1;
  return SettledGraphState(mMediaControl.Get(), inTries);
}

template <class T>
void DirectShowSource<T>::ApplyRate(double inRate) {
  if (!mReader.IsGraphReady() || !mMediaControl) return;
  bool paused = false;
  {
    vek::AutoLock lock(mTimelineLock);
    paused = std::fabs(mRate) <= 1e-6;
    mRate = inRate;
  }
  if (std::fabs(inRate) <= 1e-6) {
    if (!paused && mMediaControl->Pause() == S_FALSE) WaitForGraphState(10);
  } else {
    if (paused && mMediaControl->Run() == S_FALSE) WaitForGraphState(10);
    if (mIsDVD) {
      DVDPlayForwards(inRate);
    } else if (inRate != mRateSent && mMediaSeeking) {
      mRateSent = inRate;
      mMediaSeeking->SetRate(inRate);
    }
  }
  mDVDStepping = -1;
}

template <class T>
void DirectShowSource<T>::ApplySeek(const vek::MediaPosition& inPosition) {
  vek::MediaPosition position = inPosition;
  double frameRate = 0.0;
  double duration = 0.0;
  {
    vek::AutoLock lock(mTimelineLock);
    frameRate = mFrameRate;
    duration = mDuration.GetSeconds();
  }
  auto setBase = [&](double inSeconds) {
    mSeekTarget.Set(vek::Duration::kSeconds, inSeconds);
    if (!mRenderers.empty()) mRenderers.front()->SetPositionBase(mSeekTarget);
  };
  if (position.mByFrame) {
    if (SUCCEEDED(mMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
      LONGLONG target = position.mFrame;
      LONGLONG current = 0;
      if (position.mRelative && SUCCEEDED(mMediaSeeking->GetCurrentPosition(&current))) target += current;
      target = std::max<LONGLONG>(target, 0);
      if (frameRate != 0.0) setBase(double(target) / frameRate);
      mMediaSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      mMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
      return;
    }
    if (frameRate > 1e-6) position.SetSeconds(position.mFrame / frameRate);
  }
  LONGLONG time = std::llround(position.GetSeconds() * 1e7);
  LONGLONG current = 0;
  if (position.mRelative && SUCCEEDED(mMediaSeeking->GetCurrentPosition(&current))) time += current;
  if (frameRate > 0.0) time = std::llround(int(double(time) / 1e7 * frameRate + 0.5) / frameRate * 1e7);
  time = std::max<LONGLONG>(time, 0);
  time = std::min<LONGLONG>(time, std::llround(duration * 1e7));
  setBase(double(time) / 1e7);
  mMediaSeeking->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

template <class T>
void DirectShowSource<T>::ApplyVolume(double inVolume) {
  if (!mReader.IsGraphReady()) return;
  const double level = inVolume > 1.0 ? 0.0 : inVolume > 1e-5 ? 20.0 * std::log10(inVolume) : -100.0;
  for (IBaseFilter* filter : SnapshotFilters()) {
    ComPtr<IBasicAudio> audio;
    if (SUCCEEDED(filter->QueryInterface(IBasicAudio::kIid, reinterpret_cast<void**>(audio.ReleaseAndGetAddressOf()))) &&
        audio)
      audio->put_Volume(long(level * 100.0));
  }
}

template <class T>
void DirectShowSource<T>::FollowPosition() {
  LONGLONG current = 0;
  if (FAILED(mMediaSeeking->GetCurrentPosition(&current))) return;
  vek::AutoLock lock(mTimelineLock);
  mPosition.SetSeconds(double(current) / 1e7);
  mPosition.mFrame = int(std::lround(mPosition.GetSeconds() * mFrameRate));
}

template <class T>
void DirectShowSource<T>::PrepareTiming() {
  if (mIsDVD || !mMediaSeeking || mRenderers.empty()) return;
  LONGLONG frames = 0;
  LONGLONG time = 0;
  if (SUCCEEDED(mMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME)) && FAILED(mMediaSeeking->GetDuration(&frames)))
    frames = 0;
  if (SUCCEEDED(mMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)) && FAILED(mMediaSeeking->GetDuration(&time)))
    time = 0;
  const PinConnectionInfo info = mRenderers.front()->GetConnectionInfo();
  double frameRate = 0.0;
  {
    vek::AutoLock lock(mTimelineLock);
    const double seconds = double(time) / 1e7;
    mDuration.SetSeconds(seconds);
    mDuration.mFrame = int(frames);
    if (info.mFrameDuration.GetSeconds() > 1e-6) mFrameRate = 1.0 / info.mFrameDuration.GetSeconds();
    if (mDuration.mFrame != 0) {
      if (std::fabs(mFrameRate) <= 1e-6 && frames > 0 && time > 0) mFrameRate = double(frames) / seconds;
    } else {
      mDuration.mFrame = int(std::lround(seconds * mFrameRate));
    }
    frameRate = mFrameRate;
    if (mSubtitlesLoaded) mSubtitles.ConvertFrameTimes(frameRate);
  }
  if (frameRate > 1e-6) mRenderers.front()->SetStreamFrameRate(frameRate);
  if (GetPath().GetParts(vek::kPathExtension).IsEqual(MBString(".wtv"), true)) ScheduleDurationRefresh();
}

template <class T>
void DirectShowSource<T>::RefreshDuration() {
  if (mIsDVD || !mMediaSeeking || mRenderers.empty()) return;
  LONGLONG time = 0;
  if (FAILED(mMediaSeeking->GetDuration(&time))) return;
  vek::AutoLock lock(mTimelineLock);
  mDuration.SetSeconds(double(time) / 1e7);
  mDuration.mFrame = int(std::lround(mDuration.GetSeconds() * mFrameRate));
}

template <class T>
void DirectShowSource<T>::ScheduleDurationRefresh() {
  vek::TimerQueue::Cancel(mDurationRefreshKey);
  vek::TimerQueue::Schedule(-mDurationRefreshPeriod,
                            std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(
                                this, &DirectShowSource<T>::PostDurationRefresh),
                            mDurationRefreshKey);
}

template <class T>
void DirectShowSource<T>::PostDurationRefresh() {
  PostCommand(kDSSRefreshDuration);
}

// ---- The timeline --------------------------------------------------------------------------------

template <class T>
void DirectShowSource<T>::SetRate(double inRate) {
  PostCommand(kDSSSetRate, Variant(inRate));
}

template <class T>
void DirectShowSource<T>::Seek(const vek::MediaPosition& inPosition) {
  mEndReached = false;
  PostCommand(kDSSSeek, inPosition);
}

template <class T>
vek::MediaPosition DirectShowSource<T>::GetPosition() {
  vek::AutoLock lock(mTimelineLock);
  return mPosition;
}

template <class T>
bool DirectShowSource<T>::IsAtEnd() {
  if (mEndReached.load()) return true;
  vek::AutoLock lock(mTimelineLock);
  return mDurationForced && mPosition.GetSeconds() >= mDuration.GetSeconds();
}

template <class T>
bool DirectShowSource<T>::CanSeek() {
  if (!mIsDVD) return true;
  return mTitleTimeKnown.load() && (mProhibitedOperations.load() & (kUopPlayTitleOrAtTime | kUopPlayChapterOrAtTime)) == 0;
}

template <class T>
void DirectShowSource<T>::SetVolume(double inVolume) {
  PostCommand(kDSSSetVolume, Variant(inVolume));
}

template <class T>
bool DirectShowSource<T>::HasDecoderStereoInterface() {
  if (!mGraphBuilder) return false;
  for (IBaseFilter* filter : SnapshotFilters()) {
    ComPtr<IUnknown> stereo;
    if (SUCCEEDED(filter->QueryInterface(kDecoderStereoInterface, reinterpret_cast<void**>(stereo.ReleaseAndGetAddressOf()))) &&
        stereo)
      return true;
  }
  return false;
}

// ---- What the renderers report -------------------------------------------------------------------

template <class T>
void DirectShowSource<T>::OnNewFrame() {
  if (!mReader.IsGraphReady() || GetState() != kSourceRunning) return;
  PostCommand(kDSSFollowPosition);
  // The first frames after a navigation step each count as a refresh.
  if (mNavigationFrameCount.fetch_add(1) < 0) ++mRefreshCount;
  InvokeFrameCallback();
  if (mIsDVD) ScheduleDVDTick();
}

template <class T>
bool DirectShowSource<T>::MayDropField() {
  vek::gfx::StereoLayout layout;
  bool known = false;
  bool depth = false;
  int views = 0;
  GetLayout(layout, known, depth, views);
  return !layout.mRowInterleaved;
}

template <class T>
void DirectShowSource<T>::OnPinPropertySet() {
  if (mReader.IsGraphReady()) PostCommand(kDSSRestartCapture);
}

// ---- The event thread ----------------------------------------------------------------------------

namespace {

enum class EventEffect { kNone, kWake, kComplete, kLengthChanged, kDVDWake, kDVDQuiet };

struct EventRange {
  long mFirst;
  long mLast;
  EventEffect mEffect;
};

// Codes without an entry have no effect.
constexpr EventRange kEventTable[] = {
    {EC_COMPLETE, EC_COMPLETE, EventEffect::kComplete},
    {0x02, 0x03, EventEffect::kWake},
    {0x05, 0x0E, EventEffect::kWake},
    {0x10, 0x1D, EventEffect::kWake},
    {EC_LENGTH_CHANGED, EC_LENGTH_CHANGED, EventEffect::kLengthChanged},
    {0x1F, 0x1F, EventEffect::kWake},
    {0x24, 0x24, EventEffect::kWake},
    {0x30, 0x32, EventEffect::kWake},
    {0x50, 0x51, EventEffect::kWake},
    {0x53, 0x53, EventEffect::kWake},
    {0x55, 0x55, EventEffect::kWake},
    {EC_DVD_DOMAIN_CHANGE, EC_DVD_CHAPTER_START, EventEffect::kDVDWake},
    {0x104, 0x104, EventEffect::kWake},
    {EC_DVD_SUBPICTURE_STREAM_CHANGE, EC_DVD_SUBPICTURE_STREAM_CHANGE, EventEffect::kDVDWake},
    {0x106, 0x106, EventEffect::kWake},
    {EC_DVD_BUTTON_CHANGE, EC_DVD_STILL_OFF, EventEffect::kDVDWake},
    {EC_DVD_ERROR, EC_DVD_ERROR, EventEffect::kDVDWake},
    {0x10D, 0x10D, EventEffect::kWake},
    {EC_DVD_NO_FP_PGC, EC_DVD_NO_FP_PGC, EventEffect::kDVDWake},
    {EC_DVD_PARENTAL_LEVEL_CHANGE, EC_DVD_PARENTAL_LEVEL_CHANGE, EventEffect::kDVDWake},
    {0x112, 0x112, EventEffect::kWake},
    {EC_DVD_CURRENT_HMSF_TIME, EC_DVD_CURRENT_HMSF_TIME, EventEffect::kDVDQuiet},
    {0x200, 0x201, EventEffect::kWake},
    {0x251, 0x252, EventEffect::kWake},
    {0x300, 0x301, EventEffect::kWake},
};

EventEffect EffectOf(long inCode) {
  for (const EventRange& range : kEventTable)
    if (inCode >= range.mFirst && inCode <= range.mLast) return range.mEffect;
  return EventEffect::kNone;
}

}  // namespace

template <class T>
bool DirectShowSource<T>::StartEventThread() {
  OAEVENT handle = 0;
  if (FAILED(mMediaEvent->GetEventHandle(&handle)) || handle == 0) return false;
  mEventSource = mMediaEvent;
  mEventHandle = platform::ks::FromHANDLE(reinterpret_cast<HANDLE>(handle));
  mEventStopRequest = false;
  mEventThreadRunning = true;
  auto body = std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(this, &DirectShowSource<T>::EventThreadMain);
  if (!mEventThread.Start(std::move(body), vek::Thread::kNormal)) {
    mEventThreadRunning = false;
    return false;
  }
  return true;
}

template <class T>
void DirectShowSource<T>::RequestEventThreadStop() {
  if (!mEventThreadRunning.load()) return;
  mEventStopRequest = true;
  platform::sync::SetEvent(*mEventHandle);
}

template <class T>
void DirectShowSource<T>::EventThreadMain() {
  while (!mEventStopRequest.load()) {
    platform::sync::WaitForOne(*mEventHandle, platform::sync::kInfinite);
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    if (mEventSource->GetEvent(&code, &param1, &param2, 0) != S_OK) continue;
    HandleGraphEvent(code, param1, param2);
    mEventSource->FreeEventParams(code, param1, param2);
  }
  PostCommand(kDSSTeardown);
  mEventThreadRunning = false;
}

template <class T>
void DirectShowSource<T>::HandleGraphEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) {
  bool wake = true;
  switch (EffectOf(inCode)) {
    case EventEffect::kNone:
      return;
    case EventEffect::kWake:
      break;
    case EventEffect::kComplete:
      if (GetLoop()) {
        vek::MediaPosition start;
        start.mByFrame = true;
        PostCommand(kDSSSeek, start);
        return;
      }
      mEndReached = true;
      break;
    case EventEffect::kLengthChanged:
      RefreshDuration();
      break;
    case EventEffect::kDVDQuiet:
      wake = false;
      [[fallthrough]];
    case EventEffect::kDVDWake:
      if (inCode == EC_DVD_VALID_UOPS_CHANGE) mProhibitedOperations = int(inParam1);
      if (inCode == EC_DVD_DOMAIN_CHANGE || inCode == EC_DVD_TITLE_CHANGE || inCode == EC_DVD_CHAPTER_START ||
          inCode == EC_DVD_STILL_ON || inCode == EC_DVD_STILL_OFF)
        mNavigationFrameCount = -3;
      HandleDVDEvent(inCode, inParam1, inParam2);
      break;
  }
  if (wake) InvokeFrameCallback();
  if (!mStatus.IsOK()) {
    SetLastError(mStatus);
    SetState(kSourceFailed);
  }
}

// ---- Decoder fix-ups after construction --------------------------------------------------------

namespace {

// The wave-format subtype of Dolby digital audio.
constexpr GUID kWaveFormatDolbySubtype = MakeGuid("00002000-0000-0010-8000-00AA00389B71");

const char kAudioDecoderRecord[] =
    "{\"name\" = \"CyberLink Audio Decoder (Vek)\", \"clsid\" = \"{C63B8CDE-8CBC-11DE-B0F4-717056D89593}\","
    " \"interfaces\" = [\"ICLAudProp\"]}";
const char kAudioDecoderDRCRecord[] =
    "{\"name\" = \"CyberLink Audio Decoder (Vek DRC)\", \"clsid\" = \"{9BC1B780-85E3-11D2-98D0-0080C84E9C39}\","
    " \"interfaces\" = [\"ICLAudProp\", \"ICLAudPropWithDRC\"]}";

bool IsDolbySubtype(const GUID& inSubtype) {
  return inSubtype == platform::ks::MEDIASUBTYPE_DOLBY_AC3 || inSubtype == platform::ks::MEDIASUBTYPE_DOLBY_DDPLUS ||
         inSubtype == kWaveFormatDolbySubtype;
}

// The first filter of the graph that answers the interface, with a reference.
ComPtr<IBaseFilter> FindFilterWithInterface(IFilterGraph* inGraph, const IID& inIid) {
  ComPtr<IEnumFilters> list;
  if (inGraph == nullptr || FAILED(inGraph->EnumFilters(list.ReleaseAndGetAddressOf())) || !list) return nullptr;
  IBaseFilter* filter = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
    ComPtr<IBaseFilter> held = ComPtr<IBaseFilter>::Adopt(filter);
    ComPtr<IUnknown> answer;
    if (SUCCEEDED(held->QueryInterface(inIid, reinterpret_cast<void**>(answer.ReleaseAndGetAddressOf()))) && answer)
      return held;
  }
  return nullptr;
}

void ChangeGraphState(IMediaControl* inControl, HRESULT (IMediaControl::*inChange)()) {
  if ((inControl->*inChange)() == S_FALSE) SettledGraphState(inControl);
}

}  // namespace

template <class T>
bool DirectShowSource<T>::ReconnectRenderersAsYV12() {
  if (!mGraphBuilder) return true;
  bool result = true;
  for (size_t i = 0; i < mRenderers.size(); ++i) {
    Renderer* renderer = mRenderers[i];
    if (renderer->GetOutputLayout().mFormat != vek::gfx::PixelFormat_YUY2) continue;
    MBString name;
    name.Format("DSS Video Renderer %d", int(i) + 1);
    Variant reference(Variant::kStringMap);
    reference["filter"] = name.ToUTF8();
    reference["index"] = 0;
    ComPtr<IPin> pin = ComPtr<IPin>::Adopt(ResolvePin(reference, false));
    ComPtr<IPin> upstream;
    if (!pin || FAILED(pin->ConnectedTo(upstream.ReleaseAndGetAddressOf())) || !upstream) continue;
    AM_MEDIA_TYPE old{};
    if (FAILED(pin->ConnectionMediaType(&old))) continue;
    mGraphBuilder->Disconnect(upstream.Get());
    mGraphBuilder->Disconnect(pin.Get());
    CMediaType planar;
    planar.majortype = platform::ks::MEDIATYPE_Video;
    planar.subtype = platform::ks::MEDIASUBTYPE_YV12;
    if (FAILED(mGraphBuilder->ConnectDirect(upstream.Get(), pin.Get(), &planar)) &&
        FAILED(mGraphBuilder->ConnectDirect(upstream.Get(), pin.Get(), &old)))
      result = false;
    FreeMediaType(old);
    // The stream's record was read from the old connection.
    renderer->UpdateConnectionInfo();
  }
  return result;
}

template <class T>
bool DirectShowSource<T>::AdjustDecoders(vek::Status& ioStatus) {
  IGraphBuilder* graph = mGraphBuilder.Get();
  if (graph == nullptr) return ioStatus.IsOK();

  // Dolby audio of one outside decoder goes to two others.
  ComPtr<IBaseFilter> decoder = ComPtr<IBaseFilter>::Adopt(FindFilterByClsid(graph, kReplacedAudioDecoderClsid));
  ComPtr<IPin> decoderInput;
  if (decoder) GetInputPin(decoder.Get(), 0, decoderInput.ReleaseAndGetAddressOf());
  AM_MEDIA_TYPE type{};
  if (decoderInput && SUCCEEDED(decoderInput->ConnectionMediaType(&type))) {
    const bool dolby = IsDolbySubtype(type.subtype);
    FreeMediaType(type);
    ComPtr<IPin> upstream;
    if (dolby && ioStatus.CheckHR(decoderInput->ConnectedTo(upstream.ReleaseAndGetAddressOf()), ecDSSRIFConnectedTo) &&
        ioStatus.CheckSuccess(static_cast<bool>(upstream), ecDSSRIFFromPin)) {
      graph->RemoveFilter(decoder.Get());
      EnsureGraphBuilderCallback();
      if (ioStatus.CheckSuccess(mCallback != nullptr, ecDSSRIFCallback)) {
        mReplacingAudioDecoder = true;
        for (const char* record : {kAudioDecoderRecord, kAudioDecoderDRCRecord}) {
          Variant filter;
          vek::Status scratch;
          // A decoder that is not installed is skipped.
          if (filter.FromText(record, nullptr)) AddFilterFromRecord(filter, scratch);
        }
        ComPtr<IObjectWithSite> site;
        if (ioStatus.CheckSuccess(SUCCEEDED(mGraphBuilder.As(site)) && site, ecDSSRIFObj)) {
          site->SetSite(static_cast<IAMGraphBuilderCallback*>(mCallback));
          ioStatus.CheckHR(graph->Render(upstream.Get()), ecDSSRIFRender);
        }
        mReplacingAudioDecoder = false;
      }
    }
  }

  // An outside stereo decoder in the chain when the source lays out the views itself.
  vek::gfx::StereoLayout stored;
  GetStoredLayout(stored);
  const std::string tag = vek::gfx::StereoLayout::ToString(stored);
  if ((mSubtitlesLoaded || (!tag.empty() && tag != "1x1")) && ioStatus.IsOK()) {
    ComPtr<IBaseFilter> stereo = FindFilterWithInterface(graph, kDecoderStereoInterface);
    if (stereo) {
      ComPtr<IPin> input;
      ComPtr<IPin> output;
      ComPtr<IPin> from;
      ComPtr<IPin> to;
      GetInputPin(stereo.Get(), 0, input.ReleaseAndGetAddressOf());
      GetOutputPin(stereo.Get(), 0, output.ReleaseAndGetAddressOf());
      const HRESULT fromResult = input ? input->ConnectedTo(from.ReleaseAndGetAddressOf()) : VFW_E_NOT_CONNECTED;
      if (ioStatus.CheckHR(fromResult, ecDSSDVSConnectedFrom) &&
          ioStatus.CheckSuccess(static_cast<bool>(from), ecDSSDVSFrom)) {
        const HRESULT toResult = output ? output->ConnectedTo(to.ReleaseAndGetAddressOf()) : VFW_E_NOT_CONNECTED;
        if (ioStatus.CheckHR(toResult, ecDSSDVSConnectedTo) && ioStatus.CheckSuccess(static_cast<bool>(to), ecDSSDVSTo)) {
          graph->RemoveFilter(stereo.Get());
          ioStatus.CheckHR(graph->ConnectDirect(from.Get(), to.Get(), nullptr), ecDSSDVSConnect);
        }
      }
    }
  }
  return ioStatus.IsOK();
}

template <class T>
HRESULT DirectShowSource<T>::OnSelectedFilter(IMoniker* inMoniker) {
  if (!mReplacingAudioDecoder || inMoniker == nullptr) return S_OK;
  ComPtr<IBaseFilter> filter;
  CLSID clsid{};
  if (SUCCEEDED(inMoniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid,
                                        reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()))) &&
      filter && GetFilterClsid(filter.Get(), clsid) && clsid == kReplacedAudioDecoderClsid)
    return E_FAIL;
  return S_OK;
}

// ---- DVD -----------------------------------------------------------------------------------------

template <class T>
bool DirectShowSource<T>::DVDInputInterleaved() const {
  const int settings = mDVD.GetSettings().mInputSettings;
  return settings == 1 || settings == 2;
}

template <class T>
void DirectShowSource<T>::ApplyDVDInputSettings() {
  if (!mStatus.IsOK() || !mIsDVD || !mGraphBuilder) return;
  IGraphBuilder* graph = mGraphBuilder.Get();
  const std::map<MBString, int> modes = mDeinterlaceModes;
  for (const auto& [name, kind] : modes) {
    if (kind == 0) continue;
    ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(FindFilterByName(graph, name));
    if (!filter) continue;
    if (kind >= 2 && kind <= 4) {
      if (!DecoderDeinterlaceDiffers(kind)) continue;
      // These decoders read their mode only when made: a new instance takes the new value.
      CLSID clsid{};
      if (!GetFilterClsid(filter.Get(), clsid)) continue;
      ComPtr<IDvdState> state;
      if (mDvdInfo) mDvdInfo->GetState(state.ReleaseAndGetAddressOf());
      if (mMediaControl) ChangeGraphState(mMediaControl.Get(), &IMediaControl::Stop);
      std::vector<IPin*> upstream;
      std::vector<IPin*> downstream;
      CollectPeerPins(filter.Get(), upstream, downstream);
      graph->RemoveFilter(filter.Get());
      ApplyDecoderDeinterlace(kind);
      ComPtr<IBaseFilter> renewed;
      if (SUCCEEDED(CoCreateInstanceAs(clsid, renewed.ReleaseAndGetAddressOf())) && renewed &&
          SUCCEEDED(graph->AddFilter(renewed.Get(), name.c_str()))) {
        // The reconnection gives up the upstream list without releasing its pins.
        std::vector<IPin*> upstreamHeld = upstream;
        ReconnectFilterPins(graph, renewed.Get(), upstream, downstream);
        ReleasePinList(upstreamHeld);
      } else {
        ReleasePinList(upstream);
      }
      ReleasePinList(downstream);
      if (mMediaControl) ChangeGraphState(mMediaControl.Get(), &IMediaControl::Run);
      if (state && mDvdControl) mDvdControl->SetState(state.Get(), DVD_CMD_FLAG_Flush, nullptr);
      if (mMediaControl && AnimatedSourceImpl::IsZero(GetRate()))
        ChangeGraphState(mMediaControl.Get(), &IMediaControl::Pause);
      mReader.SetConnectionLines(DescribeGraphConnections(graph, false));
    } else if (kind == 1) {
      ComPtr<IDecoderDVDInput> input;
      if (SUCCEEDED(filter.As(input)) && input) input->SetDVDInput(DVDInputInterleaved());
    }
  }
  SetLayout(DVDInputLayout(mDVD.GetSettings().mInputSettings), true);
}

template <class T>
void DirectShowSource<T>::SetInputSettings(int inSettings) {
  PostCommand(kDSSSetInputSettings, Variant(inSettings), true);
}

template <class T>
bool DirectShowSource<T>::AddBookmark() {
  return mIsDVD && mDVD.AddBookmark();
}

template <class T>
bool DirectShowSource<T>::RestoreBookmark(int inIndex) {
  return mIsDVD && mDVD.RestoreBookmark(inIndex);
}

template <class T>
void DirectShowSource<T>::SelectUpperButton() {
  PostCommand(kDSSSelectUpperButton);
}
template <class T>
void DirectShowSource<T>::SelectLowerButton() {
  PostCommand(kDSSSelectLowerButton);
}
template <class T>
void DirectShowSource<T>::SelectLeftButton() {
  PostCommand(kDSSSelectLeftButton);
}
template <class T>
void DirectShowSource<T>::SelectRightButton() {
  PostCommand(kDSSSelectRightButton);
}

template <class T>
void DirectShowSource<T>::ActivateAtPosition(double inX, double inY) {
  Variant point(Variant::kArray);
  point[0] = inX;
  point[1] = inY;
  PostCommand(kDSSActivateAtPosition, point);
}

template <class T>
void DirectShowSource<T>::ActivateButton() {
  PostCommand(kDSSActivateButton);
}

template <class T>
void DirectShowSource<T>::SelectAtPosition(double inX, double inY) {
  Variant point(Variant::kArray);
  point[0] = inX;
  point[1] = inY;
  PostCommand(kDSSSelectAtPosition, point, true);
}

template <class T>
void DirectShowSource<T>::ShowTitleMenu() {
  PostCommand(kDSSShowTitleMenu);
}
template <class T>
void DirectShowSource<T>::ShowRootMenu() {
  PostCommand(kDSSShowRootMenu);
}
template <class T>
void DirectShowSource<T>::ShowChapterMenu() {
  PostCommand(kDSSShowChapterMenu);
}
template <class T>
void DirectShowSource<T>::ShowSubpictureMenu() {
  PostCommand(kDSSShowSubpictureMenu);
}
template <class T>
void DirectShowSource<T>::ShowAudioMenu() {
  PostCommand(kDSSShowAudioMenu);
}
template <class T>
void DirectShowSource<T>::ShowAngleMenu() {
  PostCommand(kDSSShowAngleMenu);
}

template <class T>
int DirectShowSource<T>::GetCurrentChapter() {
  vek::AutoLock lock(mTimelineLock);
  return mDVD.mCurrentChapter;
}

template <class T>
void DirectShowSource<T>::PlayChapter(int inChapter) {
  PostCommand(kDSSPlayChapter, Variant(inChapter + 1));
}

template <class T>
std::vector<DVDSubpictureEntry> DirectShowSource<T>::GetSubpictureStreams(int& outCurrent) {
  vek::AutoLock lock(mTimelineLock);
  outCurrent = mDVD.GetCurrentSubpicture();
  return mDVD.GetSubpictures();
}

template <class T>
void DirectShowSource<T>::SelectSubpicture(int inStream) {
  PostCommand(kDSSSelectSubpicture, Variant(inStream));
}

// ---- Subtitles ---------------------------------------------------------------------------------

template <class T>
bool DirectShowSource<T>::LoadSubtitles() {
  mSubtitlesLoaded = mSubtitles.Load(GetPath());
  return mSubtitlesLoaded;
}

template <class T>
bool DirectShowSource<T>::GetSubtitle(MBString& outText) {
  if (!mSubtitlesLoaded) return false;
  vek::AutoLock lock(mTimelineLock);
  const double milliseconds = std::round(GetPosition().GetSeconds() * 1000.0) +
                              std::round(mSubtitleDelay.GetSeconds() * 1000.0);
  vek::MediaPosition at;
  at.SetSeconds(milliseconds / 1000.0);
  return mSubtitles.GetText(at, outText);
}

template <class T>
void DirectShowSource<T>::SetDelay(const vek::MediaPosition& inDelay) {
  vek::AutoLock lock(mTimelineLock);
  mSubtitleDelay = inDelay;
}


// ---- DVD navigation --------------------------------------------------------------------------------

namespace {

// Commands 15 to 20 in order.
constexpr DVD_MENU_ID kMenus[] = {DVD_MENU_Title, DVD_MENU_Root, DVD_MENU_Chapter,
                                  DVD_MENU_Subpicture, DVD_MENU_Audio, DVD_MENU_Angle};
// The navigator's picture, which points are given in.
constexpr double kDVDPictureWidth = 720.0;
constexpr double kDVDPictureHeight = 480.0;
constexpr double kDVDTickMs = 100.0;

POINT DVDPoint(const Variant& inPair) {
  return POINT{LONG(std::lround(inPair[0].AsDouble(0.0) * kDVDPictureWidth)),
               LONG(std::lround(inPair[1].AsDouble(0.0) * kDVDPictureHeight))};
}

}  // namespace

template <class T>
void DirectShowSource<T>::RunDVDCommand(const DSSCommand& inCommand) {
  IDvdControl2* control = mDvdControl.Get();
  if (control == nullptr) return;
  const int type = inCommand.mType;
  switch (type) {
    case kDSSSeek:
      DVDSeek(inCommand.mPosition);
      break;
    case kDSSFollowPosition:
      DVDFollowPosition();
      break;
    case kDSSPlayChapter:
      control->PlayChapter(ULONG(inCommand.mArgument.AsInt(1)), DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
      break;
    case kDSSSelectUpperButton:
    case kDSSSelectLowerButton:
    case kDSSSelectLeftButton:
    case kDSSSelectRightButton:
      control->SelectRelativeButton(DVD_RELATIVE_BUTTON(DVD_Relative_Upper + (type - kDSSSelectUpperButton)));
      break;
    case kDSSActivateButton:
      control->ActivateButton();
      break;
    case kDSSActivateAtPosition:
      control->ActivateAtPosition(DVDPoint(inCommand.mArgument));
      break;
    case kDSSSelectAtPosition:
      control->SelectAtPosition(DVDPoint(inCommand.mArgument));
      break;
    case kDSSShowTitleMenu:
    case kDSSShowRootMenu:
    case kDSSShowChapterMenu:
    case kDSSShowSubpictureMenu:
    case kDSSShowAudioMenu:
    case kDSSShowAngleMenu:
      control->ShowMenu(kMenus[type - kDSSShowTitleMenu], DVD_CMD_FLAG_Flush, nullptr);
      break;
    case kDSSSetInputSettings: {
      const int settings = inCommand.mArgument.AsInt(0);
      bool changed = false;
      {
        vek::AutoLock lock(mTimelineLock);
        changed = settings != mDVD.GetSettings().mInputSettings;
        if (changed) mDVD.GetSettings().mInputSettings = settings;
      }
      // Not under the timeline lock: the renderers' threads take it while the graph stops.
      if (changed) ApplyDVDInputSettings();
      break;
    }
    case kDSSSelectSubpicture: {
      const int stream = inCommand.mArgument.AsInt(-1);
      if (stream < 0) {
        control->SetSubpictureState(FALSE, DVD_CMD_FLAG_None, nullptr);
      } else {
        control->SelectSubpictureStream(ULONG(stream), DVD_CMD_FLAG_None, nullptr);
        control->SetSubpictureState(TRUE, DVD_CMD_FLAG_None, nullptr);
      }
      break;
    }
    default:
      break;
  }
}

template <class T>
void DirectShowSource<T>::DVDSeek(const vek::MediaPosition& inPosition) {
  vek::TimerQueue::Cancel(mDVD.mSeekKey);
  DVDNavigation::SeekPlan plan;
  {
    vek::AutoLock lock(mTimelineLock);
    int stepping = mDVDStepping.load();
    plan = mDVD.PlanSeek(inPosition, mPosition.GetSeconds(), mFrameRate, mRate, stepping);
    mDVDStepping = stepping;
  }
  // The graph starts outside the timeline lock, which the renderers' threads take.
  if (plan.mKind == DVDNavigation::SeekPlan::kPlayNow) {
    if (plan.mFromPause && mMediaControl && mMediaControl->Run() == S_FALSE) WaitForGraphState(10);
    DVD_HMSF_TIMECODE timecode = plan.mTimecode;
    mDvdControl->PlayAtTime(&timecode, DVD_CMD_FLAG_Flush, nullptr);
  } else if (plan.mKind == DVDNavigation::SeekPlan::kDefer) {
    using Again = vek::BoundMemberCallback<DirectShowSource<T>, vek::MediaPosition, void, const vek::MediaPosition&>;
    vek::TimerQueue::Schedule(plan.mDue, std::make_unique<Again>(this, &DirectShowSource<T>::Seek, plan.mTarget),
                              mDVD.mSeekKey);
  }
}

template <class T>
void DirectShowSource<T>::DVDFollowPosition() {
  int stepping = mDVDStepping.load();
  const bool pause = DVDNavigation::CountSteppedFrame(stepping);
  mDVDStepping = stepping;
  if (pause && mMediaControl && mMediaControl->Pause() == S_FALSE) WaitForGraphState(10);
  vek::AutoLock lock(mTimelineLock);
  if (mFrameRate > 1e-6) {
    mPosition.SetSeconds(mPosition.GetSeconds() + 1.0 / mFrameRate);
    ++mPosition.mFrame;
  }
}

template <class T>
void DirectShowSource<T>::DVDPlayForwards(double inRate) {
  if (mDvdControl) mDvdControl->PlayForwards(inRate, DVD_CMD_FLAG_None, nullptr);
}

template <class T>
void DirectShowSource<T>::RefreshDVDTitle() {
  if (!mDVD.GetInfo()) return;
  vek::AutoLock lock(mTimelineLock);
  vek::MediaPosition duration;
  double frameRate = 0.0;
  const bool known = mDVD.ReadTitleTime(duration, frameRate);
  mTitleTimeKnown = known;
  if (known) {
    mDuration = duration;
    mFrameRate = frameRate;
  }
  mDVD.RefreshSubpictures();
}

template <class T>
void DirectShowSource<T>::HandleDVDEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) {
  IDvdInfo2* info = mDVD.GetInfo();
  switch (inCode) {
    case EC_DVD_DOMAIN_CHANGE:
      RefreshDVDTitle();
      break;
    case EC_DVD_TITLE_CHANGE: {
      RefreshDVDTitle();
      mDVD.mCurrentTitle = int(inParam1);
      ULONG chapters = 0;
      if (info != nullptr && SUCCEEDED(info->GetNumberOfChapters(ULONG(inParam1), &chapters)))
        mDVD.mChapterCount = int(chapters);
      break;
    }
    case EC_DVD_CHAPTER_START: {
      vek::AutoLock lock(mTimelineLock);
      mDVD.mCurrentChapter = int(inParam1) - 1;
      break;
    }
    case EC_DVD_SUBPICTURE_STREAM_CHANGE: {
      vek::AutoLock lock(mTimelineLock);
      mDVD.RefreshSubpictures();
      break;
    }
    case EC_DVD_BUTTON_CHANGE:
      mDVD.mButtonCount = int(inParam1);
      break;
    case EC_DVD_ERROR:
      mStatus.CheckError(int(inParam1), DVDNavigation::ErrorStatusCode(long(inParam1)));
      break;
    case EC_DVD_NO_FP_PGC:
      if (!mDvdControl || FAILED(mDvdControl->PlayTitle(1, DVD_CMD_FLAG_None, nullptr)))
        mStatus.SetError(ecDSSNoFPPGCAndCantStartTitle1);
      break;
    case EC_DVD_PARENTAL_LEVEL_CHANGE:
      if (mDvdControl) mDvdControl->AcceptParentalLevelChange(TRUE);
      break;
    case EC_DVD_CURRENT_HMSF_TIME: {
      vek::MediaPosition time;
      DvdTimecodeToMediaPosition(uint32_t(inParam1), uint32_t(inParam2), time);
      vek::AutoLock lock(mTimelineLock);
      mPosition.mTime = time.mTime;
      mPosition.mFrame = time.mFrame;
      break;
    }
    default:
      break;
  }
}

template <class T>
void DirectShowSource<T>::CancelDVDTimers() {
  vek::TimerQueue::Cancel(mDVD.mSeekKey);
  vek::TimerQueue::Cancel(mDVD.mTickKey);
}

template <class T>
void DirectShowSource<T>::ScheduleDVDTick() {
  vek::TimerQueue::Cancel(mDVD.mTickKey);
  vek::TimerQueue::Schedule(-kDVDTickMs,
                            std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(this, &DirectShowSource<T>::DVDTick),
                            mDVD.mTickKey);
}

template <class T>
void DirectShowSource<T>::DVDTick() {
  if (!mReader.IsGraphReady() || GetState() != kSourceRunning || mEventStopRequest.load()) return;
  double rate = 0.0;
  {
    vek::AutoLock lock(mTimelineLock);
    rate = mRate;
  }
  // A still picture sends no frames while the disc plays; the consumer is refreshed all the same.
  if (!AnimatedSourceImpl::IsZero(rate)) {
    ++mRefreshCount;
    InvokeFrameCallback();
  }
  vek::TimerQueue::Schedule(-kDVDTickMs,
                            std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(this, &DirectShowSource<T>::DVDTick),
                            mDVD.mTickKey);
}

FrameSource* CreateDirectShowSource(const SourceURI& inLocator) {
  auto* source = new (std::nothrow) DirectShowSource<CBaseVideoRenderer>(inLocator);
  return source;
}

void RegisterDirectShowSource() {
  RegisterSourceClass("DirectShow", [](const SourceURI& inLocator) {
    return std::unique_ptr<FrameSource>(CreateDirectShowSource(inLocator));
  });
}

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
