#include "platform/wire/DescriptorPassing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::wire {

ssize_t SendWithDescriptors(int inSocket, const void* inBytes, size_t inSize, std::span<const int> inDescriptors) {
  const iovec piece{const_cast<void*>(inBytes), inSize};
  return SendWithDescriptors(inSocket, std::span<const iovec>(&piece, 1), inDescriptors);
}

ssize_t SendWithDescriptors(int inSocket, std::span<const iovec> inPieces, std::span<const int> inDescriptors) {
  // Room for a few descriptors on the stack: a frame's messages carry at most one.
  constexpr size_t kInlineDescriptors = 4;
  alignas(cmsghdr) char inlineControl[CMSG_SPACE(sizeof(int) * kInlineDescriptors)];
  std::vector<char> heapControl;
  char* control = inlineControl;
  const size_t controlSize = inDescriptors.empty() ? 0 : CMSG_SPACE(sizeof(int) * inDescriptors.size());
  if (inDescriptors.size() > kInlineDescriptors) {
    heapControl.resize(controlSize);
    control = heapControl.data();
  }
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(inPieces.data());
  message.msg_iovlen = inPieces.size();
  if (!inDescriptors.empty()) {
    std::memset(control, 0, controlSize);
    message.msg_control = control;
    message.msg_controllen = controlSize;
    cmsghdr* part = CMSG_FIRSTHDR(&message);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int) * inDescriptors.size());
    std::memcpy(CMSG_DATA(part), inDescriptors.data(), sizeof(int) * inDescriptors.size());
  }
  ssize_t sent;
  do sent = ::sendmsg(inSocket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent;
}

ssize_t ReceiveWithDescriptors(int inSocket, void* outBytes, size_t inSize, size_t inMaxDescriptors,
                               std::vector<int>& ioDescriptors, int* outFlags) {
  std::vector<char> control(CMSG_SPACE(sizeof(int) * inMaxDescriptors));
  iovec io{outBytes, inSize};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got;
  do got = ::recvmsg(inSocket, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  const int error = errno;
  int flags = got >= 0 ? message.msg_flags : 0;
  if (got >= 0) {
    // The buffer is rounded up to whole 8-byte units, so it may hold one more than was allowed:
    // those beyond the allowance are closed and the message counts as cut, as the kernel's own
    // cut does.
    size_t taken = 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
      if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const unsigned char* data = CMSG_DATA(part);
      for (size_t i = 0; i < count; ++i) {
        int descriptor;
        std::memcpy(&descriptor, data + i * sizeof(int), sizeof(int));
        if (taken < inMaxDescriptors) {
          ioDescriptors.push_back(descriptor);
          ++taken;
        } else {
          ::close(descriptor);
          flags |= MSG_CTRUNC;
        }
      }
    }
  }
  if (outFlags) *outFlags = flags;
  errno = error;
  return got;
}

}  // namespace platform::wire
