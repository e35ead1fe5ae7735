// The graph configurations of the option records: filters, renderers, devices and pins.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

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
    // A file opened for the source is there by construction; a path is asked without opening it.
    if (!HasOpenedFile() && !GetPath().Exists()) ioStatus.SetError(ecDSSMediaFileDoesNotExist);
    if (ioStatus.IsOK()) {
      const HRESULT hr = mGraphBuilder ? mGraphBuilder->RenderFile(GetReadPath().c_str(), nullptr) : E_POINTER;
      // The graph's own code goes with it, so a log can say why.
      if (FAILED(hr)) ioStatus.CheckHR(hr, ecDSSRenderFile);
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
      bool noMatch = false;
      done = AddDeviceFromRecord(ChildField(operation, "device"), &noMatch);
      if (noMatch) ioStatus.SetError(ecDSSNoSuchDevice);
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
      if (FAILED(filter.As(source)) || !source || FAILED(source->Load(GetReadPath().c_str(), nullptr))) return false;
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

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
