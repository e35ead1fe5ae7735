// The host's implementation, shared by the files that serve connections, properties, events and
// pins (internal to the host library).
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <thread>
#include <unordered_map>
#include <vector>
#include <utility>

#include "platform/ks/KsHost.h"
#include "platform/debug/DebugOutput.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/ks/HostObjects.h"
#include "platform/ks/KsPool.h"
#include "platform/ks/KsSections.h"
#include "platform/ks/KsWire.h"
#include "platform/machine/MachineRoot.h"
#include "platform/sync/SyncCodes.h"

namespace platform::ks {

using namespace detail;

namespace host {

inline constexpr size_t kMaxFormatSize = wire::kMaxFormatBytes;
inline constexpr size_t kMaxHeaderSize = wire::kMaxStreamHeaderBytes;
// A request above this much memory is followed by giving free memory back to the system.
inline constexpr size_t kLargeRequestBytes = 256u << 10;
// How often the listener looks at the connections' deadlines: a quarter of the deadline, within
// these bounds (every wake of an idle host costs CPU while it streams).
inline constexpr int kMinWatchPeriodMs = 50;
inline constexpr int kMaxWatchPeriodMs = 1000;
// How long the listener rests after an accept that failed.
inline constexpr int kAcceptBackOffMs = 100;
// Workers that process filters: never one alone, since a worker sending a completion to an opener
// that stopped reading waits until the deadline cuts it off, and the other openers' frames must
// not wait with it; more than the few processors a host is given buys nothing.
inline constexpr int kMinWorkers = 2;
inline constexpr int kMaxWorkers = 4;

inline LONGLONG MonotonicTime() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<LONGLONG>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

inline std::vector<uint8_t> ReplyPayload(NTSTATUS inStatus, ULONG inInformation, const void* inData = nullptr,
                                  size_t inSize = 0) {
  wire::Writer writer;
  writer.Put(static_cast<int32_t>(inStatus)).Put(static_cast<uint32_t>(inInformation)).PutBytes(inData, inSize);
  return writer.Bytes();
}

inline bool SameFormatGuids(const KSDATAFORMAT& inA, const KSDATARANGE& inB) {
  return inA.MajorFormat == inB.MajorFormat && inA.SubFormat == inB.SubFormat && inA.Specifier == inB.Specifier;
}

// Processing of another opening's filter asked for while a connection's thread serves a request
// (the service's frame for a client): handed to the workers once the reply is out, so the reply
// leaves before a worker competes with it for the processor, and never run inside the request,
// whose caller may hold the device and control mutexes. The opening's own filter goes to the
// workers at once.
struct DeferredProcessing {
  const void* host = nullptr;
  const FilterObject* ownFilter = nullptr;
  std::vector<std::shared_ptr<FilterObject>>* filters = nullptr;
};
inline thread_local DeferredProcessing tDeferredProcessing;

inline bool ValidName(const std::string& inName) {
  if (inName.empty() || inName.size() > 40) return false;
  return std::all_of(inName.begin(), inName.end(), [](char inC) {
    return (inC >= 'a' && inC <= 'z') || (inC >= 'A' && inC <= 'Z') || (inC >= '0' && inC <= '9') || inC == '-' ||
           inC == '_';
  });
}

}  // namespace host

using namespace host;

class KsHost::Impl : public HostCore {
public:
  explicit Impl(KsHostConfig inConfig) : mConfig(std::move(inConfig)) {
    if (!mConfig.clock) mConfig.clock = MonotonicTime;
    mDevice.pub.Bag = &mDevice.bag;
    mDevice.pub.Host = &mDevice;
    mDevice.core = this;
  }

  ~Impl() override { Stop(); }

  // HostCore
  void QueueProcessing(const std::shared_ptr<FilterObject>& inFilter) override;
  LONGLONG ClockTime() override { return mConfig.clock(); }
  void CountEvent() override { ++mEventsGenerated; }

