// Takes a stream sink's events one at a time (BeginGetEvent again after each) and hands them to
// its feed. It does not hold the feed: a detached or destroyed feed ends the listening.
#pragma once

#include <memory>

#include "platform/com/ComObject.h"
#include "platform/mf/MfAsyncInterfaces.h"

namespace platform::mf {

class StreamFeed;

class StreamSinkListener : public ComObject<IMFAsyncCallback> {
public:
  explicit StreamSinkListener(std::weak_ptr<StreamFeed> inFeed);

  HRESULT GetParameters(DWORD* outFlags, DWORD* outQueue) override;
  HRESULT Invoke(IMFAsyncResult* inResult) override;

private:
  const std::weak_ptr<StreamFeed> mFeed;
};

}  // namespace platform::mf
