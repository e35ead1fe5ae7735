#include "platform/devices/DeviceWatcher.h"

#include "platform/devices/V4l2Scan.h"
#include "platform/machine/MachineRoot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform::devices {

namespace {

constexpr uint32_t kRecordEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kNodeEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM;

DWORD WatcherErrorFromErrno(int inErr) {
  return inErr == EACCES || inErr == EPERM ? com::ERROR_ACCESS_DENIED : com::ERROR_GEN_FAILURE;
}

}  // namespace

DeviceWatcher::~DeviceWatcher() {
  if (mFd >= 0) close(mFd);
}

DWORD DeviceWatcher::Start(const std::string& inV4l2Folder) {
  if (mFd >= 0) return com::ERROR_INVALID_PARAMETER;
  mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (mFd < 0) return WatcherErrorFromErrno(errno);
  mV4l2Folder = inV4l2Folder;
  if (DWORD status = Watch()) return status;
  if (!mV4l2Folder.empty()) {
    mV4l2Watch = inotify_add_watch(mFd, mV4l2Folder.c_str(), kNodeEvents);
    if (mV4l2Watch < 0) return WatcherErrorFromErrno(errno);
    ScanV4l2Devices(mV4l2Folder);
  }
  mRecords = ListDeviceRecords();
  return com::ERROR_SUCCESS;
}

DWORD DeviceWatcher::Watch() {
  if (int err = machine::MakeFolder("devices")) return WatcherErrorFromErrno(err);
  mRecordsWatch = inotify_add_watch(mFd, DevicesFolder().c_str(), kRecordEvents);
  return mRecordsWatch < 0 ? WatcherErrorFromErrno(errno) : com::ERROR_SUCCESS;
}

void DeviceWatcher::Resync(std::vector<DeviceEvent>& outEvents) {
  std::vector<DeviceRecord> now = ListDeviceRecords();
  std::map<std::string, const DeviceRecord*> current;
  for (const auto& record : now) current[record.mId] = &record;
  std::map<std::string, const DeviceRecord*> previous;
  for (const auto& record : mRecords) previous[record.mId] = &record;

  for (const auto& record : mRecords) {
    auto found = current.find(record.mId);
    if (found == current.end() || !(*found->second == record))
      outEvents.push_back({DeviceEventKind::Removal, record});
  }
  for (const auto& record : now) {
    auto found = previous.find(record.mId);
    if (found == previous.end() || !(*found->second == record))
      outEvents.push_back({DeviceEventKind::Arrival, record});
  }
  mRecords = std::move(now);
}

DWORD DeviceWatcher::ReadEvents(std::vector<DeviceEvent>& outEvents) {
  outEvents.clear();
  if (mFd < 0) return com::ERROR_INVALID_HANDLE;
  bool records = false;
  bool nodes = false;
  alignas(inotify_event) char buffer[8192];
  while (true) {
    const ssize_t n = read(mFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        records = nodes = true;
      } else if (event->wd == mRecordsWatch) {
        records = true;
        if (event->mask & IN_IGNORED) mRecordsWatch = -1;  // the folder went away
      } else if (event->wd == mV4l2Watch && event->len > 0 &&
                 std::string_view(event->name).substr(0, 5) == "video") {
        nodes = true;
      }
    }
  }
  if (mRecordsWatch < 0 && Watch() == com::ERROR_SUCCESS) records = true;
  if (nodes && !mV4l2Folder.empty()) {
    ScanV4l2Devices(mV4l2Folder);
    records = true;
  }
  if (records) Resync(outEvents);
  return com::ERROR_SUCCESS;
}

DWORD DeviceWatcher::WaitEvents(int inTimeoutMs, std::vector<DeviceEvent>& outEvents) {
  outEvents.clear();
  if (mFd < 0) return com::ERROR_INVALID_HANDLE;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(inTimeoutMs, 0));
  pollfd entry{mFd, POLLIN, 0};
  while (true) {
    int left = inTimeoutMs;
    if (inTimeoutMs > 0) {
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      left = static_cast<int>(std::max<int64_t>(remaining.count(), 0));
    }
    const int ready = poll(&entry, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return WatcherErrorFromErrno(errno);
    if (ready == 0) return com::ERROR_SUCCESS;
    if (DWORD status = ReadEvents(outEvents)) return status;
    // Activity that changed nothing (a temporary file, an identical rewrite) waits on.
    if (!outEvents.empty() || left == 0) return com::ERROR_SUCCESS;
  }
}

}  // namespace platform::devices
