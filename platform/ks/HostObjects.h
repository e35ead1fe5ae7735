// The host's own side of the framework objects (internal to the host library).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/ks/KsFramework.h"
#include "platform/ks/KsWire.h"
#include "platform/sync/Handle.h"

namespace platform::ks {
class KsHost;
}

namespace platform::ks::detail {

class HostCore;

class Bag {
public:
  NTSTATUS Add(void* inItem, PFNKSFREE inFree);
  bool Contains(void* inItem);
  ULONG Remove(void* inItem, bool inFree);
  // Frees every item, newest first. Called with no host lock held: free routines may take the
  // driver's locks.
  void FreeAll();

private:
  std::mutex mMutex;
  std::vector<std::pair<void*, PFNKSFREE>> mItems;
};

// Who opened the device: taken from the connection, never from a message.
struct Caller {
  int64_t processId = 0;
  uint32_t userId = 0;
  std::string executable;  // full path, empty when it could not be read
};

struct EventEntry {
  KSEVENT_ENTRY entry;
  GUID set;
  const KSEVENT_ITEM* item;
  uint64_t cookie;
  sync::Handle event;
};

// One mapping of an opener's buffer memory (a sealed memfd), known by the file's identity. The
// host's count of live mappings follows it.
struct BufferMapping {
  BufferMapping(dev_t inDevice, ino_t inInode, void* inData, size_t inSize, std::atomic<long>& ioLive)
      : device(inDevice), inode(inInode), data(inData), size(inSize), live(ioLive) {
    ++live;
  }
  ~BufferMapping();
  BufferMapping(const BufferMapping&) = delete;
  BufferMapping& operator=(const BufferMapping&) = delete;
  dev_t device;
  ino_t inode;
  void* data;
  size_t size;
  std::atomic<long>& live;
};

// The mappings of an opening's buffers. An opener queues the same few buffers again and again:
// each stays mapped from its first queueing until the opening ends or later buffers push it out,
// so a frame costs no mapping, unmapping or page faults. Only the opening's own thread uses it.
class BufferMappings {
public:
  // The mapping (read and write, shared) of at least inSize bytes of the memory behind inFd, whose
  // fstat is inInfo; made when that memory is not mapped yet, keeping at most inLimit mappings.
  // Null when it cannot be mapped. ioLive counts the mappings that exist.
  std::shared_ptr<BufferMapping> Map(int inFd, const struct stat& inInfo, uint32_t inSize, size_t inLimit,
                                     std::atomic<long>& ioLive);
  // Unmaps what no queued buffer holds any more (the opening ends).
  void Clear() { mMappings.clear(); }

private:
  std::vector<std::shared_ptr<BufferMapping>> mMappings;  // the most recently used last
};

// A buffer an opener queued: its memory is the opener's sealed memfd, mapped here (the mapping is
// shared with later queueings of the same memory). The seal keeps the opener from shrinking it
// under the mapping.
struct QueuedBuffer {
  uint64_t id = 0;
  uint32_t size = 0;
  bool fromBoard = false;  // taken from the pin's return board (id < its slots)
  std::shared_ptr<BufferMapping> mapping;
  void* data = nullptr;
  std::vector<uint64_t> header;  // the stream header and its extensions, 8-byte aligned
  KSSTREAM_POINTER pointer{};
};

// The pin's return board, mapped read and write: the opener stores a buffer's size in the word of
// its id to queue it again; the host swaps the word back to 0 as it takes the buffer. Not counted
// with the buffers' mappings.
struct ReturnBoard {
  ReturnBoard(void* inData, size_t inBytes, uint32_t inSlots)
      : data(static_cast<uint32_t*>(inData)), bytes(inBytes), slots(inSlots), queued(inSlots, false) {}
  ~ReturnBoard();
  ReturnBoard(const ReturnBoard&) = delete;
  ReturnBoard& operator=(const ReturnBoard&) = delete;
  uint32_t* data;
  size_t bytes;
  uint32_t slots;
  std::vector<bool> queued;  // taken and not completed yet: a second hand-back is ignored
};

class FilterFactoryObject {
public:
  KSFILTERFACTORY pub{};
  Bag bag;
  DeviceObject* device = nullptr;
  std::vector<FilterObject*> filters;  // open filters in order of creation (device mutex)
};

class DeviceObject {
public:
  KSDEVICE pub{};
  Bag bag;
  std::recursive_mutex mutex;
  HostCore* core = nullptr;
  std::vector<std::unique_ptr<FilterFactoryObject>> factories;
};

struct PinFactory {
  KSPIN_DESCRIPTOR_EX descriptor;
  std::vector<PinObject*> pins;  // instances in order of creation (device and control mutex)
};

class Connection;

class FilterObject : public std::enable_shared_from_this<FilterObject> {
public:
  KSFILTER pub{};
  Bag bag;
  FilterFactoryObject* factory = nullptr;
  Connection* connection = nullptr;  // for completions; cleared when the opening goes
  std::recursive_mutex control;
  // Grows under the control and process mutexes; a deque, so pins keep pointing at their
  // factory's descriptor when more factories come.
  std::deque<PinFactory> pinFactories;

