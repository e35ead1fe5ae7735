// Arrival and removal of devices, seen as changes of the device records (inotify on their folder).
// Optionally the watcher also follows a folder of V4L2 nodes ("/dev"): a node that comes or goes
// starts a V4L2 scan, whose record changes then arrive like any other.
#pragma once

#include "platform/devices/DeviceRecords.h"

#include <string>
#include <vector>

namespace platform::devices {

enum class DeviceEventKind { Arrival, Removal };

struct DeviceEvent {
  DeviceEventKind mKind;
  DeviceRecord mRecord;  // for a removal, the record as it was last seen
};

class DeviceWatcher {
public:
  DeviceWatcher() = default;
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Starts watching the records folder of the machine root in force (made when missing). The
  // records present now are known without events. With inV4l2Folder, that folder is scanned once
  // and then watched for video nodes.
  DWORD Start(const std::string& inV4l2Folder = {});

  // A descriptor that turns readable when records may have changed, for one poll with other
  // objects. -1 before Start.
  int Fd() const { return mFd; }

  // The arrivals and removals since the last call (or Start), in the order of the records'
  // arrival; removals come before arrivals. A record rewritten with other content counts as a
  // removal and an arrival; an identical rewrite is no event.
  DWORD ReadEvents(std::vector<DeviceEvent>& outEvents);

  // Waits until events arrive or inTimeoutMs passes (negative: no limit), then reads them.
  DWORD WaitEvents(int inTimeoutMs, std::vector<DeviceEvent>& outEvents);

  // The records as last seen, in arrival order.
  const std::vector<DeviceRecord>& Records() const { return mRecords; }

private:
  DWORD Watch();
  void Resync(std::vector<DeviceEvent>& outEvents);

  int mFd = -1;
  int mRecordsWatch = -1;
  int mV4l2Watch = -1;
  std::string mV4l2Folder;
  std::vector<DeviceRecord> mRecords;
};

}  // namespace platform::devices
