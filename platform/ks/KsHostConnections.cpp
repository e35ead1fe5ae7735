// The host's side of each opening: accepting, reading and answering its messages.
#include "platform/ks/KsHostImpl.h"

namespace platform::ks {

void KsHost::Impl::AcceptLoop() {
  pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mStopFd, POLLIN, 0}};
  const int period = std::clamp(mConfig.messageDeadlineMs / 4, kMinWatchPeriodMs, kMaxWatchPeriodMs);
  for (;;) {
    int ready = ::poll(fds, 2, period);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    WatchConnections();
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      Serve(fd);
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

void KsHost::Impl::Refuse(int inFd) {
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

void KsHost::Impl::WatchConnections() {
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

bool KsHost::Impl::Admits(const Caller& inCaller, bool inKnown) const {
  const long live = mLiveConnections.load();
  if (live >= mConfig.maxConnections) return false;
  // The host's own user and root run the service: they alone may take the last openings, and
  // they have no share to keep to.
  if (inKnown && (inCaller.userId == 0 || inCaller.userId == ::geteuid())) return true;
  if (live >= mConfig.maxConnections - std::max(mConfig.reservedForOwner, 0)) return false;
  const auto held = mOpeningsByUser.find(inCaller.userId);
  return held == mOpeningsByUser.end() || held->second < mConfig.maxConnectionsPerUser;
}

void KsHost::Impl::Serve(int inFd) {
  auto connection = std::make_shared<Connection>(inFd);
  const bool known = ReadCaller(inFd, connection->caller);
  auto served = std::make_unique<Served>();
  served->connection = connection;
  Served* raw = served.get();
  std::unique_lock lock(mConnectionsMutex);
  ReapFinished();
  if (!Admits(connection->caller, known)) {
    lock.unlock();
    LogOpening(connection->caller, "was refused an opening");
    connection.reset();
    Refuse(inFd);
    return;
  }
  LogOpening(connection->caller, "opened the device");
  ++mLiveConnections;
  const uint32_t user = connection->caller.userId;
  ++mOpeningsByUser[user];
  raw->thread = std::thread([this, connection, raw, user] {
    // A request that runs the host out of memory ends its opening, not the host.
    try {
      ServeConnection(*connection);
    } catch (const std::exception&) {
    }
    CloseOpening(*connection);
    LogOpening(connection->caller, "closed the device");
    std::lock_guard lock(mConnectionsMutex);
    ::close(connection->channel.Fd());
    raw->closed = true;
    --mLiveConnections;
    if (--mOpeningsByUser[user] <= 0) mOpeningsByUser.erase(user);
  });
  mConnections.push_back(std::move(served));
}

void KsHost::Impl::ReapFinished() {
  for (auto it = mConnections.begin(); it != mConnections.end();) {
    if ((*it)->closed) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = mConnections.erase(it);
    } else {
      ++it;
    }
  }
}

bool KsHost::Impl::ReadCaller(int inFd, Caller& outCaller) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(inFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  {
    outCaller.processId = credentials.pid;
    outCaller.userId = credentials.uid;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(credentials.pid));
    char target[4096];
    ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length > 0) outCaller.executable.assign(target, static_cast<size_t>(length));
  }
  return true;
}

void KsHost::Impl::ServeConnection(Connection& ioConnection) {
  wire::Header header{};
  std::vector<uint8_t> payload;
  sync::Handle handle;
  int descriptor = -1;
  std::vector<std::shared_ptr<FilterObject>> deferred;
  // Whatever ends the loop, processing a request asked for is not lost: its filter stays pending
  // until someone processes it.
  struct HandOver {
    Impl& host;
    std::vector<std::shared_ptr<FilterObject>>& filters;
    ~HandOver() {
      tDeferredProcessing = DeferredProcessing{};
      for (auto& filter : filters) host.QueueProcessing(filter);
    }
  } handOver{*this, deferred};
  while (ioConnection.channel.Receive(header, payload, handle, descriptor)) {
    wire::Reader reader(payload.data(), payload.size());
    std::vector<uint8_t> reply;
    tDeferredProcessing = DeferredProcessing{this, ioConnection.filter.get(), &deferred};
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
        case wire::kPinReturnBoard: reply = GiveReturnBoard(ioConnection, reader, descriptor); break;
        default: reply = ReplyPayload(STATUS_INVALID_DEVICE_REQUEST, 0); break;
      }
    }
    tDeferredProcessing = DeferredProcessing{};
    if (descriptor >= 0) ::close(descriptor);  // not taken by the request
    const bool large = ioConnection.largeRequest || header.payloadSize > kLargeRequestBytes ||
                       reply.size() > kLargeRequestBytes;
    ioConnection.largeRequest = false;
    const bool sent = ioConnection.channel.Send(wire::kReply, header.id, reply);
    RunDeferred(deferred);
    if (!sent) break;
    if (large) {
      // What a large message held goes back to the system, not only to the allocator.
      std::vector<uint8_t>().swap(payload);
      std::vector<uint8_t>().swap(reply);
      ::malloc_trim(0);
    }
  }
}

IRP KsHost::Impl::MakeIrp(const Connection& inConnection, FilterObject* inFilter, PinObject* inPin) {
  IRP irp{};
  irp.IoStatus.Status = STATUS_SUCCESS;
  irp.Filter = inFilter != nullptr ? &inFilter->pub : nullptr;
  irp.Pin = inPin != nullptr ? &inPin->pub : nullptr;
  irp.ProcessId = inConnection.caller.processId;
  irp.UserId = inConnection.caller.userId;
  return irp;
}

}  // namespace platform::ks
