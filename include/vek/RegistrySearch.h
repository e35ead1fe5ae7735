// Searching registry trees: the values (or keys) under one or more roots whose key paths, names
// and data match wildcard patterns. Keys and values that cannot be opened or read are passed over;
// a search never fails as a whole.
#pragma once

#include "vek/MBString.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

#include <string>
#include <vector>

namespace vek {

// One hit. The scope is that of the root it was found under (0 the current user, 1 the machine,
// 4 the classes root, 5 the users); the name is empty and the value the empty text when the record
// stands for a key.
struct ScanRecord {
  int scope = 1;
  std::string keyPath;
  std::string valueName;
  Variant value;
};

// True when the text matches the pattern, ignoring case. Only a "*" at either end is a wildcard:
// it lifts the condition that the match starts (or ends) there; any other "*" is an ordinary
// character. In path mode a match may also start right after, or end right before, a "\". An empty
// pattern matches everything.
bool MatchWildcard(const MBString& inText, const MBString& inPattern, bool inPathMode);

// Searches the key under every root of the scope (0 the current user, 1 and 3 the machine, 2 the
// current user then the machine, 4 the classes root, 5 the users, 6 each user's key under the users
// in turn). The depth counts the key levels below the key that are searched; a negative depth has
// no limit. A key pattern with neither a name pattern nor a filter (undefined, or the empty text)
// records matching keys themselves; otherwise values whose names match and which pass the filter
// are recorded: a filter that is not a text must equal the value, the text "*" lets any value pass,
// and any other text is a pattern the value's text must match. The view is that of
// RegistryAccessFlags. True when the results are not empty afterwards.
bool ScanRegistryKey(int inScope, const MBString& inKeyPath, const MBString& inKeyPattern,
                     const MBString& inNamePattern, const Variant& inFilter, std::vector<ScanRecord>& ioResults,
                     int inDepth, int inView = 0);
// The same under one root key.
bool ScanRegistryTree(RegistryKey inRoot, const MBString& inKeyPath, const MBString& inKeyPattern,
                      const MBString& inNamePattern, const Variant& inFilter, std::vector<ScanRecord>& ioResults,
                      int inDepth, int inView = 0);

}  // namespace vek
