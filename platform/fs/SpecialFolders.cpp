#include "platform/fs/SpecialFolders.h"

#include "platform/wintypes/HResult.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform::fs {
namespace {

std::string Home() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// An XDG base folder: the variable when it holds an absolute path, else home + the default.
std::string BaseFolder(const char* inVariable, const char* inDefault) {
  if (const char* value = std::getenv(inVariable); value && value[0] == '/') return value;
  const std::string home = Home();
  return home.empty() ? std::string() : home + "/" + inDefault;
}

// The first absolute entry of a colon-separated XDG list, else the default.
std::string FirstOfList(const char* inVariable, const char* inDefault) {
  if (const char* value = std::getenv(inVariable); value && *value) {
    std::string list = value;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start && list[start] == '/') return list.substr(start, end - start);
      start = end + 1;
    }
  }
  return inDefault;
}

// A user folder from user-dirs.dirs (XDG_VIDEOS_DIR="$HOME/Videos"), else home + the default.
std::string UserDirOf(const std::string& inHome, const std::string& inConfig, const char* inKey, const char* inDefault) {
  if (inHome.empty()) return {};
  std::ifstream file(inConfig + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(inKey) + "=\"";
  while (std::getline(file, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t close = line.find('"', prefix.size());
    if (close == std::string::npos) continue;
    std::string value = line.substr(prefix.size(), close - prefix.size());
    if (value.compare(0, 5, "$HOME") == 0) value = inHome + value.substr(5);
    if (!value.empty() && value[0] == '/') {
      while (value.size() > 1 && value.back() == '/') value.pop_back();
      return value;
    }
  }
  return inHome + "/" + inDefault;
}

std::string UserDir(const char* inKey, const char* inDefault) {
  const std::string home = Home();
  if (home.empty()) return {};
  return UserDirOf(home, BaseFolder("XDG_CONFIG_HOME", ".config"), inKey, inDefault);
}

}  // namespace

bool UserSpecialFolderPath(int inCsidl, const std::string& inHome, std::string& outPath) {
  if (inHome.empty() || inHome[0] != '/') return false;
  const std::string config = inHome + "/.config";
  switch (inCsidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: outPath = UserDirOf(inHome, config, "XDG_DESKTOP_DIR", "Desktop"); return true;
    case CSIDL_PERSONAL: outPath = UserDirOf(inHome, config, "XDG_DOCUMENTS_DIR", "Documents"); return true;
    case CSIDL_MYMUSIC: outPath = UserDirOf(inHome, config, "XDG_MUSIC_DIR", "Music"); return true;
    case CSIDL_MYVIDEO: outPath = UserDirOf(inHome, config, "XDG_VIDEOS_DIR", "Videos"); return true;
    case CSIDL_MYPICTURES: outPath = UserDirOf(inHome, config, "XDG_PICTURES_DIR", "Pictures"); return true;
    case CSIDL_TEMPLATES: outPath = UserDirOf(inHome, config, "XDG_TEMPLATES_DIR", "Templates"); return true;
    default: return false;
  }
}

bool SpecialFolderPath(int inCsidl, std::string& outPath) {
  std::string path;
  switch (inCsidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_COMMON_DESKTOPDIRECTORY: path = UserDir("XDG_DESKTOP_DIR", "Desktop"); break;
    case CSIDL_PERSONAL: path = UserDir("XDG_DOCUMENTS_DIR", "Documents"); break;
    case CSIDL_MYMUSIC: path = UserDir("XDG_MUSIC_DIR", "Music"); break;
    case CSIDL_MYVIDEO: path = UserDir("XDG_VIDEOS_DIR", "Videos"); break;
    case CSIDL_MYPICTURES: path = UserDir("XDG_PICTURES_DIR", "Pictures"); break;
    case CSIDL_TEMPLATES: path = UserDir("XDG_TEMPLATES_DIR", "Templates"); break;
    case CSIDL_PROFILE: path = Home(); break;
    case CSIDL_APPDATA: path = BaseFolder("XDG_CONFIG_HOME", ".config"); break;
    case CSIDL_LOCAL_APPDATA: path = BaseFolder("XDG_DATA_HOME", ".local/share"); break;
    case CSIDL_INTERNET_CACHE: path = BaseFolder("XDG_CACHE_HOME", ".cache"); break;
    case CSIDL_FONTS: path = BaseFolder("XDG_DATA_HOME", ".local/share"); if (!path.empty()) path += "/fonts"; break;
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: path = BaseFolder("XDG_DATA_HOME", ".local/share"); if (!path.empty()) path += "/applications"; break;
    case CSIDL_STARTUP: path = BaseFolder("XDG_CONFIG_HOME", ".config"); if (!path.empty()) path += "/autostart"; break;
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: path = FirstOfList("XDG_DATA_DIRS", "/usr/local/share") + "/applications"; break;
    case CSIDL_COMMON_STARTUP: path = FirstOfList("XDG_CONFIG_DIRS", "/etc/xdg") + "/autostart"; break;
    case CSIDL_COMMON_APPDATA: path = "C:\\ProgramData"; break;
    case CSIDL_COMMON_DOCUMENTS: path = "C:\\Users\\Public\\Documents"; break;
    case CSIDL_PROGRAM_FILES: path = "C:\\Program Files"; break;
    case CSIDL_PROGRAM_FILES_COMMON: path = "C:\\Program Files\\Common Files"; break;
    case CSIDL_WINDOWS: path = "C:\\Windows"; break;
    case CSIDL_SYSTEM: path = "C:\\Windows\\System32"; break;
    default: SetLastError(com::ERROR_INVALID_PARAMETER); return false;
  }
  if (path.empty()) {
    SetLastError(com::ERROR_FILE_NOT_FOUND);
    return false;
  }
  outPath = std::move(path);
  return true;
}

std::string SystemDirectory(size_t inMaxUnits) {
  std::string path = "C:\\Windows\\System32";
  if (Utf16Length(path) + 1 > inMaxUnits) {
    SetLastError(com::ERROR_INSUFFICIENT_BUFFER);
    return {};
  }
  return path;
}

std::string WindowsDirectory(size_t inMaxUnits) {
  std::string path = "C:\\Windows";
  if (Utf16Length(path) + 1 > inMaxUnits) {
    SetLastError(com::ERROR_INSUFFICIENT_BUFFER);
    return {};
  }
  return path;
}

}  // namespace platform::fs
