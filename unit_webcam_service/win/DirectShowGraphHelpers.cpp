#include "unit_webcam_service/win/DirectShowGraphHelpers.h"

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/TaskMemory.h"
#include "platform/ks/IKsPropertySet.h"
#include "platform/ks/KsMedia.h"
#include "platform/ks/MediaType.h"
#include "vek/FrameRate.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lumora {

using namespace platform::com;
using namespace platform::dshow;
using platform::ks::AM_MEDIA_TYPE;
using platform::ks::VIDEOINFOHEADER;
using platform::ks::VIDEOINFOHEADER2;

namespace {

// Every filter of the graph in enumeration order, each with a reference.
std::vector<ComPtr<IBaseFilter>> GraphFilters(IFilterGraph* inGraph) {
  std::vector<ComPtr<IBaseFilter>> filters;
  if (inGraph == nullptr) return filters;
  ComPtr<IEnumFilters> enumerator;
  if (FAILED(inGraph->EnumFilters(enumerator.ReleaseAndGetAddressOf())) || !enumerator) return filters;
  IBaseFilter* filter = nullptr;
  while (enumerator->Next(1, &filter, nullptr) == S_OK && filter != nullptr) {
    filters.push_back(ComPtr<IBaseFilter>::Adopt(filter));
    filter = nullptr;
  }
  return filters;
}

// Every pin of the filter in enumeration order; the enumeration's result in outResult.
std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* inFilter, HRESULT* outResult = nullptr) {
  std::vector<ComPtr<IPin>> pins;
  ComPtr<IEnumPins> enumerator;
  const HRESULT hr = inFilter->EnumPins(enumerator.ReleaseAndGetAddressOf());
  if (outResult != nullptr) *outResult = hr;
  if (FAILED(hr) || !enumerator) return pins;
  IPin* pin = nullptr;
  while (enumerator->Next(1, &pin, nullptr) == S_OK && pin != nullptr) {
    pins.push_back(ComPtr<IPin>::Adopt(pin));
    pin = nullptr;
  }
  return pins;
}

bool PinDirection(IPin* inPin, PIN_DIRECTION& outDirection) { return SUCCEEDED(inPin->QueryDirection(&outDirection)); }

bool PinName(IPin* inPin, vek::MBString& outName) {
  PIN_INFO info{};
  if (FAILED(inPin->QueryPinInfo(&info))) return false;
  if (info.pFilter != nullptr) info.pFilter->Release();
  info.achName[MAX_PIN_NAME - 1] = 0;
  outName = vek::MBString(info.achName);
  return true;
}

// The filter that owns the pin, with a reference; null when there is none.
ComPtr<IBaseFilter> PinFilter(IPin* inPin) {
  PIN_INFO info{};
  if (FAILED(inPin->QueryPinInfo(&info))) return nullptr;
  return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

vek::Rect ToRect(const RECT& inRect) { return vek::Rect{inRect.left, inRect.top, inRect.right, inRect.bottom}; }

// The fields both header forms share.
template <class Header>
void FillCommon(const Header& inInfo, PinConnectionInfo& outInfo) {
  outInfo.mSource = ToRect(inInfo.rcSource);
  outInfo.mTarget = ToRect(inInfo.rcTarget);
  outInfo.mBitRate = inInfo.dwBitRate;
  outInfo.mBitErrorRate = inInfo.dwBitErrorRate;
  outInfo.mFrameDuration.Set(vek::Duration::kSeconds, double(inInfo.AvgTimePerFrame) / 1e7);
}

void FillFromInfo(const VIDEOINFOHEADER& inInfo, PinConnectionInfo& outInfo) { FillCommon(inInfo, outInfo); }

void FillFromInfo2(const VIDEOINFOHEADER2& inInfo, PinConnectionInfo& outInfo) {
  FillCommon(inInfo, outInfo);
  outInfo.mAspectX = inInfo.dwPictAspectRatioX > 2048 ? 0 : int32_t(inInfo.dwPictAspectRatioX);
  outInfo.mAspectY = inInfo.dwPictAspectRatioY > 2048 ? 0 : int32_t(inInfo.dwPictAspectRatioY);
  outInfo.mInterlaced = (inInfo.dwInterlaceFlags & 0x1) != 0;
}

template <class T>
T ReadFormat(const BYTE* inFormat) {
  T value;
  std::memcpy(&value, inFormat, sizeof value);
  return value;
}

}  // namespace

