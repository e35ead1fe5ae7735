#include "platform/sync/HandlePassing.h"

#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"
#include "platform/wire/DescriptorPassing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sync {

using detail::HandleAccess;

namespace {

constexpr uint32_t kMagic = 0x3150484B;  // "KHP1"

struct WireHeader {
  uint32_t magic;
  uint16_t count;
  uint16_t reserved;
  uint32_t payloadBytes;
};

struct WireHandle {
  uint8_t type;
  uint8_t manualReset;
  uint8_t readOnly;
  uint8_t reserved;
};

constexpr size_t kMaxMessage = sizeof(WireHeader) + kMaximumWaitObjects * sizeof(WireHandle) + kMaxPassedPayload;

std::string LinkOf(int inFd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", inFd);
  char target[256];
  const ssize_t got = readlink(path, target, sizeof target - 1);
  if (got <= 0) return {};
  return std::string(target, static_cast<size_t>(got));
}

bool StartsWith(const std::string& inText, const char* inPrefix) {
  return inText.compare(0, std::strlen(inPrefix), inPrefix) == 0;
}

// The process id behind a pidfd, from the kernel's own account of it.
pid_t PidOfPidfd(int inFd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", inFd);
  FILE* file = std::fopen(path, "re");
  if (!file) return 0;
  char line[256];
  long pid = 0;
  while (std::fgets(line, sizeof line, file)) {
    if (std::sscanf(line, "Pid: %ld", &pid) == 1) break;
  }
  std::fclose(file);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Turns a received descriptor into a handle, checking that it is what the message says.
bool Adopt(int inFd, const WireHandle& inWire, Handle& outHandle) {
  struct stat st {};
  if (fstat(inFd, &st) != 0) return false;
  const std::string link = LinkOf(inFd);
  const int accessMode = fcntl(inFd, F_GETFL) & O_ACCMODE;
  uint16_t flags = inWire.manualReset ? detail::kFlagManualReset : 0;
  switch (static_cast<HandleType>(inWire.type)) {
    case HandleType::Event:
      if (S_ISFIFO(st.st_mode)) {
        if (accessMode != O_RDWR) return false;
        flags |= detail::kFlagNamed;
      } else if (link != "anon_inode:[eventfd]") {
        return false;
      }
      fcntl(inFd, F_SETFL, O_NONBLOCK | (fcntl(inFd, F_GETFL) & ~O_ACCMODE));
      outHandle = HandleAccess::Make(inFd, HandleType::Event, flags);
      return true;
    case HandleType::Timer:
      if (link != "anon_inode:[timerfd]") return false;
      outHandle = HandleAccess::Make(inFd, HandleType::Timer, flags);
      return true;
    case HandleType::Process: {
      pid_t pid = 0;
      uint16_t processFlags = 0;
      if (StartsWith(link, "anon_inode:[pidfd]") || StartsWith(link, "pidfd:")) {
        pid = PidOfPidfd(inFd);
      } else if (S_ISDIR(st.st_mode) && StartsWith(link, "/proc/")) {
        pid = static_cast<pid_t>(std::atol(link.c_str() + 6));
        processFlags = detail::kFlagProcFallback;
      }
      if (pid <= 0) return false;
      outHandle = HandleAccess::Make(inFd, HandleType::Process, processFlags);
      HandleAccess::SetPid(outHandle, pid);
      return true;
    }
    case HandleType::Section: {
      if (!S_ISREG(st.st_mode)) return false;
      uint16_t sectionFlags = 0;
      if (inWire.readOnly || accessMode == O_RDONLY) sectionFlags |= detail::kFlagReadOnly;
      if (!StartsWith(link, "/memfd:")) sectionFlags |= detail::kFlagNamed;
      outHandle = HandleAccess::Make(inFd, HandleType::Section, sectionFlags);
      return true;
    }
    default: return false;
  }
}

}  // namespace

uint32_t SendHandles(int inSocket, std::span<const Handle* const> inHandles, std::span<const uint8_t> inPayload) {
  if (inHandles.size() > kMaximumWaitObjects || inPayload.size() > kMaxPassedPayload) return kErrorInvalidParameter;
  std::vector<uint8_t> message(sizeof(WireHeader) + inHandles.size() * sizeof(WireHandle) + inPayload.size());
  WireHeader header {kMagic, static_cast<uint16_t>(inHandles.size()), 0, static_cast<uint32_t>(inPayload.size())};
  std::memcpy(message.data(), &header, sizeof header);
  std::vector<int> fds;
  for (size_t i = 0; i < inHandles.size(); ++i) {
    const Handle* handle = inHandles[i];
    if (!handle || !handle->IsValid()) return kErrorInvalidHandle;
    if (handle->Type() == HandleType::Mutex) return kErrorNotSupported;
    WireHandle wire {static_cast<uint8_t>(handle->Type()), handle->IsManualReset() ? uint8_t(1) : uint8_t(0),
                     handle->IsReadOnly() ? uint8_t(1) : uint8_t(0), 0};
    std::memcpy(message.data() + sizeof header + i * sizeof wire, &wire, sizeof wire);
    fds.push_back(handle->Fd());
  }
  if (!inPayload.empty())
    std::memcpy(message.data() + sizeof header + inHandles.size() * sizeof(WireHandle), inPayload.data(), inPayload.size());

  const ssize_t sent = wire::SendWithDescriptors(inSocket, message.data(), message.size(), fds);
  if (sent < 0) return ErrorFromErrno(errno);
  // A stream socket may take the message in parts; the descriptors went with the first.
  size_t done = static_cast<size_t>(sent);
  while (done < message.size()) {
    const ssize_t more = send(inSocket, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (more < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    done += static_cast<size_t>(more);
  }
  return kSuccess;
}

uint32_t ReceiveHandles(int inSocket, std::vector<Handle>& outHandles, std::vector<uint8_t>& outPayload) {
  outHandles.clear();
  outPayload.clear();
  std::vector<uint8_t> message(kMaxMessage);
  int socketType = 0;
  socklen_t typeSize = sizeof socketType;
  getsockopt(inSocket, SOL_SOCKET, SO_TYPE, &socketType, &typeSize);
  const bool stream = socketType == SOCK_STREAM;
  // On a stream socket read only the header first, so the next message stays in the socket.
  std::vector<int> fds;
  int flags = 0;
  const ssize_t got = wire::ReceiveWithDescriptors(inSocket, message.data(), stream ? sizeof(WireHeader) : message.size(),
                                                   kMaximumWaitObjects + 1, fds, &flags);
  if (got < 0) return ErrorFromErrno(errno);

  auto reject = [&fds](uint32_t inError) {
    for (int fd : fds) ::close(fd);
    return inError;
  };
  if (got == 0 && fds.empty()) return kErrorFileNotFound;
  if ((flags & (MSG_CTRUNC | MSG_TRUNC)) || static_cast<size_t>(got) < sizeof(WireHeader))
    return reject(kErrorInvalidData);
  WireHeader header {};
  std::memcpy(&header, message.data(), sizeof header);
  if (header.magic != kMagic || header.count > kMaximumWaitObjects || header.payloadBytes > kMaxPassedPayload ||
      header.count != fds.size())
    return reject(kErrorInvalidData);
  const size_t total = sizeof(WireHeader) + header.count * sizeof(WireHandle) + header.payloadBytes;
  size_t have = static_cast<size_t>(got);
  if (stream) {
    while (have < total) {
      const ssize_t more = recv(inSocket, message.data() + have, total - have, MSG_WAITALL);
      if (more < 0 && errno == EINTR) continue;
      if (more <= 0) return reject(kErrorInvalidData);
      have += static_cast<size_t>(more);
    }
  }
  if (have != total) return reject(kErrorInvalidData);

  std::vector<Handle> handles(header.count);
  for (size_t i = 0; i < header.count; ++i) {
    WireHandle wire {};
    std::memcpy(&wire, message.data() + sizeof header + i * sizeof wire, sizeof wire);
    if (!Adopt(fds[i], wire, handles[i])) {
      // Handles made so far close their own descriptors; close the rest here.
      for (size_t j = i; j < fds.size(); ++j) ::close(fds[j]);
      return kErrorInvalidData;
    }
  }
  const uint8_t* payload = message.data() + sizeof header + header.count * sizeof(WireHandle);
  outPayload.assign(payload, payload + header.payloadBytes);
  outHandles = std::move(handles);
  return kSuccess;
}

}  // namespace platform::sync
