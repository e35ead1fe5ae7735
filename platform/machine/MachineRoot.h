// The machine root: one folder that stands for one Windows machine. Registry hives, the service
// database, device records, sockets and named objects of every layer live beneath it, and shared
// memory carries a prefix derived from it, so two roots never meet.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::machine {

enum class RootKind {
  PerUser,  // owner-only folder (0700), objects 0600
  System    // root-owned folder of a group (setgid, 2770), objects 0660 in that group
};

// The environment variable that names the root in force.
inline constexpr const char* kRootVariable = "VEK_MACHINE_ROOT";

// The root in force: VEK_MACHINE_ROOT when set, else $XDG_STATE_HOME/lumora-vistaro, else
// ~/.local/state/lumora-vistaro. Read on every call so a test can switch roots.
std::string RootPath();

// Makes sure the root exists and is usable. A missing per-user root is created (mode 0700, with its
// parents); an existing root must be a folder that nobody but its owner and group can write.
// Returns 0 or an errno value.
int EnsureRoot();

// Creates a system-wide root owned by the caller with the given group (setgid, mode 2770).
// Returns 0 or an errno value.
int CreateSystemRoot(const std::string& inPath, gid_t inGroup);

// Which form the root in force has, read from its folder's mode.
RootKind Kind();

// Mode for files and objects made under the root, and for its folders.
mode_t ObjectMode();
mode_t FolderMode();

// Gives an object just created under the root (or in /dev/shm for it) the root's mode and, for a
// system root, the root's group. Returns 0 or an errno value.
int ApplyObjectPermissions(int inFd);

// A path below the root. The relative part must not climb out of it (no "..", no leading "/");
// otherwise the result is empty.
std::string SubPath(std::string_view inRelative);

// Creates a folder (and its parents) below the root with the root's folder mode. Returns 0 or errno.
int MakeFolder(std::string_view inRelative);

// Short prefix of this root's shared-memory names, without the leading "/": "vk" + eight hex
// digits of a hash of the root's canonical path + ".". Short so that names stay within limits.
std::string ShmPrefix();

// The prefix for an explicit root path (used to find leftovers of a root that is not in force).
std::string ShmPrefixFor(const std::string& inRootPath);

}  // namespace platform::machine
