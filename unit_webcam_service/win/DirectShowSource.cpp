#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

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
