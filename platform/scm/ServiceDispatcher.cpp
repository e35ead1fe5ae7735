#include "platform/scm/ServiceDispatcher.h"

#include "platform/registry/WideText.h"
#include "platform/scm/ScmWire.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform::scm {

struct StatusObject {};
struct NotifyObject {
  uint32_t mId = 0;
};

namespace {

struct Control {
  uint32_t mSeq = 0;
  DWORD mControl = 0;
  DWORD mEventType = 0;
  std::vector<uint8_t> mData;
  bool mAnswer = false;  // sent by the supervisor, which waits for the handler's result
};

// The one dispatcher of the process. It lives as long as the process, so a main function that
// outlives the dispatcher still finds its handles (and is told they are no longer valid).
struct Dispatcher {
  std::mutex mLock;
  std::condition_variable mQueueChanged;
  bool mRunning = false;
  int mSocket = -1;
  std::mutex mSendLock;
  int mWake = -1;  // eventfd: the loop looks at its state again
  std::u16string mName;
  std::vector<std::u16string> mArguments;
  std::vector<char16_t*> mArgv;
  LPHANDLER_FUNCTION_EX mHandler = nullptr;
  void* mContext = nullptr;
  SERVICE_STATUS mStatus{};
  bool mStopped = false;
  std::deque<Control> mQueue;
  bool mHandlerBusy = false;
  bool mQuit = false;
  std::set<NotifyObject*> mNotifies;
  uint32_t mNextNotify = 1;
  StatusObject mStatusObject;
  std::atomic<bool> mMainReturned{false};
};

Dispatcher gDispatcher;
volatile sig_atomic_t gTermSignals = 0;
int gSignalWake = -1;

void OnTerm(int) {
  gTermSignals = gTermSignals + 1;
  const uint64_t one = 1;
  const int saved = errno;
  if (gSignalWake >= 0 && write(gSignalWake, &one, sizeof one) < 0) {
  }
  errno = saved;
}

void Wake() {
  const uint64_t one = 1;
  if (gDispatcher.mWake >= 0 && write(gDispatcher.mWake, &one, sizeof one) < 0) {
  }
}

DWORD Send(const wire::Writer& inPacket) {
  std::lock_guard<std::mutex> lock(gDispatcher.mSendLock);
  if (gDispatcher.mSocket < 0) return ERROR_INVALID_HANDLE;
  return wire::SendPacket(gDispatcher.mSocket, inPacket.Data());
}

void HandlerThread() {
  Dispatcher& d = gDispatcher;
  std::unique_lock<std::mutex> lock(d.mLock);
  for (;;) {
    d.mQueueChanged.wait(lock, [&d] { return d.mQuit || !d.mQueue.empty(); });
    if (d.mQuit) return;
    Control control = std::move(d.mQueue.front());
    d.mQueue.pop_front();
    d.mHandlerBusy = true;
    const LPHANDLER_FUNCTION_EX handler = d.mHandler;
    void* context = d.mContext;
    lock.unlock();
    const DWORD result =
        handler ? handler(control.mControl, control.mEventType, control.mData.empty() ? nullptr : control.mData.data(), context)
                : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (control.mAnswer) Send(wire::Writer(wire::Op::ControlDone).U32(control.mSeq).U32(result));
    lock.lock();
    d.mHandlerBusy = false;
    Wake();
  }
}

// A stop the system asks for without the supervisor: SIGTERM, or the supervisor's end.
void RequestStop() {
  Dispatcher& d = gDispatcher;
  std::lock_guard<std::mutex> lock(d.mLock);
  if (d.mStopped || d.mStatus.dwCurrentState == SERVICE_STOP_PENDING) return;
  if (d.mHandler && (d.mStatus.dwControlsAccepted & SERVICE_ACCEPT_STOP)) {
    Control control;
    control.mControl = SERVICE_CONTROL_STOP;
    d.mQueue.push_back(std::move(control));
    d.mQueueChanged.notify_all();
    return;
  }
  // A service that takes no stop ends the way SIGTERM ends any process.
  signal(SIGTERM, SIG_DFL);
  raise(SIGTERM);
}

}  // namespace