  NTSTATUS Load(DriverEntryRoutine inDriverEntry);
  int Start();
  // KsHost::RemoveLeftovers.
  int RemoveLeftoversOnly();
  int ConnectLoopback();
  void Stop();
  KsHostCounters Counters();

  std::string SocketPath() const { return mSocketPath; }
  std::string RecordPath() const { return mRecordPath; }
  PKSDEVICE Device() { return &mDevice.pub; }

private:
  struct Served {
    std::shared_ptr<Connection> connection;
    std::thread thread;
    bool closed = false;  // its descriptor is closed (connections mutex)
    bool cut = false;     // ended for a message past its deadline (connections mutex)
  };

  // ---- connections

  void AcceptLoop();
  // Answers a connection the host will not serve, and closes it.
  void Refuse(int inFd);
  // Ends connections whose message has taken longer than the deadline, and joins the threads of
  // those that ended.
  void WatchConnections();
  // Serves the connection, or refuses it when the caller may not have another opening now.
  void Serve(int inFd);
  // The limits of openings, for a caller whose identity is known or not (connections mutex held).
  bool Admits(const Caller& inCaller, bool inKnown) const;
  // Joins the threads of openings that ended (connections mutex held).
  void ReapFinished();
  // False when the peer's credentials could not be read.
  static bool ReadCaller(int inFd, Caller& outCaller);
  // One line of the opener's doing, when openings are logged.
  void LogOpening(const Caller& inCaller, const std::string& inWhat) const;
  // "YUY2 640x360 at 30.00 fps" for a video format; empty for other formats.
  static std::string DescribeStreamFormat(const KSDATAFORMAT* inFormat);
  void ServeConnection(Connection& ioConnection);
  IRP MakeIrp(const Connection& inConnection, FilterObject* inFilter, PinObject* inPin = nullptr);

  // ---- the opening's filter

  std::vector<uint8_t> Open(Connection& ioConnection, wire::Reader& inReader);
  void CloseOpening(Connection& ioConnection);

  // ---- properties

  std::vector<uint8_t> Property(Connection& ioConnection, wire::Reader& inReader);
  NTSTATUS DriverProperty(FilterObject& inFilter, IRP& ioIrp, KSPROPERTY* inProperty, ULONG inPropertyLength,
                          void* ioData, ULONG inDataLength);
  // Copies an answer of a host-handled get into the caller's buffer with the size-query rules.
  static NTSTATUS Answer(IRP& ioIrp, void* outData, ULONG inDataLength, const void* inAnswer, size_t inSize);
  NTSTATUS PinProperty(Connection& ioConnection, FilterObject& inFilter, IRP& ioIrp,
                       std::vector<uint64_t>& inPropertyCopy, ULONG inPropertyLength, void* ioData,
                       ULONG inDataLength);
  // The caller's ranges follow the KSP_PIN as a KSMULTIPLE_ITEM; the first of the caller's ranges
  // for which the pin's intersect handler finds a format wins.
  NTSTATUS Intersect(FilterObject& inFilter, PinFactory& inFactory, IRP& ioIrp, std::vector<uint64_t>& inPropertyCopy,
                     ULONG inPropertyLength, void* ioData, ULONG inDataLength);

  // ---- events

  std::vector<uint8_t> EnableEvent(Connection& ioConnection, wire::Reader& inReader, sync::Handle& ioEvent);

  std::vector<uint8_t> DisableEvent(Connection& ioConnection, wire::Reader& inReader);
  void DropEvents(FilterObject& ioFilter);

  // ---- pins

  PinObject* FindPin(Connection& ioConnection, uint32_t inHandle);

  std::vector<uint8_t> CreatePin(Connection& ioConnection, wire::Reader& inReader);
  // Walks the pin one state at a time towards the target (control mutex held by the caller).
  NTSTATUS WalkState(Connection& ioConnection, PinObject& ioPin, KSSTATE inTarget);

  std::vector<uint8_t> SetPinState(Connection& ioConnection, wire::Reader& inReader);
  // Completes every queued buffer as cancelled (the queue empties when a pin stops).
  void FlushBuffers(Connection& ioConnection, PinObject& ioPin);

