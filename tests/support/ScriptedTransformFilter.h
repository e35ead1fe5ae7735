// A scripted transform for tests: takes NV12, YUY2 or YV12 video and offers YUY2 and YV12 of the
// same size downstream, converting each sample (the frame index in the pixels survives). Its
// registration lets automatic connection insert it between a source and a renderer.
#pragma once

#include <atomic>

#include "platform/dshow/CBaseFilter.h"
#include "platform/dshow/CBaseInputPin.h"
#include "platform/dshow/CBaseOutputPin.h"
#include "platform/dshow/CPosPassThru.h"
#include "platform/dshow/FilterMapper.h"
#include "tests/support/ScriptedVideoFormats.h"

namespace vek::test {

using namespace platform::dshow;

class ScriptedTransformFilter;

class ScriptedTransformInputPin : public CBaseInputPin {
public:
  ScriptedTransformInputPin(ScriptedTransformFilter* inFilter, HRESULT* outResult);
  HRESULT CheckMediaType(const CMediaType* inType) override;
  HRESULT GetMediaType(int inPosition, CMediaType* outType) override;
  HRESULT Receive(IMediaSample* inSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) override;

private:
  ScriptedTransformFilter* const mTransform;
};

class ScriptedTransformOutputPin : public CBaseOutputPin {
public:
  ScriptedTransformOutputPin(ScriptedTransformFilter* inFilter, HRESULT* outResult);
  ~ScriptedTransformOutputPin() override;

  DECLARE_IUNKNOWN
  // IMediaSeeking goes through to the filter upstream of the input.
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  HRESULT CheckMediaType(const CMediaType* inType) override;
  // YUY2, then YV12, of the input's size; nothing while the input is unconnected.
  HRESULT GetMediaType(int inPosition, CMediaType* outType) override;
  HRESULT DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) override;

private:
  ScriptedTransformFilter* const mTransform;
  CPosPassThru* mPosition = nullptr;
};

class ScriptedTransformFilter : public CBaseFilter {
public:
  static constexpr CLSID kClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E02");

  explicit ScriptedTransformFilter(HRESULT* outResult = nullptr);
  ~ScriptedTransformFilter() override;

  static void Register();
  static FilterRegistration Registration(uint32_t inMerit = MERIT_NORMAL);

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int inIndex) override;

  ScriptedTransformInputPin* Input() { return mInput; }
  ScriptedTransformOutputPin* Output() { return mOutput; }
  int SamplesTransformed() const { return mSamples; }

  HRESULT Transform(IMediaSample* inSource);

private:
  CCritSec mLock;
  ScriptedTransformInputPin* mInput = nullptr;
  ScriptedTransformOutputPin* mOutput = nullptr;
  std::atomic<int> mSamples{0};
};

// Converts one frame between YUY2, NV12 and YV12 (chroma taken from the top-left pixel of each
// 2x2 block for 4:2:2 to 4:2:0, repeated for 4:2:0 to 4:2:2).
bool ConvertScriptedFrame(const ScriptedVideoFormat& inFrom, const uint8_t* inSource, const ScriptedVideoFormat& inTo,
                          uint8_t* outTarget);

}  // namespace vek::test
