#include "platform/ks/KsHostImpl.h"
#include "platform/debug/LogTime.h"

#include <sched.h>
#include <sys/file.h>

#include <cstdlib>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/sync/Sections.h"

namespace platform::ks {

namespace detail {

BufferMapping::~BufferMapping() {
  ::munmap(data, size);
  --live;
}

ReturnBoard::~ReturnBoard() { ::munmap(data, bytes); }

std::shared_ptr<BufferMapping> BufferMappings::Map(int inFd, const struct stat& inInfo, uint32_t inSize,
                                                   size_t inLimit, std::atomic<long>& ioLive) {
  for (auto it = mMappings.begin(); it != mMappings.end(); ++it) {
    if ((*it)->device != inInfo.st_dev || (*it)->inode != inInfo.st_ino) continue;
    if ((*it)->size >= inSize) {
      std::rotate(it, it + 1, mMappings.end());
      return mMappings.back();
    }
    mMappings.erase(it);  // mapped smaller than now asked: mapped again below
    break;
  }
  void* data = ::mmap(nullptr, inSize, PROT_READ | PROT_WRITE, MAP_SHARED, inFd, 0);
  if (data == MAP_FAILED) return nullptr;
  std::shared_ptr<BufferMapping> mapping;
  try {
    mapping = std::make_shared<BufferMapping>(inInfo.st_dev, inInfo.st_ino, data, inSize, ioLive);
  } catch (const std::bad_alloc&) {
    ::munmap(data, inSize);
    return nullptr;
  }
  // A queued buffer keeps its own share of a mapping pushed out here.
  while (!mMappings.empty() && mMappings.size() >= std::max<size_t>(inLimit, 1)) mMappings.erase(mMappings.begin());
  mMappings.push_back(mapping);
  return mapping;
}

}  // namespace detail

void KsHost::Impl::QueueProcessing(const std::shared_ptr<FilterObject>& inFilter) {
  if (tDeferredProcessing.host == this && inFilter.get() != tDeferredProcessing.ownFilter) {
    tDeferredProcessing.filters->push_back(inFilter);
    return;
  }
  {
    std::lock_guard lock(mWorkMutex);
    mWork.push_back(inFilter);
  }
  mWorkReady.notify_one();
}

namespace {

// One worker per processor this process may run on (as pinned), within kMinWorkers and kMaxWorkers.
int WorkerCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int count = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return std::clamp(count, kMinWorkers, kMaxWorkers);
}

// The driver's registration key in the machine hive (what DriverEntry is given as its path).
constexpr const char16_t* kDriverKey = u"SYSTEM\\CurrentControlSet\\Services\\Vek";

// The class ids of the device's property pages as the driver's installation registered them;
// entries that are no class id are left out.
std::vector<CLSID> DriverPropertyPages() {
  using namespace platform::registry;
  std::vector<CLSID> pages;
  uint32_t size = 0;
  if (RegGetValue(HKEY_LOCAL_MACHINE, kDriverKey, u"PropertyPages", RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size > 64 * 1024) {
    return pages;
  }
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  if (RegGetValue(HKEY_LOCAL_MACHINE, kDriverKey, u"PropertyPages", RRF_RT_REG_MULTI_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return pages;
  }
  text.resize(size / sizeof(char16_t));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\0', start);
    if (end == std::u16string::npos) end = text.size();
    CLSID page{};
    if (end > start && com::ParseGuid(std::u16string_view(text).substr(start, end - start), page)) pages.push_back(page);
    start = end + 1;
  }
  return pages;
}

}  // namespace

NTSTATUS KsHost::Impl::Load(DriverEntryRoutine inDriverEntry) {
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
  for (int i = 0; i < WorkerCount(); ++i) mWorkers.emplace_back([this] { WorkLoop(); });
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

int KsHost::Impl::Start() {
  if (!mLoaded) return EINVAL;
  if (mListenFd >= 0) return EALREADY;
  const int error = UnderFolderLock([this](const sockaddr_un& inAddress) { return Listen(inAddress); });
  if (error != 0) return error;
  mAcceptThread = std::thread([this] { AcceptLoop(); });
  return 0;
}

int KsHost::Impl::RemoveLeftoversOnly() {
  if (mListenFd >= 0) return EALREADY;
  // Under the same lock as a starting host, so a host that starts meanwhile keeps what is its own.
  return UnderFolderLock([this](const sockaddr_un& inAddress) {
    const int error = ProbeSocket(inAddress);
    if (error == 0) RemoveLeftovers();
    return error;
  });
}

int KsHost::Impl::UnderFolderLock(const std::function<int(const sockaddr_un&)>& inStep) {
  if (int error = machine::EnsureRoot(); error != 0) return error;
  if (int error = machine::MakeFolder("ks"); error != 0) return error;
  mSocketPath = machine::SubPath("ks/" + mConfig.name + ".sock");
  sockaddr_un address{};
  if (mSocketPath.empty() || mSocketPath.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, mSocketPath.c_str(), mSocketPath.size() + 1);
  // Hosts of the device start one at a time (the lock on the sockets' folder), so the check for a
  // live one and the taking over of the socket cannot interleave with another host's.
  const int folder = ::open(machine::SubPath("ks").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  while (::flock(folder, LOCK_EX) != 0 && errno == EINTR) {
  }
  const int error = inStep(address);
  ::close(folder);
  return error;
}

int KsHost::Impl::Listen(const sockaddr_un& inAddress) {
  if (int error = ProbeSocket(inAddress); error != 0) return error;
  RemoveLeftovers();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&inAddress), sizeof inAddress) != 0 ||
      ::chmod(mSocketPath.c_str(), machine::ObjectMode(machine::Sharing::GroupWrites)) != 0 || ::listen(fd, 16) != 0) {
    int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) ::unlink(mSocketPath.c_str());
    return error;
  }
  mListenFd = fd;
  mStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  mSpareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (int error = WriteRecord(); error != 0) {
    CloseListener();
    return error;
  }
  return 0;
}

