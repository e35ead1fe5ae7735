// A small base for a service program: the dispatcher connection, the control handler, status
// reports with the process-wide checkpoint counter, and the virtual operations a service fills in.
#pragma once

#include "platform/scm/ScmTypes.h"

#include <mutex>

namespace lumora {

class ServiceBase {
public:
  using DWORD = platform::com::DWORD;

  ServiceBase(const char16_t* inServiceName, bool inCanStop, bool inCanShutdown, bool inCanPauseContinue,
              bool inCanSessionChange);
  virtual ~ServiceBase();
  ServiceBase(const ServiceBase&) = delete;
  ServiceBase& operator=(const ServiceBase&) = delete;

  // Connects to the dispatcher with this object as the running service; returns once the service
  // has stopped. False with no service name or when the dispatcher did not run.
  bool Run();

  void SetStatus(DWORD inState, DWORD inWin32ExitCode = 0, DWORD inServiceExitCode = 0, DWORD inWaitHint = 0);
  DWORD GetCurrentState() const;
  DWORD GetControlsAccepted() const { return mStatus.dwControlsAccepted; }

  void Start(DWORD inArgc, char16_t** inArgv);
  void Stop();
  void Pause();
  void Continue();
  void Shutdown();

protected:
  virtual bool OnStart(DWORD inArgc, char16_t** inArgv) = 0;
  virtual bool OnStop() { return true; }
  virtual bool OnPause() { return true; }
  virtual bool OnContinue() { return true; }
  virtual bool OnShutdown() { return true; }
  virtual bool OnSessionChange(DWORD, void*) { return true; }
  virtual bool OnDeviceEvent(DWORD, void*) { return true; }

  // Cleared when the service cannot run: Run then refuses to start the dispatcher.
  const char16_t* mServiceName;

private:
  static void ServiceMain(DWORD inArgc, char16_t** inArgv);
  static DWORD HandlerEx(DWORD inControl, DWORD inEventType, void* inEventData, void* inContext);
  // Reports inState; the checkpoint is 0 when inZeroCheckpoint, else the counter's next value.
  void Report(DWORD inState, bool inZeroCheckpoint, DWORD inWin32ExitCode = 0, DWORD inServiceExitCode = 0,
              DWORD inWaitHint = 0);

  platform::scm::SERVICE_STATUS mStatus{};
  platform::scm::SERVICE_STATUS_HANDLE mStatusHandle{};
  mutable std::mutex mStatusLock;
};

}  // namespace lumora
