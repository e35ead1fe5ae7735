// A media source over a source pipeline: the streams it found (described once, shared by every
// presentation descriptor it hands out) and, for the session, the pipeline itself.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/session/SourcePipeline.h"
#include "platform/mf/session/StreamDescriptorImpl.h"

namespace platform::mf {

class MediaSourceImpl : public ComObject<IMFMediaSource> {
public:
  explicit MediaSourceImpl(std::shared_ptr<SourcePipeline> inPipeline);

  HRESULT CreatePresentationDescriptor(IMFPresentationDescriptor** outDescriptor) override;
  // Ends the pipeline; every later call answers MF_E_SHUTDOWN.
  HRESULT Shutdown() override;

  // For the session: the pipeline, null once the source was shut down.
  std::shared_ptr<SourcePipeline> Pipeline();

private:
  std::mutex mMutex;
  std::shared_ptr<SourcePipeline> mPipeline;
  std::vector<ComPtr<StreamDescriptorImpl>> mStreams;
  bool mHasDuration = false;
  MFTIME mDuration = 0;
};

}  // namespace platform::mf
