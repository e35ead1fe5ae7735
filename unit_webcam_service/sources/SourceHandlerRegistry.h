// The process's handler records, read from the handler description files (".lmav") in the folder
// named by the value FileTypesDir of HKLM\Software\Vek (32-bit view), sorted by descending
// priority. Chooses the records that match a locator when its own records name no class.
#pragma once

#include "unit_webcam_service/sources/FrameSource.h"
#include "unit_webcam_service/sources/SourceURI.h"

#include <memory>
#include <mutex>

namespace lumora {

class SourceHandlerRegistry {
public:
  static SourceHandlerRegistry& Instance();

  // Reads the handler files once (again on every call while VEK_NO_HANDLE_EXCEPTION is set).
  void Load();
  // The source created from the records that match the locator; null when none matches.
  std::unique_ptr<FrameSource> Choose(const SourceURI& inLocator);
  // The records that match the locator, as Choose passes them on (for tests and diagnostics).
  vek::Variant MatchRecords(const SourceURI& inLocator);
  // A copy of the sorted handler list.
  vek::Variant GetHandlers();

private:
  SourceHandlerRegistry() = default;

  std::recursive_mutex mLock;
  bool mLoaded = false;
  vek::Variant mHandlers{vek::Variant::kArray};
};

}  // namespace lumora
