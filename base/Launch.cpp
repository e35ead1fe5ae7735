#include "vek/Launch.h"

#include "platform/session/Processes.h"
#include "platform/session/Sessions.h"
#include "platform/session/UserEnvironment.h"
#include "platform/sync/SyncCodes.h"
#include "vek/LibraryLoader.h"
#include "vek/Registry.h"
#include "vek/ServiceMode.h"
#include "vek/UserToken.h"
#include "vek/Variant.h"

#include <optional>

namespace vek {

namespace session = platform::session;

namespace {

constexpr const char* kLaunchKey = "Software\\Vek\\SmartLaunch\\";

// Blocks handed to a start are read up to this size; a block without its end marker stops there.
constexpr size_t kMaxEnvironmentBytes = 1 << 20;

bool Start(const MBString* inApplicationName, const MBString* inCommandLine, uint32_t inCreationFlags,
           const void* inEnvironment, const MBString* inCurrentDirectory,
           const std::optional<session::UserIdentity>& inUser, ProcessInformation& outInformation) {
  session::StartRequest request;
  if (inApplicationName) request.mApplication = inApplicationName->GetUTF8();
  if (inCommandLine) request.mCommandLine = inCommandLine->GetUTF8();
  if (inEnvironment)
    request.mEnvironment = session::ParseEnvironmentBlock(
        inEnvironment, (inCreationFlags & kCreateUnicodeEnvironment) != 0, kMaxEnvironmentBytes);
  if (inCurrentDirectory) request.mCurrentDirectory = inCurrentDirectory->GetUTF8();
  request.mUser = inUser;
  session::StartedProcess started;
  if (session::StartProcess(request, started) != platform::sync::kSuccess) return false;
  outInformation.mProcess = std::move(started.mProcess);
  outInformation.mProcessId = started.mProcessId;
  outInformation.mExit = std::move(started.mExit);
  return true;
}

}  // namespace

bool LaunchProcess(const MBString* inApplicationName, const MBString* inCommandLine,
                   const SecurityAttributes* /*inProcessAttributes*/, const SecurityAttributes* /*inThreadAttributes*/,
                   bool /*inInheritHandles*/, uint32_t inCreationFlags, const void* inEnvironment,
                   const MBString* inCurrentDirectory, const StartupInfo& /*inStartupInfo*/,
                   ProcessInformation& outInformation) {
  if (!IsServiceMode())
    return Start(inApplicationName, inCommandLine, inCreationFlags, inEnvironment, inCurrentDirectory, std::nullopt,
                 outInformation);

  const uint32_t console = session::ActiveConsoleSessionId();
  if (console == session::kNoSession) return false;
  UserToken userToken, primary;
  bool havePrimary = false;
  if (QueryUserToken(console, userToken)) havePrimary = DuplicateUserToken(userToken, primary);
  if (!havePrimary) return false;
  // What the token stands for: the user's identity, without which nothing can start as that user.
  session::UserIdentity identity;
  if (!session::LookUpUser(primary.mUser, identity)) return false;

  uint32_t flags = inCreationFlags;
  const void* environment = inEnvironment;
  std::u16string built;
  if (!environment) {
    // The user's own environment, nothing of the service's.
    built = session::MakeWideEnvironmentBlock(session::BuildUserEnvironment(identity, console));
    environment = built.data();
    flags |= kCreateUnicodeEnvironment;
  }
  return Start(inApplicationName, inCommandLine, flags, environment, inCurrentDirectory, identity, outInformation);
}

bool EvaluateLaunchCondition(const char* inCondition) {
  LibraryLoader loader(MBString(), true);
  if (!loader.LoadFromRegistry("VekSystem")) return false;
  // The export returns a boolean; only its low byte is read.
  const auto isConditionMet = loader.GetFunction<unsigned char (*)(const char*)>("IsConditionMet");
  if (!isConditionMet) return false;
  return (isConditionMet(inCondition ? inCondition : "") & 0xFF) != 0;
}

MBString GetSmartLaunchCommand(const MBString& inEntryName) {
  Variant entry;
  if (!RegistryReadValue(3, MBString(kLaunchKey) + inEntryName + "\\", entry, 1)) return MBString();
  if (entry.GetType() != Variant::kStringMap) return MBString();
  std::vector<std::string> conditions;
  entry.GetKeys(conditions);
  // The text of an entry; values that are not text (numbers, nested keys) select nothing.
  const auto commandOf = [&entry](const std::string& inKey) {
    const Variant& value = entry[inKey];
    return value.GetType() == Variant::kString ? MBString(value.AsString().c_str()) : MBString();
  };
  for (const std::string& condition : conditions)
    if (EvaluateLaunchCondition(condition.c_str())) return commandOf(condition);
  return commandOf("");
}

bool GetExitCodeProcess(const ProcessInformation& inInformation, uint32_t& outCode) {
  session::StartedProcess started;
  started.mExit = inInformation.mExit;
  return session::GetExitCodeProcess(started, outCode) == platform::sync::kSuccess;
}

bool RunSmartLaunch(const MBString& inEntryName) {
  const MBString command = GetSmartLaunchCommand(inEntryName);
  if (command.IsEmpty()) return false;
  StartupInfo startup;
  ProcessInformation information;
  if (!LaunchProcess(nullptr, &command, nullptr, nullptr, true, kNormalPriorityClass, nullptr, nullptr, startup,
                     information))
    return false;
  // The program is not waited for; its handle goes at once.
  information.mProcess.Close();
  return true;
}

}  // namespace vek