DWORD StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYW* inTable) {
  if (!inTable || !inTable[0].lpServiceProc) return ERROR_INVALID_PARAMETER;
  Dispatcher& d = gDispatcher;
  {
    std::lock_guard<std::mutex> lock(d.mLock);
    if (d.mRunning || d.mSocket >= 0) return ERROR_SERVICE_ALREADY_RUNNING;
  }
  int socket = -1;
  if (wire::Connect(socket) != NO_ERROR) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  std::vector<uint8_t> reply;
  if (wire::SendPacket(socket, wire::Writer(wire::Op::Hello).Data()) != NO_ERROR ||
      wire::ReceivePacket(socket, reply) != NO_ERROR) {
    close(socket);
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  }
  wire::Reader reader(reply.data(), reply.size());
  uint32_t result = 0;
  std::u16string name;
  std::vector<std::u16string> arguments;
  if (!reader.U32(result) || result != NO_ERROR || !reader.Text(name) || !reader.Texts(arguments) || !reader.AtEnd()) {
    close(socket);
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  }

  {
    std::lock_guard<std::mutex> lock(d.mLock);
    d.mRunning = true;
    d.mSocket = socket;
    d.mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d.mName = name;
    // The main function gets the service's name first, then the start arguments.
    d.mArguments = {name};
    d.mArguments.insert(d.mArguments.end(), arguments.begin(), arguments.end());
    d.mArgv.clear();
    for (auto& argument : d.mArguments) d.mArgv.push_back(argument.data());
    d.mArgv.push_back(nullptr);
    d.mStatus = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    d.mStopped = false;
    d.mQuit = false;
  }
  gSignalWake = d.mWake;
  struct sigaction action {}, previous {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &previous);

  std::thread handler(HandlerThread);
  const LPSERVICE_MAIN_FUNCTIONW main = inTable[0].lpServiceProc;
  std::thread serviceMain([main, &d] {
    main(static_cast<DWORD>(d.mArgv.size() - 1), d.mArgv.data());
    d.mMainReturned = true;
  });

  int handledSignals = 0;
  bool supervisorGone = false;
  for (;;) {
    pollfd fds[2] = {{d.mWake, POLLIN, 0}, {supervisorGone ? -1 : socket, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      if (read(d.mWake, &count, sizeof count) < 0) {
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::vector<uint8_t> packet;
      if (wire::ReceivePacket(socket, packet) != NO_ERROR) {
        supervisorGone = true;
        RequestStop();
      } else {
        wire::Reader message(packet.data(), packet.size());
        uint32_t op = 0;
        Control control;
        control.mAnswer = true;
        if (message.U32(op) && op == static_cast<uint32_t>(wire::Op::DeliverControl) && message.U32(control.mSeq) &&
            message.U32(control.mControl) && message.U32(control.mEventType) && message.Bytes(control.mData) &&
            message.AtEnd()) {
          std::lock_guard<std::mutex> lock(d.mLock);
          d.mQueue.push_back(std::move(control));
          d.mQueueChanged.notify_all();
        }
      }
    }
    while (handledSignals != gTermSignals) {
      ++handledSignals;
      RequestStop();
    }
    std::lock_guard<std::mutex> lock(d.mLock);
    if (d.mStopped && !d.mHandlerBusy) break;
  }

  {
    std::lock_guard<std::mutex> lock(d.mLock);
    d.mQuit = true;
    d.mQueue.clear();
    d.mQueueChanged.notify_all();
  }
  handler.join();
  // A main function that has not returned yet is left to finish on its own, as the platform does.
  if (d.mMainReturned) {
    serviceMain.join();
  } else {
    serviceMain.detach();
  }
  sigaction(SIGTERM, &previous, nullptr);
  std::lock_guard<std::mutex> lock(d.mLock);
  d.mRunning = false;
  {
    std::lock_guard<std::mutex> send(d.mSendLock);
    close(d.mSocket);
    d.mSocket = -1;
  }
  return NO_ERROR;
}

DWORD RegisterServiceCtrlHandlerEx(std::u16string_view inName, LPHANDLER_FUNCTION_EX inHandler,
                                   void* inContext, SERVICE_STATUS_HANDLE* outStatus) {
  if (!outStatus || !inHandler) return ERROR_INVALID_PARAMETER;
  *outStatus = nullptr;
  Dispatcher& d = gDispatcher;
  std::lock_guard<std::mutex> lock(d.mLock);
  if (!d.mRunning || registry::Fold(inName) != registry::Fold(d.mName)) return ERROR_SERVICE_NOT_IN_EXE;
  d.mHandler = inHandler;
  d.mContext = inContext;
  *outStatus = &d.mStatusObject;
  return NO_ERROR;
}

DWORD SetServiceStatus(SERVICE_STATUS_HANDLE inStatus, const SERVICE_STATUS* inServiceStatus) {
  Dispatcher& d = gDispatcher;
  if (!inServiceStatus) return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(d.mLock);
    if (!d.mRunning || inStatus != &d.mStatusObject) return ERROR_INVALID_HANDLE;
    if (inServiceStatus->dwCurrentState < SERVICE_STOPPED || inServiceStatus->dwCurrentState > SERVICE_PAUSED) {
      return ERROR_INVALID_DATA;
    }
    d.mStatus = *inServiceStatus;
  }
  const DWORD rc = Send(wire::Writer(wire::Op::Status).Status(*inServiceStatus));
  if (inServiceStatus->dwCurrentState == SERVICE_STOPPED) {
    std::lock_guard<std::mutex> lock(d.mLock);
    d.mStopped = true;
    Wake();
  }
  return rc == ERROR_FILE_NOT_FOUND ? NO_ERROR : rc;  // without a supervisor there is no one to tell
}

DWORD RegisterDeviceNotification(SERVICE_STATUS_HANDLE inRecipient, const void* inFilter, DWORD inFlags,
                                 HDEVNOTIFY* outNotify) {
  if (!outNotify) return ERROR_INVALID_PARAMETER;
  *outNotify = nullptr;
  if (!(inFlags & DEVICE_NOTIFY_SERVICE_HANDLE) || !inFilter) return ERROR_INVALID_PARAMETER;
  DWORD head[3];
  std::memcpy(head, inFilter, sizeof head);
  if (head[0] < kDeviceInterfaceHeadSize || head[1] != DBT_DEVTYP_DEVICEINTERFACE) return ERROR_INVALID_DATA;
  com::GUID deviceClass{};
  std::memcpy(&deviceClass, static_cast<const uint8_t*>(inFilter) + 12, sizeof deviceClass);
  Dispatcher& d = gDispatcher;
  auto* notify = new NotifyObject;
  {
    std::lock_guard<std::mutex> lock(d.mLock);
    if (!d.mRunning || inRecipient != &d.mStatusObject) {
      delete notify;
      return ERROR_INVALID_HANDLE;
    }
    notify->mId = d.mNextNotify++;
    d.mNotifies.insert(notify);
  }
  const bool all = inFlags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES;
  Send(wire::Writer(wire::Op::RegisterDevices).U32(notify->mId).U32(all ? 1 : 0).Guid(deviceClass));
  *outNotify = notify;
  return NO_ERROR;
}

DWORD UnregisterDeviceNotification(HDEVNOTIFY inNotify) {
  Dispatcher& d = gDispatcher;
  {
    std::lock_guard<std::mutex> lock(d.mLock);
    if (!d.mNotifies.erase(inNotify)) return ERROR_INVALID_HANDLE;
  }
  Send(wire::Writer(wire::Op::UnregisterDevices).U32(inNotify->mId));
  delete inNotify;
  return NO_ERROR;
}

}  // namespace platform::scm
