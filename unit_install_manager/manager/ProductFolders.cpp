#include "ProductFolders.h"

#include "FolderRemoval.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/FindFiles.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/machine/MachineRoot.h"
#include "vek/FileUtilities.h"
#include "vek/Path.h"
#include "vek/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <set>
#include <string>

namespace vek {

namespace {

namespace fs = platform::fs;
namespace stdfs = std::filesystem;

std::string Comparable(const std::string& inPath) { return MakeComparablePath(MBString(inPath)).ToUTF8(); }

std::string SpecialFolder(int inCsidl) {
  std::string path;
  return fs::SpecialFolderPath(inCsidl, path) ? path : std::string();
}

// The folder a path reaches: links resolved as far as the path exists, "." and ".." taken out.
std::string Reached(const std::string& inPath) {
  const std::string native = fs::NativePathIgnoringCase(inPath);
  if (native.empty()) return {};
  std::error_code error;
  stdfs::path reached = stdfs::weakly_canonical(stdfs::path(native), error);
  if (error) reached = stdfs::path(native).lexically_normal();
  std::string text = reached.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool IsDriveRoot(const std::string& inComparable) {
  return inComparable.size() == 2 && inComparable[1] == ':' && inComparable[0] >= 'a' && inComparable[0] <= 'z';
}

// True when inInner is inOuter or lies below it (native folder texts).
bool HoldsOrIs(const std::string& inOuter, const std::string& inInner) {
  if (inOuter == "/") return true;
  return inInner == inOuter || (inInner.size() > inOuter.size() && inInner.compare(0, inOuter.size(), inOuter) == 0 &&
                                inInner[inOuter.size()] == '/');
}

struct ProtectedFolders {
  std::string mKey;                // the machine root and home it was made for
  std::set<std::string> mTexts;    // comparable forms
  std::vector<std::string> mPaths; // the same folders as given, to be reached afresh
};

// Made once per process (again only when a test moves the machine root or the home folder).
const ProtectedFolders& Protected() {
  static std::mutex mutex;
  static ProtectedFolders folders;
  std::lock_guard<std::mutex> lock(mutex);
  const char* home = std::getenv("HOME");
  const std::string key = platform::machine::RootPath() + "\n" + (home ? home : "");
  if (folders.mKey == key && !folders.mTexts.empty()) return folders;
  folders = ProtectedFolders();
  folders.mKey = key;
  std::vector<std::string> paths = {"C:", "C:\\Users"};
  for (const int csidl : {fs::CSIDL_PROGRAM_FILES, fs::CSIDL_PROGRAM_FILES_COMMON, fs::CSIDL_WINDOWS, fs::CSIDL_SYSTEM,
                          fs::CSIDL_PROFILE, fs::CSIDL_APPDATA, fs::CSIDL_LOCAL_APPDATA, fs::CSIDL_COMMON_APPDATA,
                          fs::CSIDL_PERSONAL, fs::CSIDL_COMMON_DOCUMENTS, fs::CSIDL_DESKTOPDIRECTORY,
                          fs::CSIDL_COMMON_DESKTOPDIRECTORY}) {
    paths.push_back(SpecialFolder(csidl));
  }
  // The profiles: every user's home, the folder that holds the current one, and the machine's.
  const std::string profile = SpecialFolder(fs::CSIDL_PROFILE);
  if (const size_t slash = profile.rfind('/'); slash != std::string::npos && slash > 0)
    paths.push_back(profile.substr(0, slash));
  setpwent();
  while (const passwd* entry = getpwent()) {
    if (entry->pw_dir && entry->pw_dir[0] == '/') paths.push_back(entry->pw_dir);
  }
  endpwent();
  std::vector<fs::FindEntry> profiles;
  if (fs::FindFiles(fs::NativePathIgnoringCase("C:\\Users") + "/*", profiles)) {
    for (const auto& entry : profiles) {
      if (entry.isDirectory && entry.name != "." && entry.name != "..") paths.push_back("C:\\Users\\" + entry.name);
    }
  }
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    folders.mTexts.insert(Comparable(path));
    folders.mPaths.push_back(path);
  }
  return folders;
}

}  // namespace

bool IsProtectedFolder(const MBString& inPath) {
  const std::string text = Comparable(inPath.ToUTF8());
  if (text.empty() || IsDriveRoot(text)) return true;
  const ProtectedFolders& folders = Protected();
  for (const std::string& other : folders.mTexts) {
    if (other == text || (other.size() > text.size() && other.compare(0, text.size(), text) == 0 &&
                          other[text.size()] == '\\'))
      return true;
  }
  if (fs::IsSymbolicLink(fs::NativePathIgnoringCase(inPath.ToUTF8()))) return true;
  const std::string reached = Reached(inPath.ToUTF8());
  if (reached.empty()) return true;
  for (const std::string& path : folders.mPaths) {
    const std::string other = Reached(path);
    if (!other.empty() && HoldsOrIs(reached, other)) return true;
  }
  return false;
}

std::vector<MBString> CollectProductFolders() {
  const auto value = [](const char* inPath) {
    return RegistryGetString(kRegistryMachine, MBString(inPath), false, kRegistryView32);
  };
  const auto under = [](int inCsidl, const char* inName) {
    return (GetSpecialFolder(inCsidl) + MBString(inName)).ToUTF8();
  };
  const std::string candidates[] = {
      "C:\\Vek",
      value("SOFTWARE\\Vek\\InstallCommon"),
      value("SOFTWARE\\Vek\\InstallApps"),
      value("SOFTWARE\\Vek\\LumoraControlPanel\\PATH"),
      under(fs::CSIDL_PROGRAM_FILES, "Vek"),
      under(fs::CSIDL_PROGRAM_FILES_COMMON, "Vek"),
      under(fs::CSIDL_PROGRAM_FILES, "Lumora 3D"),
      under(fs::CSIDL_COMMON_APPDATA, "Lumora 3D"),
      under(fs::CSIDL_PROGRAM_FILES, "Lumora"),
      under(fs::CSIDL_COMMON_APPDATA, "Lumora Vistaro"),
  };
  std::set<std::string> members;
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || IsProtectedFolder(MBString(candidate))) continue;
    members.insert(Comparable(candidate));
  }
  std::vector<MBString> result;
  for (const std::string& member : members) {
    bool heldByAnother = false;
    for (const std::string& other : members) {
      if (other != member && member.find(other) != std::string::npos) heldByAnother = true;
    }
    if (!heldByAnother && FolderExistsIgnoringCase(MBString(member))) result.push_back(MBString(member));
  }
  return result;
}

}  // namespace vek
