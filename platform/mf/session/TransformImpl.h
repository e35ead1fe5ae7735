// A transform of a full topology: a decoder or converter the session put into a stream's path
// (a GStreamer element), inspected through the media types of its one input and one output.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/mf/session/MfSessionInterfaces.h"

namespace platform::mf {

class TransformImpl : public ComObject<IMFTransform> {
public:
  TransformImpl(ComPtr<IMFMediaType> inInput, ComPtr<IMFMediaType> inOutput);

  HRESULT GetStreamCount(DWORD* outInputs, DWORD* outOutputs) override;
  HRESULT GetStreamIDs(DWORD inInputSize, DWORD* outInputIds, DWORD inOutputSize, DWORD* outOutputIds) override;
  // MF_E_INVALIDSTREAMNUMBER for any stream but 0; MF_E_TRANSFORM_TYPE_NOT_SET without a type.
  HRESULT GetInputCurrentType(DWORD inStreamId, IMFMediaType** outType) override;
  HRESULT GetOutputCurrentType(DWORD inStreamId, IMFMediaType** outType) override;

private:
  const ComPtr<IMFMediaType> mInput;
  const ComPtr<IMFMediaType> mOutput;
};

}  // namespace platform::mf
