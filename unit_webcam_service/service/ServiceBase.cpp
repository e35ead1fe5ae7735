#include "unit_webcam_service/service/ServiceBase.h"

#include "platform/ks/KsMedia.h"
#include "platform/scm/ServiceDispatcher.h"

#include <atomic>

namespace lumora {

using namespace platform::scm;

namespace {

// The SCM callbacks carry no context: they reach the running service through this pointer.
std::atomic<ServiceBase*> gService{nullptr};
// Checkpoints of pending reports; taken, then incremented.
std::atomic<DWORD> gCheckPoint{1};

}  // namespace

ServiceBase::ServiceBase(const char16_t* inServiceName, bool inCanStop, bool inCanShutdown, bool inCanPauseContinue,
                         bool inCanSessionChange)
    : mServiceName(inServiceName) {
  mStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  mStatus.dwCurrentState = SERVICE_START_PENDING;
  DWORD accepted = 0;
  if (inCanStop) accepted |= SERVICE_ACCEPT_STOP;
  if (inCanPauseContinue) accepted |= SERVICE_ACCEPT_PAUSE_CONTINUE;
  if (inCanShutdown) accepted |= SERVICE_ACCEPT_SHUTDOWN;
  if (inCanSessionChange) accepted |= SERVICE_ACCEPT_SESSIONCHANGE;
  mStatus.dwControlsAccepted = accepted;
}

ServiceBase::~ServiceBase() {
  ServiceBase* self = this;
  gService.compare_exchange_strong(self, nullptr);
}

bool ServiceBase::Run() {
  gService = this;
  if (!mServiceName) return false;
  const SERVICE_TABLE_ENTRYW table[] = {{mServiceName, &ServiceBase::ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcher(table) == NO_ERROR;
}

void ServiceBase::ServiceMain(DWORD inArgc, char16_t** inArgv) {
  ServiceBase* service = gService;
  if (!service) return;
  SERVICE_STATUS_HANDLE handle{};
  if (RegisterServiceCtrlHandlerEx(service->mServiceName, &ServiceBase::HandlerEx, nullptr, &handle) != NO_ERROR ||
      !handle) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(service->mStatusLock);
    service->mStatusHandle = handle;
  }
  // Arrivals and removals of capture devices wake the service; kept for the life of the process.
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = platform::ks::KSCATEGORY_CAPTURE;
  HDEVNOTIFY notify{};
  RegisterDeviceNotification(handle, &filter, DEVICE_NOTIFY_SERVICE_HANDLE, &notify);
  service->Start(inArgc, inArgv);
}

DWORD ServiceBase::HandlerEx(DWORD inControl, DWORD inEventType, void* inEventData, void*) {
  ServiceBase* service = gService;
  if (!service) return ERROR_CALL_NOT_IMPLEMENTED;
  switch (inControl) {
    case SERVICE_CONTROL_STOP: service->Stop(); return NO_ERROR;
    case SERVICE_CONTROL_PAUSE: service->Pause(); return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE: service->Continue(); return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN: service->Shutdown(); return NO_ERROR;
    case SERVICE_CONTROL_DEVICEEVENT: service->OnDeviceEvent(inEventType, inEventData); return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE: service->OnSessionChange(inEventType, inEventData); return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void ServiceBase::Report(DWORD inState, bool inZeroCheckpoint, DWORD inWin32ExitCode, DWORD inServiceExitCode,
                         DWORD inWaitHint) {
  std::lock_guard<std::mutex> lock(mStatusLock);
  mStatus.dwCurrentState = inState;
  mStatus.dwWin32ExitCode = inWin32ExitCode;
  mStatus.dwServiceSpecificExitCode = inServiceExitCode;
  mStatus.dwWaitHint = inWaitHint;
  mStatus.dwCheckPoint = inZeroCheckpoint ? 0 : gCheckPoint.fetch_add(1);
  if (mStatusHandle) SetServiceStatus(mStatusHandle, &mStatus);
}

void ServiceBase::SetStatus(DWORD inState, DWORD inWin32ExitCode, DWORD inServiceExitCode, DWORD inWaitHint) {
  Report(inState, inState == SERVICE_RUNNING || inState == SERVICE_STOPPED, inWin32ExitCode, inServiceExitCode,
         inWaitHint);
}

DWORD ServiceBase::GetCurrentState() const {
  std::lock_guard<std::mutex> lock(mStatusLock);
  return mStatus.dwCurrentState;
}

void ServiceBase::Start(DWORD inArgc, char16_t** inArgv) {
  Report(SERVICE_START_PENDING, false);
  if (OnStart(inArgc, inArgv)) {
    Report(SERVICE_RUNNING, true);
  } else {
    Report(SERVICE_STOPPED, true);
  }
}

void ServiceBase::Stop() {
  const DWORD before = GetCurrentState();
  Report(SERVICE_STOP_PENDING, false);
  if (OnStop()) {
    Report(SERVICE_STOPPED, true);
  } else {
    Report(before, before == SERVICE_RUNNING || before == SERVICE_STOPPED);
  }
}

void ServiceBase::Pause() {
  Report(SERVICE_PAUSE_PENDING, false);
  if (OnPause()) {
    Report(SERVICE_PAUSED, false);
  } else {
    Report(SERVICE_RUNNING, true);
  }
}

void ServiceBase::Continue() {
  Report(SERVICE_CONTINUE_PENDING, false);
  if (OnContinue()) {
    Report(SERVICE_RUNNING, true);
  } else {
    Report(SERVICE_PAUSED, false);
  }
}

void ServiceBase::Shutdown() {
  if (OnShutdown()) Report(SERVICE_STOPPED, true);
}

}  // namespace lumora
