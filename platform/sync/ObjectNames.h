// Names of named objects. "Global\X" lives in the root's global namespace; "Local\X" and a bare
// "X" in the namespace of the current session; the kernel form "\BaseNamedObjects\X" is "Global\X".
// Every named object of the layer resolves its name here, so the service's "Global\" name and the
// driver's kernel name of one section meet in one object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sync {

enum class NameScope { Global, Session };

struct ObjectName {
  NameScope scope = NameScope::Session;
  std::string ns;    // "global", or the session's tag ("s<login session id>" or "u<user id>")
  std::string leaf;  // the name without its namespace
};

// Longest name accepted (the prefixes included) and longest leaf, in bytes.
inline constexpr size_t kMaxObjectName = 260;
inline constexpr size_t kMaxObjectLeaf = 200;

// Splits a name into its namespace and leaf. Returns kSuccess, kErrorInvalidName for an empty leaf
// or one with a path separator or a zero byte, kErrorFilenameExcedRange for an over-long name.
uint32_t ResolveObjectName(std::string_view inName, ObjectName& outName);

// The tag of the current session's namespace: "s" + the login session id when the process has
// one, else "s" + a numeric XDG_SESSION_ID (a program started by a service in a user's session),
// else "u" + the user id. A session layer may set it for the process (empty or none restores);
// a tag of anything but up to 24 letters and digits is refused (false).
std::string CurrentSessionTag();
bool SetSessionTagOverride(std::optional<std::string> inTag);

// Where a resolved name lives: the shared-memory name (with its leading "/" and the root's
// prefix), and the folder below the machine root of named events and mutexes.
std::string SharedMemoryName(const ObjectName& inName);
std::string NamespaceFolder(const ObjectName& inName);

}  // namespace platform::sync
