#include "platform/wm/ReaderImpl.h"

#include "platform/wm/ReaderScript.h"
#include "platform/wm/WideText.h"

namespace platform::wm {

using namespace platform::com;

#define VEK_WM_INJECTED(call)                                        \
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::call)) { \
    return *failure;                                                 \
  }

ReaderImpl::~ReaderImpl() { mEngine->Abandon(); }

HRESULT ReaderImpl::QueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (ReaderScript::IsWithheld(inIid)) {
    *outObject = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(inIid, outObject);
}

HRESULT ReaderImpl::Open(LPCWSTR inUrl, IWMReaderCallback* inCallback, void* inContext) {
  VEK_WM_INJECTED(Open)
  if (inUrl == nullptr) return E_INVALIDARG;
  return mEngine->Open(ToUtf8(inUrl), nullptr, inCallback, inContext);
}

HRESULT ReaderImpl::OpenStream(IStream* inStream, IWMReaderCallback* inCallback, void* inContext) {
  VEK_WM_INJECTED(OpenStream)
  if (inStream == nullptr) return E_INVALIDARG;
  return mEngine->Open(std::string(), inStream, inCallback, inContext);
}

HRESULT ReaderImpl::Close() {
  VEK_WM_INJECTED(Close)
  return mEngine->Close();
}

HRESULT ReaderImpl::GetOutputCount(DWORD* outCount) {
  VEK_WM_INJECTED(GetOutputCount)
  return mEngine->GetOutputCount(outCount);
}

HRESULT ReaderImpl::GetOutputProps(DWORD inOutput, IWMOutputMediaProps** outProps) {
  VEK_WM_INJECTED(GetOutputProps)
  return mEngine->GetOutputProps(inOutput, outProps);
}

HRESULT ReaderImpl::SetOutputProps(DWORD inOutput, IWMOutputMediaProps* inProps) {
  VEK_WM_INJECTED(SetOutputProps)
  return mEngine->SetOutputProps(inOutput, inProps);
}

HRESULT ReaderImpl::GetOutputFormatCount(DWORD inOutput, DWORD* outCount) {
  VEK_WM_INJECTED(GetOutputFormatCount)
  return mEngine->GetOutputFormatCount(inOutput, outCount);
}

HRESULT ReaderImpl::GetOutputFormat(DWORD inOutput, DWORD inIndex, IWMOutputMediaProps** outProps) {
  VEK_WM_INJECTED(GetOutputFormat)
  return mEngine->GetOutputFormat(inOutput, inIndex, outProps);
}

HRESULT ReaderImpl::Start(QWORD inStart, QWORD inDuration, float inRate, void* inContext) {
  VEK_WM_INJECTED(Start)
  return mEngine->Start(inStart, inDuration, inRate, inContext);
}

HRESULT ReaderImpl::Stop() {
  VEK_WM_INJECTED(Stop)
  return mEngine->Stop();
}

HRESULT ReaderImpl::Pause() {
  VEK_WM_INJECTED(Pause)
  return mEngine->Pause();
}

HRESULT ReaderImpl::Resume() {
  VEK_WM_INJECTED(Resume)
  return mEngine->Resume();
}

HRESULT ReaderImpl::SetAllocateForOutput(DWORD inOutput, BOOL inAllocate) {
  VEK_WM_INJECTED(SetAllocateForOutput)
  return mEngine->SetAllocateForOutput(inOutput, inAllocate);
}

HRESULT ReaderImpl::GetAllocateForOutput(DWORD inOutput, BOOL* outAllocate) {
  VEK_WM_INJECTED(GetAllocateForOutput)
  return mEngine->GetAllocateForOutput(inOutput, outAllocate);
}

HRESULT ReaderImpl::GetMaxOutputSampleSize(DWORD inOutput, DWORD* outMax) {
  VEK_WM_INJECTED(GetMaxOutputSampleSize)
  return mEngine->GetMaxOutputSampleSize(inOutput, outMax);
}

HRESULT ReaderImpl::SetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE inType, const BYTE* inValue,
                                     WORD inLength) {
  VEK_WM_INJECTED(SetOutputSetting)
  return mEngine->SetOutputSetting(inOutput, inName, inType, inValue, inLength);
}

HRESULT ReaderImpl::GetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE* outType, BYTE* outValue,
                                     WORD* ioLength) {
  VEK_WM_INJECTED(GetOutputSetting)
  return mEngine->GetOutputSetting(inOutput, inName, outType, outValue, ioLength);
}

HRESULT ReaderImpl::GetBufferProgress(DWORD* outPercent, QWORD* outBuffering) {
  VEK_WM_INJECTED(GetBufferProgress)
  return mEngine->GetBufferProgress(outPercent, outBuffering);
}

HRESULT ReaderImpl::StartAtPosition(WORD inStream, void* inStart, void* inDuration, WMT_OFFSET_FORMAT inFormat,
                                    float inRate, void* inContext) {
  VEK_WM_INJECTED(StartAtPosition)
  return mEngine->StartAtPosition(inStream, inStart, inDuration, inFormat, inRate, inContext);
}

HRESULT ReaderImpl::GetAttributeCountEx(WORD inStream, WORD* outCount) {
  VEK_WM_INJECTED(GetAttributeCountEx)
  return mEngine->GetAttributeCountEx(inStream, outCount);
}

HRESULT ReaderImpl::GetAttributeIndices(WORD inStream, LPCWSTR inName, WORD* ioLanguage, WORD* outIndices,
                                        WORD* ioCount) {
  VEK_WM_INJECTED(GetAttributeIndices)
  return mEngine->GetAttributeIndices(inStream, inName, ioLanguage, outIndices, ioCount);
}

HRESULT ReaderImpl::GetAttributeByIndexEx(WORD inStream, WORD inIndex, LPWSTR outName, WORD* ioNameLength,
                                          WMT_ATTR_DATATYPE* outType, WORD* outLanguage, BYTE* outValue,
                                          DWORD* ioLength) {
  VEK_WM_INJECTED(GetAttributeByIndexEx)
  return mEngine->GetAttributeByIndexEx(inStream, inIndex, outName, ioNameLength, outType, outLanguage, outValue,
                                        ioLength);
}

HRESULT ReaderImpl::GetStreamCount(DWORD* outCount) {
  VEK_WM_INJECTED(GetStreamCount)
  return mEngine->GetStreamCount(outCount);
}

HRESULT ReaderImpl::GetStream(DWORD inIndex, IWMStreamConfig** outConfig) {
  VEK_WM_INJECTED(GetStream)
  return mEngine->GetStream(inIndex, outConfig);
}

HRESULT ReaderImpl::GetTime(QWORD* outNow) {
  VEK_WM_INJECTED(GetTime)
  return mEngine->GetTime(outNow);
}

HRESULT ReaderImpl::SetTimer(QWORD inWhen, void* inParam, DWORD* outId) {
  VEK_WM_INJECTED(SetTimer)
  return mEngine->SetTimer(inWhen, inParam, outId);
}

HRESULT ReaderImpl::KillTimer(DWORD inId) {
  VEK_WM_INJECTED(KillTimer)
  return mEngine->KillTimer(inId);
}

}  // namespace platform::wm
