// A file opened and checked before its source was made: the source reads this very file through
// its descriptor, never the path again, so nothing swapped in at the path can take its place.
#pragma once

#include "vek/MBString.h"
#include "vek/Path.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lumora {

class OpenedFile {
public:
  // Takes the descriptor over; it is closed with the object.
  explicit OpenedFile(int inDescriptor) : mDescriptor(inDescriptor) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  int GetDescriptor() const { return mDescriptor; }
  // The name under which this process opens the same file again ("/proc/self/fd/N"), for readers
  // that take a name; each such open has an offset of its own.
  vek::MBString GetReadPath() const;
  // The whole file from its start, when it holds at most inLimit bytes.
  bool ReadAll(std::string& outBytes, size_t inLimit) const;

private:
  int mDescriptor;
};

// How a caller that opens files for a user opens them (a POSIX path; null with outError an errno
// value when refused). The files beside a movie, its captions and its media information, are opened
// the way the movie itself was.
using FileOpener = std::function<std::shared_ptr<const OpenedFile>(const std::string& inNativePath, int& outError)>;

// Opens a file through inOpener, or, without one, with this process's own rights: once, without
// waiting, a regular file only; it is then read through the descriptor, never the path again.
std::shared_ptr<const OpenedFile> OpenFileFor(const FileOpener& inOpener, const vek::Path& inPath, int& outError);

}  // namespace lumora
