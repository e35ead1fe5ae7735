// The camera service object: owns the control object and the control thread on which all camera
// work happens; stop, session changes and device events only reach that thread through events.
#pragma once

#include "platform/sync/Handle.h"
#include "unit_webcam_service/service/ServiceBase.h"
#include "unit_webcam_service/service/VistaroControl.h"
#include "vek/Thread.h"

#include <atomic>
#include <memory>

namespace lumora {

inline constexpr const char16_t* kVistaroServiceName = u"LumoraVistaroService";
inline constexpr const char16_t* kVistaroServiceDisplayName = u"Lumora Vistaro Service";

class VistaroService : public ServiceBase {
public:
  explicit VistaroService(const char16_t* inServiceName);
  ~VistaroService() override;

protected:
  bool OnStart(DWORD inArgc, char16_t** inArgv) override;
  bool OnStop() override;
  bool OnSessionChange(DWORD inEventType, void* inEventData) override;
  bool OnDeviceEvent(DWORD inEventType, void* inEventData) override;

private:
  bool IsStopping();
  void OnControlThreadExit();
  void ControlThreadBody();

  std::unique_ptr<VistaroControl> mControl;
  vek::Thread mControlThread{vek::Thread::kInfinite};
  std::atomic<bool> mStopping{false};
  platform::sync::Handle mWakeEvent;
  platform::sync::Handle mStoppedEvent;
  vek::ThreadCallbacks mCallbacks;
};

}  // namespace lumora
