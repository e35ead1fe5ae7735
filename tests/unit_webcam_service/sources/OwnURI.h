// A locator whose files the test reads with its own rights. A root process reads no file by name
// for a user nobody named, and tests run as root: they name themselves.
#pragma once

#include "unit_webcam_service/sources/SourceURI.h"

#include <unistd.h>

namespace vek::testing {

inline lumora::SourceURI OwnURI(const vek::Path& inPath, const vek::Variant& inRecords = vek::Variant(vek::Variant::kArray)) {
  lumora::SourceURI locator(inPath, inRecords);
  locator.mFileUser = int64_t(geteuid());
  return locator;
}

}  // namespace vek::testing
