#include "platform/sync/ObjectNames.h"

#include "platform/machine/MachineRoot.h"
#include "platform/sync/SyncCodes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace platform::sync {

namespace {

std::mutex gTagLock;
std::optional<std::string> gTagOverride;

bool StartsWithNoCase(std::string_view inText, std::string_view inPrefix) {
  return inText.size() >= inPrefix.size() &&
         strncasecmp(inText.data(), inPrefix.data(), inPrefix.size()) == 0;
}

std::string LoginSessionTag() {
  // The audit session id is the login session; 4294967295 means the process has none (a daemon).
  if (FILE* file = std::fopen("/proc/self/sessionid", "re")) {
    unsigned long id = 0;
    const bool read = std::fscanf(file, "%lu", &id) == 1;
    std::fclose(file);
    if (read && id != 4294967295ul) return "s" + std::to_string(id);
  }
  // A program that a service started in a user's session has no login session of its own; the
  // session it was started in is named by its environment.
  if (const char* session = std::getenv("XDG_SESSION_ID")) {
    const std::string_view id(session);
    if (!id.empty() && id.size() <= 10 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return "s" + std::string(id);
  }
  return "u" + std::to_string(geteuid());
}

}  // namespace

uint32_t ResolveObjectName(std::string_view inName, ObjectName& outName) {
  if (inName.size() > kMaxObjectName) return kErrorFilenameExcedRange;
  std::string_view leaf = inName;
  NameScope scope = NameScope::Session;
  // Namespace prefixes are matched without regard to case, as the object manager does.
  if (StartsWithNoCase(leaf, "\\BaseNamedObjects\\")) {
    leaf.remove_prefix(18);
    scope = NameScope::Global;
    if (StartsWithNoCase(leaf, "Global\\")) leaf.remove_prefix(7);
  } else if (StartsWithNoCase(leaf, "Global\\")) {
    leaf.remove_prefix(7);
    scope = NameScope::Global;
  } else if (StartsWithNoCase(leaf, "Local\\")) {
    leaf.remove_prefix(6);
  }
  if (leaf.empty()) return kErrorInvalidName;
  if (leaf.size() > kMaxObjectLeaf) return kErrorFilenameExcedRange;
  for (char c : leaf) {
    if (c == '\\' || c == '/' || c == '\0') return kErrorInvalidName;
  }
  outName.scope = scope;
  outName.ns = scope == NameScope::Global ? std::string("global") : CurrentSessionTag();
  outName.leaf = std::string(leaf);
  return kSuccess;
}

std::string CurrentSessionTag() {
  {
    std::lock_guard<std::mutex> guard(gTagLock);
    if (gTagOverride) return *gTagOverride;
  }
  return LoginSessionTag();
}

bool SetSessionTagOverride(std::optional<std::string> inTag) {
  // The tag names a folder and is part of shared-memory names: letters and digits only.
  if (inTag && (inTag->size() > 24 || !std::all_of(inTag->begin(), inTag->end(), [](char c) {
                  return std::isalnum(static_cast<unsigned char>(c));
                })))
    return false;
  std::lock_guard<std::mutex> guard(gTagLock);
  if (inTag && inTag->empty()) inTag.reset();
  gTagOverride = std::move(inTag);
  return true;
}

std::string SharedMemoryName(const ObjectName& inName) {
  const std::string ns = inName.scope == NameScope::Global ? std::string("g") : inName.ns;
  return "/" + platform::machine::ShmPrefix() + ns + "." + inName.leaf;
}

std::string NamespaceFolder(const ObjectName& inName) { return "objects/" + inName.ns; }

}  // namespace platform::sync
