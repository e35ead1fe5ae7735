#include "vek/Http.h"

#include "platform/http/WinHttp.h"
#include "platform/osversion/OsVersion.h"
#include "vek/Registry.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace vek {

namespace http = platform::http;

namespace {

// Status texts are read into an area of this many bytes.
constexpr http::DWORD kStatusTextBytes = 10;

// The open handles of one exchange, closed in reverse order.
struct Exchange {
  http::HINTERNET mSession = nullptr;
  http::HINTERNET mConnection = nullptr;
  http::HINTERNET mRequest = nullptr;
  ~Exchange() {
    if (mRequest) http::WinHttpCloseHandle(mRequest);
    if (mConnection) http::WinHttpCloseHandle(mConnection);
    if (mSession) http::WinHttpCloseHandle(mSession);
  }
};

// Opens, sends and receives; true when a response arrived.
bool Run(const MBString& inUrl, bool inWithQuery, Exchange& ioExchange, size_t inMaxBodyBytes = 0) {
  const std::string& url = inUrl.GetUTF8();
  http::URL_COMPONENTS parts;
  std::string host;
  std::string path;
  http::INTERNET_PORT port = http::INTERNET_DEFAULT_HTTP_PORT;
  bool secure = false;
  if (http::WinHttpCrackUrl(url, parts)) {
    host = parts.mHostName;
    path = inWithQuery ? parts.mUrlPath + parts.mExtraInfo : parts.mUrlPath;
    port = parts.mPort;
    secure = parts.mScheme == http::INTERNET_SCHEME_HTTPS;
  } else {
    host = url;
  }
  ioExchange.mSession = http::WinHttpOpen(GetUserAgent().GetUTF8(), http::WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
  if (ioExchange.mSession) ioExchange.mConnection = http::WinHttpConnect(ioExchange.mSession, host, port);
  if (ioExchange.mConnection)
    ioExchange.mRequest =
        http::WinHttpOpenRequest(ioExchange.mConnection, "GET", path, secure ? http::WINHTTP_FLAG_SECURE : 0);
  if (ioExchange.mRequest && inMaxBodyBytes != 0 && !http::WinHttpSetBodyLimit(ioExchange.mRequest, inMaxBodyBytes))
    return false;
  return ioExchange.mRequest && http::WinHttpSendRequest(ioExchange.mRequest) &&
         http::WinHttpReceiveResponse(ioExchange.mRequest);
}

int StatusOf(http::HINTERNET inRequest) {
  char text[kStatusTextBytes] = {};
  http::DWORD size = sizeof text;
  if (!http::WinHttpQueryHeaders(inRequest, http::WINHTTP_QUERY_STATUS_CODE, text, &size)) return 0;
  return std::atoi(text);
}

bool IsSuccess(int inStatus) { return inStatus >= 200 && inStatus <= 299; }

}  // namespace

const MBString& GetUserAgent() {
  static std::once_flag once;
  static MBString* agent = nullptr;
  std::call_once(once, [] {
    std::string version = "10.0";
    if (!platform::osversion::IsWindows10OrGreater())
      version = RegistryGetString(1, MBString("Software\\Microsoft\\Windows NT\\CurrentVersion\\CurrentVersion"));
    agent = new MBString("Lumora/1.0 (Windows NT " + version + ")");
    // Fill the cached UTF-8 form now: the text is read by every sending thread afterwards.
    agent->GetUTF8();
  });
  return *agent;
}

bool HttpGet(const MBString& inUrl, std::string& outBody, int* outStatus, size_t inMaxBodyBytes) {
  outBody.clear();
  if (outStatus) *outStatus = 0;
  Exchange exchange;
  if (!Run(inUrl, true, exchange, inMaxBodyBytes)) return false;
  const int status = StatusOf(exchange.mRequest);
  if (outStatus) *outStatus = status;
  http::DWORD available = 0;
  while (http::WinHttpQueryDataAvailable(exchange.mRequest, &available) && available > 0) {
    std::vector<char> chunk;
    try {
      chunk.assign(size_t(available) + 1, 0);
    } catch (const std::bad_alloc&) {
      break;
    }
    http::DWORD read = 0;
    if (!http::WinHttpReadData(exchange.mRequest, chunk.data(), available, &read)) break;
    outBody.append(chunk.data(), read);
  }
  return IsSuccess(status) && !outBody.empty();
}

bool HttpProbe(const MBString& inUrl, bool* outReached) {
  Exchange exchange;
  if (!Run(inUrl, false, exchange)) {
    if (outReached) *outReached = false;
    return false;
  }
  if (outReached) *outReached = true;
  return IsSuccess(StatusOf(exchange.mRequest));
}

bool CheckUrlReachable(const MBString& inUrl, bool* outResponded) {
  if (outResponded) *outResponded = false;
  http::URL_COMPONENTS parts;
  if (!http::WinHttpCrackUrl(inUrl.GetUTF8(), parts) || parts.mHostName.empty()) return false;
  const bool secure = parts.mScheme == http::INTERNET_SCHEME_HTTPS;
  std::string host = parts.mHostName;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  const MBString root((secure ? "https://" : "http://") + host + ":" + std::to_string(parts.mPort) + "/");
  Exchange exchange;
  if (!Run(root, false, exchange)) return false;
  if (outResponded) *outResponded = true;
  return StatusOf(exchange.mRequest) != 404;
}

}  // namespace vek
