// Where the depth models' files are found: beside the service's executable, the path's case kept.
#pragma once

#include "vek/Path.h"

#include <string>

namespace vek::gfx {

// The file of that name in the model folder.
vek::Path DepthModelFilePath(const char* inFileName);

// Tests point the loaders at a folder of their own (a POSIX path); an empty text restores the
// executable's folder. The loaders read their files once per process, so a test sets this before
// the first use.
void SetDepthModelFolderForTesting(const std::string& inFolder);

}  // namespace vek::gfx
