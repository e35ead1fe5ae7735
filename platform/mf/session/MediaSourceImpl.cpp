#include "platform/mf/session/MediaSourceImpl.h"

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfGuids.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/session/PresentationDescriptorImpl.h"
#include "platform/mf/session/StreamMediaTypes.h"

namespace platform::mf {

MediaSourceImpl::MediaSourceImpl(std::shared_ptr<SourcePipeline> inPipeline) : mPipeline(std::move(inPipeline)) {
  for (size_t i = 0; i < mPipeline->StreamCount(); ++i) {
    const SourcePipeline::Stream& stream = mPipeline->StreamAt(i);
    ComPtr<IMFMediaType> type;
    if (FAILED(MediaTypeOfStream(stream.mCaps.get(), stream.mBitrate, type.ReleaseAndGetAddressOf()))) continue;
    // Identifiers count from 1 in the order the streams were found (the container's order).
    mStreams.push_back(ComPtr<StreamDescriptorImpl>::Adopt(
        new StreamDescriptorImpl(mPipeline.get(), i, static_cast<DWORD>(i + 1), std::move(type))));
  }
  mHasDuration = mPipeline->Duration(mDuration);
}

HRESULT MediaSourceImpl::CreatePresentationDescriptor(IMFPresentationDescriptor** outDescriptor) {
  if (outDescriptor == nullptr) return E_POINTER;
  *outDescriptor = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaSource::CreatePresentationDescriptor");
  std::lock_guard lock(mMutex);
  if (!mPipeline) return MF_E_SHUTDOWN;
  // The default selection: the first video and the first audio stream.
  std::vector<PresentationDescriptorImpl::Entry> entries;
  bool video = false;
  bool audio = false;
  for (const auto& stream : mStreams) {
    PresentationDescriptorImpl::Entry entry;
    entry.mStream = stream;
    if (stream->MajorType() == MFMediaType_Video && !video) {
      entry.mSelected = video = true;
    } else if (stream->MajorType() == MFMediaType_Audio && !audio) {
      entry.mSelected = audio = true;
    }
    entries.push_back(std::move(entry));
  }
  auto descriptor = ComPtr<PresentationDescriptorImpl>::Adopt(new PresentationDescriptorImpl(std::move(entries)));
  if (mHasDuration) descriptor->SetUINT64(MF_PD_DURATION, static_cast<UINT64>(mDuration));
  *outDescriptor = descriptor.Detach();
  return S_OK;
}

HRESULT MediaSourceImpl::Shutdown() {
  VEK_MF_INJECTION_POINT("IMFMediaSource::Shutdown");
  std::shared_ptr<SourcePipeline> pipeline;
  {
    std::lock_guard lock(mMutex);
    if (!mPipeline) return MF_E_SHUTDOWN;
    pipeline.swap(mPipeline);
  }
  pipeline->Shutdown();
  return S_OK;
}

std::shared_ptr<SourcePipeline> MediaSourceImpl::Pipeline() {
  std::lock_guard lock(mMutex);
  return mPipeline;
}

}  // namespace platform::mf
