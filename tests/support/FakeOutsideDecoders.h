// Stand-ins for outside decoders that a DirectShow source's graph may hold, registered under the
// class ids the test gives (the outside ones): a video decoder (the scripted transform) that can
// answer the DVD input switch and the stereo output interface, an audio decoder with its property
// interface, and an audio source for it. Every call the source makes on them is recorded as a
// line of text in one log.
#pragma once

#include "platform/dshow/CBaseFilter.h"
#include "platform/dshow/CBaseInputPin.h"
#include "platform/dshow/CBaseOutputPin.h"
#include "platform/dshow/FilterMapper.h"
#include "tests/support/ScriptedTransformFilter.h"
#include "unit_webcam_service/win/OutsideDecoderInterfaces.h"

#include <functional>
#include <string>
#include <vector>

namespace vek::test {

// The calls made on every fake of this file, in order: "<name> made", "<name> SetDVDInput 1",
// "<name> SetOutput 32", "<name> SetCompression 2"; a video decoder made while a setting reader was
// given logs "<name> made with <value>".
std::vector<std::string> FakeDecoderCalls();
void ClearFakeDecoderCalls();

struct FakeVideoDecoderClass {
  CLSID mClsid{};
  std::string mName;
  bool mStereoOutput = false;
  // Read when an instance is made, as decoders read their registry settings.
  std::function<int()> mReadSetting;
};

class FakeVideoDecoder : public ScriptedTransformFilter, public lumora::IDecoderDVDInput {
public:
  explicit FakeVideoDecoder(const FakeVideoDecoderClass& inClass);
  static void Register(const FakeVideoDecoderClass& inClass);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;
  HRESULT GetClassID(CLSID* outClassId) override;
  HRESULT SetDVDInput(BOOL inIsDVD) override;

private:
  const FakeVideoDecoderClass mClass;
};

class FakeAudioDecoder;

class FakeAudioInputPin : public CBaseInputPin {
public:
  FakeAudioInputPin(CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult);
  HRESULT CheckMediaType(const CMediaType* inType) override;
};

// Takes any audio; renders nothing.
class FakeAudioDecoder : public CBaseFilter, public lumora::IAudioDecoderProperties {
public:
  FakeAudioDecoder(const CLSID& inClsid, const std::string& inName);
  ~FakeAudioDecoder() override;
  // In the class table and, for automatic rendering, in the filter mapper at the merit.
  static void Register(const CLSID& inClsid, const std::string& inName, uint32_t inMerit);
  static void Unregister(const CLSID& inClsid);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int inIndex) override { return inIndex == 0 ? mInput : nullptr; }

  HRESULT GetOutput(DWORD* outValue) override;
  HRESULT SetOutput(DWORD inValue) override;
  HRESULT GetCompression(DWORD* outValue) override;
  HRESULT SetCompression(DWORD inValue) override;

private:
  CCritSec mLock;
  const std::string mName;
  FakeAudioInputPin* mInput = nullptr;
};

class FakeAudioOutputPin : public CBaseOutputPin {
public:
  FakeAudioOutputPin(CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult, const GUID& inSubtype);
  HRESULT CheckMediaType(const CMediaType* inType) override;
  HRESULT GetMediaType(int inPosition, CMediaType* outType) override;
  HRESULT DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) override;

private:
  const GUID mSubtype;
};

// One audio output pin of the subtype; it never streams.
class FakeAudioSource : public CBaseFilter {
public:
  static constexpr CLSID kClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E30");
  explicit FakeAudioSource(const GUID& inSubtype);
  ~FakeAudioSource() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int inIndex) override { return inIndex == 0 ? mOutput : nullptr; }

private:
  CCritSec mLock;
  FakeAudioOutputPin* mOutput = nullptr;
};

}  // namespace vek::test
