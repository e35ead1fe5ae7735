// The processing object: runs on the processing thread while client streams exist and publishes
// the service's output frames into the frame-buffer pool, in the master format with stream key 0.
#pragma once

#include "unit_webcam_service/gfx/ImageDescriptor.h"
#include "vek/ThreadCallbacks.h"

namespace lumora {

class VistaroProcess {
public:
  virtual ~VistaroProcess() = default;
  virtual bool Init() = 0;
  // The thread body: runs until the should-stop test says stop, then invokes on-exit.
  virtual void ProcessThreadMain(vek::ThreadCallbacks& ioCallbacks) = 0;
  // A valid descriptor becomes the pending output format; a rate above 0.001 the pending rate.
  virtual void SetOutputFormat(const vek::gfx::ImageDescriptor& inDescriptor, double inFps) = 0;
};

}  // namespace lumora
