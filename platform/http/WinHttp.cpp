#include "platform/http/WinHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace platform::http {

enum class Kind { Session, Connection, Request };

// Connections and sessions are shared by the requests made from them, so closing a parent
// handle while a request still uses it is safe.
struct InternetObject {
  Kind mKind = Kind::Session;
  std::shared_ptr<InternetObject> mParent;
  // session
  std::string mUserAgent;
  bool mNoProxy = false;
  // connection
  std::string mHost;
  INTERNET_PORT mPort = 0;
  // request
  std::string mVerb;
  std::string mPath;
  bool mSecure = false;
  bool mSent = false;
  long mStatus = 0;
  std::string mStatusText;
  std::string mBody;
  size_t mReadPosition = 0;
  size_t mBodyLimit = 0;  // 0: any size
};

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

constexpr long kConnectTimeoutSeconds = 60;
constexpr long kIdleTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;

std::mutex gHandlesMutex;
// Every open handle, by its address: a stale or foreign pointer is refused, never followed.
std::vector<std::shared_ptr<InternetObject>>& Handles() {
  static auto* handles = new std::vector<std::shared_ptr<InternetObject>>();
  return *handles;
}

bool Fail(DWORD inError) {
  tLastError = inError;
  return false;
}

std::shared_ptr<InternetObject> Find(HINTERNET inHandle, Kind inKind) {
  std::lock_guard lock(gHandlesMutex);
  for (const auto& object : Handles()) {
    if (object.get() == inHandle) {
      if (object->mKind != inKind) {
        tLastError = ERROR_WINHTTP_INCORRECT_HANDLE_TYPE;
        return nullptr;
      }
      return object;
    }
  }
  tLastError = ERROR_INVALID_HANDLE;
  return nullptr;
}

HINTERNET Register(std::shared_ptr<InternetObject> inObject) {
  std::lock_guard lock(gHandlesMutex);
  Handles().push_back(inObject);
  tLastError = ERROR_SUCCESS;
  return inObject.get();
}

void InitialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithIgnoringCase(std::string_view inText, std::string_view inPrefix) {
  if (inText.size() < inPrefix.size()) return false;
  for (size_t i = 0; i < inPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(inText[i])) != inPrefix[i]) return false;
  }
  return true;
}

bool ParsePort(std::string_view inText, INTERNET_PORT& outPort) {
  if (inText.empty() || inText.size() > 5) return false;
  unsigned value = 0;
  for (char c : inText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  outPort = static_cast<INTERNET_PORT>(value);
  return true;
}

bool HasControlCharacters(std::string_view inText) {
  return std::any_of(inText.begin(), inText.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

size_t AppendBody(char* inData, size_t inSize, size_t inCount, void* inRequest) {
  auto* request = static_cast<InternetObject*>(inRequest);
  if (request->mBodyLimit != 0 && inSize * inCount > request->mBodyLimit - request->mBody.size()) return 0;
  try {
    request->mBody.append(inData, inSize * inCount);
  } catch (const std::bad_alloc&) {
    return 0;  // ends the transfer with an error
  }
  return inSize * inCount;
}

// Takes the reason phrase of each status line; the last one (after redirects) stays.
size_t TakeHeader(char* inData, size_t inSize, size_t inCount, void* inRequest) {
  auto* request = static_cast<InternetObject*>(inRequest);
  std::string_view line(inData, inSize * inCount);
  if (StartsWithIgnoringCase(line, "http/")) {
    size_t space = line.find(' ');
    if (space != std::string_view::npos) space = line.find(' ', space + 1);
    std::string_view reason = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
    request->mStatusText.assign(reason);
  }
  return inSize * inCount;
}

DWORD ErrorOf(CURLcode inCode) {
  switch (inCode) {
    case CURLE_URL_MALFORMAT: return ERROR_WINHTTP_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_WINHTTP_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WRITE_ERROR: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WINHTTP_CONNECTION_ERROR;
  }
}

}  // namespace

bool WinHttpCrackUrl(std::string_view inUrl, URL_COMPONENTS& outParts) {
  URL_COMPONENTS parts;
  std::string_view rest;
  if (StartsWithIgnoringCase(inUrl, "https://")) {
    parts.mScheme = INTERNET_SCHEME_HTTPS;
    parts.mPort = INTERNET_DEFAULT_HTTPS_PORT;
    rest = inUrl.substr(8);
  } else if (StartsWithIgnoringCase(inUrl, "http://")) {
    parts.mScheme = INTERNET_SCHEME_HTTP;
    parts.mPort = INTERNET_DEFAULT_HTTP_PORT;
    rest = inUrl.substr(7);
  } else {
    return Fail(inUrl.find("://") == std::string_view::npos ? ERROR_WINHTTP_INVALID_URL
                                                            : ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }
  if (HasControlCharacters(inUrl)) return Fail(ERROR_WINHTTP_INVALID_URL);

  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const size_t colon = credentials.find(':');
    parts.mUserName.assign(credentials.substr(0, colon));
    if (colon != std::string_view::npos) parts.mPassword.assign(credentials.substr(colon + 1));
  }

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail(ERROR_WINHTTP_INVALID_URL);
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Fail(ERROR_WINHTTP_INVALID_URL);
      port = after.substr(1);
    }
  } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return Fail(ERROR_WINHTTP_INVALID_URL);
  if (!port.empty() && !ParsePort(port, parts.mPort)) return Fail(ERROR_WINHTTP_INVALID_URL);
  parts.mHostName.assign(host);

  const size_t extra = tail.find_first_of("?#");
  parts.mUrlPath.assign(tail.substr(0, extra));
  if (extra != std::string_view::npos) parts.mExtraInfo.assign(tail.substr(extra));
  outParts = std::move(parts);
  tLastError = ERROR_SUCCESS;
  return true;
}

