// An https server on 127.0.0.1 whose certificate nobody trusts: a fresh self-signed one for the
// address 127.0.0.1, made when the server starts. A client that completes the handshake gets the
// canned answer; a client that checks certificates must refuse it. Counts both.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace vek::testing {

class UntrustedTlsServer {
public:
  // Listens on an ephemeral port; throws std::runtime_error when it cannot.
  explicit UntrustedTlsServer(std::string inBody);
  ~UntrustedTlsServer();
  UntrustedTlsServer(const UntrustedTlsServer&) = delete;
  UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

  // "https://127.0.0.1:<port>" followed by the path.
  std::string Url(const std::string& inPath) const;
  int Connections() const { return mConnections; }
  int Served() const { return mServed; }

private:
  void Serve();

  std::string mBody;
  int mListener = -1;
  int mStopPipe[2] = {-1, -1};
  uint16_t mPort = 0;
  void* mContext = nullptr;  // SSL_CTX
  std::atomic<int> mConnections{0};
  std::atomic<int> mServed{0};
  std::thread mThread;
};

}  // namespace vek::testing