vek::MBString GraphConnection::ToString() const {
  vek::MBString text = mFilterName + u" (" + mPinName + u")";
  if (!mPeerFilterName.IsEmpty()) text += u" => " + mPeerFilterName + u" (" + mPeerPinName + u")";
  return text;
}

vek::MBString GraphRotItemName(uint32_t inProcessId) {
  vek::MBString name;
  name.Format("FilterGraph %08x  pid %08x", 0u, inProcessId);
  return name;
}

uint32_t AddGraphToRot(IUnknown* inGraph) {
  ComPtr<IRunningObjectTable> table;
  if (FAILED(GetRunningObjectTable(0, table.ReleaseAndGetAddressOf())) || !table) return 0;
  ComPtr<IMoniker> moniker;
  const vek::MBString item = GraphRotItemName(uint32_t(getpid()));
  if (FAILED(CreateItemMoniker(u"!", item.c_str(), moniker.ReleaseAndGetAddressOf())) || !moniker) return 0;
  DWORD cookie = 0;
  if (FAILED(table->Register(0, inGraph, moniker.Get(), &cookie))) return 0;
  return cookie;
}

void RemoveGraphFromRot(uint32_t inCookie) {
  ComPtr<IRunningObjectTable> table;
  if (SUCCEEDED(GetRunningObjectTable(0, table.ReleaseAndGetAddressOf())) && table) table->Revoke(inCookie);
}

IBaseFilter* FindFilterByClsid(IFilterGraph* inGraph, const CLSID& inClsid) {
  for (const ComPtr<IBaseFilter>& filter : GraphFilters(inGraph)) {
    CLSID clsid{};
    if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == inClsid) {
      filter->AddRef();
      return filter.Get();
    }
  }
  return nullptr;
}

IBaseFilter* FindFilterByName(IFilterGraph* inGraph, const vek::MBString& inName) {
  for (const ComPtr<IBaseFilter>& filter : GraphFilters(inGraph)) {
    vek::MBString name;
    GetFilterName(filter.Get(), name);
    if (name == inName) {
      filter->AddRef();
      return filter.Get();
    }
  }
  return nullptr;
}

bool GraphHasFilter(IFilterGraph* inGraph, const CLSID& inClsid) {
  IBaseFilter* filter = FindFilterByClsid(inGraph, inClsid);
  if (filter == nullptr) return false;
  filter->Release();
  return true;
}

bool FindPinByCategory(IBaseFilter* inFilter, PIN_DIRECTION inDirection, const GUID& inCategory, IPin** outPin) {
  if (inFilter == nullptr || outPin == nullptr) return false;
  for (const ComPtr<IPin>& pin : FilterPins(inFilter)) {
    PIN_DIRECTION direction{};
    if (!PinDirection(pin.Get(), direction) || direction != inDirection) continue;
    ComPtr<platform::ks::IKsPropertySet> properties;
    if (FAILED(pin.As(properties))) continue;
    GUID category{};
    DWORD returned = 0;
    if (SUCCEEDED(properties->Get(platform::ks::AMPROPSETID_Pin, platform::ks::AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                  &category, sizeof category, &returned)) &&
        returned == sizeof category && category == inCategory) {
      pin->AddRef();
      *outPin = pin.Get();
      return true;
    }
  }
  return false;
}

bool FindPinByName(IBaseFilter* inFilter, const vek::MBString& inName, IPin** outPin) {
  if (inFilter == nullptr || outPin == nullptr) return false;
  for (const ComPtr<IPin>& pin : FilterPins(inFilter)) {
    vek::MBString name;
    if (PinName(pin.Get(), name) && name == inName) {
      pin->AddRef();
      *outPin = pin.Get();
      return true;
    }
  }
  return false;
}

