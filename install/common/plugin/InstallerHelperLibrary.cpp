#include "InstallerHelperLibrary.h"

#include "RegistryText.h"
#include "platform/fs/PathMapping.h"
#include "platform/machine/MachineRoot.h"
#include "platform/registry/WideText.h"
#include "vek/Diagnostics.h"

namespace vek::installer {

namespace {

// "<folder>/VekInstallerUtils.dll" is the shared object "<folder>/libVekInstallerUtils.so".
std::string NativeLibraryPath(const std::u16string& inPath) {
  std::string native = platform::fs::ToNativePath(platform::registry::ToUtf8(inPath));
  const size_t slash = native.rfind('/');
  std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".dll") == 0 || name.compare(name.size() - 4, 4, ".DLL") == 0))
    name = "lib" + name.substr(0, name.size() - 4) + ".so";
  return native.substr(0, slash == std::string::npos ? 0 : slash + 1) + name;
}

}  // namespace

std::u16string InstallerHelperLibrary::LibraryPath() {
  std::u16string folder;
  if (!ReadMachineText(u"Software\\Vek", u"InstallApps", folder)) return {};
  return folder + u"\\Lumora\\Common\\VekInstallerUtils.dll";
}

InstallerHelperLibrary::InstallerHelperLibrary() {
  const std::u16string path = LibraryPath();
  if (path.empty()) return;
  const std::string native = NativeLibraryPath(path);
  // The library runs inside the installer with its rights: only one nobody else could have
  // changed is loaded.
  std::string why;
  if (!platform::machine::IsTrustedFile(native, why)) {
    if (!why.empty()) DebugPrint("Not loading %s: %s\n", native.c_str(), why.c_str());
    return;
  }
  mLibrary.Open(native);
}

bool QueryPartnerEdition(int& outId) {
  InstallerHelperLibrary library;
  if (!library.IsLoaded()) return false;
  const VekGetOEMIDFunction getId = library.GetOEMID();
  outId = getId ? int(getId()) : 0;
  return true;
}

}  // namespace vek::installer
