#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cctype>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vek::testing {
namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr size_t kMaxRequestBytes = 64 * 1024;

const char* Reason(int inStatus) {
  switch (inStatus) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool SendAll(int inSocket, const std::string& inData) {
  size_t sent = 0;
  while (sent < inData.size()) {
    const ssize_t n = ::send(inSocket, inData.data() + sent, inData.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (mListener < 0 || ::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(mListener, 16) != 0 || ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(mStopPipe, O_CLOEXEC) != 0 || ::pipe2(mReleasePipe, O_CLOEXEC) != 0) {
    if (mListener >= 0) ::close(mListener);
    for (int end : {mStopPipe[0], mStopPipe[1]}) {
      if (end >= 0) ::close(end);
    }
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  mPort = ntohs(address.sin_port);
  mThread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  const char stop = 's';
  (void)!::write(mStopPipe[1], &stop, 1);
  mThread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mConnectionsMutex);
    connections.swap(mConnections);
  }
  for (std::thread& connection : connections) connection.join();
  ::close(mListener);
  ::close(mStopPipe[0]);
  ::close(mStopPipe[1]);
  ::close(mReleasePipe[0]);
  ::close(mReleasePipe[1]);
}

std::string LoopbackHttpServer::Url(const std::string& inPath) const {
  return "http://127.0.0.1:" + std::to_string(mPort) + inPath;
}

void LoopbackHttpServer::Answer(const std::string& inPath, const Response& inResponse) {
  std::lock_guard lock(mMutex);
  mResponses[inPath] = inResponse;
}

void LoopbackHttpServer::AnswerFirst(const std::string& inPath, const Response& inResponse) {
  std::lock_guard lock(mMutex);
  mFirstResponses[inPath].push_back(inResponse);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
  std::lock_guard lock(mMutex);
  return mRequests;
}

void LoopbackHttpServer::ReleaseHeld() {
  const char release = 'r';
  (void)!::write(mReleasePipe[1], &release, 1);
}

bool LoopbackHttpServer::WaitReleased() {
  pollfd waits[2] = {{mReleasePipe[0], POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
  while (::poll(waits, 2, -1) < 0) {
  }
  return waits[1].revents == 0;
}

void LoopbackHttpServer::Serve() {
  for (;;) {
    pollfd waits[2] = {{mListener, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    const int connection = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard lock(mConnectionsMutex);
    mConnections.emplace_back([this, connection] {
      Handle(connection);
      ::close(connection);
    });
  }
}

void LoopbackHttpServer::Handle(int inConnection) {
  std::string data;
  char chunk[4096];
  while (data.find("\r\n\r\n") == std::string::npos && data.size() < kMaxRequestBytes) {
    pollfd wait{inConnection, POLLIN, 0};
    if (::poll(&wait, 1, kReadTimeoutMs) <= 0) break;
    const ssize_t n = ::recv(inConnection, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    data.append(chunk, size_t(n));
    if (data[0] == 0x16) break;  // a TLS client hello
  }
  Request request;
  if (!data.empty() && data[0] == 0x16) {
    request.mTls = true;
    std::lock_guard lock(mMutex);
    mRequests.push_back(request);
    return;
  }
  const size_t lineEnd = data.find("\r\n");
  if (lineEnd == std::string::npos) return;
  const std::string line = data.substr(0, lineEnd);
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  request.mMethod = line.substr(0, first);
  request.mTarget = line.substr(first + 1, second - first - 1);
  for (size_t at = lineEnd + 2; at < data.size();) {
    const size_t end = data.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string header = data.substr(at, end - at);
    const size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.mHeaders[name] = value;
    }
    at = end + 2;
  }
  Response response{404, "no such page", ""};
  {
    std::lock_guard lock(mMutex);
    mRequests.push_back(request);
    if (auto first = mFirstResponses.find(request.mTarget); first != mFirstResponses.end() && !first->second.empty()) {
      response = first->second.front();
      first->second.erase(first->second.begin());
    } else if (auto found = mResponses.find(request.mTarget); found != mResponses.end()) {
      response = found->second;
    }
  }
  std::string reply = "HTTP/1.1 " + std::to_string(response.mStatus) + " " + Reason(response.mStatus) + "\r\n";
  reply += "Content-Length: " + std::to_string(response.mBody.size()) + "\r\nConnection: close\r\n";
  reply += response.mHeaders + "\r\n";
  if (request.mMethod == "HEAD") {
    SendAll(inConnection, reply);
  } else if (response.mHoldAfter < response.mBody.size()) {
    if (SendAll(inConnection, reply) &&
        SendBody(inConnection, response.mBody.substr(0, response.mHoldAfter), response.mBytesPerSecond) &&
        WaitReleased())
      SendBody(inConnection, response.mBody.substr(response.mHoldAfter), response.mBytesPerSecond);
  } else if (response.mBytesPerSecond == 0) {
    SendAll(inConnection, reply + response.mBody);
  } else {
    SendAll(inConnection, reply);
    SendPaced(inConnection, response.mBody, response.mBytesPerSecond);
  }
}

bool LoopbackHttpServer::SendBody(int inConnection, const std::string& inBody, size_t inBytesPerSecond) {
  return inBytesPerSecond == 0 ? SendAll(inConnection, inBody) : SendPaced(inConnection, inBody, inBytesPerSecond);
}

bool LoopbackHttpServer::SendPaced(int inConnection, const std::string& inBody, size_t inBytesPerSecond) {
  // A slice every 20 ms; the stop pipe ends the wait between slices.
  constexpr int kSliceMs = 20;
  const size_t slice = std::max<size_t>(1, inBytesPerSecond * kSliceMs / 1000);
  for (size_t sent = 0; sent < inBody.size(); sent += slice) {
    if (!SendAll(inConnection, inBody.substr(sent, slice))) return false;
    pollfd stop{mStopPipe[0], POLLIN, 0};
    if (::poll(&stop, 1, kSliceMs) != 0) return false;
  }
  return true;
}

}  // namespace vek::testing
