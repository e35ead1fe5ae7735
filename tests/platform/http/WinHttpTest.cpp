#include "platform/http/WinHttp.h"

#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::http {
namespace {

TEST(WinHttpCrackUrl, SplitsAddresses) {
  const struct {
    const char* mUrl;
    INTERNET_SCHEME mScheme;
    const char* mHost;
    INTERNET_PORT mPort;
    const char* mPath;
    const char* mExtra;
    const char* mUser;
    const char* mPassword;
  } cases[] = {
      {"http://example.org/a/b?x=1&y=2", INTERNET_SCHEME_HTTP, "example.org", 80, "/a/b", "?x=1&y=2", "", ""},
      {"HTTPS://Example.org:8443", INTERNET_SCHEME_HTTPS, "Example.org", 8443, "", "", "", ""},
      {"https://example.org?q", INTERNET_SCHEME_HTTPS, "example.org", 443, "", "?q", "", ""},
      {"http://me:secret@[::1]:81/p#frag", INTERNET_SCHEME_HTTP, "::1", 81, "/p", "#frag", "me", "secret"},
      {"http://user@host/", INTERNET_SCHEME_HTTP, "host", 80, "/", "", "user", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mUrl);
    URL_COMPONENTS parts;
    ASSERT_TRUE(WinHttpCrackUrl(c.mUrl, parts));
    EXPECT_EQ(parts.mScheme, c.mScheme);
    EXPECT_EQ(parts.mHostName, c.mHost);
    EXPECT_EQ(parts.mPort, c.mPort);
    EXPECT_EQ(parts.mUrlPath, c.mPath);
    EXPECT_EQ(parts.mExtraInfo, c.mExtra);
    EXPECT_EQ(parts.mUserName, c.mUser);
    EXPECT_EQ(parts.mPassword, c.mPassword);
  }
  const struct {
    const char* mUrl;
    DWORD mError;
  } bad[] = {
      {"ftp://example.org/", ERROR_WINHTTP_UNRECOGNIZED_SCHEME}, {"example.org/path", ERROR_WINHTTP_INVALID_URL},
      {"http://", ERROR_WINHTTP_INVALID_URL},                    {"http://h:99999/", ERROR_WINHTTP_INVALID_URL},
      {"http://h:0/", ERROR_WINHTTP_INVALID_URL},                {"http://h:8a/", ERROR_WINHTTP_INVALID_URL},
      {"http://[::1/", ERROR_WINHTTP_INVALID_URL},               {"http://h/a\r\nX: y", ERROR_WINHTTP_INVALID_URL},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.mUrl);
    URL_COMPONENTS parts;
    EXPECT_FALSE(WinHttpCrackUrl(c.mUrl, parts));
    EXPECT_EQ(GetLastError(), c.mError);
  }
}

TEST(WinHttp, RequestsAnswerStatusAndBodyInParts) {
  unsetenv("http_proxy");
  vek::testing::LoopbackHttpServer server;
  server.Answer("/page", {404, "gone", ""});
  HINTERNET session = WinHttpOpen("Tester/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
  ASSERT_NE(session, nullptr);
  HINTERNET connection = WinHttpConnect(session, "127.0.0.1", server.Port());
  ASSERT_NE(connection, nullptr);
  HINTERNET request = WinHttpOpenRequest(connection, "GET", "page", 0);
  ASSERT_NE(request, nullptr);

  // Nothing can be read before the exchange, and handles are checked for their kind.
  DWORD available = 0;
  EXPECT_FALSE(WinHttpQueryDataAvailable(request, &available));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  EXPECT_FALSE(WinHttpSendRequest(connection));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);

  // Closing the parents first leaves the request usable.
  EXPECT_TRUE(WinHttpCloseHandle(connection));
  EXPECT_TRUE(WinHttpCloseHandle(session));
  ASSERT_TRUE(WinHttpSendRequest(request));
  ASSERT_TRUE(WinHttpReceiveResponse(request));

  DWORD code = 0;
  DWORD size = sizeof code;
  ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, &code, &size));
  EXPECT_EQ(code, 404u);
  char text[10];
  size = 3;
  EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE, text, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 4u);
  size = sizeof text;
  ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE, text, &size));
  EXPECT_STREQ(text, "404");
  size = sizeof text;
  ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_TEXT, text, &size));
  EXPECT_STREQ(text, "Not Found");

  std::string body;
  while (WinHttpQueryDataAvailable(request, &available) && available) {
    char part[3];
    DWORD read = 0;
    ASSERT_TRUE(WinHttpReadData(request, part, sizeof part, &read));
    body.append(part, read);
  }
  EXPECT_EQ(body, "gone");
  EXPECT_EQ(server.Requests().at(0).mTarget, "/page");
  EXPECT_EQ(server.Requests().at(0).mHeaders.at("user-agent"), "Tester/1.0");
  EXPECT_TRUE(WinHttpCloseHandle(request));
  EXPECT_FALSE(WinHttpCloseHandle(request));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(WinHttpReceiveResponse(request));
}

TEST(WinHttp, BadNamesAreRefusedBeforeAnyConnection) {
  HINTERNET session = WinHttpOpen("Tester/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY);
  ASSERT_NE(session, nullptr);
  for (const char* host : {"", "a b", "h/x", "user@h", "h\r\n"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(WinHttpConnect(session, host, 80), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INVALID_URL);
  }
  HINTERNET connection = WinHttpConnect(session, "127.0.0.1", 80);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(WinHttpOpenRequest(connection, "GET", "/a\r\nInjected: 1", 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WinHttpOpen("agent\r\nX: 1", 0), nullptr);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
}

}  // namespace
}  // namespace platform::http
