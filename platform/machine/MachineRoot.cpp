#include "platform/machine/MachineRoot.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::machine {

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

int MakeFolders(const std::string& inPath, mode_t inMode) {
  if (inPath.empty()) return EINVAL;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = inPath.find('/', pos + 1);
    partial = inPath.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), inMode) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (stat(inPath.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

uint32_t Fnv1a(std::string_view inText) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : inText) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string RootPath() {
  if (const char* root = std::getenv(kRootVariable); root && *root) return root;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return std::string(state) + "/lumora-vistaro";
  return HomeFolder() + "/.local/state/lumora-vistaro";
}

int EnsureRoot() {
  const std::string root = RootPath();
  struct stat st {};
  if (stat(root.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    // Parents of a per-user root are the user's own folders; the root itself is owner-only.
    const size_t slash = root.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      if (int err = MakeFolders(root.substr(0, slash), 0700)) return err;
    }
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (stat(root.c_str(), &st) != 0) return errno;
  }
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_mode & S_IWOTH) return EPERM;  // a world-writable root would let anyone forge objects
  if (access(root.c_str(), R_OK | W_OK | X_OK) != 0) return errno;
  return 0;
}

int CreateSystemRoot(const std::string& inPath, gid_t inGroup) {
  if (inPath.empty() || inPath[0] != '/') return EINVAL;
  if (mkdir(inPath.c_str(), 0770) != 0 && errno != EEXIST) return errno;
  if (chown(inPath.c_str(), geteuid(), inGroup) != 0) return errno;
  if (chmod(inPath.c_str(), S_ISGID | 0770) != 0) return errno;
  return 0;
}

RootKind Kind() {
  struct stat st {};
  if (stat(RootPath().c_str(), &st) == 0 && (st.st_mode & S_ISGID) && (st.st_mode & S_IWGRP))
    return RootKind::System;
  return RootKind::PerUser;
}

mode_t ObjectMode() { return Kind() == RootKind::System ? 0660 : 0600; }

mode_t FolderMode() { return Kind() == RootKind::System ? (S_ISGID | 0770) : 0700; }

int ApplyObjectPermissions(int inFd) {
  if (inFd < 0) return EBADF;
  if (Kind() == RootKind::System) {
    struct stat st {};
    if (stat(RootPath().c_str(), &st) != 0) return errno;
    if (fchown(inFd, static_cast<uid_t>(-1), st.st_gid) != 0) return errno;
  }
  if (fchmod(inFd, ObjectMode()) != 0) return errno;
  return 0;
}

std::string SubPath(std::string_view inRelative) {
  if (inRelative.empty() || inRelative.front() == '/') return {};
  size_t start = 0;
  while (start <= inRelative.size()) {
    size_t end = inRelative.find('/', start);
    if (end == std::string_view::npos) end = inRelative.size();
    const std::string_view part = inRelative.substr(start, end - start);
    if (part == "..") return {};
    start = end + 1;
  }
  return RootPath() + "/" + std::string(inRelative);
}

int MakeFolder(std::string_view inRelative) {
  const std::string path = SubPath(inRelative);
  if (path.empty()) return EINVAL;
  if (int err = EnsureRoot()) return err;
  const mode_t mode = FolderMode();
  const std::string root = RootPath();
  std::string partial = root;
  size_t start = 0;
  while (start < inRelative.size()) {
    size_t end = inRelative.find('/', start);
    if (end == std::string_view::npos) end = inRelative.size();
    if (end > start) {
      partial += "/";
      partial += inRelative.substr(start, end - start);
      if (mkdir(partial.c_str(), mode & 0777) == 0) {
        chmod(partial.c_str(), mode);  // mkdir drops the setgid bit under some umasks
      } else if (errno != EEXIST) {
        return errno;
      }
    }
    start = end + 1;
  }
  return 0;
}

std::string ShmPrefixFor(const std::string& inRootPath) {
  char canonical[PATH_MAX];
  const std::string key = realpath(inRootPath.c_str(), canonical) ? std::string(canonical) : inRootPath;
  char text[16];
  std::snprintf(text, sizeof text, "vk%08x.", Fnv1a(key));
  return text;
}

std::string ShmPrefix() { return ShmPrefixFor(RootPath()); }

}  // namespace platform::machine
