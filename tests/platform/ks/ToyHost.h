// What the tests of the host's openers share: bounded waits, the toy camera's host configuration,
// leak checks, and a pump that keeps the toy's running pins processing as the service's frame
// records would.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/ks/KsHost.h"
#include "tests/platform/ks/ToyDriver.h"

namespace toy {

template <typename Predicate>
bool WaitUntil(Predicate inDone, int inMilliseconds = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
  while (!inDone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// The toy's event, to enable.
KSEVENT ValueChangedEvent();

// "Toy Camera" under the root's device path of a virtual camera, opened through the filter proxy.
KsHostConfig MakeHostConfig(const std::string& inName = "toy");

bool PoolOfToyIsEmpty();
// No opening, filter, pin, queued buffer, event entry or mapping of an opener's memory left, and
// no toy memory.
bool NothingOpen(const KsHost& inHost);

// Asks every filter of the host to process every inPeriodMs (only running pins are served).
class ProcessingPump {
public:
  ProcessingPump(KsHost& ioHost, int inPeriodMs);
  ~ProcessingPump();
  ProcessingPump(const ProcessingPump&) = delete;
  ProcessingPump& operator=(const ProcessingPump&) = delete;

private:
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

}  // namespace toy
