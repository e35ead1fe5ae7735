#include "platform/fs/PathMapping.h"

#include "platform/machine/MachineRoot.h"

#include <sys/stat.h>

namespace platform::fs {
namespace {

bool IsLetter(char inChar) { return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z'); }
char LowerAscii(char inChar) { return (inChar >= 'A' && inChar <= 'Z') ? static_cast<char>(inChar - 'A' + 'a') : inChar; }
char MappingUpperAscii(char inChar) {
  return (inChar >= 'a' && inChar <= 'z') ? static_cast<char>(inChar - 'a' + 'A') : inChar;
}
bool IsSeparator(char inChar) { return inChar == '\\' || inChar == '/'; }

std::string WithSlashes(std::string_view inText) {
  std::string out(inText);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The rest of a drive or UNC path below its folder. ".." stops at the top, as it does at the root
// of a Windows drive, so no such path leads out of the machine root.
std::string BelowTop(const std::string& inTop, std::string_view inRest) {
  std::string out = inTop;
  const size_t top = out.size();
  size_t start = 0;
  while (start <= inRest.size()) {
    size_t end = start;
    while (end < inRest.size() && !IsSeparator(inRest[end])) ++end;
    const std::string_view part = inRest.substr(start, end - start);
    if (part == "..") {
      const size_t slash = out.rfind('/');
      if (out.size() > top && slash != std::string::npos && slash >= top) out.resize(slash);
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  // Keep a trailing separator: it tells a folder from a file.
  if (!inRest.empty() && IsSeparator(inRest.back()) && out.size() > top) out += '/';
  return out;
}

// The system drive exists on every machine, so its folder is made the first time it is needed.
void EnsureSystemDrive(const std::string& inDriveFolder) {
  struct stat info{};
  if (::stat(inDriveFolder.c_str(), &info) == 0) return;
  machine::MakeFolder("drives/c");
}

}  // namespace

bool IsDrivePath(std::string_view inWindowsPath) {
  return inWindowsPath.size() >= 2 && IsLetter(inWindowsPath[0]) && inWindowsPath[1] == ':' &&
         (inWindowsPath.size() == 2 || IsSeparator(inWindowsPath[2]));
}

size_t Utf16Length(std::string_view inText) {
  size_t units = 0;
  for (unsigned char c : inText) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

std::string BareModuleName(std::string_view inFileName) {
  std::string name(inFileName);
  for (char& c : name) c = LowerAscii(c);
  const size_t so = name.find(".so");
  if (so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) name.resize(so);
  if (name.size() > 4 && (name.ends_with(".dll") || name.ends_with(".exe"))) name.resize(name.size() - 4);
  if (name.size() > 3 && name.starts_with("lib")) name.erase(0, 3);
  return name;
}

std::string ToNativePath(std::string_view inWindowsPath) {
  if (inWindowsPath.empty()) return {};
  // "X:" with anything after it, including a drive-relative "X:name", is on drive X.
  if (inWindowsPath.size() >= 2 && IsLetter(inWindowsPath[0]) && inWindowsPath[1] == ':') {
    const char letter = LowerAscii(inWindowsPath[0]);
    std::string drive = machine::SubPath(std::string("drives/") + letter);
    if (letter == 'c') EnsureSystemDrive(drive);
    return BelowTop(drive, inWindowsPath.substr(2));
  }
  if (inWindowsPath.size() >= 2 && inWindowsPath[0] == '\\' && inWindowsPath[1] == '\\') {
    return BelowTop(machine::SubPath("unc"), inWindowsPath.substr(2));
  }
  return WithSlashes(inWindowsPath);
}

std::string ToWindowsPath(std::string_view inNativePath) {
  const std::string root = machine::RootPath();
  auto under = [&](const std::string& inFolder, std::string_view& outRest) {
    if (inNativePath.size() < inFolder.size() || inNativePath.compare(0, inFolder.size(), inFolder) != 0)
      return false;
    outRest = inNativePath.substr(inFolder.size());
    return outRest.empty() || outRest.front() == '/';
  };
  std::string_view rest;
  const std::string drives = root + "/drives/";
  if (!root.empty() && inNativePath.size() > drives.size() && inNativePath.compare(0, drives.size(), drives) == 0 &&
      IsLetter(inNativePath[drives.size()]) &&
      (inNativePath.size() == drives.size() + 1 || inNativePath[drives.size() + 1] == '/')) {
    std::string out(1, MappingUpperAscii(inNativePath[drives.size()]));
    out += ":\\";
    std::string_view tail = inNativePath.substr(drives.size() + 1);
    if (!tail.empty()) tail.remove_prefix(1);
    for (char c : tail) out += c == '/' ? '\\' : c;
    return out;
  }
  if (!root.empty() && under(root + "/unc", rest)) {
    std::string out = "\\\\";
    if (!rest.empty()) rest.remove_prefix(1);
    for (char c : rest) out += c == '/' ? '\\' : c;
    return out;
  }
  std::string out(inNativePath);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace platform::fs
