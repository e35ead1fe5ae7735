// What the media sink, its stream sinks and the session callback call on the Media Foundation
// source that owns them. The source passes itself down as this interface and clears it (through
// the objects' SetOwner) before it goes.
#pragma once

#include "platform/mf/MfAsyncInterfaces.h"

namespace lumora {

class MFSOwner {
public:
  // A stream sink made a new sample current (on a media thread, under the shared lock).
  virtual void PublishFrame() = 0;
  // The media session has an event ready for EndGetEvent.
  virtual platform::com::HRESULT OnSessionEvent(platform::mf::IMFAsyncResult* inResult) = 0;

protected:
  ~MFSOwner() = default;
};

}  // namespace lumora
