// A small driver for the host's tests: one property set (a value to get and set, the caller's
// process facts, a request to process), one event set (raised when the value is set), one output
// pin factory per filter with one RGB24 range, and processing that fills queued buffers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ks/KsFramework.h"
#include "platform/ks/KsPool.h"

namespace toy {

using namespace platform::ks;

inline constexpr GUID kToyPropertySet = MakeGuid("6F1D0A10-2B3C-4D5E-8F60-718293A4B5C6");
inline constexpr GUID kToyEventSet = MakeGuid("6F1D0A11-2B3C-4D5E-8F60-718293A4B5C6");
enum : ULONG {
  kPropertyValue = 1,        // get and set, int32
  kPropertyCallerId = 2,     // get, int64 process id through ZwQueryInformationProcess
  kPropertyCallerName = 3,   // get, UTF-16 name after the last backslash of the image path
  kPropertyProcess = 4,      // set, no data: asks every filter with a running pin to process
  kPropertySetOnly = 5,      // set only
};
inline constexpr ULONG kEventValueChanged = 7;

inline constexpr uint32_t kTagDevice = PoolTag("TDev");
inline constexpr uint32_t kTagFilter = PoolTag("TFlt");
inline constexpr uint32_t kTagPin = PoolTag("TPin");
inline constexpr uint32_t kTagEdit = PoolTag("ShCa");

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 4;
inline constexpr uint32_t kImageSize = kWidth * 3 * kHeight;

NTSTATUS DriverEntry(PDRIVER_OBJECT inDriver, PUNICODE_STRING inRegistryPath);

// A format the pin accepts (subtype RGB24) or, with inOther, one it has no range for.
KS_DATAFORMAT_VIDEOINFOHEADER MakeFormat(bool inOther = false);

// What the driver saw, for the tests.
struct Observations {
  std::mutex mutex;
  std::vector<std::string> transitions;  // "STOP>ACQUIRE", ...
  bool clockSeen = false;
  LONGLONG lastClockTime = 0;
  std::atomic<int> processing{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> processCalls{0};
  std::atomic<bool> holdProcessing{false};  // while set, a process call waits before it returns
  // Set: the next process call to start clears it, marks itself held and waits until released.
  std::atomic<bool> holdNextCall{false};
  std::atomic<bool> callHeld{false};
  std::atomic<bool> releaseHeldCall{false};
  std::atomic<int64_t> picture{0};
  std::atomic<int64_t> dropCount{0};  // written into every filled frame's information
  std::atomic<int64_t> blackFrames{0};  // the first pictures are black, as a starting camera's
  void Reset();
};
Observations& Seen();

}  // namespace toy
