// The machine root: one folder that stands for one Windows machine. Registry hives, the service
// database, device records, sockets and named objects of every layer live beneath it, and shared
// memory carries a prefix derived from it, so two roots never meet.
//
// Two kinds of root. A per-user root (0700, objects 0600) is one user's machine. A system root is
// a folder of a group (setgid, 2750) whose owner runs the service and the driver host: the owner
// alone writes the machine's state, the group reads it, and each member writes only what is theirs
// (their own hive and session objects) or what the owner made group-writable.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::machine {

enum class RootKind {
  PerUser,  // owner-only folder (0700), objects 0600
  System    // folder of a group (setgid, 2750): the owner writes, the group reads
};

// Who may do what with an object made under the root. In a per-user root every object is the
// owner's alone; in a system root the group gets what the choice says, and nobody else anything.
enum class Sharing {
  GroupReads,   // 0640: machine-wide state, frame sections
  GroupWrites,  // 0660: what members must signal or write (sockets they connect to, shared counters)
  OwnerOnly     // 0600: a member's own hive and session objects
};

// The environment variable that names the root in force.
inline constexpr const char* kRootVariable = "VEK_MACHINE_ROOT";

// The root in force: VEK_MACHINE_ROOT when set, else $XDG_STATE_HOME/lumora-vistaro, else
// ~/.local/state/lumora-vistaro. Read on every call so a test can switch roots.
std::string RootPath();

// Makes sure the root exists and is usable. A missing per-user root is created (mode 0700, with its
// parents); an existing root must be a folder that nobody but its owner can write and that the
// caller may enter. A per-user root that others may enter is made 0700 when its owner (or root)
// calls, and refused with EPERM otherwise. When the owner of a system root calls, the folders its members share are laid
// out. Returns 0 or an errno value.
int EnsureRoot();

// Makes a system-wide root owned by the caller with the given group (setgid, mode 2750) and lays
// out the folders its members share. Returns 0 or an errno value.
int CreateSystemRoot(const std::string& inPath, gid_t inGroup);

// Which form the root in force has, read from its folder's mode.
RootKind Kind();

// The root folder's owner (the account the service and the driver host run as), or -1 when the
// root cannot be read.
uid_t RootOwner();

// Whether the caller may write the machine's state: the root's owner, or root.
bool CallerOwnsRoot();

// Mode for files and objects made under the root, and for its folders.
mode_t ObjectMode(Sharing inSharing = Sharing::GroupReads);
mode_t FolderMode();

// Gives an object just created under the root (or in /dev/shm for it) the mode of its sharing and,
// for a system root, the root's group. Returns 0 or an errno value.
int ApplyObjectPermissions(int inFd, Sharing inSharing = Sharing::GroupReads);

// Whether an object found under the root (or in /dev/shm for it) may be trusted by the caller: made
// by root, the root's owner or the caller itself.
bool IsTrustedOwner(uid_t inOwner);

// A path below the root. The relative part must not climb out of it (no "..", no leading "/");
// otherwise the result is empty.
std::string SubPath(std::string_view inRelative);

// Creates a folder (and its parents) below the root with the root's folder mode. Returns 0 or errno.
int MakeFolder(std::string_view inRelative);

// A folder of the caller's own below the root (0700): made when missing, whose parents exist. An
// existing one must be a real folder that the given user owns (the caller's own by default) and
// that nobody else can write; otherwise EACCES. Root making one for another user gives it to them.
// Returns 0 or errno.
int MakeOwnFolder(std::string_view inRelative, uid_t inUser = static_cast<uid_t>(-1));

// The folder of one user's own that stands for inRelative in a folder members share, where another
// member may have made a folder of that name first to stop its user: the entry itself when it is
// that user's (as MakeOwnFolder takes it), else the first entry "<inRelative>~<suffix>" that is,
// else with inCreate a new one (the name itself when nobody holds it, else under a new suffix).
// outRelative gets the folder taken. Returns 0, ENOENT when there is none and none is to be made,
// or an errno value.
int FindOwnFolder(std::string_view inRelative, uid_t inUser, bool inCreate, std::string& outRelative);

// The name a folder found by FindOwnFolder stands for: its name without a "~<suffix>".
std::string_view OwnFolderBaseName(std::string_view inName);

// Whether a file may be run or loaded by a program that acts for the machine: the file and every
// folder on the way to it (links followed) can be changed by nobody but root, the root's owner or
// the caller. A folder others may write passes only when it is sticky and the entry in it belongs
// to one of those. Gives the reason of a refusal in outWhy; false also when the file is missing.
bool IsTrustedFile(const std::string& inPath, std::string& outWhy);

// Short prefix of this root's shared-memory names, without the leading "/": "vk" + eight hex
// digits of a hash of the root's canonical path + ".". Short so that names stay within limits.
std::string ShmPrefix();

// The prefix for an explicit root path (used to find leftovers of a root that is not in force).
std::string ShmPrefixFor(const std::string& inRootPath);

}  // namespace platform::machine
