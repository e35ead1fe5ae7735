#include "platform/machine/MachineRoot.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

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

namespace {

// Folders of a system root that members write in, each in a folder of their own (sticky, so
// nobody removes another's): their session objects and their hives.
constexpr const char* kSharedFolders[] = {"objects", "registry/users"};
constexpr mode_t kSharedFolderMode = S_ISGID | S_ISVTX | 0770;

bool IsSystemMode(mode_t inMode) { return (inMode & S_ISGID) && (inMode & S_IXGRP); }

// Lays out a system root's shared folders; done by its owner, who alone may.
int LayOutSystemRoot(const std::string& inRoot) {
  for (const char* relative : kSharedFolders) {
    std::string partial = inRoot;
    std::string_view rest(relative);
    while (!rest.empty()) {
      const size_t slash = rest.find('/');
      partial += "/" + std::string(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      const mode_t mode = rest.empty() ? kSharedFolderMode : (S_ISGID | 0750);
      if (mkdir(partial.c_str(), 0700) == 0) {
        if (chmod(partial.c_str(), mode) != 0) return errno;
      } else if (errno != EEXIST) {
        return errno;
      }
    }
  }
  return 0;
}

}  // namespace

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
  // A root that others than its owner can write would let them forge the machine's state.
  if (st.st_mode & (S_IWOTH | S_IWGRP)) return EPERM;
  const bool system = IsSystemMode(st.st_mode);
  const bool owner = st.st_uid == geteuid() || geteuid() == 0;
  // A per-user root is its owner's alone: one that others may enter (made by hand, 0755 or 0711)
  // is closed by its owner and refused to anyone else.
  if (!system && (st.st_mode & (S_IRWXG | S_IRWXO))) {
    if (!owner) return EPERM;
    if (chmod(root.c_str(), 0700) != 0) return errno;
  }
  if (access(root.c_str(), (system && !owner) ? (R_OK | X_OK) : (R_OK | W_OK | X_OK)) != 0) return errno;
  if (system && owner) {
    struct stat shared {};
    if (stat((root + "/" + kSharedFolders[1]).c_str(), &shared) != 0) return LayOutSystemRoot(root);
  }
  return 0;
}

