#include "platform/devices/DeviceWatcher.h"
#include "platform/ks/KsMedia.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::devices {
namespace {

using com::ERROR_SUCCESS;

DeviceRecord Record(const std::string& inId, const std::string& inName) {
  DeviceRecord record;
  record.mId = inId;
  record.mCategories = {ks::KSCATEGORY_CAPTURE};
  record.mFriendlyName = inName;
  record.mDevicePath = "\\\\?\\root#image#" + inId;
  return record;
}

class DeviceWatcherTest : public ::testing::Test {
protected:
  // Events of the next change, waited for with a wide bound.
  std::vector<DeviceEvent> Next(DeviceWatcher& inWatcher, int inTimeoutMs = 5000) {
    std::vector<DeviceEvent> events;
    EXPECT_EQ(inWatcher.WaitEvents(inTimeoutMs, events), ERROR_SUCCESS);
    return events;
  }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(DeviceWatcherTest, ArrivalsAndRemovalsOfRecords) {
  DeviceRecord present = Record("present", "Present before");
  ASSERT_EQ(WriteDeviceRecord(present), ERROR_SUCCESS);
  DeviceWatcher watcher;
  ASSERT_EQ(watcher.Start(), ERROR_SUCCESS);
  ASSERT_EQ(watcher.Records().size(), 1u);
  EXPECT_TRUE(Next(watcher, 50).empty());  // what was there raises nothing

  DeviceRecord camera = Record("camera", "Lumora Vistaro");
  ASSERT_EQ(WriteDeviceRecord(camera), ERROR_SUCCESS);
  pollfd entry{watcher.Fd(), POLLIN, 0};
  EXPECT_EQ(poll(&entry, 1, 5000), 1);  // one poll can wait on it with other objects
  auto events = Next(watcher);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mKind, DeviceEventKind::Arrival);
  EXPECT_EQ(events[0].mRecord.mFriendlyName, "Lumora Vistaro");

  // The same record written again is no event; another content is a removal and an arrival.
  ASSERT_EQ(WriteDeviceRecord(camera), ERROR_SUCCESS);
  EXPECT_TRUE(Next(watcher, 100).empty());
  camera.mDevicePath = "\\\\?\\root#image#moved";
  ASSERT_EQ(WriteDeviceRecord(camera), ERROR_SUCCESS);
  events = Next(watcher);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].mKind, DeviceEventKind::Removal);
  EXPECT_EQ(events[1].mKind, DeviceEventKind::Arrival);
  EXPECT_EQ(events[1].mRecord.mDevicePath, "\\\\?\\root#image#moved");

  // A removal carries the record as it was.
  ASSERT_EQ(RemoveDeviceRecord("camera"), ERROR_SUCCESS);
  events = Next(watcher);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mKind, DeviceEventKind::Removal);
  EXPECT_EQ(events[0].mRecord.mDevicePath, "\\\\?\\root#image#moved");
  EXPECT_TRUE(events[0].mRecord.InCategory(ks::KSCATEGORY_CAPTURE));
  EXPECT_EQ(watcher.Records().size(), 1u);
}

TEST_F(DeviceWatcherTest, RecordsOfAnotherProcessArrive) {
  DeviceWatcher watcher;
  ASSERT_EQ(watcher.Start(), ERROR_SUCCESS);
  const pid_t pid = fork();
  if (pid == 0) {
    DeviceRecord host = Record("ks-host", "Virtual camera host");
    _exit(WriteDeviceRecord(host) == ERROR_SUCCESS ? 0 : 1);
  }
  int status = -1;
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(10000);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto events = Next(watcher);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mRecord.mId, "ks-host");
}

}  // namespace
}  // namespace platform::devices
