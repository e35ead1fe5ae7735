// The family's support library, loaded for one query: from the folder in "InstallApps" under
// HKEY_LOCAL_MACHINE\Software\Vek (32-bit view), "\Lumora\Common\VekInstallerUtils.dll", released
// when the object goes.
#pragma once

#include "InstallerHelperExports.h"
#include "platform/dl/DynamicLibrary.h"

#include <string>

namespace vek::installer {

class InstallerHelperLibrary {
public:
  InstallerHelperLibrary();

  bool IsLoaded() const { return mLibrary.IsOpen(); }
  VekGetOEMIDFunction GetOEMID() const { return mLibrary.Function<VekGetOEMIDFunction>("VekGetOEMID"); }
  VekTranslateFunction Translate() const { return mLibrary.Function<VekTranslateFunction>("VekTranslate"); }

  // The library's path as the registry names it (Windows form); empty without "InstallApps".
  static std::u16string LibraryPath();

private:
  platform::dl::DynamicLibrary mLibrary;
};

// The edition id (0 when the library lacks VekGetOEMID); false when the library does not load.
bool QueryPartnerEdition(int& outId);

}  // namespace vek::installer
