// A callback that runs a function once it is invoked: how the session puts its operations on its
// own work queue.
#pragma once

#include <functional>

#include "platform/com/ComObject.h"
#include "platform/mf/MfAsyncInterfaces.h"

namespace platform::mf {

class WorkItem : public ComObject<IMFAsyncCallback> {
public:
  explicit WorkItem(std::function<void(IMFAsyncResult*)> inFunction);

  HRESULT GetParameters(DWORD* outFlags, DWORD* outQueue) override;
  HRESULT Invoke(IMFAsyncResult* inResult) override;

private:
  const std::function<void(IMFAsyncResult*)> mFunction;
};

}  // namespace platform::mf
