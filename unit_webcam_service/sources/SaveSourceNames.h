// The file names of a recording source's sequences: "<prefix>-<session, 3 digits>-<name>.seq", and
// for streams kept as image files "<base>/<stream>/<frame number>.<ext>" beside it. The parts come
// from the configuration document, so they are put in as plain text, never as format strings.
#pragma once

#include <string>

namespace lumora {

// A name part that keeps files in the recording folder: no separator and no "..".
bool IsSafeNamePart(const std::string& inText);
// An empty extension or "seq" in any case: the frames stay inside the sequence file.
bool KeepsFramesInside(const std::string& inExt);
// prefix + "-" + the session number with at least three digits + "-" + name.
std::string SessionBaseName(const std::string& inPrefix, int inSession, const std::string& inName);
// The stream's folder name by its view kind and index.
std::string StreamName(int inViewKind, int inIndex);
// The writer's name pattern of a stream kept as image files: the frame number (inDigits wide,
// zero-padded) is its one conversion; a "%" of the other parts stays a "%".
std::string StreamFilePattern(const std::string& inBaseName, const std::string& inStream, int inDigits,
                              const std::string& inExt);
// The session number in a sequence file's base name: the decimal digits right after
// prefix + "-" (none reads as 0); -1 when the name does not start with prefix + "-".
int SessionNumberOf(const std::string& inBaseName, const std::string& inPrefix);

}  // namespace lumora
