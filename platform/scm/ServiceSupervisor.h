// The supervisor behind the service control layer, the heart of vek-scm: it answers the callers of
// ServiceControl.h and the dispatchers of the services it runs on its socket under the machine
// root, keeps the service records (ServiceDatabase), starts the services whose start type is
// automatic, starts and stops services on request, restarts them per their failure actions, and
// turns device-record arrivals and removals into device events for services that asked for them.
#pragma once

#include "platform/scm/ScmTypes.h"

#include <memory>
#include <string>

namespace platform::scm {

class ServiceSupervisor {
public:
  struct Options {
    std::string mV4l2Folder;          // also follow video nodes in this folder (empty: records only)
    int mStartTimeoutMs = 30000;      // a started process must connect its dispatcher in this time
    int mControlTimeoutMs = 30000;    // a handler must return in this time
    int mShutdownGraceMs = 20000;     // services still running this long after a stop are killed
  };

  explicit ServiceSupervisor(const Options& inOptions);
  ~ServiceSupervisor();
  ServiceSupervisor(const ServiceSupervisor&) = delete;
  ServiceSupervisor& operator=(const ServiceSupervisor&) = delete;

  // Serves until SIGTERM or SIGINT, then stops every service and returns. Fails at once when
  // another supervisor serves the same machine root, or the socket cannot be made.
  DWORD Run();

private:
  struct State;
  std::unique_ptr<State> mState;
};

}  // namespace platform::scm
