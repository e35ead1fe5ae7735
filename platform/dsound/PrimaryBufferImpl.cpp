#include "platform/dsound/PrimaryBufferImpl.h"

#include "platform/dsound/WaveFormat.h"

namespace platform::dsound {

HRESULT PrimaryBufferImpl::SetFormat(const WAVEFORMATEX* inFormat) {
  if (inFormat == nullptr) return DSERR_INVALIDPARAM;
  if (mDevice->GetCooperativeLevel() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  SampleFormat format;
  if (!DescribeWaveFormat(*inFormat, format)) return DSERR_BADFORMAT;
  mDevice->SetPrimaryFormat(*inFormat, inFormat->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE)
                                                                                   : sizeof(WAVEFORMATEX));
  return S_OK;
}

HRESULT PrimaryBufferImpl::GetStatus(DWORD* outStatus) {
  if (outStatus == nullptr) return DSERR_INVALIDPARAM;
  *outStatus = 0;
  return S_OK;
}

}  // namespace platform::dsound
