// The kinds of file the handler files give a frame source (movies, photos, ...), by extension, in a
// user's words: the service says them when no source takes a file, and vistaro-setup refuses such a
// file when it is set.
#pragma once

#include "vek/MBString.h"

#include <string>

namespace lumora {

// A movie file, by its extension (any case).
bool IsMovieFile(const vek::MBString& inPath);
// A file of any kind a source plays, by its extension (any case).
bool IsPlayedFile(const vek::MBString& inPath);
// Why no source takes a file: the kinds that are played, and that its extension is none of them.
std::string NotPlayedReason(const vek::MBString& inPath);

}  // namespace lumora
