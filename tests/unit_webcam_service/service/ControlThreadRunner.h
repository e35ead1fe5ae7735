// The control thread run inside a test or benchmark program, as the service runs it: a should-stop
// flag, the wake event that makes the thread look at it, and the exit notification. The camera
// host serves its private property set only to the program the service's record names, so the
// program records itself as the service first.
#pragma once

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/sync/Events.h"
#include "unit_webcam_service/service/VistaroControl.h"
#include "vek/Registry.h"
#include "vek/ThreadCallbacks.h"
#include "vek/VirtualCallback.h"

namespace vek::testing {

// Names this program in the service's record (under the machine root in force).
inline bool RecordThisProgramAsTheService() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  return RegistryWriteString(1, MBString("SYSTEM\\CurrentControlSet\\Services\\LumoraVistaroService\\ImagePath"),
                             MBString("\"" + std::string(path, size_t(length)) + "\""));
}

class ControlThreadRunner {
public:
  ControlThreadRunner(lumora::VistaroControl& ioControl, const platform::sync::Handle& inWake)
      : mWake(inWake), mThread([this, &ioControl] {
          ThreadCallbacks callbacks;
          callbacks.mShouldStop = std::make_shared<BoundCallback<std::atomic<bool>*, bool>>(&ReadFlag, &mStop);
          callbacks.mOnExit = std::make_shared<BoundCallback<std::atomic<bool>*, void>>(&SetFlag, &mExited);
          ioControl.ControlThreadMain(callbacks);
        }) {}
  ~ControlThreadRunner() { Stop(); }
  ControlThreadRunner(const ControlThreadRunner&) = delete;
  ControlThreadRunner& operator=(const ControlThreadRunner&) = delete;

  // Asks the thread to stop and waits for it (the teardown included).
  void Stop() {
    if (!mThread.joinable()) return;
    mStop = true;
    platform::sync::SetEvent(mWake);
    mThread.join();
  }
  // The thread has ended (a failed open ends it on its own).
  bool Exited() const { return mExited; }

private:
  static bool ReadFlag(std::atomic<bool>* inFlag) { return inFlag->load(); }
  static void SetFlag(std::atomic<bool>* inFlag) { *inFlag = true; }

  const platform::sync::Handle& mWake;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mExited{false};
  std::thread mThread;
};

}  // namespace vek::testing
