// The source's graph: built in turn with the other sources, its stream layout read, torn down; the
// decoders fixed up after construction.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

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

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