int CreateSystemRoot(const std::string& inPath, gid_t inGroup) {
  if (inPath.empty() || inPath[0] != '/') return EINVAL;
  if (mkdir(inPath.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  if (chown(inPath.c_str(), geteuid(), inGroup) != 0) return errno;
  if (chmod(inPath.c_str(), S_ISGID | 0750) != 0) return errno;
  return LayOutSystemRoot(inPath);
}

RootKind Kind() {
  struct stat st {};
  if (stat(RootPath().c_str(), &st) == 0 && IsSystemMode(st.st_mode)) return RootKind::System;
  return RootKind::PerUser;
}

uid_t RootOwner() {
  struct stat st {};
  if (stat(RootPath().c_str(), &st) != 0) return static_cast<uid_t>(-1);
  return st.st_uid;
}

bool CallerOwnsRoot() { return geteuid() == 0 || geteuid() == RootOwner(); }

mode_t ObjectMode(Sharing inSharing) {
  if (Kind() != RootKind::System) return 0600;
  switch (inSharing) {
    case Sharing::GroupWrites: return 0660;
    case Sharing::OwnerOnly: return 0600;
    case Sharing::GroupReads: break;
  }
  return 0640;
}

mode_t FolderMode() { return Kind() == RootKind::System ? (S_ISGID | 0750) : 0700; }

int ApplyObjectPermissions(int inFd, Sharing inSharing) {
  if (inFd < 0) return EBADF;
  if (Kind() == RootKind::System) {
    struct stat st {};
    if (stat(RootPath().c_str(), &st) != 0) return errno;
    if (fchown(inFd, static_cast<uid_t>(-1), st.st_gid) != 0) return errno;
  }
  if (fchmod(inFd, ObjectMode(inSharing)) != 0) return errno;
  return 0;
}

bool IsTrustedOwner(uid_t inOwner) { return inOwner == 0 || inOwner == geteuid() || inOwner == RootOwner(); }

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

int MakeOwnFolder(std::string_view inRelative, uid_t inUser) {
  const std::string path = SubPath(inRelative);
  if (path.empty()) return EINVAL;
  if (int err = EnsureRoot()) return err;
  const uid_t user = inUser == static_cast<uid_t>(-1) ? geteuid() : inUser;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    if (user != geteuid() && geteuid() != 0) return EPERM;
    if (mkdir(path.c_str(), 0700) == 0) {
      // Not the shared folder's setgid bit: nothing in here is the group's.
      if (chmod(path.c_str(), 0700) != 0 ||
          (user != geteuid() && chown(path.c_str(), user, static_cast<gid_t>(-1)) != 0)) {
        const int err = errno;
        rmdir(path.c_str());
        return err;
      }
      return 0;
    }
    if (errno != EEXIST) return errno;
    if (lstat(path.c_str(), &st) != 0) return errno;
  }
  // Only a folder of that user's that nobody else can change is theirs; anyone may have made one.
  if (!S_ISDIR(st.st_mode) || st.st_uid != user || (st.st_mode & (S_IWGRP | S_IWOTH))) return EACCES;
  return 0;
}

namespace {

constexpr char kOwnFolderSuffixMark = '~';

// Whether a path is a real folder of the given user that nobody else can change.
bool IsOwnFolder(const std::string& inPath, uid_t inUser) {
  struct stat st {};
  return lstat(inPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == inUser &&
         !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// The first "<leaf>~<suffix>" beside inRelative that is the user's own, by name; empty when none.
std::string FindOwnAlternative(std::string_view inRelative, uid_t inUser) {
  const size_t slash = inRelative.find_last_of('/');
  const std::string parent = slash == std::string_view::npos ? std::string() : std::string(inRelative.substr(0, slash));
  const std::string leaf(slash == std::string_view::npos ? inRelative : inRelative.substr(slash + 1));
  const std::string folder = parent.empty() ? RootPath() : SubPath(parent);
  std::vector<std::string> found;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() > leaf.size() + 1 && name.compare(0, leaf.size(), leaf) == 0 &&
          name[leaf.size()] == kOwnFolderSuffixMark && IsOwnFolder(folder + "/" + name, inUser))
        found.push_back(name);
    }
    closedir(listing);
  }
  if (found.empty()) return {};
  std::sort(found.begin(), found.end());
  return parent.empty() ? found.front() : parent + "/" + found.front();
}

// A folder for the user under a name nobody can have made ahead: "<inRelative>~<16 hex digits>".
int MakeOwnAlternative(std::string_view inRelative, uid_t inUser) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%c%08x%08x", kOwnFolderSuffixMark, random(), random());
    const std::string path = SubPath(std::string(inRelative) + suffix);
    if (mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (chmod(path.c_str(), 0700) != 0 || (inUser != geteuid() && chown(path.c_str(), inUser, static_cast<gid_t>(-1)) != 0)) {
      const int err = errno;
      rmdir(path.c_str());
      return err;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace

int FindOwnFolder(std::string_view inRelative, uid_t inUser, bool inCreate, std::string& outRelative) {
  outRelative.clear();
  const std::string path = SubPath(inRelative);
  if (path.empty() || inRelative.find(kOwnFolderSuffixMark) != std::string_view::npos) return EINVAL;
  if (int err = EnsureRoot()) return err;
  if (IsOwnFolder(path, inUser)) {
    outRelative = inRelative;
    return 0;
  }
  std::string alternative = FindOwnAlternative(inRelative, inUser);
  if (alternative.empty()) {
    if (!inCreate) return ENOENT;
    if (inUser != geteuid() && geteuid() != 0) return EPERM;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT && MakeOwnFolder(inRelative, inUser) == 0) {
      outRelative = inRelative;
      return 0;
    }
    // Somebody else holds the name (or took it just now): the user's folder goes beside it.
    std::fprintf(stderr, "%s is held by another user: using a folder of its own beside it\n", path.c_str());
    if (int err = MakeOwnAlternative(inRelative, inUser)) return err;
    // Two callers of the same user making one at once both settle on the first by name.
    alternative = FindOwnAlternative(inRelative, inUser);
    if (alternative.empty()) return EACCES;
  }
  outRelative = alternative;
  return 0;
}

std::string_view OwnFolderBaseName(std::string_view inName) {
  return inName.substr(0, std::min(inName.size(), inName.find(kOwnFolderSuffixMark)));
}

namespace {

// Whether a folder lets nobody but the trusted change the entry in it.
const char* FolderRefusal(const struct stat& inFolder, const struct stat& inEntry) {
  if (!IsTrustedOwner(inFolder.st_uid)) return "is owned by another user";
  if (!(inFolder.st_mode & (S_IWGRP | S_IWOTH))) return nullptr;
  if ((inFolder.st_mode & S_ISVTX) && IsTrustedOwner(inEntry.st_uid)) return nullptr;
  return "can be written by other users";
}

}  // namespace

bool IsTrustedFile(const std::string& inPath, std::string& outWhy) {
  outWhy.clear();
  if (inPath.empty() || inPath.front() != '/') {
    outWhy = inPath + " is not an absolute path";
    return false;
  }
  // Components still to walk, the next one last; links put their target's components in place.
  std::vector<std::string> pending;
  auto push = [&pending](const std::string& inText) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= inText.size()) {
      size_t end = inText.find('/', start);
      if (end == std::string::npos) end = inText.size();
      if (end > start) parts.push_back(inText.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(inPath);
  std::string current = "/";
  struct stat folder {};
  if (stat("/", &folder) != 0) {
    outWhy = "/ cannot be read";
    return false;
  }
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // The folder above was walked already (or is the root folder).
      current = current == "/" ? "/" : current.substr(0, std::max<size_t>(current.find_last_of('/'), 1));
      if (stat(current.c_str(), &folder) != 0) {
        outWhy = current + " cannot be read";
        return false;
      }
      continue;
    }
    const std::string next = current == "/" ? "/" + part : current + "/" + part;
    struct stat entry {};
    if (lstat(next.c_str(), &entry) != 0) {
      outWhy = next + " is missing";
      return false;
    }
    if (const char* refusal = FolderRefusal(folder, entry)) {
      outWhy = current + " " + refusal;
      return false;
    }
    if (S_ISLNK(entry.st_mode)) {
      if (++links > 40) {
        outWhy = inPath + " has too many links";
        return false;
      }
      char target[PATH_MAX];
      const ssize_t size = readlink(next.c_str(), target, sizeof target - 1);
      if (size <= 0) {
        outWhy = next + " cannot be read";
        return false;
      }
      const std::string text(target, static_cast<size_t>(size));
      if (text.front() == '/') {
        current = "/";
        stat("/", &folder);
      }
      push(text);
      continue;
    }
    current = next;
    if (!pending.empty()) {
      if (!S_ISDIR(entry.st_mode)) {
        outWhy = next + " is not a folder";
        return false;
      }
      folder = entry;
      continue;
    }
    if (!S_ISREG(entry.st_mode)) {
      outWhy = next + " is not a file";
      return false;
    }
    if (!IsTrustedOwner(entry.st_uid)) {
      outWhy = next + " is owned by another user";
      return false;
    }
    if (entry.st_mode & (S_IWGRP | S_IWOTH)) {
      outWhy = next + " can be written by other users";
      return false;
    }
    return true;
  }
  outWhy = inPath + " is not a file";
  return false;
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
