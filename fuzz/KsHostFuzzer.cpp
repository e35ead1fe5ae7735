// Any bytes as what one opener sends over its connection to the virtual camera's host: the host
// answers or ends the connection, never crashes or hangs, and keeps nothing of it once it ends.
#include "platform/ks/KsHost.h"
#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"
#include "unit_webcam_driver/webcam-driver/VistaroHostConfig.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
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
           counters.eventEntries == 0;
  });
  return 0;
}
