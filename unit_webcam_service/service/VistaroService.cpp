#include "unit_webcam_service/service/VistaroService.h"

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "vek/ServiceMode.h"
#include "vek/VirtualCallback.h"

namespace lumora {

namespace sync = platform::sync;
using namespace platform::scm;

VistaroService::VistaroService(const char16_t* inServiceName)
    : ServiceBase(inServiceName, true, false, false, true) {
  // Processes start in the console user's session and shared counters are the global ones.
  vek::SetServiceMode(true);
  sync::CreateEvent(mWakeEvent, sync::EventReset::Auto, false);
  sync::CreateEvent(mStoppedEvent, sync::EventReset::Manual, false);
  if (mWakeEvent.IsValid()) mControl = CreateVistaroControl(mWakeEvent);
  if (!mWakeEvent.IsValid() || !mStoppedEvent.IsValid() || !mControl || !mControl->Init()) mServiceName = nullptr;
}

VistaroService::~VistaroService() {
  // The thread object goes last: it waits for a thread still running.
  mControlThread.Wait(vek::Thread::kInfinite);
  mControl.reset();
}

bool VistaroService::OnStart(DWORD, char16_t**) {
  if (!mControl) return false;
  mCallbacks.mShouldStop = std::make_shared<vek::MemberCallback<VistaroService, bool>>(this, &VistaroService::IsStopping);
  mCallbacks.mOnExit =
      std::make_shared<vek::MemberCallback<VistaroService, void>>(this, &VistaroService::OnControlThreadExit);
  return mControlThread.Start(
      std::make_unique<vek::MemberCallback<VistaroService, void>>(this, &VistaroService::ControlThreadBody),
      vek::Thread::kNormal);
}

void VistaroService::ControlThreadBody() { mControl->ControlThreadMain(mCallbacks); }

bool VistaroService::OnStop() {
  mStopping = true;
  sync::SetEvent(mWakeEvent);
  return sync::WaitForOne(mStoppedEvent, sync::kInfinite) == sync::kWaitObject0;
}

bool VistaroService::OnSessionChange(DWORD, void*) {
  sync::SetEvent(mWakeEvent);
  return true;
}

bool VistaroService::OnDeviceEvent(DWORD, void*) {
  sync::SetEvent(mWakeEvent);
  return true;
}

bool VistaroService::IsStopping() { return mStopping; }

void VistaroService::OnControlThreadExit() {
  // Ended on its own (no virtual camera): a failure, so the supervisor restarts the service.
  if (!mStopping) SetStatus(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1);
  sync::SetEvent(mStoppedEvent);
}

}  // namespace lumora