HINTERNET WinHttpOpen(std::string_view inUserAgent, DWORD inAccessType) {
  if (HasControlCharacters(inUserAgent)) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  InitialiseCurl();
  auto session = std::make_shared<InternetObject>();
  session->mKind = Kind::Session;
  session->mUserAgent.assign(inUserAgent);
  session->mNoProxy = inAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY;
  return Register(std::move(session));
}

HINTERNET WinHttpConnect(HINTERNET inSession, std::string_view inServerName, INTERNET_PORT inPort) {
  auto session = Find(inSession, Kind::Session);
  if (!session) return nullptr;
  if (inServerName.empty() || HasControlCharacters(inServerName) ||
      inServerName.find_first_of("/?#@ ") != std::string_view::npos) {
    Fail(ERROR_WINHTTP_INVALID_URL);
    return nullptr;
  }
  auto connection = std::make_shared<InternetObject>();
  connection->mKind = Kind::Connection;
  connection->mParent = session;
  connection->mHost.assign(inServerName);
  connection->mPort = inPort;
  return Register(std::move(connection));
}

HINTERNET WinHttpOpenRequest(HINTERNET inConnection, std::string_view inVerb, std::string_view inPath,
                             DWORD inFlags) {
  auto connection = Find(inConnection, Kind::Connection);
  if (!connection) return nullptr;
  if (HasControlCharacters(inVerb) || HasControlCharacters(inPath) ||
      inVerb.find(' ') != std::string_view::npos) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto request = std::make_shared<InternetObject>();
  request->mKind = Kind::Request;
  request->mParent = connection;
  request->mVerb = inVerb.empty() ? std::string("GET") : std::string(inVerb);
  request->mPath = inPath.empty() ? std::string("/") : std::string(inPath);
  if (request->mPath.front() != '/') request->mPath.insert(0, 1, '/');
  request->mSecure = (inFlags & WINHTTP_FLAG_SECURE) != 0;
  return Register(std::move(request));
}