HRESULT GetPinByIndex(IBaseFilter* inFilter, int inIndex, PIN_DIRECTION inDirection, IPin** outPin) {
  if (outPin == nullptr) return E_POINTER;
  *outPin = nullptr;
  if (inFilter == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  int seen = 0;
  for (const ComPtr<IPin>& pin : FilterPins(inFilter, &hr)) {
    PIN_DIRECTION direction{};
    if (!PinDirection(pin.Get(), direction) || direction != inDirection) continue;
    if (seen++ == inIndex) {
      pin->AddRef();
      *outPin = pin.Get();
      break;
    }
  }
  return hr;
}

HRESULT GetInputPin(IBaseFilter* inFilter, int inIndex, IPin** outPin) {
  return GetPinByIndex(inFilter, inIndex, PINDIR_INPUT, outPin);
}

HRESULT GetOutputPin(IBaseFilter* inFilter, int inIndex, IPin** outPin) {
  return GetPinByIndex(inFilter, inIndex, PINDIR_OUTPUT, outPin);
}

bool CollectPeerPins(IBaseFilter* inFilter, std::vector<IPin*>& outUpstream, std::vector<IPin*>& outDownstream) {
  if (inFilter == nullptr) return false;
  for (const ComPtr<IPin>& pin : FilterPins(inFilter)) {
    PIN_DIRECTION direction{};
    if (!PinDirection(pin.Get(), direction)) continue;
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer))) peer = nullptr;
    (direction == PINDIR_OUTPUT ? outDownstream : outUpstream).push_back(peer);
  }
  return !(outUpstream.empty() && outDownstream.empty());
}

bool ReconnectFilterPins(IFilterGraph* inGraph, IBaseFilter* inFilter, std::vector<IPin*>& ioUpstream,
                         const std::vector<IPin*>& inDownstream) {
  if (inGraph == nullptr || inFilter == nullptr) {
    std::vector<IPin*>().swap(ioUpstream);
    return false;
  }
  bool allJoined = true;
  size_t nextUp = 0;
  size_t nextDown = 0;
  for (const ComPtr<IPin>& pin : FilterPins(inFilter)) {
    PIN_DIRECTION direction{};
    if (!PinDirection(pin.Get(), direction)) {
      allJoined = false;
      continue;
    }
    if (direction == PINDIR_INPUT) {
      if (nextUp >= ioUpstream.size()) {
        allJoined = false;
        continue;
      }
      IPin* upstream = ioUpstream[nextUp++];
      if (upstream != nullptr && FAILED(inGraph->ConnectDirect(upstream, pin.Get(), nullptr))) allJoined = false;
    } else {
      if (nextDown >= inDownstream.size()) {
        allJoined = false;
        continue;
      }
      IPin* downstream = inDownstream[nextDown++];
      if (downstream != nullptr && FAILED(inGraph->ConnectDirect(pin.Get(), downstream, nullptr))) allJoined = false;
    }
  }
  std::vector<IPin*>().swap(ioUpstream);
  return allJoined;
}

void ReleasePinList(std::vector<IPin*>& ioPins) {
  while (!ioPins.empty()) {
    if (ioPins.front() != nullptr) ioPins.front()->Release();
    ioPins.erase(ioPins.begin());
  }
}

bool IsFilterConnected(IBaseFilter* inFilter) {
  if (inFilter == nullptr) return false;
  for (const ComPtr<IPin>& pin : FilterPins(inFilter)) {
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
      peer->Release();
      return true;
    }
  }
  return false;
}

bool GetFilterClsid(IBaseFilter* inFilter, CLSID& outClsid) {
  return inFilter != nullptr && SUCCEEDED(inFilter->GetClassID(&outClsid));
}

bool GetFilterName(IBaseFilter* inFilter, vek::MBString& outName) {
  if (inFilter == nullptr) return false;
  FILTER_INFO info{};
  if (FAILED(inFilter->QueryFilterInfo(&info))) return false;
  if (info.pGraph != nullptr) info.pGraph->Release();
  info.achName[MAX_FILTER_NAME - 1] = 0;
  outName = vek::MBString(info.achName);
  return !outName.IsEmpty();
}

