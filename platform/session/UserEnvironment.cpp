#include "platform/session/UserEnvironment.h"

#include "platform/machine/MachineRoot.h"
#include "platform/registry/WideText.h"
#include "platform/session/Sessions.h"

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::session {

namespace {

void Keep(std::vector<std::string>& ioEntries, std::string inEntry) {
  const size_t equals = inEntry.find('=');
  if (equals == std::string::npos || equals == 0) return;
  ioEntries.push_back(std::move(inEntry));
}

}  // namespace

namespace {

// The permission bit of a mode for the user: owner, then group, then other.
bool Grants(const struct stat& inStat, const UserIdentity& inUser, mode_t inOwner, mode_t inGroup, mode_t inOther) {
  if (inStat.st_uid == inUser.mUser) return (inStat.st_mode & inOwner) != 0;
  const bool member = inStat.st_gid == inUser.mGroup ||
                      std::find(inUser.mGroups.begin(), inUser.mGroups.end(), inStat.st_gid) != inUser.mGroups.end();
  if (member) return (inStat.st_mode & inGroup) != 0;
  return (inStat.st_mode & inOther) != 0;
}

}  // namespace

bool UserMayReadFile(const UserIdentity& inUser, const std::string& inNativePath) {
  char* resolved = realpath(inNativePath.c_str(), nullptr);
  if (!resolved) return false;
  const std::string path(resolved);
  free(resolved);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (inUser.mUser == 0) return true;
  if (!Grants(info, inUser, S_IRUSR, S_IRGRP, S_IROTH)) return false;
  // Every folder above must let the user through.
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
    const std::string folder = path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0 || !Grants(info, inUser, S_IXUSR, S_IXGRP, S_IXOTH)) return false;
  }
  return stat("/", &info) == 0 && Grants(info, inUser, S_IXUSR, S_IXGRP, S_IXOTH);
}

bool LookUpUser(uid_t inUser, UserIdentity& outIdentity) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  while (getpwuid_r(inUser, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (!found) return false;
  UserIdentity identity;
  identity.mUser = inUser;
  identity.mGroup = found->pw_gid;
  identity.mName = found->pw_name ? found->pw_name : "";
  identity.mHome = found->pw_dir ? found->pw_dir : "/";
  identity.mShell = found->pw_shell && *found->pw_shell ? found->pw_shell : "/bin/sh";
  int count = 32;
  identity.mGroups.resize(size_t(count));
  if (getgrouplist(identity.mName.c_str(), identity.mGroup, identity.mGroups.data(), &count) < 0) {
    identity.mGroups.resize(size_t(count));
    if (getgrouplist(identity.mName.c_str(), identity.mGroup, identity.mGroups.data(), &count) < 0) count = 0;
  }
  identity.mGroups.resize(size_t(count));
  if (identity.mGroups.empty()) identity.mGroups.push_back(identity.mGroup);
  outIdentity = std::move(identity);
  return true;
}

std::vector<std::string> BuildUserEnvironment(const UserIdentity& inUser, uint32_t inSession) {
  std::vector<std::string> entries;
  entries.push_back("HOME=" + inUser.mHome);
  entries.push_back("USER=" + inUser.mName);
  entries.push_back("LOGNAME=" + inUser.mName);
  entries.push_back("SHELL=" + inUser.mShell);
  entries.push_back(std::string("PATH=") + (inUser.mUser == 0 ? "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                                                                 : "/usr/local/bin:/usr/bin:/bin"));
  SessionRecord session;
  bool haveRuntime = false, haveBus = false;
  if (FindSession(inSession, session) && session.mUser == inUser.mUser) {
    for (const std::string& value : session.mValues) {
      haveRuntime = haveRuntime || value.rfind("XDG_RUNTIME_DIR=", 0) == 0;
      haveBus = haveBus || value.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
      entries.push_back(value);
    }
    entries.push_back("XDG_SESSION_ID=" + std::to_string(inSession));
  }
  // The user's runtime folder, as logind makes it.
  const std::string runtime = "/run/user/" + std::to_string(inUser.mUser);
  struct stat st {};
  if (!haveRuntime && stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == inUser.mUser) {
    entries.push_back("XDG_RUNTIME_DIR=" + runtime);
    haveRuntime = true;
  }
  if (!haveBus && haveRuntime && stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    entries.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  if (const char* root = std::getenv(platform::machine::kRootVariable); root && *root)
    entries.push_back(std::string(platform::machine::kRootVariable) + "=" + root);
  return entries;
}

std::vector<std::string> ParseEnvironmentBlock(const void* inBlock, bool inWide, size_t inMaxBytes) {
  std::vector<std::string> entries;
  if (!inBlock) return entries;
  if (inWide) {
    const char16_t* units = static_cast<const char16_t*>(inBlock);
    const size_t maxUnits = inMaxBytes / 2;
    size_t start = 0;
    for (size_t i = 0; i < maxUnits; ++i) {
      if (units[i] != 0) continue;
      if (i == start) break;
      Keep(entries, platform::registry::ToUtf8(std::u16string_view(units + start, i - start)));
      start = i + 1;
    }
  } else {
    const char* bytes = static_cast<const char*>(inBlock);
    std::string entry;
    for (size_t i = 0; i < inMaxBytes; ++i) {
      if (bytes[i] == 0) {
        if (entry.empty()) break;
        Keep(entries, std::move(entry));
        entry.clear();
        continue;
      }
      entry += bytes[i];
    }
  }
  return entries;
}

std::u16string MakeWideEnvironmentBlock(const std::vector<std::string>& inEntries) {
  std::u16string block;
  for (const std::string& entry : inEntries) {
    block += platform::registry::ToUtf16(entry);
    block += u'\0';
  }
  block += u'\0';
  if (inEntries.empty()) block += u'\0';
  return block;
}

}  // namespace platform::session
