#include "platform/ks/KsClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/sync/Events.h"

namespace platform::ks {

std::unique_ptr<KsClient> KsClient::Connect(const std::string& inSocketPath, NTSTATUS* outStatus) {
  sockaddr_un address{};
  if (inSocketPath.empty() || inSocketPath.size() >= sizeof address.sun_path) {
    if (outStatus != nullptr) *outStatus = STATUS_OBJECT_NAME_NOT_FOUND;
    return nullptr;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, inSocketPath.c_str(), inSocketPath.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    if (outStatus != nullptr) *outStatus = STATUS_OBJECT_NAME_NOT_FOUND;
    return nullptr;
  }
  return Adopt(fd, outStatus);
}

std::unique_ptr<KsClient> KsClient::Adopt(int inConnectedFd, NTSTATUS* outStatus) {
  if (inConnectedFd < 0) {
    if (outStatus != nullptr) *outStatus = STATUS_INVALID_HANDLE;
    return nullptr;
  }
  std::unique_ptr<KsClient> client(new KsClient(inConnectedFd));
  std::vector<uint8_t> data;
  wire::Writer open;
  open.Put(uint32_t{0});
  NTSTATUS status = client->Request(wire::kOpen, open.Bytes(), data, nullptr);
  if (outStatus != nullptr) *outStatus = status;
  if (!NT_SUCCESS(status)) return nullptr;
  return client;
}

KsClient::KsClient(int inFd) : mChannel(inFd) {
  sync::CreateEvent(mDisconnected, sync::EventReset::Manual, false);
  mReader = std::thread([this] { ReadLoop(); });
}

KsClient::~KsClient() {
  ::shutdown(mChannel.Fd(), SHUT_RDWR);
  if (mReader.joinable()) mReader.join();
  ::close(mChannel.Fd());
}

bool KsClient::IsConnected() const {
  std::lock_guard lock(mMutex);
  return mConnected;
}

void KsClient::ReadLoop() {
  wire::Header header{};
  std::vector<uint8_t> payload;
  sync::Handle unused;
  int descriptor = -1;
  while (mChannel.Receive(header, payload, unused, descriptor)) {
    if (descriptor >= 0) ::close(descriptor);  // the host sends none
    std::lock_guard lock(mMutex);
    if (header.op == wire::kReply) {
      auto it = mPending.find(header.id);
      if (it != mPending.end()) {
        it->second->payload = std::move(payload);
        it->second->done = true;
        mPending.erase(it);
        mChanged.notify_all();
      }
    } else if (header.op == wire::kRefused) {
      int32_t status = 0;
      wire::Reader reader(payload.data(), payload.size());
      if (reader.Get(status) && !NT_SUCCESS(status)) mRefusal = status;
    } else if (header.op == wire::kCompleted) {
      wire::Reader reader(payload.data(), payload.size());
      KsCompletion completion;
      int32_t status = 0;
      if (reader.Get(completion.pin) && reader.Get(completion.buffer) && reader.Get(status) &&
          reader.Get(completion.bytesUsed)) {
        completion.status = status;
        completion.header.assign(reader.Rest(), reader.Rest() + reader.Remaining());
        mCompletions.push_back(std::move(completion));
        mChanged.notify_all();
      }
    }
    payload.clear();
  }
  std::lock_guard lock(mMutex);
  mConnected = false;
  mChanged.notify_all();
  if (mDisconnected.IsValid()) sync::SetEvent(mDisconnected);
}

NTSTATUS KsClient::Request(uint16_t inOp, const std::vector<uint8_t>& inPayload, std::vector<uint8_t>& outData,
                           ULONG* outInformation, const sync::Handle* inHandle, int inDescriptor) {
  if (inPayload.size() > wire::kMaxPayload) return STATUS_INVALID_PARAMETER;
  Reply reply;
  uint32_t id;
  {
    std::lock_guard lock(mMutex);
    // A host that refuses an opening does so at once: its refusal may be read before the first request.
    if (!mConnected) return mRefusal != STATUS_SUCCESS ? mRefusal : STATUS_INVALID_DEVICE_STATE;
    id = mNextId++;
    mPending[id] = &reply;
  }
  if (!mChannel.Send(inOp, id, inPayload, inHandle, inDescriptor)) {
    // The connection is gone: the reader sees its end, and any refusal that came before it (a
    // host that is still there ends a connection whose message stopped half-way at its deadline).
    std::unique_lock lock(mMutex);
    mPending.erase(id);
    mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return !mConnected; });
    return mRefusal != STATUS_SUCCESS ? mRefusal : STATUS_INVALID_DEVICE_STATE;
  }
  std::unique_lock lock(mMutex);
  mChanged.wait(lock, [&] { return reply.done || !mConnected; });
  if (!reply.done) {
    mPending.erase(id);
    // The host went away, or would not serve this opening.
    return mRefusal != STATUS_SUCCESS ? mRefusal : STATUS_INVALID_DEVICE_STATE;
  }
  wire::Reader reader(reply.payload.data(), reply.payload.size());
  int32_t status = 0;
  uint32_t information = 0;
  if (!reader.Get(status) || !reader.Get(information)) return STATUS_UNSUCCESSFUL;
  if (outInformation != nullptr) *outInformation = information;
  outData.assign(reader.Rest(), reader.Rest() + reader.Remaining());
  return status;
}

