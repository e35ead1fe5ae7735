// A source locator: a path or URL plus option records (an array of string-keyed maps), each of
// which configures one candidate source class ("frame-source").
#pragma once

#include <cstdint>

#include "unit_webcam_service/sources/OpenedFile.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <memory>
#include <string>

namespace lumora {

struct SourceURI {
  vek::Path mPath;
  vek::Variant mRecords{vek::Variant::kArray};
  // The file the path names, when the caller opened it for the source (for a user, with that
  // user's rights): a source reads this, not the path.
  std::shared_ptr<const OpenedFile> mFile;
  // How the files beside it (captions, media information) are opened: with the same rights as
  // mFile. Null: with this process's own.
  FileOpener mOpenFile;
  // The user whose rights every further file the source reads by name is read with (pictures
  // beside a photo, a model's textures, a sequence's frames). -1 (the default): nobody known, which
  // a process that is not root reads with its own rights and a root process refuses.
  int64_t mFileUser = -1;

  SourceURI() = default;
  explicit SourceURI(const vek::Path& inPath, const vek::Variant& inRecords = vek::Variant(vek::Variant::kArray))
      : mPath(inPath), mRecords(inRecords) {}

  // The same path, file, opener and user with other option records: a source chosen for this
  // locator reads with the rights its caller opened it with, however it was chosen.
  SourceURI WithRecords(const vek::Variant& inRecords) const;
  // How the files of the source are opened: mOpenFile, or without one, with mFileUser's rights.
  FileOpener GetOpener() const;

  // 0 without records; 1 when every record names the same class (outClass, outCount = records);
  // 2 when they differ (outCount = the leading records that share the first one's class).
  static int GetSourceClass(const SourceURI& inLocator, std::string& outClass, int* outCount = nullptr);
};

}  // namespace lumora