int KsHost::Impl::ProbeSocket(const sockaddr_un& inAddress) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&inAddress), sizeof inAddress) == 0) {
    error = EADDRINUSE;
  } else if (errno == EAGAIN || errno == EINPROGRESS) {
    error = EADDRINUSE;  // listening, with a full backlog: alive and busy
  }
  ::close(fd);
  return error;
}

void KsHost::Impl::RemoveLeftovers() {
  std::string removed;
  struct stat info {};
  if (::lstat(mSocketPath.c_str(), &info) == 0 && ::unlink(mSocketPath.c_str()) == 0) removed += " its socket;";
  if (devices::RemoveDeviceRecord("ks-" + mConfig.name) == ERROR_SUCCESS) removed += " its device record;";
  if (!mConfig.clientSectionPrefix.empty()) {
    const size_t sections = sync::DeleteLeftoverSections(mConfig.clientSectionPrefix).size();
    if (sections != 0) removed += " " + std::to_string(sections) + " section(s) no process held;";
  }
  if (!removed.empty()) {
    removed.back() = '\n';
    debug::OutputDebugString("kernel-streaming host \"" + mConfig.name + "\": removed what an earlier host left:" +
                             removed);
  }
}

int KsHost::Impl::ConnectLoopback() {
  if (!mLoaded || mStopping) return -1;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  Serve(fds[0]);
  return fds[1];
}

