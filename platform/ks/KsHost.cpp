#include "platform/ks/KsHost.h"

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
#include <vector>
#include <utility>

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

namespace detail {
QueuedBuffer::~QueuedBuffer() {
  if (data != nullptr) ::munmap(data, size);
  if (fd >= 0) ::close(fd);
}
}  // namespace detail

namespace {

constexpr size_t kMaxFormatSize = wire::kMaxFormatBytes;
constexpr size_t kMaxHeaderSize = wire::kMaxStreamHeaderBytes;
// A request above this much memory is followed by giving free memory back to the system.
constexpr size_t kLargeRequestBytes = 256u << 10;
// How often the listener looks at the connections' deadlines, and how long it rests after an
// accept that failed.
constexpr int kWatchPeriodMs = 250;
constexpr int kAcceptBackOffMs = 100;

LONGLONG MonotonicTime() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<LONGLONG>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

std::vector<uint8_t> ReplyPayload(NTSTATUS inStatus, ULONG inInformation, const void* inData = nullptr,
                                  size_t inSize = 0) {
  wire::Writer writer;
  writer.Put(static_cast<int32_t>(inStatus)).Put(static_cast<uint32_t>(inInformation)).PutBytes(inData, inSize);
  return writer.Bytes();
}

bool SameFormatGuids(const KSDATAFORMAT& inA, const KSDATARANGE& inB) {
  return inA.MajorFormat == inB.MajorFormat && inA.SubFormat == inB.SubFormat && inA.Specifier == inB.Specifier;
}

bool ValidName(const std::string& inName) {
  if (inName.empty() || inName.size() > 40) return false;
  return std::all_of(inName.begin(), inName.end(), [](char inC) {
    return (inC >= 'a' && inC <= 'z') || (inC >= 'A' && inC <= 'Z') || (inC >= '0' && inC <= '9') || inC == '-' ||
           inC == '_';
  });
}

}  // namespace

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
  void QueueProcessing(const std::shared_ptr<FilterObject>& inFilter) override {
    {
      std::lock_guard lock(mWorkMutex);
      mWork.push_back(inFilter);
    }
    mWorkReady.notify_one();
  }
  LONGLONG ClockTime() override { return mConfig.clock(); }
  void CountEvent() override { ++mEventsGenerated; }

  NTSTATUS Load(DriverEntryRoutine inDriverEntry) {
    if (mLoaded) return STATUS_INVALID_DEVICE_STATE;
    if (!ValidName(mConfig.name)) return STATUS_INVALID_PARAMETER;
    char16_t path[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Vek";
    UNICODE_STRING registryPath{static_cast<USHORT>((sizeof path / sizeof path[0] - 1) * 2), sizeof path, path};
    NTSTATUS status = inDriverEntry(&mDriver, &registryPath);
    if (!NT_SUCCESS(status)) return status;
    const KSDEVICE_DESCRIPTOR* descriptor = mDriver.descriptor;
    if (descriptor == nullptr || descriptor->FilterDescriptorsCount == 0) return STATUS_INVALID_PARAMETER;
    mDevice.pub.Descriptor = descriptor;
    for (ULONG i = 0; i < descriptor->FilterDescriptorsCount; ++i) {
      auto factory = std::make_unique<FilterFactoryObject>();
      factory->pub.FilterDescriptor = descriptor->FilterDescriptors[i];
      factory->pub.Bag = &factory->bag;
      factory->pub.Host = factory.get();
      factory->device = &mDevice;
      mDevice.factories.push_back(std::move(factory));
    }
    mWorker = std::thread([this] { WorkLoop(); });
    mLoaded = true;
    if (descriptor->Dispatch != nullptr && descriptor->Dispatch->Add != nullptr) {
      status = descriptor->Dispatch->Add(&mDevice.pub);
      if (!NT_SUCCESS(status)) return status;
    }
    if (descriptor->Dispatch != nullptr && descriptor->Dispatch->Start != nullptr) {
      IRP irp{};
      status = descriptor->Dispatch->Start(&mDevice.pub, &irp);
      if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
  }

  int Start() {
    if (!mLoaded) return EINVAL;
    if (mListenFd >= 0) return EALREADY;
    if (int error = machine::EnsureRoot(); error != 0) return error;
    if (int error = machine::MakeFolder("ks"); error != 0) return error;
    mSocketPath = machine::SubPath("ks/" + mConfig.name + ".sock");
    sockaddr_un address{};
    if (mSocketPath.empty() || mSocketPath.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, mSocketPath.c_str(), mSocketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    ::unlink(mSocketPath.c_str());  // a socket left by a host that died
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(mSocketPath.c_str(), machine::ObjectMode()) != 0 || ::listen(fd, 16) != 0) {
      int error = errno;
      ::close(fd);
      ::unlink(mSocketPath.c_str());
      return error;
    }
    mListenFd = fd;
    mStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mSpareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (int error = WriteRecord(); error != 0) {
      CloseListener();
      return error;
    }
    mAcceptThread = std::thread([this] { AcceptLoop(); });
    return 0;
  }

  int ConnectLoopback() {
    if (!mLoaded || mStopping) return -1;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    if (mLiveConnections.load() >= mConfig.maxConnections) {
      Refuse(fds[0]);
    } else {
      Serve(fds[0]);
    }
    return fds[1];
  }

  void Stop() {
    if (mStopped.exchange(true)) return;
    mStopping = true;
    if (mStopFd >= 0) {
      uint64_t one = 1;
      (void)!::write(mStopFd, &one, sizeof one);
    }
    if (mAcceptThread.joinable()) mAcceptThread.join();
    CloseListener();
    {
      std::lock_guard lock(mConnectionsMutex);
      for (auto& entry : mConnections) {
        if (!entry->closed) ::shutdown(entry->connection->channel.Fd(), SHUT_RDWR);
      }
    }
    for (;;) {
      std::unique_ptr<Served> served;
      {
        std::lock_guard lock(mConnectionsMutex);
        if (mConnections.empty()) break;
        served = std::move(mConnections.front());
        mConnections.pop_front();
      }
      if (served->thread.joinable()) served->thread.join();
    }
    if (!mRecordId.empty()) devices::RemoveDeviceRecord(mRecordId);
    if (mWorker.joinable()) {
      {
        std::lock_guard lock(mWorkMutex);
        mWorkerStop = true;
      }
      mWorkReady.notify_all();
      mWorker.join();
    }
    if (mLoaded) {
      const KSDEVICE_DESCRIPTOR* descriptor = mDevice.pub.Descriptor;
      if (descriptor->Dispatch != nullptr && descriptor->Dispatch->Remove != nullptr) {
        IRP irp{};
        descriptor->Dispatch->Remove(&mDevice.pub, &irp);
      }
      for (auto& factory : mDevice.factories) factory->bag.FreeAll();
      mDevice.bag.FreeAll();
    }
  }

  KsHostCounters Counters() {
    KsHostCounters counters;
    counters.connections = mLiveConnections.load();
    counters.filters = mLiveFilters.load();
    counters.pins = mLivePins.load();
    counters.queuedBuffers = mLiveBuffers.load();
    counters.eventEntries = mLiveEventEntries.load();
    counters.eventsGenerated = mEventsGenerated.load();
    counters.processCalls = mProcessCalls.load();
    counters.refusedConnections = mRefusedConnections.load();
    return counters;
  }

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

  void AcceptLoop() {
    pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mStopFd, POLLIN, 0}};
    for (;;) {
      int ready = ::poll(fds, 2, kWatchPeriodMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      WatchConnections();
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (mLiveConnections.load() >= mConfig.maxConnections) {
          Refuse(fd);
        } else {
          Serve(fd);
        }
        continue;
      }
      const int error = errno;
      if (error == EINTR || error == EAGAIN || error == ECONNABORTED) continue;
      if ((error == EMFILE || error == ENFILE) && mSpareFd >= 0) {
        // The table is full: the spare descriptor makes room to take the waiting connection off
        // the queue and refuse it, so the listener neither spins on it nor leaves it hanging.
        ::close(mSpareFd);
        mSpareFd = -1;
        int waiting = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (waiting >= 0) Refuse(waiting);
        mSpareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (waiting >= 0 && mSpareFd >= 0) continue;  // one connection dealt with: no spinning
      }
      // Otherwise wait a little before the next try (or until stopped).
      pollfd stop{mStopFd, POLLIN, 0};
      if (::poll(&stop, 1, kAcceptBackOffMs) > 0) return;
    }
  }

  // Answers a connection the host will not serve, and closes it.
  void Refuse(int inFd) {
    ++mRefusedConnections;
    int flags = ::fcntl(inFd, F_GETFL);
    if (flags >= 0) ::fcntl(inFd, F_SETFL, flags | O_NONBLOCK);  // never wait on the refused
    wire::Channel channel(inFd, wire::Side::Host);
    wire::Writer refusal;
    refusal.Put(static_cast<int32_t>(STATUS_INSUFFICIENT_RESOURCES));
    channel.Send(wire::kRefused, 0, refusal.Bytes());
    ::shutdown(inFd, SHUT_WR);
    ::close(inFd);
  }

  // Ends connections whose message has taken longer than the deadline, and joins the threads of
  // those that ended.
  void WatchConnections() {
    const int64_t now = wire::MonotonicMilliseconds();
    std::lock_guard lock(mConnectionsMutex);
    ReapFinished();
    for (auto& entry : mConnections) {
      if (entry->closed || entry->cut) continue;
      const int64_t since = entry->connection->channel.BusySince();
      if (since != 0 && now - since > mConfig.messageDeadlineMs) {
        entry->cut = true;
        ::shutdown(entry->connection->channel.Fd(), SHUT_RDWR);
      }
    }
  }

  void Serve(int inFd) {
    auto connection = std::make_shared<Connection>(inFd);
    ReadCaller(inFd, connection->caller);
    auto served = std::make_unique<Served>();
    served->connection = connection;
    Served* raw = served.get();
    std::lock_guard lock(mConnectionsMutex);
    ReapFinished();
    ++mLiveConnections;
    raw->thread = std::thread([this, connection, raw] {
      // A request that runs the host out of memory ends its opening, not the host.
      try {
        ServeConnection(*connection);
      } catch (const std::exception&) {
      }
      CloseOpening(*connection);
      std::lock_guard lock(mConnectionsMutex);
      ::close(connection->channel.Fd());
      raw->closed = true;
      --mLiveConnections;
    });
    mConnections.push_back(std::move(served));
  }

  // Joins the threads of openings that ended (connections mutex held).
  void ReapFinished() {
    for (auto it = mConnections.begin(); it != mConnections.end();) {
      if ((*it)->closed) {
        if ((*it)->thread.joinable()) (*it)->thread.join();
        it = mConnections.erase(it);
      } else {
        ++it;
      }
    }
  }

  static void ReadCaller(int inFd, Caller& outCaller) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(inFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
      outCaller.processId = credentials.pid;
      outCaller.userId = credentials.uid;
      char link[64];
      std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(credentials.pid));
      char target[4096];
      ssize_t length = ::readlink(link, target, sizeof target - 1);
      if (length > 0) outCaller.executable.assign(target, static_cast<size_t>(length));
    }
  }

  void ServeConnection(Connection& ioConnection) {
    wire::Header header{};
    std::vector<uint8_t> payload;
    sync::Handle handle;
    int descriptor = -1;
    while (ioConnection.channel.Receive(header, payload, handle, descriptor)) {
      wire::Reader reader(payload.data(), payload.size());
      std::vector<uint8_t> reply;
      if (header.op != wire::kOpen && !ioConnection.filter) {
        reply = ReplyPayload(STATUS_INVALID_DEVICE_STATE, 0);
      } else {
        switch (header.op) {
          case wire::kOpen: reply = Open(ioConnection, reader); break;
          case wire::kProperty: reply = Property(ioConnection, reader); break;
          case wire::kEventEnable: reply = EnableEvent(ioConnection, reader, handle); break;
          case wire::kEventDisable: reply = DisableEvent(ioConnection, reader); break;
          case wire::kPinCreate: reply = CreatePin(ioConnection, reader); break;
          case wire::kPinSetState: reply = SetPinState(ioConnection, reader); break;
          case wire::kPinClose: reply = ClosePinRequest(ioConnection, reader); break;
          case wire::kPinQueueBuffer: reply = QueueBuffer(ioConnection, reader, descriptor); break;
          default: reply = ReplyPayload(STATUS_INVALID_DEVICE_REQUEST, 0); break;
        }
      }
      if (descriptor >= 0) ::close(descriptor);  // not taken by the request
      const bool large = ioConnection.largeRequest || header.payloadSize > kLargeRequestBytes ||
                         reply.size() > kLargeRequestBytes;
      ioConnection.largeRequest = false;
      if (!ioConnection.channel.Send(wire::kReply, header.id, reply)) break;
      if (large) {
        // What a large message held goes back to the system, not only to the allocator.
        std::vector<uint8_t>().swap(payload);
        std::vector<uint8_t>().swap(reply);
        ::malloc_trim(0);
      }
    }
  }

  IRP MakeIrp(const Connection& inConnection, FilterObject* inFilter, PinObject* inPin = nullptr) {
    IRP irp{};
    irp.IoStatus.Status = STATUS_SUCCESS;
    irp.Filter = inFilter != nullptr ? &inFilter->pub : nullptr;
    irp.Pin = inPin != nullptr ? &inPin->pub : nullptr;
    irp.ProcessId = inConnection.caller.processId;
    irp.UserId = inConnection.caller.userId;
    return irp;
  }

  // ---- the opening's filter

  std::vector<uint8_t> Open(Connection& ioConnection, wire::Reader& inReader) {
    if (ioConnection.filter) return ReplyPayload(STATUS_INVALID_DEVICE_STATE, 0);
    uint32_t factoryIndex = 0;
    inReader.Get(factoryIndex);
    if (factoryIndex >= mDevice.factories.size()) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    FilterFactoryObject* factory = mDevice.factories[factoryIndex].get();
    auto filter = std::make_shared<FilterObject>();
    filter->pub.Descriptor = factory->pub.FilterDescriptor;
    filter->pub.Bag = &filter->bag;
    filter->pub.Host = filter.get();
    filter->factory = factory;
    filter->connection = &ioConnection;
    IRP irp = MakeIrp(ioConnection, filter.get());
    NTSTATUS status = STATUS_SUCCESS;
    {
      CallerScope scope(&ioConnection.caller);
      std::lock_guard deviceLock(mDevice.mutex);
      factory->filters.push_back(filter.get());
      std::lock_guard controlLock(filter->control);
      const KSFILTER_DISPATCH* dispatch = filter->pub.Descriptor->Dispatch;
      if (dispatch != nullptr && dispatch->Create != nullptr) status = dispatch->Create(&filter->pub, &irp);
      if (!NT_SUCCESS(status)) factory->filters.pop_back();
    }
    if (!NT_SUCCESS(status)) {
      filter->closing = true;
      filter->bag.FreeAll();
      return ReplyPayload(status, 0);
    }
    ioConnection.filter = filter;
    ++mLiveFilters;
    return ReplyPayload(STATUS_SUCCESS, 0);
  }

  void CloseOpening(Connection& ioConnection) {
    std::shared_ptr<FilterObject> filter = ioConnection.filter;
    if (!filter) return;
    // Pins first, newest last as they were made, each exactly as a close request does.
    while (!ioConnection.pins.empty()) ClosePin(ioConnection, ioConnection.pins.front().get(), false);
    DropEvents(*filter);
    filter->closing = true;
    { std::lock_guard processLock(filter->processMutex); }  // a running Process ends first
    IRP irp = MakeIrp(ioConnection, filter.get());
    {
      CallerScope scope(&ioConnection.caller);
      std::lock_guard controlLock(filter->control);
      const KSFILTER_DISPATCH* dispatch = filter->pub.Descriptor->Dispatch;
      if (dispatch != nullptr && dispatch->Close != nullptr) dispatch->Close(&filter->pub, &irp);
    }
    {
      std::lock_guard deviceLock(mDevice.mutex);
      auto& filters = filter->factory->filters;
      filters.erase(std::remove(filters.begin(), filters.end(), filter.get()), filters.end());
    }
    // The bag's free routines may take the device mutex: no host lock is held here.
    {
      CallerScope scope(&ioConnection.caller);
      filter->bag.FreeAll();
    }
    filter->connection = nullptr;
    ioConnection.filter.reset();
    --mLiveFilters;
  }

  // ---- properties

  std::vector<uint8_t> Property(Connection& ioConnection, wire::Reader& inReader) {
    uint32_t propertyLength = 0, dataLength = 0;
    if (!inReader.Get(propertyLength) || !inReader.Get(dataLength)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    if (propertyLength < sizeof(KSPROPERTY) || propertyLength > kMaxFormatSize || dataLength > wire::kMaxPropertyBytes) {
      return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    }
    if (dataLength > kLargeRequestBytes) ioConnection.largeRequest = true;
    const uint8_t* propertyBytes = inReader.Take(propertyLength);
    if (propertyBytes == nullptr) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    // Aligned copies for the handlers.
    std::vector<uint64_t> propertyCopy((propertyLength + 7) / 8);
    std::memcpy(propertyCopy.data(), propertyBytes, propertyLength);
    auto* property = reinterpret_cast<KSPROPERTY*>(propertyCopy.data());
    std::vector<uint64_t> data((dataLength + 7) / 8);
    if (property->Flags & KSPROPERTY_TYPE_SET) {
      const uint8_t* setBytes = inReader.Take(dataLength);
      if (setBytes == nullptr) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
      std::memcpy(data.data(), setBytes, dataLength);
    }
    FilterObject* filter = ioConnection.filter.get();
    IRP irp = MakeIrp(ioConnection, filter);
    irp.IoStatus.Information = 0;
    irp.DataLength = dataLength;
    NTSTATUS status;
    {
      CallerScope scope(&ioConnection.caller);
      std::lock_guard controlLock(filter->control);
      if (property->Set == KSPROPSETID_Pin) {
        status = PinProperty(ioConnection, *filter, irp, propertyCopy, propertyLength, data.data(), dataLength);
      } else {
        status = DriverProperty(*filter, irp, property, propertyLength, dataLength == 0 ? nullptr : data.data(),
                                dataLength);
      }
    }
    ULONG information = static_cast<ULONG>(irp.IoStatus.Information);
    // Data travels back only for a successful get: a failed one leaves the caller's buffer alone.
    size_t returned = 0;
    if (NT_SUCCESS(status) && (property->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT))) {
      returned = std::min<size_t>(information, dataLength);
    }
    return ReplyPayload(status, information, data.data(), returned);
  }

  NTSTATUS DriverProperty(FilterObject& inFilter, IRP& ioIrp, KSPROPERTY* inProperty, ULONG inPropertyLength,
                          void* ioData, ULONG inDataLength) {
    const KSAUTOMATION_TABLE* table = inFilter.pub.Descriptor->AutomationTable;
    const KSPROPERTY_SET* set = nullptr;
    if (table != nullptr) {
      for (ULONG i = 0; i < table->PropertySetsCount; ++i) {
        if (*table->PropertySets[i].Set == inProperty->Set) set = &table->PropertySets[i];
      }
    }
    if (set == nullptr) return STATUS_PROPSET_NOT_FOUND;
    const KSPROPERTY_ITEM* item = nullptr;
    for (ULONG i = 0; i < set->PropertiesCount; ++i) {
      if (set->PropertyItem[i].PropertyId == inProperty->Id) item = &set->PropertyItem[i];
    }
    if (item == nullptr) return STATUS_NOT_FOUND;
    ULONG flags = inProperty->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
    if (flags == KSPROPERTY_TYPE_SETSUPPORT) return STATUS_SUCCESS;
    if (flags == KSPROPERTY_TYPE_BASICSUPPORT) {
      if (item->SupportHandler != nullptr) {
        NTSTATUS status = item->SupportHandler(&ioIrp, inProperty, ioData);
        return status;
      }
      // Access flags of the item: the size query first, as for any get.
      if (inDataLength == 0) {
        ioIrp.IoStatus.Information = sizeof(ULONG);
        return STATUS_BUFFER_OVERFLOW;
      }
      if (inDataLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
      ULONG access = (item->GetPropertyHandler != nullptr ? KSPROPERTY_TYPE_GET : 0) |
                     (item->SetPropertyHandler != nullptr ? KSPROPERTY_TYPE_SET : 0);
      std::memcpy(ioData, &access, sizeof access);
      ioIrp.IoStatus.Information = sizeof(ULONG);
      return STATUS_SUCCESS;
    }
    PFNKSHANDLER handler = nullptr;
    if (flags == KSPROPERTY_TYPE_GET) {
      handler = item->GetPropertyHandler;
    } else if (flags == KSPROPERTY_TYPE_SET) {
      handler = item->SetPropertyHandler;
    } else {
      return STATUS_INVALID_PARAMETER;
    }
    if (handler == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    if (inPropertyLength < item->MinProperty) return STATUS_INVALID_PARAMETER;
    if (inDataLength < item->MinData) {
      if (inDataLength == 0) {
        ioIrp.IoStatus.Information = item->MinData;
        return STATUS_BUFFER_OVERFLOW;
      }
      return STATUS_BUFFER_TOO_SMALL;
    }
    NTSTATUS status = handler(&ioIrp, inProperty, ioData);
    if (ioIrp.IoStatus.Information > inDataLength && NT_SUCCESS(status)) {
      // A handler that reports more than it was given is not believed.
      ioIrp.IoStatus.Information = inDataLength;
    }
    return status;
  }

  // Copies an answer of a host-handled get into the caller's buffer with the size-query rules.
  static NTSTATUS Answer(IRP& ioIrp, void* outData, ULONG inDataLength, const void* inAnswer, size_t inSize) {
    ioIrp.IoStatus.Information = static_cast<ULONG_PTR>(inSize);
    if (inDataLength == 0) return STATUS_BUFFER_OVERFLOW;
    if (inDataLength < inSize) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(outData, inAnswer, inSize);
    return STATUS_SUCCESS;
  }

  NTSTATUS PinProperty(Connection& ioConnection, FilterObject& inFilter, IRP& ioIrp,
                       std::vector<uint64_t>& inPropertyCopy, ULONG inPropertyLength, void* ioData,
                       ULONG inDataLength) {
    auto* property = reinterpret_cast<KSPROPERTY*>(inPropertyCopy.data());
    if (property->Flags != KSPROPERTY_TYPE_GET) return STATUS_INVALID_DEVICE_REQUEST;
    if (property->Id == KSPROPERTY_PIN_CTYPES) {
      ULONG count = static_cast<ULONG>(inFilter.pinFactories.size());
      return Answer(ioIrp, ioData, inDataLength, &count, sizeof count);
    }
    if (inPropertyLength < sizeof(KSP_PIN)) return STATUS_INVALID_PARAMETER;
    auto* pinProperty = reinterpret_cast<KSP_PIN*>(inPropertyCopy.data());
    if (pinProperty->PinId >= inFilter.pinFactories.size()) return STATUS_INVALID_PARAMETER;
    PinFactory& factory = inFilter.pinFactories[pinProperty->PinId];
    const KSPIN_DESCRIPTOR& descriptor = factory.descriptor.PinDescriptor;
    switch (property->Id) {
      case KSPROPERTY_PIN_CINSTANCES: {
        KSPIN_CINSTANCES instances{factory.descriptor.InstancesPossible, static_cast<ULONG>(factory.pins.size())};
        return Answer(ioIrp, ioData, inDataLength, &instances, sizeof instances);
      }
      case KSPROPERTY_PIN_DATAFLOW: {
        int32_t flow = descriptor.DataFlow;
        return Answer(ioIrp, ioData, inDataLength, &flow, sizeof flow);
      }
      case KSPROPERTY_PIN_COMMUNICATION: {
        int32_t communication = descriptor.Communication;
        return Answer(ioIrp, ioData, inDataLength, &communication, sizeof communication);
      }
      case KSPROPERTY_PIN_CATEGORY: {
        if (descriptor.Category == nullptr) return STATUS_NOT_FOUND;
        return Answer(ioIrp, ioData, inDataLength, descriptor.Category, sizeof(GUID));
      }
      case KSPROPERTY_PIN_DATARANGES: {
        // A KSMULTIPLE_ITEM, then each range padded to 8 bytes.
        std::vector<uint8_t> answer(sizeof(KSMULTIPLE_ITEM));
        for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
          const KSDATARANGE* range = descriptor.DataRanges[i];
          size_t size = range->FormatSize;
          if (size < sizeof(KSDATARANGE) || size > kMaxFormatSize) continue;
          const auto* bytes = reinterpret_cast<const uint8_t*>(range);
          answer.insert(answer.end(), bytes, bytes + size);
          answer.resize((answer.size() + 7) & ~size_t{7}, 0);
        }
        KSMULTIPLE_ITEM header{static_cast<ULONG>(answer.size()), descriptor.DataRangesCount};
        std::memcpy(answer.data(), &header, sizeof header);
        return Answer(ioIrp, ioData, inDataLength, answer.data(), answer.size());
      }
      case KSPROPERTY_PIN_DATAINTERSECTION:
        return Intersect(inFilter, factory, ioIrp, inPropertyCopy, inPropertyLength, ioData, inDataLength);
      default:
        return STATUS_NOT_FOUND;
    }
  }

  // The caller's ranges follow the KSP_PIN as a KSMULTIPLE_ITEM; the first of the caller's ranges
  // for which the pin's intersect handler finds a format wins.
  NTSTATUS Intersect(FilterObject& inFilter, PinFactory& inFactory, IRP& ioIrp, std::vector<uint64_t>& inPropertyCopy,
                     ULONG inPropertyLength, void* ioData, ULONG inDataLength) {
    if (inFactory.descriptor.IntersectHandler == nullptr) return STATUS_NO_MATCH;
    auto* base = reinterpret_cast<uint8_t*>(inPropertyCopy.data());
    if (inPropertyLength < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_PARAMETER;
    KSMULTIPLE_ITEM items;
    std::memcpy(&items, base + sizeof(KSP_PIN), sizeof items);
    if (items.Size > inPropertyLength - sizeof(KSP_PIN)) return STATUS_INVALID_PARAMETER;
    size_t offset = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
    size_t end = sizeof(KSP_PIN) + items.Size;
    const KSPIN_DESCRIPTOR& descriptor = inFactory.descriptor.PinDescriptor;
    for (ULONG n = 0; n < items.Count; ++n) {
      if (offset + sizeof(KSDATARANGE) > end) return STATUS_INVALID_PARAMETER;
      // Ranges of the request are 8-byte aligned within the aligned copy.
      auto* callerRange = reinterpret_cast<KSDATARANGE*>(base + offset);
      if (callerRange->FormatSize < sizeof(KSDATARANGE) || callerRange->FormatSize > end - offset) {
        return STATUS_INVALID_PARAMETER;
      }
      for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
        KSDATARANGE* own = descriptor.DataRanges[i];
        if (!SameFormatGuids(*callerRange, *own)) continue;
        ULONG size = 0;
        NTSTATUS status = inFactory.descriptor.IntersectHandler(&inFilter.pub, &ioIrp, inPropertyCopy.data(),
                                                                callerRange, own, inDataLength,
                                                                inDataLength == 0 ? nullptr : ioData, &size);
        if (status == STATUS_NO_MATCH) continue;
        ioIrp.IoStatus.Information = size;
        return status;
      }
      offset += (callerRange->FormatSize + 7) & ~size_t{7};
    }
    return STATUS_NO_MATCH;
  }

  // ---- events

  std::vector<uint8_t> EnableEvent(Connection& ioConnection, wire::Reader& inReader, sync::Handle& ioEvent) {
    KSEVENT event{};
    uint64_t cookie = 0;
    uint32_t notification = 0, dataLength = 0;
    if (!inReader.Get(event) || !inReader.Get(cookie) || !inReader.Get(notification) || !inReader.Get(dataLength)) {
      return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    }
    FilterObject* filter = ioConnection.filter.get();
    const KSAUTOMATION_TABLE* table = filter->pub.Descriptor->AutomationTable;
    const KSEVENT_SET* set = nullptr;
    if (table != nullptr) {
      for (ULONG i = 0; i < table->EventSetsCount; ++i) {
        if (*table->EventSets[i].Set == event.Set) set = &table->EventSets[i];
      }
    }
    if (set == nullptr) return ReplyPayload(STATUS_PROPSET_NOT_FOUND, 0);
    const KSEVENT_ITEM* item = nullptr;
    for (ULONG i = 0; i < set->EventsCount; ++i) {
      if (set->EventItem[i].EventId == event.Id) item = &set->EventItem[i];
    }
    if (item == nullptr) return ReplyPayload(STATUS_NOT_FOUND, 0);
    if ((event.Flags & ~KSEVENT_TYPE_TOPOLOGY) != KSEVENT_TYPE_ENABLE) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    if (dataLength < item->DataInput || dataLength < sizeof(KSEVENTDATA)) return ReplyPayload(STATUS_BUFFER_TOO_SMALL, 0);
    // Only notification through an event the opener passed is served.
    if (notification != KSEVENTF_EVENT_HANDLE) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    if (!ioEvent.IsValid() || ioEvent.Type() != sync::HandleType::Event) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    auto entry = std::make_unique<EventEntry>();
    entry->set = event.Set;
    entry->item = item;
    entry->cookie = cookie;
    entry->entry.Set = &entry->set;
    entry->entry.EventId = event.Id;
    entry->entry.NotificationType = notification;
    entry->event = std::move(ioEvent);
    {
      std::lock_guard lock(filter->eventsMutex);
      for (const auto& existing : filter->events) {
        if (existing->cookie == cookie) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
      }
      if (filter->events.size() >= static_cast<size_t>(std::max(mConfig.maxEventEntries, 0))) {
        return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
      }
    }
    if (item->AddHandler != nullptr) {
      IRP irp = MakeIrp(ioConnection, filter);
      CallerScope scope(&ioConnection.caller);
      std::lock_guard controlLock(filter->control);
      KSEVENTDATA data{};
      data.NotificationType = notification;
      NTSTATUS status = item->AddHandler(&irp, &data, &entry->entry);
      if (!NT_SUCCESS(status)) return ReplyPayload(status, 0);
    }
    std::lock_guard lock(filter->eventsMutex);
    filter->events.push_back(std::move(entry));
    ++mLiveEventEntries;
    return ReplyPayload(STATUS_SUCCESS, 0);
  }

  std::vector<uint8_t> DisableEvent(Connection& ioConnection, wire::Reader& inReader) {
    uint64_t cookie = 0;
    if (!inReader.Get(cookie)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    FilterObject* filter = ioConnection.filter.get();
    std::unique_ptr<EventEntry> removed;
    {
      std::lock_guard lock(filter->eventsMutex);
      auto it = std::find_if(filter->events.begin(), filter->events.end(),
                             [&](const auto& inEntry) { return inEntry->cookie == cookie; });
      if (it == filter->events.end()) return ReplyPayload(STATUS_UNSUCCESSFUL, 0);
      removed = std::move(*it);
      filter->events.erase(it);
    }
    --mLiveEventEntries;
    if (removed->item->RemoveHandler != nullptr) {
      std::lock_guard controlLock(filter->control);
      removed->item->RemoveHandler(nullptr, &removed->entry);
    }
    return ReplyPayload(STATUS_SUCCESS, 0);
  }

  void DropEvents(FilterObject& ioFilter) {
    std::vector<std::unique_ptr<EventEntry>> removed;
    {
      std::lock_guard lock(ioFilter.eventsMutex);
      removed.swap(ioFilter.events);
    }
    mLiveEventEntries -= static_cast<long>(removed.size());
    for (auto& entry : removed) {
      if (entry->item->RemoveHandler != nullptr) {
        std::lock_guard controlLock(ioFilter.control);
        entry->item->RemoveHandler(nullptr, &entry->entry);
      }
    }
  }

  // ---- pins

  PinObject* FindPin(Connection& ioConnection, uint32_t inHandle) {
    for (auto& pin : ioConnection.pins) {
      if (pin->handle == inHandle) return pin.get();
    }
    return nullptr;
  }

  std::vector<uint8_t> CreatePin(Connection& ioConnection, wire::Reader& inReader) {
    uint32_t factoryId = 0, flags = 0;
    if (!inReader.Get(factoryId) || !inReader.Get(flags)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    size_t formatSize = inReader.Remaining();
    if (formatSize < sizeof(KSDATAFORMAT) || formatSize > kMaxFormatSize) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    auto pin = std::make_unique<PinObject>();
    pin->format.resize((formatSize + 7) / 8);
    std::memcpy(pin->format.data(), inReader.Take(formatSize), formatSize);
    auto* format = reinterpret_cast<KSDATAFORMAT*>(pin->format.data());
    if (format->FormatSize != formatSize) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);

    FilterObject* filter = ioConnection.filter.get();
    NTSTATUS status = STATUS_SUCCESS;
    bool linked = false;
    {
      CallerScope scope(&ioConnection.caller);
      std::lock_guard deviceLock(mDevice.mutex);
      std::lock_guard controlLock(filter->control);
      if (factoryId >= filter->pinFactories.size()) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
      PinFactory& factory = filter->pinFactories[factoryId];
      if (factory.pins.size() >= factory.descriptor.InstancesPossible) return ReplyPayload(STATUS_UNSUCCESSFUL, 0);
      const KSPIN_DESCRIPTOR& descriptor = factory.descriptor.PinDescriptor;
      std::vector<const KSDATARANGE*> ranges;
      for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
        if (SameFormatGuids(*format, *descriptor.DataRanges[i])) ranges.push_back(descriptor.DataRanges[i]);
      }
      if (ranges.empty()) return ReplyPayload(STATUS_NO_MATCH, 0);

      pin->pub.Descriptor = &factory.descriptor;
      pin->pub.Bag = &pin->bag;
      pin->pub.Id = factoryId;
      pin->pub.Communication = descriptor.Communication;
      pin->pub.DataFlow = descriptor.DataFlow;
      pin->pub.ConnectionFormat = format;  // in place before the driver sees the pin
      pin->pub.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
      pin->pub.DeviceState = KSSTATE_STOP;
      pin->pub.ClientState = KSSTATE_STOP;
      pin->pub.Host = pin.get();
      pin->filter = filter;
      pin->hasClock = (flags & wire::kPinFlagHasClock) != 0;
      {
        std::lock_guard processLock(filter->processMutex);
        factory.pins.push_back(pin.get());
      }
      linked = true;
      IRP irp = MakeIrp(ioConnection, filter, pin.get());
      const KSPIN_DISPATCH* dispatch = factory.descriptor.Dispatch;
      if (dispatch != nullptr && dispatch->SetDataFormat != nullptr) {
        // Every range of the format's kind in turn, as AVStream offers them, until the driver
        // takes one or fails for another reason: a pin lists one range per size.
        for (const KSDATARANGE* range : ranges) {
          status = dispatch->SetDataFormat(&pin->pub, nullptr, nullptr, range, nullptr);
          if (status != STATUS_NO_MATCH) break;
        }
      }
      if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Create != nullptr) {
        status = dispatch->Create(&pin->pub, &irp);
      }
      if (!NT_SUCCESS(status)) {
        std::lock_guard processLock(filter->processMutex);
        factory.pins.pop_back();
      }
    }
    if (!NT_SUCCESS(status)) {
      if (linked) {
        CallerScope scope(&ioConnection.caller);
        pin->bag.FreeAll();
      }
      return ReplyPayload(status, 0);
    }
    pin->handle = ioConnection.nextPinHandle++;
    ULONG frames = 0, frameSize = 0;
    if (const KSALLOCATOR_FRAMING_EX* framing = pin->pub.Descriptor->AllocatorFraming;
        framing != nullptr && framing->CountItems > 0) {
      frames = framing->FramingItem[0].Frames;
      frameSize = framing->FramingItem[0].FramingRange.Range.MaxFrameSize;
    }
    wire::Writer answer;
    answer.Put(pin->handle).Put(static_cast<uint32_t>(pin->pub.StreamHeaderSize)).Put(frames).Put(frameSize);
    ioConnection.pins.push_back(std::move(pin));
    ++mLivePins;
    return ReplyPayload(STATUS_SUCCESS, 0, answer.Bytes().data(), answer.Bytes().size());
  }

  // Walks the pin one state at a time towards the target (control mutex held by the caller).
  NTSTATUS WalkState(Connection& ioConnection, PinObject& ioPin, KSSTATE inTarget) {
    const KSPIN_DISPATCH* dispatch = ioPin.pub.Descriptor->Dispatch;
    NTSTATUS status = STATUS_SUCCESS;
    while (ioPin.pub.DeviceState != inTarget) {
      KSSTATE from = ioPin.pub.DeviceState;
      KSSTATE to = static_cast<KSSTATE>(from < inTarget ? from + 1 : from - 1);
      if (dispatch != nullptr && dispatch->SetDeviceState != nullptr) {
        status = dispatch->SetDeviceState(&ioPin.pub, to, from);
        if (!NT_SUCCESS(status)) break;
      }
      // Processing reads the state under the process mutex.
      std::lock_guard processLock(ioPin.filter->processMutex);
      ioPin.pub.DeviceState = to;
      ioPin.pub.ClientState = to;
    }
    return status;
  }

  std::vector<uint8_t> SetPinState(Connection& ioConnection, wire::Reader& inReader) {
    uint32_t handle = 0;
    int32_t state = 0;
    if (!inReader.Get(handle) || !inReader.Get(state)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    PinObject* pin = FindPin(ioConnection, handle);
    if (pin == nullptr) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    if (state < KSSTATE_STOP || state > KSSTATE_RUN) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    NTSTATUS status;
    {
      CallerScope scope(&ioConnection.caller);
      std::lock_guard controlLock(pin->filter->control);
      status = WalkState(ioConnection, *pin, static_cast<KSSTATE>(state));
      if (pin->pub.DeviceState == KSSTATE_STOP) FlushBuffers(ioConnection, *pin);
    }
    return ReplyPayload(status, 0);
  }

  // Completes every queued buffer as cancelled (the queue empties when a pin stops).
  void FlushBuffers(Connection& ioConnection, PinObject& ioPin) {
    std::lock_guard processLock(ioPin.filter->processMutex);
    std::deque<std::unique_ptr<QueuedBuffer>> buffers;
    {
      std::lock_guard lock(ioPin.buffersMutex);
      buffers.swap(ioPin.buffers);
    }
    for (auto& buffer : buffers) {
      --mLiveBuffers;
      SendCompletion(ioConnection, ioPin, *buffer, STATUS_CANCELLED, 0);
    }
  }

  std::vector<uint8_t> ClosePinRequest(Connection& ioConnection, wire::Reader& inReader) {
    uint32_t handle = 0;
    if (!inReader.Get(handle)) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    PinObject* pin = FindPin(ioConnection, handle);
    if (pin == nullptr) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    ClosePin(ioConnection, pin, true);
    return ReplyPayload(STATUS_SUCCESS, 0);
  }

  void ClosePin(Connection& ioConnection, PinObject* ioPin, bool inOrderly) {
    FilterObject* filter = ioPin->filter;
    CallerScope scope(&ioConnection.caller);
    {
      std::lock_guard controlLock(filter->control);
      WalkState(ioConnection, *ioPin, KSSTATE_STOP);
      FlushBuffers(ioConnection, *ioPin);
      const KSPIN_DISPATCH* dispatch = ioPin->pub.Descriptor->Dispatch;
      if (dispatch != nullptr && dispatch->Close != nullptr) {
        IRP irp = MakeIrp(ioConnection, filter, ioPin);
        dispatch->Close(&ioPin->pub, &irp);
      }
    }
    {
      std::lock_guard deviceLock(mDevice.mutex);
      std::lock_guard controlLock(filter->control);
      std::lock_guard processLock(filter->processMutex);
      auto& pins = filter->pinFactories[ioPin->pub.Id].pins;
      pins.erase(std::remove(pins.begin(), pins.end(), ioPin), pins.end());
    }
    // Free routines may take the device mutex (lock order device -> control): none is held here.
    ioPin->bag.FreeAll();
    auto& owned = ioConnection.pins;
    owned.erase(std::remove_if(owned.begin(), owned.end(), [&](const auto& inPin) { return inPin.get() == ioPin; }),
                owned.end());
    --mLivePins;
  }

  std::vector<uint8_t> QueueBuffer(Connection& ioConnection, wire::Reader& inReader, int& ioDescriptor) {
    uint32_t handle = 0, size = 0;
    uint64_t id = 0;
    if (!inReader.Get(handle) || !inReader.Get(id) || !inReader.Get(size)) {
      return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    }
    PinObject* pin = FindPin(ioConnection, handle);
    if (pin == nullptr) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    size_t headerSize = inReader.Remaining();
    if (headerSize != pin->pub.StreamHeaderSize || headerSize < sizeof(KSSTREAM_HEADER) || headerSize > kMaxHeaderSize) {
      return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    }
    if (ioDescriptor < 0) return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    // Each queued buffer holds a descriptor and a mapping of the opener's memory.
    if (QueuedBuffersOf(ioConnection) >= static_cast<size_t>(std::max(mConfig.maxQueuedBuffers, 0))) {
      return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    // Only memory that cannot shrink under the mapping is written to: anything else could fault
    // the host when the opener truncates it.
    struct stat info{};
    int seals = ::fcntl(ioDescriptor, F_GET_SEALS);
    int access = ::fcntl(ioDescriptor, F_GETFL) & O_ACCMODE;
    if (::fstat(ioDescriptor, &info) != 0 || !S_ISREG(info.st_mode) || seals < 0 || !(seals & F_SEAL_SHRINK) ||
        access != O_RDWR) {
      return ReplyPayload(STATUS_INVALID_HANDLE, 0);
    }
    if (size == 0 || static_cast<uint64_t>(info.st_size) < size) return ReplyPayload(STATUS_INVALID_PARAMETER, 0);
    auto buffer = std::make_unique<QueuedBuffer>();
    buffer->id = id;
    buffer->size = size;
    buffer->fd = std::exchange(ioDescriptor, -1);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, buffer->fd, 0);
    if (data == MAP_FAILED) return ReplyPayload(STATUS_INSUFFICIENT_RESOURCES, 0);
    buffer->data = data;
    buffer->header.resize((headerSize + 7) / 8);
    std::memcpy(buffer->header.data(), inReader.Take(headerSize), headerSize);
    auto* streamHeader = reinterpret_cast<KSSTREAM_HEADER*>(buffer->header.data());
    streamHeader->Size = static_cast<ULONG>(headerSize);
    streamHeader->FrameExtent = size;
    streamHeader->DataUsed = 0;
    streamHeader->Data = buffer->data;
    buffer->pointer.Pin = &pin->pub;
    buffer->pointer.StreamHeader = streamHeader;
    buffer->pointer.OffsetOut = {static_cast<uint8_t*>(buffer->data), size, size};
    buffer->pointer.Offset = &buffer->pointer.OffsetOut;
    {
      std::lock_guard controlLock(pin->filter->control);
      if (pin->pub.DeviceState == KSSTATE_STOP) return ReplyPayload(STATUS_INVALID_DEVICE_STATE, 0);
      std::lock_guard lock(pin->buffersMutex);
      pin->buffers.push_back(std::move(buffer));
    }
    ++mLiveBuffers;
    return ReplyPayload(STATUS_SUCCESS, 0);
  }

  // Buffers the opening's pins hold (only its own thread adds any).
  static size_t QueuedBuffersOf(Connection& inConnection) {
    size_t count = 0;
    for (auto& pin : inConnection.pins) {
      std::lock_guard lock(pin->buffersMutex);
      count += pin->buffers.size();
    }
    return count;
  }

  void SendCompletion(Connection& ioConnection, PinObject& inPin, QueuedBuffer& inBuffer, NTSTATUS inStatus,
                      ULONG inBytesUsed) {
    auto* streamHeader = reinterpret_cast<KSSTREAM_HEADER*>(inBuffer.header.data());
    streamHeader->DataUsed = inBytesUsed;
    void* data = streamHeader->Data;
    streamHeader->Data = nullptr;  // an address of this process means nothing to the opener
    wire::Writer writer;
    writer.Put(inPin.handle).Put(inBuffer.id).Put(static_cast<int32_t>(inStatus)).Put(inBytesUsed);
    writer.PutBytes(inBuffer.header.data(), streamHeader->Size);
    streamHeader->Data = data;
    ioConnection.channel.Send(wire::kCompleted, 0, writer.Bytes());
  }

  // ---- processing

  void WorkLoop() {
    for (;;) {
      std::shared_ptr<FilterObject> filter;
      {
        std::unique_lock lock(mWorkMutex);
        mWorkReady.wait(lock, [this] { return mWorkerStop || !mWork.empty(); });
        if (mWork.empty()) return;
        filter = std::move(mWork.front());
        mWork.pop_front();
      }
      try {
        Process(*filter);
      } catch (const std::exception&) {
        // Out of memory while gathering the pins: this round is skipped, the next request retries.
      }
    }
  }

  void Process(FilterObject& ioFilter) {
    std::lock_guard processLock(ioFilter.processMutex);
    ioFilter.processPending = false;
    if (ioFilter.closing || ioFilter.connection == nullptr) return;
    const KSFILTER_DISPATCH* dispatch = ioFilter.pub.Descriptor->Dispatch;
    if (dispatch == nullptr || dispatch->Process == nullptr) return;

    // Pin lists change only under the process mutex, which is held: they are stable here.
    std::vector<KSPROCESSPIN> processPins;
    std::vector<QueuedBuffer*> leading;
    std::vector<PinObject*> owners;
    for (auto& factory : ioFilter.pinFactories) {
      for (PinObject* pin : factory.pins) {
        if (pin->pub.DeviceState != KSSTATE_RUN) continue;
        KSPROCESSPIN processPin{};
        processPin.Pin = &pin->pub;
        QueuedBuffer* buffer = nullptr;
        {
          std::lock_guard lock(pin->buffersMutex);
          if (!pin->buffers.empty()) buffer = pin->buffers.front().get();
        }
        if (buffer != nullptr) {
          processPin.StreamPointer = &buffer->pointer;
          processPin.Data = buffer->data;
          processPin.BytesAvailable = buffer->size;
        }
        processPins.push_back(processPin);
        leading.push_back(buffer);
        owners.push_back(pin);
      }
    }
    if (processPins.empty()) return;  // only running pins are processed

    std::vector<std::vector<PKSPROCESSPIN>> perFactory(ioFilter.pinFactories.size());
    for (size_t i = 0; i < processPins.size(); ++i) perFactory[owners[i]->pub.Id].push_back(&processPins[i]);
    std::vector<KSPROCESSPIN_INDEXENTRY> index(ioFilter.pinFactories.size());
    for (size_t f = 0; f < index.size(); ++f) {
      index[f].Pins = perFactory[f].empty() ? nullptr : perFactory[f].data();
      index[f].Count = static_cast<ULONG>(perFactory[f].size());
    }
    ++mProcessCalls;
    dispatch->Process(&ioFilter.pub, index.data());

    for (size_t i = 0; i < processPins.size(); ++i) {
      if (!processPins[i].Terminate || leading[i] == nullptr) continue;
      PinObject* pin = owners[i];
      std::unique_ptr<QueuedBuffer> done;
      {
        std::lock_guard lock(pin->buffersMutex);
        done = std::move(pin->buffers.front());
        pin->buffers.pop_front();
      }
      ULONG used = std::min(processPins[i].BytesUsed, done->size);
      --mLiveBuffers;  // counted before the opener hears of it
      if (Connection* connection = ioFilter.connection) SendCompletion(*connection, *pin, *done, STATUS_SUCCESS, used);
    }
  }

  // ---- device record and socket

  int WriteRecord() {
    devices::DeviceRecord record;
    record.mId = "ks-" + mConfig.name;
    const KSFILTER_DESCRIPTOR* filter = mDevice.pub.Descriptor->FilterDescriptors[0];
    record.mCategories.assign(filter->Categories, filter->Categories + filter->CategoriesCount);
    record.mFriendlyName = mConfig.friendlyName;
    record.mDevicePath = mConfig.devicePath;
    record.mDescription = mConfig.description;
    if (!(mConfig.clsid == GUID_NULL)) record.mClsid = mConfig.clsid;
    record.mTransport = devices::Transport::KernelStreaming;
    record.mEndpoint = mSocketPath;
    if (DWORD error = devices::WriteDeviceRecord(record); error != ERROR_SUCCESS) {
      return error == ERROR_INVALID_PARAMETER ? EINVAL : EIO;
    }
    mRecordId = record.mId;
    mRecordPath = devices::DevicesFolder() + "/" + mRecordId + ".device";
    return 0;
  }

  void CloseListener() {
    if (mListenFd >= 0) {
      ::close(mListenFd);
      mListenFd = -1;
      ::unlink(mSocketPath.c_str());
    }
    if (mStopFd >= 0) {
      ::close(mStopFd);
      mStopFd = -1;
    }
    if (mSpareFd >= 0) {
      ::close(mSpareFd);
      mSpareFd = -1;
    }
  }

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

  std::mutex mWorkMutex;
  std::condition_variable mWorkReady;
  std::deque<std::shared_ptr<FilterObject>> mWork;
  bool mWorkerStop = false;
  std::thread mWorker;

  std::atomic<long> mLiveConnections{0}, mLiveFilters{0}, mLivePins{0}, mLiveBuffers{0}, mLiveEventEntries{0},
      mEventsGenerated{0}, mProcessCalls{0}, mRefusedConnections{0};
};

