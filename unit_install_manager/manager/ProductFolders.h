// The folders the removal deletes with everything in them: the family's fixed folders and those the
// machine's registry names, in their comparable form (see MakeComparablePath), each once.
//
// Since registry values name some of them, a value that names a folder of the system or of users
// must never lead to its deletion: besides drive roots, the program files folders, the Windows
// folder and the system folder, the profiles root and every user's profile, the application-data
// roots and the documents and desktop folders are protected, and so is every folder that holds a
// protected one. Names are compared as text and as the folders they reach, so neither ".." nor a
// linked parent gets around the rule; a candidate that is a link itself is refused.
#pragma once

#include "vek/MBString.h"

#include <vector>

namespace vek {

// The candidates, protected ones dropped, in text order; a member that holds another member's text
// is left out (it goes with that one), and so is one that is no folder.
std::vector<MBString> CollectProductFolders();

// True when a folder may not be removed as a product folder (see above).
bool IsProtectedFolder(const MBString& inPath);

}  // namespace vek
