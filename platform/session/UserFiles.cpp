#include "platform/session/UserFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform::session {

namespace {

bool MayRead(const struct stat& inStat, const UserIdentity& inUser) {
  if (inUser.mUser == 0) return true;
  if (inStat.st_uid == inUser.mUser) return (inStat.st_mode & S_IRUSR) != 0;
  const bool member = inStat.st_gid == inUser.mGroup ||
                      std::find(inUser.mGroups.begin(), inUser.mGroups.end(), inStat.st_gid) != inUser.mGroups.end();
  if (member) return (inStat.st_mode & S_IRGRP) != 0;
  return (inStat.st_mode & S_IROTH) != 0;
}

// The open itself, on a thread that takes the user's file-system identity first. The raw calls
// change this thread alone (the library's wrappers would change every thread of the process), and
// the identity ends with the thread.
int OpenAsUser(const UserIdentity& inUser, const std::string& inPath, int inFlags, int& outError) {
  int fd = -1;
  int error = 0;
  std::thread opener([&] {
    const std::vector<gid_t>& groups = inUser.mGroups;
    if (syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) != 0 ||
        syscall(SYS_setfsgid, inUser.mGroup) < 0 || syscall(SYS_setfsuid, inUser.mUser) < 0 ||
        static_cast<uid_t>(syscall(SYS_setfsuid, static_cast<uid_t>(-1))) != inUser.mUser ||
        static_cast<gid_t>(syscall(SYS_setfsgid, static_cast<gid_t>(-1))) != inUser.mGroup) {
      error = EPERM;
      return;
    }
    fd = ::open(inPath.c_str(), inFlags);
    if (fd < 0) error = errno;
  });
  opener.join();
  outError = error;
  return fd;
}

}  // namespace

int OpenFileForUser(const UserIdentity* inUser, const std::string& inNativePath, FinalLink inLinks, int& outError) {
  outError = 0;
  if (inNativePath.empty()) {
    outError = ENOENT;
    return -1;
  }
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (inLinks == FinalLink::kRefuse ? O_NOFOLLOW : 0);
  const bool asUser = inUser != nullptr && geteuid() == 0 && inUser->mUser != 0;
  int fd = -1;
  if (asUser) {
    fd = OpenAsUser(*inUser, inNativePath, flags, outError);
  } else {
    fd = ::open(inNativePath.c_str(), flags);
    if (fd < 0) outError = errno;
  }
  if (fd < 0) return -1;
  // What was opened is what is judged.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    outError = errno;
  } else if (!S_ISREG(info.st_mode)) {
    outError = EINVAL;
  } else if (inUser != nullptr && !MayRead(info, *inUser)) {
    outError = EACCES;
  }
  if (outError != 0) {
    ::close(fd);
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace platform::session