bool WinHttpSetBodyLimit(HINTERNET inRequest, size_t inMaxBytes) {
  auto request = Find(inRequest, Kind::Request);
  if (!request) return false;
  if (request->mSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  request->mBodyLimit = inMaxBytes;
  tLastError = ERROR_SUCCESS;
  return true;
}

bool WinHttpSendRequest(HINTERNET inRequest) {
  auto request = Find(inRequest, Kind::Request);
  if (!request) return false;
  if (request->mSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  const InternetObject& connection = *request->mParent;
  const InternetObject& session = *connection.mParent;
  const INTERNET_PORT port = connection.mPort != INTERNET_DEFAULT_PORT
                                 ? connection.mPort
                                 : (request->mSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  std::string url = request->mSecure ? "https://" : "http://";
  const bool literalV6 = connection.mHost.find(':') != std::string::npos;
  url += literalV6 ? "[" + connection.mHost + "]" : connection.mHost;
  url += ":" + std::to_string(port) + request->mPath;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  CURL* handle = curl.get();
  request->mBody.clear();
  request->mStatusText.clear();
  request->mReadPosition = 0;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request->mVerb.c_str());
  if (request->mVerb == "GET") curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  if (request->mVerb == "HEAD") curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, session.mUserAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects as WinHTTP follows them, but never from a secure address to a plain one.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, request->mSecure ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kIdleTimeoutSeconds);
  if (session.mNoProxy) curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, request.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, TakeHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, request.get());

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    request->mBody.clear();
    return Fail(ErrorOf(result));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  request->mStatus = status;
  request->mSent = true;
  tLastError = ERROR_SUCCESS;
  return true;
}

bool WinHttpReceiveResponse(HINTERNET inRequest) {
  auto request = Find(inRequest, Kind::Request);
  if (!request) return false;
  if (!request->mSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  tLastError = ERROR_SUCCESS;
  return true;
}

bool WinHttpQueryDataAvailable(HINTERNET inRequest, DWORD* outAvailable) {
  auto request = Find(inRequest, Kind::Request);
  if (!request) return false;
  if (!request->mSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (!outAvailable) return Fail(ERROR_INVALID_PARAMETER);
  const size_t left = request->mBody.size() - request->mReadPosition;
  // Handed out in parts, as a network read would.
  *outAvailable = static_cast<DWORD>(std::min<size_t>(left, 64 * 1024));
  tLastError = ERROR_SUCCESS;
  return true;
}

bool WinHttpReadData(HINTERNET inRequest, void* outBuffer, DWORD inSize, DWORD* outRead) {
  auto request = Find(inRequest, Kind::Request);
  if (!request) return false;
  if (!request->mSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (!outRead || (!outBuffer && inSize)) return Fail(ERROR_INVALID_PARAMETER);
  const size_t count = std::min<size_t>(inSize, request->mBody.size() - request->mReadPosition);
  if (count) std::memcpy(outBuffer, request->mBody.data() + request->mReadPosition, count);
  request->mReadPosition += count;
  *outRead = static_cast<DWORD>(count);
  tLastError = ERROR_SUCCESS;
  return true;
}

bool WinHttpQueryHeaders(HINTERNET inRequest, DWORD inInfoLevel, void* outBuffer, DWORD* ioSize) {
  auto request = Find(inRequest, Kind::Request);
  if (!request) return false;
  if (!request->mSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (!ioSize) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD level = inInfoLevel & 0xFFFF;
  const bool number = (inInfoLevel & WINHTTP_QUERY_FLAG_NUMBER) != 0;
  std::string text;
  if (level == WINHTTP_QUERY_STATUS_CODE) {
    if (number) {
      if (*ioSize < sizeof(DWORD) || !outBuffer) {
        *ioSize = sizeof(DWORD);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      const auto code = static_cast<DWORD>(request->mStatus);
      std::memcpy(outBuffer, &code, sizeof code);
      *ioSize = sizeof code;
      tLastError = ERROR_SUCCESS;
      return true;
    }
    text = std::to_string(request->mStatus);
  } else if (level == WINHTTP_QUERY_STATUS_TEXT && !number) {
    text = request->mStatusText;
  } else {
    return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
  }
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (*ioSize < needed || !outBuffer) {
    *ioSize = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(outBuffer, text.c_str(), needed);
  *ioSize = needed - 1;
  tLastError = ERROR_SUCCESS;
  return true;
}

bool WinHttpCloseHandle(HINTERNET inHandle) {
  std::shared_ptr<InternetObject> closing;  // destroyed after the lock is released
  std::lock_guard lock(gHandlesMutex);
  auto& handles = Handles();
  const auto found = std::find_if(handles.begin(), handles.end(),
                                  [&](const auto& inObject) { return inObject.get() == inHandle; });
  if (found == handles.end()) return Fail(ERROR_INVALID_HANDLE);
  closing = std::move(*found);
  handles.erase(found);
  tLastError = ERROR_SUCCESS;
  return true;
}

DWORD GetLastError() { return tLastError; }

}  // namespace platform::http
