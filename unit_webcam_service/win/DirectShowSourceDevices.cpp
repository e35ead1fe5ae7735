// Capture devices: which may be used, and the format chosen to fit the locator's request.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"
#include "unit_webcam_service/sources/CaptureSearch.h"

namespace lumora {

using namespace dss;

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
bool DirectShowSource<T>::AddDeviceFromRecord(const Variant& inRecord, bool* outNoMatch) {
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf())) || !devices) return false;
  CLSID category{};
  if (!CategoryOf(TextField(inRecord, "category"), category)) return false;
  const MBString search = CaptureDeviceSearch(TextField(inRecord, "search"));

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
      const int score = CaptureMatchScore(friendlyName, path, search);
      if (score > bestScore) {
        bestScore = score;
        bestPath = path;
      }
    }
    // A search that no device matches opens none, rather than whichever comes first.
    if (bestScore == 0) {
      if (outNoMatch != nullptr) *outNoMatch = true;
      return false;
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

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