void KsHost::Impl::Stop() {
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
  if (!mWorkers.empty()) {
    {
      std::lock_guard lock(mWorkMutex);
      mWorkerStop = true;
    }
    mWorkReady.notify_all();
    for (std::thread& worker : mWorkers) worker.join();
    mWorkers.clear();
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

KsHostCounters KsHost::Impl::Counters() {
  KsHostCounters counters;
  counters.connections = mLiveConnections.load();
  counters.filters = mLiveFilters.load();
  counters.pins = mLivePins.load();
  counters.queuedBuffers = mLiveBuffers.load();
  counters.eventEntries = mLiveEventEntries.load();
  counters.eventsGenerated = mEventsGenerated.load();
  counters.processCalls = mProcessCalls.load();
  counters.refusedConnections = mRefusedConnections.load();
  counters.mappedBuffers = mLiveMappings.load();
  return counters;
}

std::vector<uint8_t> KsHost::Impl::Open(Connection& ioConnection, wire::Reader& inReader) {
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

void KsHost::Impl::CloseOpening(Connection& ioConnection) {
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
  {
    // Another connection's thread may be about to process this filter: it reads the connection
    // under the same lock.
    std::lock_guard processLock(filter->processMutex);
    filter->connection = nullptr;
  }
  ioConnection.filter.reset();
  // The opener's memory is unmapped as the opening ends, not when its thread is reaped.
  ioConnection.mappings.Clear();
  --mLiveFilters;
}

void KsHost::Impl::WorkLoop() {
  for (;;) {
    std::shared_ptr<FilterObject> filter;
    {
      std::unique_lock lock(mWorkMutex);
      mWorkReady.wait(lock, [this] { return mWorkerStop || !mWork.empty(); });
      if (mWork.empty()) return;
      filter = std::move(mWork.front());
      mWork.pop_front();
    }
    Process(*filter);
  }
}

void KsHost::Impl::RunDeferred(std::vector<std::shared_ptr<FilterObject>>& ioFilters) {
  // The workers process them, never this thread: the service streaming to many clients sends one
  // frame record after another on its one connection, and copying each client's frame here before
  // reading the next would line every stream up behind the copies of all the others, so that a
  // burst of them made the service's pacing late and cost every client a frame at once.
  for (std::shared_ptr<FilterObject>& filter : ioFilters) QueueProcessing(filter);
  ioFilters.clear();
}

void KsHost::Impl::Process(FilterObject& ioFilter) {
  {
    std::lock_guard lock(ioFilter.workerMutex);
    if (ioFilter.workerRunning) {
      ioFilter.workerAgain = true;
      return;
    }
    ioFilter.workerRunning = true;
  }
  for (;;) {
    {
      std::lock_guard processLock(ioFilter.processMutex);
      // Out of memory while gathering the pins: this round is skipped, the next request retries.
      try {
        ProcessLocked(ioFilter);
      } catch (const std::exception&) {
      }
    }
    std::lock_guard lock(ioFilter.workerMutex);
    if (!ioFilter.workerAgain) {
      ioFilter.workerRunning = false;
      return;
    }
    ioFilter.workerAgain = false;
  }
}

void KsHost::Impl::ProcessLocked(FilterObject& ioFilter) {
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
      TakeReturnedBuffers(ioFilter, *pin);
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
    if (done->fromBoard) pin->board->queued[done->id] = false;
    ULONG used = std::min(processPins[i].BytesUsed, done->size);
    --mLiveBuffers;  // counted before the opener hears of it
    if (Connection* connection = ioFilter.connection) SendCompletion(*connection, *pin, *done, STATUS_SUCCESS, used);
  }
}

int KsHost::Impl::WriteRecord() {
  devices::DeviceRecord record;
  record.mId = "ks-" + mConfig.name;
  const KSFILTER_DESCRIPTOR* filter = mDevice.pub.Descriptor->FilterDescriptors[0];
  record.mCategories.assign(filter->Categories, filter->Categories + filter->CategoriesCount);
  record.mFriendlyName = mConfig.friendlyName;
  record.mDevicePath = mConfig.devicePath;
  record.mDescription = mConfig.description;
  if (!(mConfig.clsid == GUID_NULL)) record.mClsid = mConfig.clsid;
  record.mPropertyPages = DriverPropertyPages();
  record.mTransport = devices::Transport::KernelStreaming;
  record.mEndpoint = mSocketPath;
  if (DWORD error = devices::WriteDeviceRecord(record); error != ERROR_SUCCESS) {
    return error == ERROR_INVALID_PARAMETER ? EINVAL : EIO;
  }
  mRecordId = record.mId;
  mRecordPath = devices::DevicesFolder() + "/" + mRecordId + ".device";
  return 0;
}

void KsHost::Impl::CloseListener() {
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


KsHost::KsHost(KsHostConfig inConfig) : mImpl(std::make_unique<Impl>(std::move(inConfig))) {}
KsHost::~KsHost() { mImpl->Stop(); }
NTSTATUS KsHost::Load(DriverEntryRoutine inDriverEntry) { return mImpl->Load(inDriverEntry); }
int KsHost::Start() { return mImpl->Start(); }
int KsHost::RemoveLeftovers() { return mImpl->RemoveLeftoversOnly(); }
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
  inConfig.logOpenings = true;
  const std::string device = inConfig.friendlyName.empty() ? inConfig.name : inConfig.friendlyName;
  if (const char* leftovers = std::getenv("VEK_KS_HOST_LEFTOVERS"); leftovers && std::strcmp(leftovers, "remove") == 0) {
    KsHost host(std::move(inConfig));
    const int error = host.RemoveLeftovers();
    if (error != 0)
      std::fprintf(stderr, "%skernel-streaming host: what an earlier host left stays: %s\n",
                   platform::debug::LogLineTime().c_str(), std::strerror(error));
    return error == 0 ? 0 : 1;
  }
  KsHost host(std::move(inConfig));
  NTSTATUS status = host.Load(inDriverEntry);
  if (!NT_SUCCESS(status)) {
    std::fprintf(stderr, "%skernel-streaming host: the driver did not load (0x%08x)\n",
                 platform::debug::LogLineTime().c_str(), static_cast<uint32_t>(status));
    return 1;
  }
  if (int error = host.Start(); error == EADDRINUSE) {
    std::fprintf(stderr,
                 "%skernel-streaming host: another host already serves the device on %s; stop that one first (or "
                 "use another machine root)\n", platform::debug::LogLineTime().c_str(),
                 host.SocketPath().c_str());
    return 1;
  } else if (error != 0) {
    std::fprintf(stderr, "%skernel-streaming host: cannot serve the device: %s\n",
                 platform::debug::LogLineTime().c_str(), std::strerror(error));
    return 1;
  }
  std::fprintf(stderr, "%s%s: serving the device at %s\n", platform::debug::LogLineTime().c_str(), device.c_str(),
               host.SocketPath().c_str());
  int received = 0;
  sigwait(&signals, &received);
  std::fprintf(stderr, "%s%s: stopping (signal %d)\n", platform::debug::LogLineTime().c_str(), device.c_str(),
               received);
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
