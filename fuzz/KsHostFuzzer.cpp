// Any bytes as what one opener sends over its connection to the virtual camera's host, with memory
// attached to the messages that say so: the host answers or ends the connection, never crashes or
// hangs, and keeps nothing of it once it ends.
#include "platform/ks/KsHost.h"
#include "platform/ks/KsWire.h"
#include "platform/wire/DescriptorPassing.h"
#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"
#include "unit_webcam_driver/webcam-driver/VistaroHostConfig.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <span>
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

// What the connection sends: runs of bytes, a run that starts with a message asking for a
// descriptor carrying memory (a memfd of kMemoryBytes, filled with that message's payload over and
// over, sealed against shrinking unless the flags' top bit is set) on its first byte.
constexpr size_t kMemoryBytes = 4096;
constexpr uint16_t kUnsealedFlag = 0x8000;

struct Piece {
  std::vector<uint8_t> bytes;
  bool withMemory = false;
  bool sealed = true;
  std::vector<uint8_t> memory;
};

// The connection: the input as it is when its first byte is odd; otherwise records of a 16-bit
// op, 16-bit flags, 16-bit length and that many payload bytes, each sent as a message with a
// well-formed header, so that the requests themselves are reached quickly.
std::vector<Piece> ConnectionPieces(const uint8_t* inData, size_t inSize) {
  std::vector<Piece> pieces(1);
  if (inSize == 0 || (inData[0] & 1) != 0) {
    pieces[0].bytes.assign(inData, inData + inSize);
    return pieces;
  }
  size_t at = 1;
  uint32_t id = 1;
  while (at + 6 <= inSize) {
    uint16_t fields[3];
    std::memcpy(fields, inData + at, sizeof fields);
    at += sizeof fields;
    const size_t length = std::min<size_t>(fields[2], inSize - at);
    const platform::ks::wire::Header header{platform::ks::wire::kMagic, fields[0], fields[1], id++,
                                            static_cast<uint32_t>(length)};
    if (fields[1] & platform::ks::wire::kFlagDescriptorAttached) {
      Piece piece;
      piece.withMemory = true;
      piece.sealed = (fields[1] & kUnsealedFlag) == 0;
      piece.memory.resize(kMemoryBytes);
      for (size_t i = 0; i < kMemoryBytes && length > 0; ++i) piece.memory[i] = inData[at + i % length];
      pieces.push_back(std::move(piece));
    } else if (pieces.back().withMemory) {
      pieces.emplace_back();
    }
    std::vector<uint8_t>& bytes = pieces.back().bytes;
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    bytes.insert(bytes.end(), raw, raw + sizeof header);
    bytes.insert(bytes.end(), inData + at, inData + at + length);
    at += length;
  }
  return pieces;
}

// The memory a piece carries, or -1.
int MakeMemory(const Piece& inPiece) {
  const int memory = ::memfd_create("ks-fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory < 0) return -1;
  if (::write(memory, inPiece.memory.data(), inPiece.memory.size()) != static_cast<ssize_t>(inPiece.memory.size()) ||
      (inPiece.sealed && ::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)) {
    ::close(memory);
    return -1;
  }
  return memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inFuzz, size_t inFuzzSize) {
  const std::vector<Piece> pieces = ConnectionPieces(inFuzz, inFuzzSize);
  platform::ks::KsHost& host = Host();
  const int fd = host.ConnectLoopback();
  if (fd < 0) __builtin_trap();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Everything is sent while the answers are read, then the sending side ends: the host must end
  // the connection too.
  size_t piece = 0, sent = 0;  // of the piece under way
  bool ended = false, closed = false;
  uint8_t answer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!closed) {
    if (std::chrono::steady_clock::now() > deadline) __builtin_trap();
    while (piece < pieces.size() && sent == pieces[piece].bytes.size()) {
      ++piece;
      sent = 0;
    }
    if (!ended && piece == pieces.size()) {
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
      const Piece& current = pieces[piece];
      ssize_t put;
      if (sent == 0 && current.withMemory) {
        // The memory rides on the piece's first bytes, as an opener sends it.
        const int memory = MakeMemory(current);
        const int attached[] = {memory};
        put = platform::wire::SendWithDescriptors(fd, current.bytes.data(), current.bytes.size(),
                                                  memory >= 0 ? std::span<const int>(attached) : std::span<const int>());
        if (memory >= 0) ::close(memory);
      } else {
        put = ::send(fd, current.bytes.data() + sent, current.bytes.size() - sent, MSG_NOSIGNAL);
      }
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