vek::MBString ClsidToString(const CLSID& inClsid) {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(inClsid, &text)) || text == nullptr) return vek::MBString();
  vek::MBString result(text);
  CoTaskMemFree(text);
  return result;
}

bool GetPinConnectionInfo(IPin* inPin, PinConnectionInfo& outInfo) {
  outInfo.Clear();
  if (inPin == nullptr) return false;
  ComPtr<IPin> peer;
  if (FAILED(inPin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return false;
  outInfo.mConnected = true;

  AM_MEDIA_TYPE type{};
  if (SUCCEEDED(peer->ConnectionMediaType(&type)) && type.pbFormat != nullptr) {
    const ULONG size = type.cbFormat;
    bool hasHeader = false;
    platform::ks::BITMAPINFOHEADER header{};
    if (type.formattype == platform::ks::FORMAT_VideoInfo && size > 87) {
      const auto info = ReadFormat<VIDEOINFOHEADER>(type.pbFormat);
      FillFromInfo(info, outInfo);
      header = info.bmiHeader;
      hasHeader = true;
    } else if (type.formattype == platform::ks::FORMAT_VideoInfo2 && size > 111) {
      const auto info = ReadFormat<VIDEOINFOHEADER2>(type.pbFormat);
      FillFromInfo2(info, outInfo);
      header = info.bmiHeader;
      hasHeader = true;
    } else if (type.formattype == platform::ks::FORMAT_MPEGVideo && size >= 104) {
      outInfo.mIsMpeg1 = true;
      const auto info = ReadFormat<VIDEOINFOHEADER>(type.pbFormat);
      FillFromInfo(info, outInfo);
      header = info.bmiHeader;
      hasHeader = true;
    } else if (type.formattype == platform::ks::FORMAT_MPEG2Video && size > 135) {
      outInfo.mIsMpeg2 = true;
      const auto info = ReadFormat<VIDEOINFOHEADER2>(type.pbFormat);
      FillFromInfo2(info, outInfo);
      header = info.bmiHeader;
      hasHeader = true;
    }
    if (hasHeader) {
      outInfo.mHasVideoInfo = true;
      outInfo.mWidth = header.biWidth;
      // The magnitude of INT32_MIN does not fit: the largest height stands for it.
      outInfo.mHeight = header.biHeight == INT32_MIN ? INT32_MAX : std::abs(header.biHeight);
    }
  }
  platform::ks::FreeMediaType(type);

  if (ComPtr<IBaseFilter> upstream = PinFilter(peer.Get())) {
    vek::MBString name;
    GetFilterName(upstream.Get(), name);
    outInfo.mUpstreamName = name;
  }
  return true;
}

bool GetVideoInfoHeaders(const AM_MEDIA_TYPE* inType, const VIDEOINFOHEADER** outInfo,
                         const VIDEOINFOHEADER2** outInfo2) {
  if (inType == nullptr || inType->pbFormat == nullptr) return false;
  if (inType->formattype == platform::ks::FORMAT_VideoInfo && inType->cbFormat > 87) {
    if (outInfo == nullptr) return false;
    *outInfo = reinterpret_cast<const VIDEOINFOHEADER*>(inType->pbFormat);
    return true;
  }
  if (inType->formattype == platform::ks::FORMAT_VideoInfo2 && inType->cbFormat >= 112) {
    if (outInfo2 == nullptr) return false;
    *outInfo2 = reinterpret_cast<const VIDEOINFOHEADER2*>(inType->pbFormat);
    return true;
  }
  return false;
}

double MediaTypeFrameRate(const AM_MEDIA_TYPE* inType) {
  const VIDEOINFOHEADER* info = nullptr;
  const VIDEOINFOHEADER2* info2 = nullptr;
  if (!GetVideoInfoHeaders(inType, &info, &info2)) return 0.0;
  return AvgTimePerFrameToFrameRate(info != nullptr ? info->AvgTimePerFrame : info2->AvgTimePerFrame);
}

const RECT* MediaTypeTargetRect(const AM_MEDIA_TYPE* inType) {
  const VIDEOINFOHEADER* info = nullptr;
  const VIDEOINFOHEADER2* info2 = nullptr;
  if (!GetVideoInfoHeaders(inType, &info, &info2)) return nullptr;
  return info != nullptr ? &info->rcTarget : &info2->rcTarget;
}

bool ListGraphConnections(IFilterGraph* inGraph, std::vector<GraphConnection>& outList, bool inConnectedOnly) {
  outList.clear();
  for (const ComPtr<IBaseFilter>& filter : GraphFilters(inGraph)) {
    vek::MBString filterName;
    GetFilterName(filter.Get(), filterName);
    for (const ComPtr<IPin>& pin : FilterPins(filter.Get())) {
      GraphConnection entry;
      entry.mFilterName = filterName;
      PinName(pin.Get(), entry.mPinName);
      PIN_DIRECTION direction{};
      if (!PinDirection(pin.Get(), direction)) continue;
      ComPtr<IPin> peer;
      if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) peer.Reset();
      if (direction == PINDIR_OUTPUT) {
        if (peer) {
          PinName(peer.Get(), entry.mPeerPinName);
          if (ComPtr<IBaseFilter> peerFilter = PinFilter(peer.Get())) GetFilterName(peerFilter.Get(), entry.mPeerFilterName);
        }
        if (!entry.mPeerFilterName.IsEmpty() || !inConnectedOnly) outList.push_back(entry);
      } else if (!peer && !inConnectedOnly) {
        outList.push_back(entry);
      }
    }
  }
  return !outList.empty();
}

std::vector<vek::MBString> DescribeGraphConnections(IFilterGraph* inGraph, bool inConnectedOnly) {
  std::vector<GraphConnection> list;
  ListGraphConnections(inGraph, list, inConnectedOnly);
  std::vector<vek::MBString> lines;
  lines.reserve(list.size());
  for (const GraphConnection& entry : list) lines.push_back(entry.ToString());
  return lines;
}

void DvdTimecodeToMediaPosition(uint32_t inTimecode, uint32_t inFlags, vek::MediaPosition& outPosition,
                                double* outFrameRate) {
  const double rate = (inFlags & 0x1) ? 25.0 : (inFlags & 0x4) ? 29.97002997002997 : 30.0;
  const double hours = inTimecode & 0xFF;
  const double minutes = (inTimecode >> 8) & 0xFF;
  const double seconds = (inTimecode >> 16) & 0xFF;
  const double frames = (inTimecode >> 24) & 0xFF;
  const double total = hours * 3600.0 + minutes * 60.0 + seconds + frames / rate;
  outPosition.SetSeconds(total);
  outPosition.mFrame = int(std::lround(rate * total));
  if (outFrameRate != nullptr) *outFrameRate = rate;
}

bool ReadPropertyBagString(IPropertyBag* inBag, const vek::MBString& inName, vek::MBString& outText) {
  if (inBag == nullptr) return false;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;  // ask for text whatever the stored type
  value.bstrVal = nullptr;
  bool read = false;
  if (SUCCEEDED(inBag->Read(inName.c_str(), &value, nullptr)) && value.vt == VT_BSTR) {
    outText = vek::MBString(value.bstrVal, SysStringLen(value.bstrVal));
    read = true;
  }
  VariantClear(&value);
  return read;
}

}  // namespace lumora

namespace vek {

bool GetPropertyBagCLSID(platform::com::IPropertyBag* inBag, platform::com::CLSID& outClsid) {
  MBString text;
  if (!lumora::ReadPropertyBagString(inBag, MBString(u"CLSID"), text)) return false;
  platform::com::CLSID clsid{};
  if (platform::com::FAILED(platform::com::CLSIDFromString(text.c_str(), &clsid))) return false;
  outClsid = clsid;
  return true;
}

}  // namespace vek
