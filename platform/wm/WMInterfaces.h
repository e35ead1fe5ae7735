// The interfaces of the Windows Media reader: the reader object (IWMReader and its advanced sides,
// the header, the profile, the stream clock), what it hands out (output media properties, stream
// configurations, sample buffers) and the callbacks an application gives it.
#pragma once

#include "platform/com/IUnknown.h"
#include "platform/com/StreamInterfaces.h"
#include "platform/wm/WMTypes.h"

namespace platform::wm {

// ---------------------------------------------------------------------------------------------
// Sample buffers

class INSSBuffer : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("E1CD3524-03D7-11D2-9EED-006097D2D7CF");
  virtual HRESULT GetLength(DWORD* outLength) = 0;
  // Fails when the length is beyond the maximum length.
  virtual HRESULT SetLength(DWORD inLength) = 0;
  virtual HRESULT GetMaxLength(DWORD* outLength) = 0;
  virtual HRESULT GetBuffer(BYTE** outBuffer) = 0;
  virtual HRESULT GetBufferAndLength(BYTE** outBuffer, DWORD* outLength) = 0;
};

class INSSBuffer2 : public INSSBuffer {
public:
  using Base = INSSBuffer;
  static constexpr IID kIid = MakeGuid("4F528693-1035-43FE-B428-757561AD3A68");
  virtual HRESULT GetSampleProperties(DWORD inSize, BYTE* outProperties) = 0;
  virtual HRESULT SetSampleProperties(DWORD inSize, BYTE* inProperties) = 0;
};

// Per-sample properties by identifier (the pixel aspect, say).
class INSSBuffer3 : public INSSBuffer2 {
public:
  using Base = INSSBuffer2;
  static constexpr IID kIid = MakeGuid("C87CEAAF-75BE-4BC4-84EB-AC2798507672");
  virtual HRESULT SetProperty(GUID inId, void* inValue, DWORD inSize) = 0;
  // outValue null asks for the size. NS_E_UNSUPPORTED_PROPERTY when the sample has none;
  // STRSAFE_E_INSUFFICIENT_BUFFER (with the size needed) when the caller's room is too small.
  virtual HRESULT GetProperty(GUID inId, void* outValue, DWORD* ioSize) = 0;
};

// ---------------------------------------------------------------------------------------------
// Media properties, streams and the profile

class IWMMediaProps : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("96406BCE-2B2B-11D3-B36B-00C04F6108FF");
  virtual HRESULT GetType(GUID* outMajorType) = 0;
  // outType null asks for the size: the record followed by its format block, which pbFormat points
  // at in the caller's copy.
  virtual HRESULT GetMediaType(WM_MEDIA_TYPE* outType, DWORD* ioSize) = 0;
  virtual HRESULT SetMediaType(WM_MEDIA_TYPE* inType) = 0;
};

// A type an output delivers, or can deliver.
class IWMOutputMediaProps : public IWMMediaProps {
public:
  using Base = IWMMediaProps;
  static constexpr IID kIid = MakeGuid("96406BD7-2B2B-11D3-B36B-00C04F6108FF");
};

class IWMStreamConfig : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("96406BDC-2B2B-11D3-B36B-00C04F6108FF");
  virtual HRESULT GetStreamType(GUID* outMajorType) = 0;
  virtual HRESULT GetStreamNumber(WORD* outNumber) = 0;
};

class IWMProfile : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("96406BDB-2B2B-11D3-B36B-00C04F6108FF");
  virtual HRESULT GetStreamCount(DWORD* outCount) = 0;
  virtual HRESULT GetStream(DWORD inIndex, IWMStreamConfig** outConfig) = 0;
};

// ---------------------------------------------------------------------------------------------
// Callbacks of the application

class IWMStatusCallback : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("6D7CDC70-9888-11D3-8EDC-00C04F6109CF");
  // inContext is the one given to the call the status answers (a timer's parameter for WMT_TIMER,
  // whose value is the timer's id as a DWORD).
  virtual HRESULT OnStatus(WMT_STATUS inStatus, HRESULT inResult, WMT_ATTR_DATATYPE inType, BYTE* inValue,
                           void* inContext) = 0;
};

class IWMReaderCallback : public IWMStatusCallback {
public:
  using Base = IWMStatusCallback;
  static constexpr IID kIid = MakeGuid("96406BD8-2B2B-11D3-B36B-00C04F6108FF");
  // A decoded sample of an output; time and duration in 100-ns units; the context of the start
  // in effect.
  virtual HRESULT OnSample(DWORD inOutput, QWORD inTime, QWORD inDuration, DWORD inFlags, INSSBuffer* inSample,
                           void* inContext) = 0;
};

class IWMReaderCallbackAdvanced : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("96406BEB-2B2B-11D3-B36B-00C04F6108FF");
  virtual HRESULT OnStreamSample(WORD inStream, QWORD inTime, QWORD inDuration, DWORD inFlags, INSSBuffer* inSample,
                                 void* inContext) = 0;
  virtual HRESULT OnTime(QWORD inTime, void* inContext) = 0;
  virtual HRESULT OnStreamSelection(WORD inCount, WORD* inStreams, WMT_STREAM_SELECTION* inSelections,
                                    void* inContext) = 0;
  virtual HRESULT OnOutputPropsChanged(DWORD inOutput, WM_MEDIA_TYPE* inType, void* inContext) = 0;
  virtual HRESULT AllocateForStream(WORD inStream, DWORD inSize, INSSBuffer** outBuffer, void* inContext) = 0;
  // The application's buffer of at least inSize bytes that the reader decodes the output's next
  // sample into (once IWMReaderAdvanced::SetAllocateForOutput asked for it).
  virtual HRESULT AllocateForOutput(DWORD inOutput, DWORD inSize, INSSBuffer** outBuffer, void* inContext) = 0;
};

