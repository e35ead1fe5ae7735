// The processing object: runs on the processing thread while client streams exist, turns the camera
// (and the replacement background) into the service's output frames and publishes them into the
// frame-buffer pool, in the master format with stream key 0.
#pragma once

#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/MBString.h"
#include "vek/ThreadCallbacks.h"

#include <cstdint>

namespace lumora {

class VistaroAnalytics;

class VistaroProcess {
public:
  virtual ~VistaroProcess() {}
  virtual bool Init() = 0;
  // The thread body: runs until the should-stop test says stop, then invokes on-exit.
  virtual void ProcessThreadMain(vek::ThreadCallbacks& ioCallbacks) = 0;
  // A copy becomes the incoming settings, taken over at the next step. inUser is the user whose
  // settings they are (kUnknownUser: nobody known): the files they name are opened with that
  // user's rights, and a change of user opens the camera and background again.
  virtual void SetSettings(const WebcamSettings& inSettings, int64_t inUser) = 0;
  void SetSettings(const WebcamSettings& inSettings) { SetSettings(inSettings, kUnknownUser); }
  static constexpr int64_t kUnknownUser = -1;
  // A valid descriptor becomes the pending output format; a rate above 0.001 the pending rate.
  virtual void SetOutputFormat(const vek::gfx::ImageDescriptor& inDescriptor, double inFps) = 0;
  virtual void SetCaptureSettings(bool inExperimentalMode, uint64_t inMemoryLimit, uint32_t inThreadCount,
                                  const vek::MBString& inFolder, const vek::MBString& inPrefix) = 0;
  // Reports what is in use into the analytics object (may be null).
  virtual void ReportState(VistaroAnalytics* inAnalytics) = 0;
  // The camera is shut down and opened again at the next step.
  virtual void RestartCamera() = 0;
};

}  // namespace lumora
