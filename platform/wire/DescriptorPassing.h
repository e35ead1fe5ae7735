// Descriptors passed to another process over a Unix socket (SCM_RIGHTS), riding on the first bytes
// of a message; what the descriptors and bytes mean is the caller's. Interrupted calls are retried.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <span>
#include <vector>

namespace platform::wire {

// One sendmsg of inBytes with inDescriptors attached (none attaches nothing): the bytes it sent,
// which on a stream socket may be fewer than inSize, or -1 with errno set.
ssize_t SendWithDescriptors(int inSocket, const void* inBytes, size_t inSize, std::span<const int> inDescriptors);
// The same with the bytes gathered from several pieces in order, so that a message and its header
// leave in one call and arrive together.
ssize_t SendWithDescriptors(int inSocket, std::span<const iovec> inPieces, std::span<const int> inDescriptors);

// One recvmsg of up to inSize bytes, taking up to inMaxDescriptors descriptors that came with them
// (close-on-exec), appended to ioDescriptors: the bytes received, 0 at the end of the stream, or -1
// with errno set. Descriptors beyond inMaxDescriptors are closed. outFlags, when given, receives
// the message flags (MSG_CTRUNC says descriptors were cut off, MSG_TRUNC bytes).
ssize_t ReceiveWithDescriptors(int inSocket, void* outBytes, size_t inSize, size_t inMaxDescriptors,
                               std::vector<int>& ioDescriptors, int* outFlags = nullptr);

}  // namespace platform::wire