NTSTATUS KsClient::Property(const KSPROPERTY* inProperty, ULONG inPropertyLength, void* ioData, ULONG inDataLength,
                            ULONG* outReturned) {
  if (inProperty == nullptr || inPropertyLength < sizeof(KSPROPERTY)) return STATUS_INVALID_PARAMETER;
  if (ioData == nullptr) inDataLength = 0;
  wire::Writer writer;
  writer.Put(static_cast<uint32_t>(inPropertyLength)).Put(static_cast<uint32_t>(inDataLength));
  writer.PutBytes(inProperty, inPropertyLength);
  if (inProperty->Flags & KSPROPERTY_TYPE_SET) writer.PutBytes(ioData, inDataLength);
  std::vector<uint8_t> answer;
  ULONG information = 0;
  NTSTATUS status = Request(wire::kProperty, writer.Bytes(), answer, &information);
  if (outReturned != nullptr) *outReturned = information;
  if (NT_SUCCESS(status) && !answer.empty() && answer.size() <= inDataLength) {
    std::memcpy(ioData, answer.data(), answer.size());
  }
  return status;
}

NTSTATUS KsClient::EnableEvent(const KSEVENT& inEvent, const sync::Handle& inEventHandle, uint64_t inCookie,
                               ULONG inDataLength) {
  if (!inEventHandle.IsValid()) return STATUS_INVALID_HANDLE;
  wire::Writer writer;
  writer.Put(inEvent).Put(inCookie).Put(KSEVENTF_EVENT_HANDLE).Put(static_cast<uint32_t>(inDataLength));
  std::vector<uint8_t> answer;
  return Request(wire::kEventEnable, writer.Bytes(), answer, nullptr, &inEventHandle);
}

NTSTATUS KsClient::DisableEvent(uint64_t inCookie) {
  wire::Writer writer;
  writer.Put(inCookie);
  std::vector<uint8_t> answer;
  return Request(wire::kEventDisable, writer.Bytes(), answer, nullptr);
}

NTSTATUS KsClient::CreatePin(ULONG inPinFactoryId, const KSDATAFORMAT* inFormat, bool inWithClock, KsPinInfo& outPin) {
  if (inFormat == nullptr || inFormat->FormatSize < sizeof(KSDATAFORMAT)) return STATUS_INVALID_PARAMETER;
  wire::Writer writer;
  writer.Put(static_cast<uint32_t>(inPinFactoryId)).Put(inWithClock ? wire::kPinFlagHasClock : uint32_t{0});
  writer.PutBytes(inFormat, inFormat->FormatSize);
  std::vector<uint8_t> answer;
  NTSTATUS status = Request(wire::kPinCreate, writer.Bytes(), answer, nullptr);
  if (!NT_SUCCESS(status)) return status;
  wire::Reader reader(answer.data(), answer.size());
  if (!reader.Get(outPin.pin) || !reader.Get(outPin.streamHeaderSize) || !reader.Get(outPin.frames) ||
      !reader.Get(outPin.frameSize)) {
    return STATUS_UNSUCCESSFUL;
  }
  return status;
}

NTSTATUS KsClient::SetPinState(uint32_t inPin, KSSTATE inState) {
  wire::Writer writer;
  writer.Put(inPin).Put(static_cast<int32_t>(inState));
  std::vector<uint8_t> answer;
  return Request(wire::kPinSetState, writer.Bytes(), answer, nullptr);
}

NTSTATUS KsClient::ClosePin(uint32_t inPin) {
  wire::Writer writer;
  writer.Put(inPin);
  std::vector<uint8_t> answer;
  return Request(wire::kPinClose, writer.Bytes(), answer, nullptr);
}

NTSTATUS KsClient::QueueBuffer(uint32_t inPin, uint64_t inBufferId, const KsStreamBuffer& inBuffer, uint32_t inSize,
                               const void* inHeader, uint32_t inHeaderSize, bool inGiveMemory) {
  if (inBuffer.Fd() < 0 || inHeader == nullptr || inSize > inBuffer.Size()) return STATUS_INVALID_PARAMETER;
  wire::Writer writer;
  writer.Put(inPin).Put(inBufferId).Put(inSize).PutBytes(inHeader, inHeaderSize);
  std::vector<uint8_t> answer;
  return Request(wire::kPinQueueBuffer, writer.Bytes(), answer, nullptr, nullptr, inGiveMemory ? inBuffer.Fd() : -1);
}

NTSTATUS KsClient::GiveReturnBoard(uint32_t inPin, uint32_t inSlots, const KsStreamBuffer& inBoard) {
  if (inBoard.Fd() < 0 || inSlots == 0 || uint64_t(inSlots) * sizeof(uint32_t) > inBoard.Size()) {
    return STATUS_INVALID_PARAMETER;
  }
  wire::Writer writer;
  writer.Put(inPin).Put(inSlots);
  std::vector<uint8_t> answer;
  return Request(wire::kPinReturnBoard, writer.Bytes(), answer, nullptr, nullptr, inBoard.Fd());
}

bool KsClient::WaitCompletion(KsCompletion& outCompletion, int inTimeoutMs) {
  std::unique_lock lock(mMutex);
  mChanged.wait_for(lock, std::chrono::milliseconds(inTimeoutMs), [&] { return !mCompletions.empty() || !mConnected; });
  if (mCompletions.empty()) return false;
  outCompletion = std::move(mCompletions.front());
  mCompletions.pop_front();
  return true;
}

}  // namespace platform::ks
