// Opening documents, folders and addresses, and starting programs, as ShellExecute does.
//
// "open" (or no verb) of a program file starts it with the parameters and does not wait for it; of
// anything else (a document, a folder, an address) it asks the desktop's opener, by default
// xdg-open, and succeeds when the opener ends with exit status 0. The machine may name another
// opener program in the file "system/opener" under the machine root (one line, an absolute path),
// used only when that file and the program are beyond the reach of other users. Tests of one
// process swap in an opener function of their own (SetOpener).
#pragma once

#include "platform/session/UserEnvironment.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::shell {

// ShellExecute's results: above 32 is success.
inline constexpr intptr_t kShellSuccess = 42;
inline constexpr intptr_t SE_ERR_FNF = 2;
inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr intptr_t SE_ERR_NOASSOC = 31;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;

struct OpenRequest {
  // A document, folder or address; Windows-form paths are mapped.
  std::string mTarget;
  // Open as this user (honoured only when the caller is root), with this environment (none: the
  // caller's).
  std::optional<platform::session::UserIdentity> mUser;
  std::optional<std::vector<std::string>> mEnvironment;
};

// What an opener answers.
enum class OpenResult { kOpened, kNotFound, kNoOpener, kFailed };

using Opener = std::function<OpenResult(const OpenRequest&)>;

// Replaces the opener of this process; an empty function restores the desktop's.
void SetOpener(Opener inOpener);

// Opens through the opener in force; blocks until it has answered.
OpenResult Open(const OpenRequest& inRequest);

// ShellExecuteW: inVerb null or "open"; inFile a program, document, folder or address; the
// parameters go to a program only; inDirectory is a program's current folder. Any other verb has
// no association here (elevation is never asked for).
intptr_t ShellExecuteW(void* inOwner, const char16_t* inVerb, const char16_t* inFile, const char16_t* inParameters,
                       const char16_t* inDirectory, int inShow);

// The opener program the machine names, else "xdg-open".
std::string OpenerProgram();

}  // namespace platform::shell
