#include "vek/OpenURL.h"

#include "platform/session/Processes.h"
#include "platform/session/Sessions.h"
#include "platform/session/UserEnvironment.h"
#include "platform/shell/ShellExecute.h"
#include "platform/sync/SyncCodes.h"
#include "vek/Diagnostics.h"
#include "vek/Path.h"
#include "vek/Registry.h"
#include "vek/TransLoader.h"
#include "vek/Translation.h"
#include "vek/UserToken.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace vek {

namespace session = platform::session;
namespace shell = platform::shell;

namespace {

constexpr const char* kLauncherInstallDir = "Software\\Vek\\Installed\\Unit\\install-manager\\InstallDir";
constexpr const char* kLauncherName = "\\LumoraLauncherNA";
constexpr char16_t kSmartLaunchMarker[] = u"SmartLaunch\\";
constexpr size_t kSmartLaunchMarkerLength = 12;
constexpr char16_t kBeginMarker[] = u"BeginTrans";
constexpr char16_t kEndMarker[] = u"EndTrans";

// The user at the console and that user's session: whose desktop the shell shows.
bool FindDesktopUser(session::UserIdentity& outUser, uint32_t& outSession) {
  outSession = session::ActiveConsoleSessionId();
  if (outSession == session::kNoSession) return false;
  UserToken token, primary;
  if (!QueryUserToken(outSession, token) || !DuplicateUserToken(token, primary)) return false;
  return session::LookUpUser(primary.mUser, outUser);
}

// The last way: the desktop user's own opener with that user's environment, as that user's shell
// would open it. An ordinary caller may do this only for itself.
bool OpenAsDesktopUser(const MBString& inTarget) {
  if (inTarget.IsEmpty()) return false;
  session::UserIdentity user;
  uint32_t console = 0;
  if (!FindDesktopUser(user, console)) return false;
  if (geteuid() != 0 && geteuid() != user.mUser) return false;
  shell::OpenRequest request;
  request.mTarget = inTarget.GetUTF8();
  request.mUser = user;
  request.mEnvironment = session::BuildUserEnvironment(user, console);
  return shell::Open(request) == shell::OpenResult::kOpened;
}

}  // namespace

bool OpenURL(const MBString& inTarget) {
  MBString text = inTarget;
  const int marker = text.Find(MBString(kSmartLaunchMarker));
  if (marker >= 0 && text.GetLength() > kSmartLaunchMarkerLength)
    text = GetSmartLaunchCommand(text.Mid(size_t(marker) + kSmartLaunchMarkerLength));
  text = TranslateMarkedText(text);

  // The shell opens with the caller's rights: root's would be an opener, browser or editor running
  // as root on whatever the target names. Root goes through the desktop user only.
  const bool elevated = geteuid() == 0;
  if (!elevated &&
      shell::ShellExecuteW(nullptr, u"open", text.c_str(), nullptr, nullptr, shell::SW_SHOWNORMAL) > 32)
    return true;

  int exitCode = 1;
  if (OpenThroughLauncher(text, exitCode) && exitCode == 0) return true;

  if (OpenAsDesktopUser(text)) return true;
  if (elevated) {
    session::UserIdentity user;
    uint32_t console = 0;
    if (!FindDesktopUser(user, console))
      DebugPrint("Not opening %s: nobody is at the console, and it is never opened as root\n", text.GetUTF8().c_str());
  }
  return false;
}

bool OpenThroughLauncher(const MBString& inTarget, int& outExitCode) {
  const std::string folder =
      RegistryGetString(kRegistryLocalMachine, MBString(kLauncherInstallDir), false, kRegistryView32);
  if (folder.empty()) return false;
  const Path launcher(MBString(folder) + kLauncherName, MBString("."), 1, true);
  if (launcher.IsEmpty() || !launcher.Exists()) return false;
  // The launcher reads its command line without escapes: a quote in the target would end it early
  // and let the rest pass for options of the launcher's own. Neither paths nor addresses hold one.
  if (inTarget.Find(MBString(u"\"")) >= 0) return false;
  const MBString commandLine = MBString(u"\"") + launcher.GetText() + u"\" -shellexecute \"" + inTarget + u"\"";
  int code = 0;
  if (!WaitForProcessExit(nullptr, &commandLine, nullptr, &code)) return false;
  outExitCode = code;
  return true;
}

bool CreateProcessAsDesktopUser(const MBString* inApplication, const MBString* inCommandLine,
                                const MBString* inDirectory, const StartupInfo& /*inStartupInfo*/,
                                ProcessInformation& outInformation) {
  // Acting for another user is root's right alone.
  if (geteuid() != 0) return false;
  session::UserIdentity user;
  uint32_t console = 0;
  if (!FindDesktopUser(user, console)) return false;

  session::StartRequest request;
  if (inApplication) request.mApplication = inApplication->GetUTF8();
  if (inCommandLine) request.mCommandLine = inCommandLine->GetUTF8();
  if (inDirectory) request.mCurrentDirectory = inDirectory->GetUTF8();
  request.mUser = user;
  request.mEnvironment = session::BuildUserEnvironment(user, console);
  session::StartedProcess started;
  if (session::StartProcess(request, started) != platform::sync::kSuccess) return false;
  outInformation.mProcess = std::move(started.mProcess);
  outInformation.mProcessId = started.mProcessId;
  outInformation.mExit = std::move(started.mExit);
  return true;
}

bool WaitForProcessExit(const MBString* inApplication, const MBString* inCommandLine, const MBString* inDirectory,
                        int* outExitCode) {
  StartupInfo startup;
  ProcessInformation information;
  if (!CreateProcessAsDesktopUser(inApplication, inCommandLine, inDirectory, startup, information)) return false;
  uint32_t code = session::kStillActive;
  while (GetExitCodeProcess(information, code) && code == session::kStillActive)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (outExitCode) *outExitCode = int(code);
  information.mProcess.Close();
  return true;
}

MBString TranslateMarkedText(const MBString& inText) {
  const std::u16string& text = inText.GetWide();
  const std::u16string_view begin(kBeginMarker), end(kEndMarker);
  std::u16string result;
  result.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    if (text.compare(position, begin.size(), begin) == 0) {
      const size_t inner = position + begin.size();
      const size_t close = text.find(end, inner);
      if (close != std::u16string::npos) {
        const MBString english(text.substr(inner, close - inner));
        result += TransLoader::Lookup(english, SelectUILanguage()).GetWide();
        position = close + end.size();
        continue;
      }
    }
    result += text[position++];
  }
  return MBString(std::move(result));
}

}  // namespace vek
