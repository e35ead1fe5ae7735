// An X server of the test's own (Xvfb, display number picked by the server with -displayfd), with
// DISPLAY pointing at it while the object lives. Tests skip with Error() when none could start.
#pragma once

#include <string>
#include <sys/types.h>

namespace vek::testing {

// Sets or clears DISPLAY for a scope (or only remembers it) and puts the old value back.
class ScopedDisplayVariable {
public:
  ScopedDisplayVariable();
  explicit ScopedDisplayVariable(const char* inValue);
  ~ScopedDisplayVariable();
  ScopedDisplayVariable(const ScopedDisplayVariable&) = delete;
  ScopedDisplayVariable& operator=(const ScopedDisplayVariable&) = delete;

private:
  std::string mOld;
  bool mHad = false;
};

class ScopedXServer {
public:
  // A single screen of that size at 24 bits.
  explicit ScopedXServer(int inWidth = 1280, int inHeight = 1024);
  ~ScopedXServer();
  ScopedXServer(const ScopedXServer&) = delete;
  ScopedXServer& operator=(const ScopedXServer&) = delete;

  bool IsRunning() const { return mPid > 0 && !mName.empty(); }
  // Such as ":3".
  const std::string& Name() const { return mName; }
  // Why the server is not running.
  const std::string& Error() const { return mError; }
  // Stops the server now (DISPLAY keeps naming it).
  void Stop();

private:
  ScopedDisplayVariable mDisplay;  // restored last
  pid_t mPid = -1;
  std::string mName;
  std::string mError;
};

// Starts a server for the rest of the test, or skips the test saying why none could start.
#define VEK_START_X_SERVER_OR_SKIP(server, ...)                   \
  ::vek::testing::ScopedXServer server{__VA_ARGS__};             \
  if (!server.IsRunning()) GTEST_SKIP() << "no X server: " << server.Error()

}  // namespace vek::testing
