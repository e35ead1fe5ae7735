#include "platform/fs/FindFiles.h"

#include "platform/wintypes/HResult.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace platform::fs {
namespace {

char UpperAscii(char inChar) { return (inChar >= 'a' && inChar <= 'z') ? static_cast<char>(inChar - 'a' + 'A') : inChar; }

// Pattern units after translation: '*' any run, '>' one character or none at the end or before a
// ".", '"' a "." or the end of the name, anything else itself.
std::string Translate(std::string_view inPattern) {
  std::string out;
  for (size_t i = 0; i < inPattern.size(); ++i) {
    const char c = inPattern[i];
    if (c == '?') {
      out += '>';
    } else if (c == '.' && inPattern.find_first_not_of("*?", i + 1) == std::string_view::npos &&
               i + 1 < inPattern.size()) {
      out += '"';
    } else {
      out += c;
    }
  }
  return out;
}

bool Match(std::string_view inName, size_t inN, std::string_view inPattern, size_t inP) {
  while (inP < inPattern.size()) {
    const char p = inPattern[inP];
    if (p == '*') {
      while (inP < inPattern.size() && inPattern[inP] == '*') ++inP;
      if (inP == inPattern.size()) return true;
      for (size_t n = inN; n <= inName.size(); ++n)
        if (Match(inName, n, inPattern, inP)) return true;
      return false;
    }
    if (p == '>') {
      if (inN == inName.size() || inName[inN] == '.') {
        ++inP;  // matches nothing here
        continue;
      }
      // One whole UTF-8 character.
      ++inN;
      while (inN < inName.size() && (static_cast<unsigned char>(inName[inN]) & 0xC0) == 0x80) ++inN;
      ++inP;
      continue;
    }
    if (p == '"') {
      if (inN == inName.size()) {
        ++inP;
        continue;
      }
      if (inName[inN] != '.') return false;
      ++inN;
      ++inP;
      continue;
    }
    if (inN == inName.size() || UpperAscii(inName[inN]) != UpperAscii(p)) return false;
    ++inN;
    ++inP;
  }
  return inN == inName.size();
}

}  // namespace

bool MatchesWildcard(std::string_view inName, std::string_view inPattern) {
  if (inPattern == "*" || inPattern == "*.*") return true;
  if (inPattern.size() >= 2 && inPattern.substr(inPattern.size() - 2) == "*.") {
    if (inName.find('.') != std::string_view::npos) return false;
    inPattern.remove_suffix(1);
  }
  const std::string pattern = Translate(inPattern);
  return Match(inName, 0, pattern, 0);
}

bool FindFiles(std::string_view inPathPattern, std::vector<FindEntry>& outEntries) {
  const size_t cut = inPathPattern.find_last_of("\\/");
  std::string_view folder = cut == std::string_view::npos ? std::string_view() : inPathPattern.substr(0, cut + 1);
  const std::string_view pattern = cut == std::string_view::npos ? inPathPattern : inPathPattern.substr(cut + 1);
  std::string native = folder.empty() ? std::string(".") : ToNativePath(folder);
  if (pattern.empty()) {
    SetLastError(com::ERROR_FILE_NOT_FOUND);
    return false;
  }
  DIR* dir = ::opendir(native.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? com::ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return false;
  }
  if (native.back() != '/') native += '/';
  std::vector<FindEntry> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!MatchesWildcard(name, pattern)) continue;
    FindEntry item;
    item.name = std::string(name);
    if (entry->d_type == DT_DIR) {
      item.isDirectory = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info{};
      item.isDirectory = ::stat((native + item.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    found.push_back(std::move(item));
  }
  ::closedir(dir);
  if (found.empty()) {
    SetLastError(com::ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Sort by upper-cased name; the key is built once per entry.
  std::vector<std::pair<std::string, size_t>> keys(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    keys[i].first = found[i].name;
    for (char& c : keys[i].first) c = UpperAscii(c);
    keys[i].second = i;
  }
  std::sort(keys.begin(), keys.end(), [&](const auto& inA, const auto& inB) {
    if (inA.first != inB.first) return inA.first < inB.first;
    return found[inA.second].name < found[inB.second].name;
  });
  outEntries.reserve(outEntries.size() + found.size());
  for (const auto& key : keys) outEntries.push_back(std::move(found[key.second]));
  return true;
}

}  // namespace platform::fs
