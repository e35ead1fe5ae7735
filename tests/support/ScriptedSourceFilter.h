// A scripted source filter for tests: one output pin that pushes numbered frames in the formats of
// its script (YUY2, NV12, YV12, bottom-up RGB, MJPG, interlaced VIDEOINFOHEADER2, any size such as
// 1920x1088), stamped at the frame rate, with capture capabilities (IAMStreamConfig), seeking and
// rate (IMediaSeeking, every call recorded), the capture pin category, and binding from a device
// record or loading as a file source by script name.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/IPropertyBag.h"
#include "platform/dshow/CSource.h"
#include "platform/dshow/CSourceStream.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/ks/IKsPropertySet.h"
#include "tests/support/ScriptedVideoFormats.h"

namespace vek::test {

using namespace platform::dshow;

struct ScriptedSourceScript {
  // The capabilities in order; the first is offered first.
  std::vector<ScriptedVideoFormat> mFormats{ScriptedVideoFormat{}};
  // Capability records per format; made from the format (one size, one rate) when absent.
  std::vector<platform::ks::VIDEO_STREAM_CONFIG_CAPS> mCaps;
  // Frames before end of stream; -1 for a live camera that never ends.
  int64_t mFrameCount = -1;
  bool mTimeStamps = true;
};

class ScriptedSourceStream;

class ScriptedSourceFilter : public CSource, public IPersistPropertyBag, public IFileSourceFilter {
public:
  static constexpr CLSID kClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E01");

  explicit ScriptedSourceFilter(const ScriptedSourceScript& inScript, HRESULT* outResult = nullptr);
  ~ScriptedSourceFilter() override;

  // Scripts by name: the "Endpoint" of a device record or the file a file source loads.
  static void SetScript(const std::u16string& inName, const ScriptedSourceScript& inScript);
  static void ClearScripts();
  // The class-table creator (a filter with the default script until loaded).
  static CUnknown* CreateInstance(IUnknown* inOuter, HRESULT* outResult);
  // Registers the class in the class table; as a file source too when inFileSource.
  static void Register(bool inFileSource);
  static FilterRegistration FileSourceRegistration();

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  HRESULT GetClassID(CLSID* outClassId) override { return CSource::GetClassID(outClassId); }
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IPropertyBag* inBag, IErrorLog* inErrorLog) override;
  HRESULT Save(IPropertyBag* inBag, BOOL inClearDirty, BOOL inSaveAll) override;
  HRESULT Load(LPCOLESTR inFileName, const AM_MEDIA_TYPE* inType) override;
  HRESULT GetCurFile(LPOLESTR* outFileName, AM_MEDIA_TYPE* outType) override;

  ScriptedSourceStream* Stream() const { return mStream; }
  std::u16string FriendlyName();
  std::u16string DevicePath();

private:
  std::mutex mMutex;
  ScriptedSourceStream* mStream = nullptr;  // owned by CSource
  std::u16string mFriendlyName;
  std::u16string mDevicePath;
  std::u16string mFile;
};

class ScriptedSourceStream : public CSourceStream,
                             public IAMStreamConfig,
                             public IMediaSeeking,
                             public platform::ks::IKsPropertySet {
public:
  ScriptedSourceStream(HRESULT* outResult, ScriptedSourceFilter* inFilter, const ScriptedSourceScript& inScript);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  void SetScript(const ScriptedSourceScript& inScript);

  HRESULT GetMediaType(int inPosition, CMediaType* outType) override;
  HRESULT SetMediaType(const CMediaType* inType) override;
  HRESULT DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) override;
  HRESULT FillBuffer(IMediaSample* inSample) override;
  HRESULT Notify(IBaseFilter* inSender, Quality inQuality) override;

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* inType) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** outType) override;
  HRESULT GetNumberOfCapabilities(int* outCount, int* outSize) override;
  HRESULT GetStreamCaps(int inIndex, AM_MEDIA_TYPE** outType, BYTE* outCaps) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* outCapabilities) override;
  HRESULT CheckCapabilities(DWORD* ioCapabilities) override;
  HRESULT IsFormatSupported(const GUID* inFormat) override;
  HRESULT QueryPreferredFormat(GUID* outFormat) override;
  HRESULT GetTimeFormat(GUID* outFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* inFormat) override;
  HRESULT SetTimeFormat(const GUID* inFormat) override;
  HRESULT GetDuration(LONGLONG* outDuration) override;
  HRESULT GetStopPosition(LONGLONG* outStop) override;
  HRESULT GetCurrentPosition(LONGLONG* outCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                            const GUID* inSourceFormat) override;
  HRESULT SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop, DWORD inStopFlags) override;
  HRESULT GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) override;
  HRESULT GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) override;
  HRESULT SetRate(double inRate) override;
  HRESULT GetRate(double* outRate) override;
  HRESULT GetPreroll(LONGLONG* outPreroll) override;

  // IKsPropertySet: the pin category (capture) of AMPROPSETID_Pin.
  HRESULT Set(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength, void* inPropertyData,
              DWORD inDataLength) override;
  HRESULT Get(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength, void* outPropertyData,
              DWORD inDataLength, DWORD* outBytesReturned) override;
  HRESULT QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) override;

  // What tests look at.
  struct Calls {
    std::vector<LONGLONG> mPositions;  // frames in the frame format, 100-ns units otherwise
    std::vector<GUID> mPositionFormats;
    std::vector<double> mRates;
    std::vector<GUID> mTimeFormats;
    int mSetFormats = 0;
    int mQualityMessages = 0;
  };
  Calls RecordedCalls();
  // While held, the stream thread waits before filling its next frame (until released or stopped).
  void SetHold(bool inHold);
  ScriptedVideoFormat CurrentFormat();
  int64_t NextFrame();

private:
  REFERENCE_TIME FrameDuration() const;  // of the current format, under mMutex
  int64_t FramesFromPosition(LONGLONG inPosition) const;
  HRESULT MakeCaps(size_t inIndex, platform::ks::VIDEO_STREAM_CONFIG_CAPS& outCaps) const;

  std::mutex mMutex;
  std::condition_variable mHoldChanged;
  bool mHold = false;
  ScriptedSourceScript mScript;
  int mSelected = -1;          // chosen through SetFormat
  ScriptedVideoFormat mFormat;  // of the connection
  int64_t mNextFrame = 0;
  int64_t mSegmentFirst = 0;
  int64_t mStopFrame = -1;
  double mRate = 1.0;
  GUID mTimeFormat;
  Calls mCalls;
};

}  // namespace vek::test
