// The service's controller of the virtual camera, run on the service's control thread.
#pragma once

#include "vek/ThreadCallbacks.h"

#include <memory>

namespace platform::sync {
class Handle;
}

namespace lumora {

class VistaroControl {
public:
  virtual ~VistaroControl() = default;
  // True when every event and owned object exists.
  virtual bool Init() = 0;
  // The control thread's body: opens the camera, follows the driver's client list until the
  // callbacks say stop, tears everything down and ends with the on-exit callback.
  virtual void ControlThreadMain(vek::ThreadCallbacks& ioCallbacks) = 0;
};

// The control object waits on the service's wake event, which it does not own.
std::unique_ptr<VistaroControl> CreateVistaroControl(const platform::sync::Handle& inWakeEvent);

}  // namespace lumora
