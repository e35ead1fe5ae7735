// Free helpers over DirectShow interfaces shared by the DirectShow source and the camera list.
// None keeps state; each takes pointers it does not own and releases every temporary interface.
#pragma once

#include "platform/com/IPropertyBag.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"
#include "unit_webcam_service/sources/PinConnectionInfo.h"
#include "vek/MBString.h"
#include "vek/MediaPosition.h"

#include <cstdint>
#include <vector>

namespace platform::ks {
struct VIDEOINFOHEADER;
struct VIDEOINFOHEADER2;
}  // namespace platform::ks

namespace lumora {

// One line of a graph's connection listing: a pin of a filter and, when it is linked, the pin and
// filter at the other end.
struct GraphConnection {
  vek::MBString mFilterName;
  vek::MBString mPeerFilterName;
  vek::MBString mPinName;
  vek::MBString mPeerPinName;

  // "Filter (Pin)", followed by " => Peer (PeerPin)" when there is a peer filter.
  vek::MBString ToString() const;
};

// Registers the graph in the running object table; the cookie, or 0 when it could not be.
uint32_t AddGraphToRot(platform::com::IUnknown* inGraph);
void RemoveGraphFromRot(uint32_t inCookie);
// The item name a graph of the process is registered under.
vek::MBString GraphRotItemName(uint32_t inProcessId);

// Filters of the graph in its enumeration order; the result carries a reference (null when none).
platform::dshow::IBaseFilter* FindFilterByClsid(platform::dshow::IFilterGraph* inGraph, const platform::com::CLSID& inClsid);
// The name compares exactly, letter case included.
platform::dshow::IBaseFilter* FindFilterByName(platform::dshow::IFilterGraph* inGraph, const vek::MBString& inName);
bool GraphHasFilter(platform::dshow::IFilterGraph* inGraph, const platform::com::CLSID& inClsid);

// Pins: each found pin carries a reference.
bool FindPinByCategory(platform::dshow::IBaseFilter* inFilter, platform::dshow::PIN_DIRECTION inDirection,
                       const platform::com::GUID& inCategory, platform::dshow::IPin** outPin);
bool FindPinByName(platform::dshow::IBaseFilter* inFilter, const vek::MBString& inName, platform::dshow::IPin** outPin);
// The n-th pin of the direction, or null; the result is the pin enumeration's, not whether a pin
// was found.
platform::com::HRESULT GetPinByIndex(platform::dshow::IBaseFilter* inFilter, int inIndex,
                                     platform::dshow::PIN_DIRECTION inDirection, platform::dshow::IPin** outPin);
platform::com::HRESULT GetInputPin(platform::dshow::IBaseFilter* inFilter, int inIndex, platform::dshow::IPin** outPin);
platform::com::HRESULT GetOutputPin(platform::dshow::IBaseFilter* inFilter, int inIndex, platform::dshow::IPin** outPin);

// The peers of every pin of the filter (null for an unconnected pin), by the pin's direction.
// True unless both lists stay empty.
bool CollectPeerPins(platform::dshow::IBaseFilter* inFilter, std::vector<platform::dshow::IPin*>& outUpstream,
                     std::vector<platform::dshow::IPin*>& outDownstream);
// Joins the filter's pins again with the peers CollectPeerPins gave, in pin order. The upstream
// list's storage is given up (its pins are not released). True when every pin succeeded.
bool ReconnectFilterPins(platform::dshow::IFilterGraph* inGraph, platform::dshow::IBaseFilter* inFilter,
                         std::vector<platform::dshow::IPin*>& ioUpstream,
                         const std::vector<platform::dshow::IPin*>& inDownstream);
void ReleasePinList(std::vector<platform::dshow::IPin*>& ioPins);
bool IsFilterConnected(platform::dshow::IBaseFilter* inFilter);

bool GetFilterClsid(platform::dshow::IBaseFilter* inFilter, platform::com::CLSID& outClsid);
// True when the filter has a non-empty name.
bool GetFilterName(platform::dshow::IBaseFilter* inFilter, vek::MBString& outName);
// The braced text of a class id; empty when it cannot be made.
vek::MBString ClsidToString(const platform::com::CLSID& inClsid);

// Reads a text value of a property bag; false when the bag is null or the read fails (outText is
// then left as it was).
bool ReadPropertyBagString(platform::com::IPropertyBag* inBag, const vek::MBString& inName, vek::MBString& outText);

// Describes the format of the pin's connection; returns whether the pin is connected.
bool GetPinConnectionInfo(platform::dshow::IPin* inPin, PinConnectionInfo& outInfo);
// Points at the type's first header form (more than 87 bytes) or else its second (from 112
// bytes); either output may be null. True when one was set.
bool GetVideoInfoHeaders(const platform::ks::AM_MEDIA_TYPE* inType, const platform::ks::VIDEOINFOHEADER** outInfo,
                         const platform::ks::VIDEOINFOHEADER2** outInfo2);
// Frames per second of a video type with either header form; 0 otherwise.
double MediaTypeFrameRate(const platform::ks::AM_MEDIA_TYPE* inType);
// The target rectangle of a video type with either header form; null otherwise.
const platform::com::RECT* MediaTypeTargetRect(const platform::ks::AM_MEDIA_TYPE* inType);

// The graph's pins as connection lines (see GraphConnection); true when the list is not empty.
bool ListGraphConnections(platform::dshow::IFilterGraph* inGraph, std::vector<GraphConnection>& outList,
                          bool inConnectedOnly);
std::vector<vek::MBString> DescribeGraphConnections(platform::dshow::IFilterGraph* inGraph, bool inConnectedOnly);

// A packed DVD time code (hours, minutes, seconds, frames, one byte each from the lowest) as a
// position; the frame rate follows the flags (bit 0: 25, bit 2: drop-frame 29.97, else 30).
void DvdTimecodeToMediaPosition(uint32_t inTimecode, uint32_t inFlags, vek::MediaPosition& outPosition,
                                double* outFrameRate = nullptr);

}  // namespace lumora

namespace vek {

// Reads the bag's "CLSID" text and converts it; false when it is missing or not a class id.
bool GetPropertyBagCLSID(platform::com::IPropertyBag* inBag, platform::com::CLSID& outClsid);

}  // namespace vek
