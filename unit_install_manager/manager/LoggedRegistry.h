// The registry changes of the installation manager, each followed by its line in the removal log:
// the status ("Done", "Not done" or "Doesn't exist"), the operation, and the scope's log name with
// the key. Deletions work in the 32-bit view unless named 64; scopes are those of the base library
// (0 the current user, 1 and 3 the machine, 4 the classes root, 5 the users); a scope outside 0 to 5
// fails at once and is logged as "ERROR!!".
#pragma once

#include "vek/MBString.h"

namespace vek {

// "HKCU" (0), "HKLM" (1, 3), "HKCU-LM" (2), "HKCR" (4), "HKU" (5), "ERROR!!" for any other.
const char* RegistryScopeLogName(int inScope);

// Delete a key with everything below it; "Not done" also when the key did not open.
bool DeleteRegKeyLogged(int inScope, const MBString& inKey);
bool DeleteRegKey64Logged(int inScope, const MBString& inKey);
// Deletes a value; "Doesn't exist" when its size could not be read beforehand.
bool DeleteRegValueLogged(int inScope, const MBString& inKey, const MBString& inValueName);
// Writes a text value under the machine's key, creating the key as needed; "Done" or "Not done".
bool WriteRegStrLogged(const MBString& inKey, const MBString& inValueName, const MBString& inText);

}  // namespace vek
