// A processing object that publishes one solid-colour frame per frame period in the master format:
// it keeps client streams supplied until the camera pipeline takes its place.
#pragma once

#include "platform/sync/Handle.h"
#include "unit_webcam_service/gfx/SharedBuffers.h"
#include "unit_webcam_service/service/VistaroProcess.h"
#include "vek/CriticalSection.h"

namespace lumora {

class SolidFrameProcess : public VistaroProcess {
public:
  SolidFrameProcess(vek::gfx::SharedBuffers* inPool, const platform::sync::Handle& inWakeEvent);

  bool Init() override;
  void ProcessThreadMain(vek::ThreadCallbacks& ioCallbacks) override;
  void SetOutputFormat(const vek::gfx::ImageDescriptor& inDescriptor, double inFps) override;

  // Publishes one frame; false when no buffer of the master format could be had.
  bool PublishFrame();

  static constexpr double kDefaultFps = 30.0;

private:
  vek::gfx::SharedBuffers* mPool;
  const platform::sync::Handle& mWakeEvent;
  vek::CriticalSection mLock;
  vek::gfx::ImageDescriptor mDescriptor;
  double mFps = kDefaultFps;
};

}  // namespace lumora
