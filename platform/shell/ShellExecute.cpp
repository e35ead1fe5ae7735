#include "platform/shell/ShellExecute.h"

#include "platform/fs/PathMapping.h"
#include "platform/machine/MachineRoot.h"
#include "platform/registry/WideText.h"
#include "platform/session/CommandLine.h"
#include "platform/session/Processes.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"

#include <cctype>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace platform::shell {

namespace session = platform::session;
namespace sync = platform::sync;

namespace {

constexpr const char* kDesktopOpener = "xdg-open";

std::mutex gOpenerLock;
Opener gOpener;

// xdg-open's exit statuses: 2 the target does not exist, 3 no tool to open it with.
OpenResult ResultOfStatus(uint32_t inStatus) {
  switch (inStatus) {
    case 0: return OpenResult::kOpened;
    case 2: return OpenResult::kNotFound;
    case 3: return OpenResult::kNoOpener;
    default: return OpenResult::kFailed;
  }
}

// "scheme:" of two characters or more: an address, which is passed on as it is ("C:" is a drive).
bool IsAddress(const std::string& inTarget) {
  const size_t colon = inTarget.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(inTarget[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = inTarget[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string MapTarget(const std::string& inTarget) {
  return IsAddress(inTarget) ? inTarget : platform::fs::ToNativePath(inTarget);
}

OpenResult OpenWithDesktop(const OpenRequest& inRequest) {
  session::StartRequest start;
  start.mCommandLine = session::JoinCommandLine({OpenerProgram(), MapTarget(inRequest.mTarget)});
  start.mUser = inRequest.mUser;
  start.mEnvironment = inRequest.mEnvironment;
  session::StartedProcess started;
  const uint32_t code = session::StartProcess(start, started);
  if (code == sync::kErrorFileNotFound || code == session::kErrorBadExeFormat) return OpenResult::kNoOpener;
  if (code != sync::kSuccess) return OpenResult::kFailed;
  // An opener hands the target to the desktop and ends; it is waited for without a bound, as the
  // shell call blocks until the shell has answered. Its code follows as soon as it is reaped (no
  // exit status here reads as STILL_ACTIVE).
  sync::WaitForOne(started.mProcess, sync::kInfinite);
  uint32_t status = session::kStillActive;
  while (session::GetExitCodeProcess(started, status) == sync::kSuccess && status == session::kStillActive)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ResultOfStatus(status);
}

bool IsProgramFile(const std::string& inPath) {
  struct stat st {};
  return stat(inPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool ExistsHere(const std::string& inPath) {
  struct stat st {};
  return stat(inPath.c_str(), &st) == 0;
}

// A bare name that names no file here is a program when an absolute folder of the PATH holds it.
bool IsProgramOnPath(const std::string& inName) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/' && IsProgramFile(folder + "/" + inName)) return true;
    start = end + 1;
  }
  return false;
}

std::string Narrow(const char16_t* inText) { return inText ? platform::registry::ToUtf8(inText) : std::string(); }

bool IsOpenVerb(const char16_t* inVerb) {
  if (!inVerb || !*inVerb) return true;
  const std::string verb = Narrow(inVerb);
  if (verb.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(verb[i])) != "open"[i]) return false;
  return true;
}

}  // namespace

void SetOpener(Opener inOpener) {
  std::lock_guard lock(gOpenerLock);
  gOpener = std::move(inOpener);
}

OpenResult Open(const OpenRequest& inRequest) {
  Opener opener;
  {
    std::lock_guard lock(gOpenerLock);
    opener = gOpener;
  }
  return opener ? opener(inRequest) : OpenWithDesktop(inRequest);
}

std::string OpenerProgram() {
  const std::string file = platform::machine::SubPath("system/opener");
  struct stat st {};
  // The named program runs for whoever opens something on this machine, services included: the
  // file must be one that only the machine's owners could have written.
  if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 022) != 0 ||
      !platform::machine::IsTrustedOwner(st.st_uid))
    return kDesktopOpener;
  std::ifstream in(file);
  std::string program;
  std::getline(in, program);
  std::string why;
  if (program.empty() || program[0] != '/' || !platform::machine::IsTrustedFile(program, why)) return kDesktopOpener;
  return program;
}

intptr_t ShellExecuteW(void* /*inOwner*/, const char16_t* inVerb, const char16_t* inFile,
                       const char16_t* inParameters, const char16_t* inDirectory, int /*inShow*/) {
  if (!IsOpenVerb(inVerb)) return SE_ERR_NOASSOC;
  const std::string file = Narrow(inFile);
  if (file.empty()) return SE_ERR_FNF;

  if (!IsAddress(file)) {
    const std::string native = platform::fs::ToNativePath(file);
    const bool bare = native.find('/') == std::string::npos;
    if (IsProgramFile(native) || (bare && !ExistsHere(native) && IsProgramOnPath(native))) {
      session::StartRequest start;
      start.mApplication = native;
      start.mCommandLine = session::JoinCommandLine({native});
      const std::string parameters = Narrow(inParameters);
      if (!parameters.empty()) start.mCommandLine += " " + parameters;
      start.mCurrentDirectory = platform::fs::ToNativePath(Narrow(inDirectory));
      session::StartedProcess started;
      const uint32_t code = session::StartProcess(start, started);
      if (code == sync::kSuccess) return kShellSuccess;
      if (code == sync::kErrorAccessDenied) return SE_ERR_ACCESSDENIED;
      // A file marked runnable that is no program is a document after all.
      if (code != session::kErrorBadExeFormat) return code == sync::kErrorFileNotFound ? SE_ERR_FNF : SE_ERR_NOASSOC;
    }
  }

  OpenRequest request;
  request.mTarget = file;
  switch (Open(request)) {
    case OpenResult::kOpened: return kShellSuccess;
    case OpenResult::kNotFound: return SE_ERR_FNF;
    case OpenResult::kNoOpener:
    case OpenResult::kFailed: break;
  }
  return SE_ERR_NOASSOC;
}

}  // namespace platform::shell
