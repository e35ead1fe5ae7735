// Any bytes as what one opener sends over its connection to the virtual camera's host: the host
// answers or ends the connection, never crashes or hangs, and keeps nothing of it once it ends.
#include "platform/ks/KsHost.h"
#include "platform/ks/KsWire.h"
#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"
#include "unit_webcam_driver/webcam-driver/VistaroHostConfig.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

platform::ks::KsHost& Host() {
  static platform::ks::KsHost* host = [] {
    auto* made = new platform::ks::KsHost(lumora::driver::VistaroHostConfig());
    if (made->Load(&lumora::driver::DriverEntry) != 0) __builtin_trap();
    return made;
  }();
  return *host;
}

// Waits for inDone for a few seconds; a host that takes longer is stuck.
template <typename Predicate>
void Expect(Predicate inDone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!inDone()) {
    if (std::chrono::steady_clock::now() > deadline) __builtin_trap();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The connection's bytes: the input as it is when its first byte is odd; otherwise records of a
// 16-bit op, 16-bit flags, 16-bit length and that many payload bytes, each sent as a message with
// a well-formed header, so that the requests themselves are reached quickly.
std::vector<uint8_t> ConnectionBytes(const uint8_t* inData, size_t inSize) {
  if (inSize == 0 || (inData[0] & 1) != 0) return std::vector<uint8_t>(inData, inData + inSize);
  std::vector<uint8_t> bytes;
  size_t at = 1;
  uint32_t id = 1;
  while (at + 6 <= inSize) {
    uint16_t fields[3];
    std::memcpy(fields, inData + at, sizeof fields);
    at += sizeof fields;
    const size_t length = std::min<size_t>(fields[2], inSize - at);
    const platform::ks::wire::Header header{platform::ks::wire::kMagic, fields[0], fields[1], id++,
                                            static_cast<uint32_t>(length)};
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    bytes.insert(bytes.end(), raw, raw + sizeof header);
    bytes.insert(bytes.end(), inData + at, inData + at + length);
    at += length;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inFuzz, size_t inFuzzSize) {
  const std::vector<uint8_t> connection = ConnectionBytes(inFuzz, inFuzzSize);
  const uint8_t* inData = connection.data();
  const size_t inSize = connection.size();
  platform::ks::KsHost& host = Host();
  const int fd = host.ConnectLoopback();
  if (fd < 0) __builtin_trap();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Everything is sent while the answers are read, then the sending side ends: the host must end
  // the connection too.
  size_t sent = 0;
  bool ended = false, closed = false;
  uint8_t answer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!closed) {
    if (std::chrono::steady_clock::now() > deadline) __builtin_trap();
    if (!ended && sent == inSize) {
      ::shutdown(fd, SHUT_WR);
      ended = true;
    }
    pollfd wait{fd, static_cast<short>(POLLIN | (ended ? 0 : POLLOUT)), 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) closed = true;
    }
    if (!ended && (wait.revents & POLLOUT)) {
      const ssize_t put = ::send(fd, inData + sent, inSize - sent, MSG_NOSIGNAL);
      if (put > 0) sent += static_cast<size_t>(put);
      else if (put < 0 && errno != EAGAIN && errno != EINTR) ended = closed = true;  // the host hung up
    }
  }
  ::close(fd);
  Expect([&] {
    const platform::ks::KsHostCounters counters = host.Counters();
    return counters.connections == 0 && counters.filters == 0 && counters.pins == 0 && counters.queuedBuffers == 0 &&
           counters.eventEntries == 0 && counters.mappedBuffers == 0;
  });
  return 0;
}