KsHost::KsHost(KsHostConfig inConfig) : mImpl(std::make_unique<Impl>(std::move(inConfig))) {}
KsHost::~KsHost() { mImpl->Stop(); }
NTSTATUS KsHost::Load(DriverEntryRoutine inDriverEntry) { return mImpl->Load(inDriverEntry); }
int KsHost::Start() { return mImpl->Start(); }
int KsHost::ConnectLoopback() { return mImpl->ConnectLoopback(); }
void KsHost::Stop() { mImpl->Stop(); }
std::string KsHost::SocketPath() const { return mImpl->SocketPath(); }
std::string KsHost::RecordPath() const { return mImpl->RecordPath(); }
KsHostCounters KsHost::Counters() const { return mImpl->Counters(); }
PKSDEVICE KsHost::Device() { return mImpl->Device(); }

int RunKsHost(KsHostConfig inConfig, DriverEntryRoutine inDriverEntry) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts, so all inherit it
  // Blocks as large as a big request are mapped and unmapped on their own, so memory a burst of
  // large messages took returns when they are done.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeRequestBytes));
  // Every opening the limits allow holds its socket, buffers and events as descriptors.
  const long wanted = 2L * inConfig.maxConnections * (1 + inConfig.maxQueuedBuffers + inConfig.maxEventEntries) + 256;
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                      limit.rlim_cur < static_cast<rlim_t>(wanted)) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(wanted)
                                                     : std::min(limit.rlim_max, static_cast<rlim_t>(wanted));
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  KsHost host(std::move(inConfig));
  NTSTATUS status = host.Load(inDriverEntry);
  if (!NT_SUCCESS(status)) {
    std::fprintf(stderr, "kernel-streaming host: the driver did not load (0x%08x)\n", static_cast<uint32_t>(status));
    return 1;
  }
  if (int error = host.Start(); error != 0) {
    std::fprintf(stderr, "kernel-streaming host: cannot serve the device: %s\n", std::strerror(error));
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  host.Stop();
  ReportLeaks();
  return 0;
}

void ReportLeaks() {
  for (const auto& [tag, count] : PoolOutstandingByTag()) {
    char text[96];
    char name[5] = {static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                    static_cast<char>((tag >> 16) & 0xFF), static_cast<char>(tag >> 24), 0};
    for (char& c : name) {
      if (c != 0 && (c < 0x20 || c > 0x7E)) c = '?';
    }
    std::snprintf(text, sizeof text, "kernel-streaming host: %ld pool block(s) of tag \"%s\" never freed\n", count,
                  name);
    debug::OutputDebugString(text);
  }
  if (long handles = OpenSectionHandles(); handles != 0) {
    debug::OutputDebugString("kernel-streaming host: " + std::to_string(handles) + " section handle(s) never closed\n");
  }
  if (long views = MappedSectionViews(); views != 0) {
    debug::OutputDebugString("kernel-streaming host: " + std::to_string(views) + " section view(s) never unmapped\n");
  }
}

}  // namespace platform::ks