  std::vector<uint8_t> ClosePinRequest(Connection& ioConnection, wire::Reader& inReader);
  void ClosePin(Connection& ioConnection, PinObject* ioPin, bool inOrderly);

  std::vector<uint8_t> QueueBuffer(Connection& ioConnection, wire::Reader& inReader, int& ioDescriptor);
  // A queued buffer of inSize bytes of the memory, with the opener's stream header (or a fresh one
  // when inHeader is null).
  static std::unique_ptr<QueuedBuffer> MakeBuffer(PinObject& ioPin, uint64_t inId, uint32_t inSize,
                                                  std::shared_ptr<BufferMapping> inMemory, const void* inHeader);
  std::vector<uint8_t> GiveReturnBoard(Connection& ioConnection, wire::Reader& inReader, int& ioDescriptor);
  // Queues what the opener handed back on the pin's return board (process mutex held); a buffer
  // that cannot be queued completes at once with the reason.
  void TakeReturnedBuffers(FilterObject& ioFilter, PinObject& ioPin);
  // Buffers the opening's pins hold (only its own thread adds any).
  static size_t QueuedBuffersOf(Connection& inConnection);
  // Buffer ids whose memory the opening's pins keep.
  static size_t BufferMemoryOf(const Connection& inConnection);
  void SendCompletion(Connection& ioConnection, PinObject& inPin, QueuedBuffer& inBuffer, NTSTATUS inStatus,
                      ULONG inBytesUsed);

  // ---- processing

  void WorkLoop();
  void Process(FilterObject& ioFilter);
  // Process with the filter's process mutex held by the caller.
  void ProcessLocked(FilterObject& ioFilter);
  // Runs the processing a request of this thread asked for, now that its reply is out: a filter
  // that is processing elsewhere goes to the worker.
  void RunDeferred(std::vector<std::shared_ptr<FilterObject>>& ioFilters);

  // ---- device record and socket

  // Under the start lock: takes the device's socket over unless a live host answers on it
  // (EADDRINUSE), removing what a host that died left, then listens and writes the record.
  // The socket's address worked out and inStep run on it under the lock of the sockets' folder.
  int UnderFolderLock(const std::function<int(const sockaddr_un&)>& inStep);
  int Listen(const sockaddr_un& inAddress);
  // Whether a host answers on the socket (the file alone proves nothing: a host that died leaves
  // it): 0 when none does, EADDRINUSE when one does.
  static int ProbeSocket(const sockaddr_un& inAddress);
  // What a host of this device that died left: its socket, its device record and the client
  // sections nobody holds.
  void RemoveLeftovers();
  int WriteRecord();
  void CloseListener();

  KsHostConfig mConfig;
  DRIVER_OBJECT mDriver;
  DeviceObject mDevice;
  bool mLoaded = false;
  std::atomic<bool> mStopping{false};
  std::atomic<bool> mStopped{false};

  int mListenFd = -1;
  int mStopFd = -1;
  int mSpareFd = -1;  // given up to accept and refuse a connection when the descriptor table is full
  std::string mSocketPath;
  std::string mRecordId;
  std::string mRecordPath;
  std::thread mAcceptThread;

  std::mutex mConnectionsMutex;
  std::list<std::unique_ptr<Served>> mConnections;
  std::unordered_map<uint32_t, int> mOpeningsByUser;  // live openings per user id (connections mutex)

  std::mutex mWorkMutex;
  std::condition_variable mWorkReady;
  std::deque<std::shared_ptr<FilterObject>> mWork;
  bool mWorkerStop = false;
  // Each opening's processing still runs one call at a time (its filter's process mutex), but many
  // clients' frames are copied side by side.
  std::vector<std::thread> mWorkers;

  std::atomic<long> mLiveConnections{0}, mLiveFilters{0}, mLivePins{0}, mLiveBuffers{0}, mLiveEventEntries{0},
      mEventsGenerated{0}, mProcessCalls{0}, mRefusedConnections{0}, mLiveMappings{0};
};

}  // namespace platform::ks
