// A synchronous HTTP client in the shape of WinHTTP, over libcurl. A session names the user agent,
// a connection the host and port, a request the verb and path; sending a request runs the whole
// exchange and keeps the response, whose body is then read in parts as WinHTTP hands it out.
//
// Unlike the interface it stands for, this layer never talks in the clear to an https address:
// WINHTTP_FLAG_SECURE on a request makes it TLS with the peer's certificate and name checked
// against the system's trust store, and redirects from https never lead to plain http. Timeouts
// are those WinHTTP uses by default (60 s to connect, 30 s without data).
//
// Texts are UTF-8. Failures answer false or null, with the WinHTTP error code in GetLastError(). Handles may be
// used from any thread, one at a time each.
#pragma once

#include "platform/wintypes/HResult.h"
#include "platform/wintypes/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::http {

using com::DWORD;

struct InternetObject;
using HINTERNET = InternetObject*;

using INTERNET_PORT = uint16_t;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_PORT = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

enum INTERNET_SCHEME : int { INTERNET_SCHEME_HTTP = 1, INTERNET_SCHEME_HTTPS = 2 };

// Access types of WinHttpOpen.
inline constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
inline constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;

// Request flags.
inline constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;

// What WinHttpQueryHeaders can answer.
inline constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD WINHTTP_QUERY_STATUS_TEXT = 20;
inline constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

// Error codes.
using com::ERROR_INSUFFICIENT_BUFFER;
using com::ERROR_INVALID_HANDLE;
using com::ERROR_INVALID_PARAMETER;
using com::ERROR_NOT_ENOUGH_MEMORY;
using com::ERROR_SUCCESS;
inline constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
inline constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
inline constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
inline constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_WINHTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;

// The parts of an address "scheme://[user[:password]@]host[:port][/path][?query|#fragment]".
// The path keeps its leading "/"; the extra information is the query or fragment with its "?" or
// "#". A missing port is the scheme's default.
struct URL_COMPONENTS {
  INTERNET_SCHEME mScheme = INTERNET_SCHEME_HTTP;
  std::string mHostName;
  INTERNET_PORT mPort = INTERNET_DEFAULT_HTTP_PORT;
  std::string mUserName;
  std::string mPassword;
  std::string mUrlPath;
  std::string mExtraInfo;
};

// Splits an http or https address; false (ERROR_WINHTTP_UNRECOGNIZED_SCHEME or
// ERROR_WINHTTP_INVALID_URL) for anything else.
bool WinHttpCrackUrl(std::string_view inUrl, URL_COMPONENTS& outParts);

// A session sending the given user agent. The default access type uses the proxy of the
// environment (http_proxy, https_proxy, no_proxy), as the system's own tools do.
HINTERNET WinHttpOpen(std::string_view inUserAgent, DWORD inAccessType);
// A connection to a host; INTERNET_DEFAULT_PORT picks 80, or 443 for a secure request.
HINTERNET WinHttpConnect(HINTERNET inSession, std::string_view inServerName, INTERNET_PORT inPort);
// A request on a connection: the verb ("GET" when empty), the path with any query ("/" when
// empty), and WINHTTP_FLAG_SECURE for TLS.
HINTERNET WinHttpOpenRequest(HINTERNET inConnection, std::string_view inVerb, std::string_view inPath,
                             DWORD inFlags);
// Ours, for callers that read small documents from the network: the most body bytes the request
// takes (0, the default, takes any size). A response with more ends the exchange there, and
// WinHttpSendRequest fails with ERROR_NOT_ENOUGH_MEMORY, keeping no body. Before sending only.
bool WinHttpSetBodyLimit(HINTERNET inRequest, size_t inMaxBytes);
// Runs the exchange: connects, sends the request and takes the whole response.
bool WinHttpSendRequest(HINTERNET inRequest);
// Succeeds once a response has arrived.
bool WinHttpReceiveResponse(HINTERNET inRequest);
// The number of body bytes not yet read; 0 at the end.
bool WinHttpQueryDataAvailable(HINTERNET inRequest, DWORD* outAvailable);
// Copies up to inSize body bytes; 0 read at the end.
bool WinHttpReadData(HINTERNET inRequest, void* outBuffer, DWORD inSize, DWORD* outRead);
// The status code or the status text. With WINHTTP_QUERY_FLAG_NUMBER the code is written as a
// DWORD (ioSize at least 4); otherwise as text with its terminator, ioSize counting bytes
// (ERROR_INSUFFICIENT_BUFFER with the size needed when the area is too small).
bool WinHttpQueryHeaders(HINTERNET inRequest, DWORD inInfoLevel, void* outBuffer, DWORD* ioSize);
// Closes a session, connection or request. A connection or session outlives its close while a
// request made from it is open.
bool WinHttpCloseHandle(HINTERNET inHandle);

// The error of the last failed call of this layer on this thread.
DWORD GetLastError();

}  // namespace platform::http
