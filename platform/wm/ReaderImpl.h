// The reader object WMCreateReader makes: IWMReader with IWMReaderAdvanced3 (and 2 and the first),
// IWMHeaderInfo3, IWMProfile and IWMReaderStreamClock on one identity. Each call takes a failure the
// tests injected for it, then goes to the engine; QueryInterface withholds what the tests ask.
#pragma once

#include <memory>

#include "platform/com/ComObject.h"
#include "platform/wm/ReaderEngine.h"
#include "platform/wm/WMInterfaces.h"

namespace platform::wm {

class ReaderImpl final
    : public ComObject<IWMReader, IWMReaderAdvanced3, IWMHeaderInfo3, IWMProfile, IWMReaderStreamClock> {
public:
  ReaderImpl() : mEngine(std::make_shared<ReaderEngine>()) {}

  HRESULT QueryInterface(REFIID inIid, void** outObject) override;

  // IWMReader
  HRESULT Open(LPCWSTR inUrl, IWMReaderCallback* inCallback, void* inContext) override;
  HRESULT Close() override;
  HRESULT GetOutputCount(DWORD* outCount) override;
  HRESULT GetOutputProps(DWORD inOutput, IWMOutputMediaProps** outProps) override;
  HRESULT SetOutputProps(DWORD inOutput, IWMOutputMediaProps* inProps) override;
  HRESULT GetOutputFormatCount(DWORD inOutput, DWORD* outCount) override;
  HRESULT GetOutputFormat(DWORD inOutput, DWORD inIndex, IWMOutputMediaProps** outProps) override;
  HRESULT Start(QWORD inStart, QWORD inDuration, float inRate, void* inContext) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Resume() override;

  // IWMReaderAdvanced, 2 and 3
  HRESULT SetAllocateForOutput(DWORD inOutput, BOOL inAllocate) override;
  HRESULT GetAllocateForOutput(DWORD inOutput, BOOL* outAllocate) override;
  HRESULT GetMaxOutputSampleSize(DWORD inOutput, DWORD* outMax) override;
  HRESULT OpenStream(IStream* inStream, IWMReaderCallback* inCallback, void* inContext) override;
  HRESULT SetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE inType, const BYTE* inValue,
                           WORD inLength) override;
  HRESULT GetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE* outType, BYTE* outValue,
                           WORD* ioLength) override;
  HRESULT GetBufferProgress(DWORD* outPercent, QWORD* outBuffering) override;
  HRESULT StartAtPosition(WORD inStream, void* inStart, void* inDuration, WMT_OFFSET_FORMAT inFormat, float inRate,
                          void* inContext) override;

  // IWMHeaderInfo3
  HRESULT GetAttributeCountEx(WORD inStream, WORD* outCount) override;
  HRESULT GetAttributeIndices(WORD inStream, LPCWSTR inName, WORD* ioLanguage, WORD* outIndices,
                              WORD* ioCount) override;
  HRESULT GetAttributeByIndexEx(WORD inStream, WORD inIndex, LPWSTR outName, WORD* ioNameLength,
                                WMT_ATTR_DATATYPE* outType, WORD* outLanguage, BYTE* outValue,
                                DWORD* ioLength) override;

  // IWMProfile
  HRESULT GetStreamCount(DWORD* outCount) override;
  HRESULT GetStream(DWORD inIndex, IWMStreamConfig** outConfig) override;

  // IWMReaderStreamClock
  HRESULT GetTime(QWORD* outNow) override;
  HRESULT SetTimer(QWORD inWhen, void* inParam, DWORD* outId) override;
  HRESULT KillTimer(DWORD inId) override;

private:
  ~ReaderImpl() override;

  const std::shared_ptr<ReaderEngine> mEngine;
};

}  // namespace platform::wm
