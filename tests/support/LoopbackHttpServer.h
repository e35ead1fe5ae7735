// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: it answers each path with a
// canned response (404 "no such page" otherwise) and records every request it saw. A connection
// that opens with a TLS handshake is recorded as such and closed. Each connection is served on a
// thread of its own; a response may be sent slowly (a throttled server), and may stop part-way
// until the test lets the rest go (a stalled server whose clients must wait, however slow they are).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vek::testing {

class LoopbackHttpServer {
public:
  struct Response {
    int mStatus = 200;
    std::string mBody;
    std::string mHeaders;  // extra header lines, each ending with "\r\n"
    size_t mBytesPerSecond = 0;  // the body's pace; 0 sends it at once
    size_t mHoldAfter = SIZE_MAX;  // bytes of the body sent before the rest waits for ReleaseHeld()
  };
  struct Request {
    bool mTls = false;
    std::string mMethod;
    std::string mTarget;  // path and query as sent
    std::map<std::string, std::string> mHeaders;  // names lower-cased
  };

  // Listens on an ephemeral port; throws std::runtime_error when it cannot.
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t Port() const { return mPort; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string Url(const std::string& inPath) const;
  void Answer(const std::string& inPath, const Response& inResponse);
  // Answers the next request of the path (queued in order) before the standing answer applies.
  void AnswerFirst(const std::string& inPath, const Response& inResponse);
  std::vector<Request> Requests() const;
  // Lets every held body go on, now and from now on.
  void ReleaseHeld();

private:
  void Serve();
  void Handle(int inConnection);
  // Sends the body at its pace; false when the server stops or the client went away.
  bool SendPaced(int inConnection, const std::string& inBody, size_t inBytesPerSecond);
  bool SendBody(int inConnection, const std::string& inBody, size_t inBytesPerSecond);
  // Waits until ReleaseHeld(); false when the server stops first.
  bool WaitReleased();

  int mListener = -1;
  int mStopPipe[2] = {-1, -1};
  int mReleasePipe[2] = {-1, -1};  // readable once released, never drained
  uint16_t mPort = 0;
  mutable std::mutex mMutex;
  std::map<std::string, Response> mResponses;
  std::map<std::string, std::vector<Response>> mFirstResponses;
  std::vector<Request> mRequests;
  std::thread mThread;
  std::mutex mConnectionsMutex;
  std::vector<std::thread> mConnections;
};

}  // namespace vek::testing