// ---------------------------------------------------------------------------------------------
// The reader

class IWMReader : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("96406BD6-2B2B-11D3-B36B-00C04F6108FF");
  // Opens a URL or a local path; WMT_OPENED follows on the reader's thread.
  virtual HRESULT Open(LPCWSTR inUrl, IWMReaderCallback* inCallback, void* inContext) = 0;
  // WMT_CLOSED follows.
  virtual HRESULT Close() = 0;
  virtual HRESULT GetOutputCount(DWORD* outCount) = 0;
  virtual HRESULT GetOutputProps(DWORD inOutput, IWMOutputMediaProps** outProps) = 0;
  virtual HRESULT SetOutputProps(DWORD inOutput, IWMOutputMediaProps* inProps) = 0;
  virtual HRESULT GetOutputFormatCount(DWORD inOutput, DWORD* outCount) = 0;
  virtual HRESULT GetOutputFormat(DWORD inOutput, DWORD inIndex, IWMOutputMediaProps** outProps) = 0;
  // Starts delivery at inStart (100 ns; kStartAtCurrentPosition for the current position) for
  // inDuration (0: to the end) at inRate (above 0, at most 1000); WMT_STARTED follows, samples
  // carry inContext.
  virtual HRESULT Start(QWORD inStart, QWORD inDuration, float inRate, void* inContext) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Resume() = 0;
};

class IWMReaderAdvanced : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("96406BEA-2B2B-11D3-B36B-00C04F6108FF");
  virtual HRESULT SetAllocateForOutput(DWORD inOutput, BOOL inAllocate) = 0;
  virtual HRESULT GetAllocateForOutput(DWORD inOutput, BOOL* outAllocate) = 0;
  virtual HRESULT GetMaxOutputSampleSize(DWORD inOutput, DWORD* outMax) = 0;
};

class IWMReaderAdvanced2 : public IWMReaderAdvanced {
public:
  using Base = IWMReaderAdvanced;
  static constexpr IID kIid = MakeGuid("AE14A945-B90C-4D0D-9127-80D665F7D73E");
  // Opens the application's stream (Read, Seek and Stat are used).
  virtual HRESULT OpenStream(IStream* inStream, IWMReaderCallback* inCallback, void* inContext) = 0;
  virtual HRESULT SetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE inType, const BYTE* inValue,
                                   WORD inLength) = 0;
  virtual HRESULT GetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE* outType, BYTE* outValue,
                                   WORD* ioLength) = 0;
  // Percent of the network buffer filled and the buffering time still needed (100 ns).
  virtual HRESULT GetBufferProgress(DWORD* outPercent, QWORD* outBuffering) = 0;
};

class IWMReaderAdvanced3 : public IWMReaderAdvanced2 {
public:
  using Base = IWMReaderAdvanced2;
  static constexpr IID kIid = MakeGuid("5DC0674B-F04B-4A4E-9F2A-B1AFDE2C8100");
  // inStart and inDuration point at QWORDs in inFormat's units.
  virtual HRESULT StartAtPosition(WORD inStream, void* inStart, void* inDuration, WMT_OFFSET_FORMAT inFormat,
                                  float inRate, void* inContext) = 0;
};

class IWMHeaderInfo3 : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("15CC68E3-27CC-4ECD-B222-3F5D02D80BD5");
  virtual HRESULT GetAttributeCountEx(WORD inStream, WORD* outCount) = 0;
  // The indices of the stream's attributes of that name (every attribute for a null name); with
  // outIndices null only the count. ioLanguage null or 0 means any language.
  virtual HRESULT GetAttributeIndices(WORD inStream, LPCWSTR inName, WORD* ioLanguage, WORD* outIndices,
                                      WORD* ioCount) = 0;
  // Name (length in characters with the terminator), type, language and value (length in bytes);
  // null outputs ask for the lengths.
  virtual HRESULT GetAttributeByIndexEx(WORD inStream, WORD inIndex, LPWSTR outName, WORD* ioNameLength,
                                        WMT_ATTR_DATATYPE* outType, WORD* outLanguage, BYTE* outValue,
                                        DWORD* ioLength) = 0;
};

// The reader's own clock: presentation time in 100-ns units, running while delivery runs.
class IWMReaderStreamClock : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("96406BED-2B2B-11D3-B36B-00C04F6108FF");
  virtual HRESULT GetTime(QWORD* outNow) = 0;
  // WMT_TIMER with inParam as its context once the clock reaches inWhen.
  virtual HRESULT SetTimer(QWORD inWhen, void* inParam, DWORD* outId) = 0;
  virtual HRESULT KillTimer(DWORD inId) = 0;
};

// Makes a reader. inCertificate must be null; inRights WMT_RIGHT_PLAYBACK.
HRESULT WMCreateReader(IUnknown* inCertificate, DWORD inRights, IWMReader** outReader);

}  // namespace platform::wm
