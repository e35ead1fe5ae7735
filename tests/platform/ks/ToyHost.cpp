#include "tests/platform/ks/ToyHost.h"

namespace toy {

KSEVENT ValueChangedEvent() {
  KSEVENT event{};
  event.Set = kToyEventSet;
  event.Id = kEventValueChanged;
  event.Flags = KSEVENT_TYPE_ENABLE;
  return event;
}

KsHostConfig MakeHostConfig(const std::string& inName) {
  KsHostConfig config;
  config.name = inName;
  config.friendlyName = "Toy Camera";
  config.devicePath = "\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  config.description = "A toy camera";
  return config;
}

bool PoolOfToyIsEmpty() {
  return PoolOutstanding(kTagFilter) == 0 && PoolOutstanding(kTagPin) == 0 && PoolOutstanding(kTagEdit) == 0;
}

bool NothingOpen(const KsHost& inHost) {
  KsHostCounters counters = inHost.Counters();
  return counters.connections == 0 && counters.filters == 0 && counters.pins == 0 && counters.queuedBuffers == 0 &&
         counters.eventEntries == 0 && counters.mappedBuffers == 0 && PoolOfToyIsEmpty();
}

ProcessingPump::ProcessingPump(KsHost& ioHost, int inPeriodMs) {
  PKSDEVICE device = ioHost.Device();
  mThread = std::thread([this, device, inPeriodMs] {
    while (!mStop) {
      KsAcquireDevice(device);
      for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(KsDeviceGetFirstChildFilterFactory(device));
           filter != nullptr; filter = KsFilterGetNextSiblingFilter(filter)) {
        KsAcquireControl(filter);
        KsFilterAttemptProcessing(filter, 1);
        KsReleaseControl(filter);
      }
      KsReleaseDevice(device);
      std::this_thread::sleep_for(std::chrono::milliseconds(inPeriodMs));
    }
  });
}

ProcessingPump::~ProcessingPump() {
  mStop = true;
  mThread.join();
}

}  // namespace toy
