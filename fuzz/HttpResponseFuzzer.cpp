// Any bytes as what a web server answers (status line, headers and body, as the update service's
// and the system checker's servers send them): a server of the fuzzer's own on 127.0.0.1 sends
// them for one request, and the response is taken as the programs take it: the status code and
// text, then the body read to its end, within a body limit.
#include "platform/http/WinHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace http = platform::http;

int gListener = -1;
uint16_t gPort = 0;
std::mutex gMutex;
std::string gResponse;

// Answers every connection with the current response: after the request's headers (or a quiet
// moment), the bytes, then the end of the connection.
void Serve() {
  for (;;) {
    const int client = accept(gListener, nullptr, nullptr);
    if (client < 0) continue;
    std::string request;
    char buffer[4096];
    pollfd wait{client, POLLIN, 0};
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && poll(&wait, 1, 1000) > 0) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, size_t(got));
    }
    std::string response;
    {
      std::lock_guard<std::mutex> lock(gMutex);
      response = gResponse;
    }
    size_t sent = 0;
    while (sent < response.size()) {
      const ssize_t put = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += size_t(put);
    }
    close(client);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (gListener < 0 || bind(gListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(gListener, 16) != 0 || getsockname(gListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  gPort = ntohs(address.sin_port);
  std::thread(Serve).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 18)) return 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gResponse.assign(reinterpret_cast<const char*>(inData), inSize);
  }
  http::HINTERNET session = http::WinHttpOpen("fuzz", http::WINHTTP_ACCESS_TYPE_NO_PROXY);
  http::HINTERNET connection = session ? http::WinHttpConnect(session, "127.0.0.1", gPort) : nullptr;
  http::HINTERNET request = connection ? http::WinHttpOpenRequest(connection, "GET", "/update.xml", 0) : nullptr;
  if (request && http::WinHttpSetBodyLimit(request, 1 << 16) && http::WinHttpSendRequest(request) &&
      http::WinHttpReceiveResponse(request)) {
    uint32_t code = 0, size = sizeof code;
    http::WinHttpQueryHeaders(request, http::WINHTTP_QUERY_STATUS_CODE | http::WINHTTP_QUERY_FLAG_NUMBER, &code, &size);
    char text[64];
    size = sizeof text;
    http::WinHttpQueryHeaders(request, http::WINHTTP_QUERY_STATUS_TEXT, text, &size);
    std::string body;
    for (;;) {
      uint32_t available = 0, read = 0;
      if (!http::WinHttpQueryDataAvailable(request, &available) || available == 0) break;
      char chunk[4096];
      if (!http::WinHttpReadData(request, chunk, sizeof chunk, &read) || read == 0) break;
      body.append(chunk, read);
    }
  }
  for (http::HINTERNET handle : {request, connection, session})
    if (handle) http::WinHttpCloseHandle(handle);
  return 0;
}