  std::mutex eventsMutex;  // never held while driver code runs
  std::vector<std::unique_ptr<EventEntry>> events;

  std::mutex processMutex;  // held while the filter processes
  std::atomic<bool> processPending{false};
  // A worker processing the filter (workerRunning) runs it once more when another worker was
  // handed it meanwhile (workerAgain), so that one never waits on the process mutex while other
  // filters' frames wait for a worker. Both under workerMutex.
  std::mutex workerMutex;
  bool workerRunning = false;
  bool workerAgain = false;
  std::atomic<bool> closing{false};
};

class PinObject {
public:
  KSPIN pub{};
  Bag bag;
  FilterObject* filter = nullptr;
  uint32_t handle = 0;  // the opener's name for the pin
  bool hasClock = false;
  std::mutex processing;  // KsPinAcquireProcessingMutex
  std::vector<uint64_t> format;  // the connection format, 8-byte aligned

  std::mutex buffersMutex;
  std::deque<std::unique_ptr<QueuedBuffer>> buffers;

  // The memory the opener gave for each of its buffer ids, oldest first: given once, it serves
  // every later queueing of that id on this pin, so a frame passes no descriptor. Only the
  // opening's own thread changes it (under memoryMutex, which the worker takes to read it for the
  // return board); it goes with the pin.
  std::mutex memoryMutex;
  std::vector<std::pair<uint64_t, std::shared_ptr<BufferMapping>>> memory;

  // Set once by the opening's thread under the filter's process mutex; read and changed while the
  // filter processes.
  std::unique_ptr<ReturnBoard> board;
};

// One opening of the device: its socket, caller and filter.
class Connection {
public:
  explicit Connection(int inFd) : channel(inFd, wire::Side::Host) {}
  wire::Channel channel;
  Caller caller;
  std::shared_ptr<FilterObject> filter;
  std::vector<std::unique_ptr<PinObject>> pins;  // (owned here; linked into the filter's factories)
  uint32_t nextPinHandle = 1;
  BufferMappings mappings;  // of the memory its pins were given (queued buffers hold a share)
  bool largeRequest = false;  // the request just served held much memory: give it back
};

// Host-wide state the framework functions reach through their objects.
class HostCore {
public:
  virtual ~HostCore() = default;
  virtual void QueueProcessing(const std::shared_ptr<FilterObject>& inFilter) = 0;
  virtual LONGLONG ClockTime() = 0;
  virtual void CountEvent() = 0;
};

// The opener whose request the calling thread serves (null outside requests).
const Caller* CurrentCaller();
class CallerScope {
public:
  explicit CallerScope(const Caller* inCaller);
  ~CallerScope();

private:
  const Caller* mPrevious;
};

}  // namespace platform::ks::detail

namespace platform::ks {
// What DriverEntry receives: the host reads the descriptor KsInitializeDriver stores.
struct DRIVER_OBJECT {
  const KSDEVICE_DESCRIPTOR* descriptor = nullptr;
};
}  // namespace platform::ks
