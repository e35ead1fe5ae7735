#include "platform/shell/ShellLink.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"
#include "platform/registry/WideText.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/IndirectString.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::shell {

using com::HRESULT;
using com::HRESULT_FROM_WIN32;

namespace {

std::string Utf8(std::u16string_view inText) { return registry::ToUtf8(inText); }

// A program path quoted for Exec: inside double quotes '"', '`', '$' and '\' take a backslash (which
// the key-file escape then doubles); '%' is written "%%".
std::string QuoteProgram(const std::string& inPath) {
  std::string out = "\"";
  for (char c : inPath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string EscapePercent(const std::string& inText) {
  std::string out;
  for (char c : inText) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

HRESULT ShellLink::SetPath(std::u16string_view inPath) {
  mPath = inPath;
  return com::S_OK;
}
HRESULT ShellLink::SetArguments(std::u16string_view inArguments) {
  mArguments = inArguments;
  return com::S_OK;
}
HRESULT ShellLink::SetWorkingDirectory(std::u16string_view inFolder) {
  mFolder = inFolder;
  return com::S_OK;
}
HRESULT ShellLink::SetShowCmd(int inShow) {
  mShow = inShow;
  return com::S_OK;
}
HRESULT ShellLink::SetIconLocation(std::u16string_view inPath, int inIndex) {
  mIcon = inPath;
  mIconIndex = inIndex;
  return com::S_OK;
}
HRESULT ShellLink::SetDescription(std::u16string_view inDescription) {
  mDescription = inDescription;
  return com::S_OK;
}
HRESULT ShellLink::SetHotkey(uint16_t inHotkey) {
  mHotkey = inHotkey;
  return com::S_OK;
}

HRESULT ShellLink::Save(std::u16string_view inFile) const {
  if (mPath.empty() || inFile.empty()) return com::E_INVALIDARG;
  DesktopEntry entry;
  entry.Set("Type", "Application");
  std::string name = Utf8(inFile);
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  entry.Set("Name", DesktopEntry::Escape(name));
  std::string exec = QuoteProgram(fs::ToNativePath(Utf8(mPath)));
  if (!mArguments.empty()) exec += " " + EscapePercent(Utf8(mArguments));
  entry.Set("Exec", DesktopEntry::Escape(exec));
  if (!mFolder.empty()) entry.Set("Path", DesktopEntry::Escape(fs::ToNativePath(Utf8(mFolder))));
  if (!mIcon.empty()) {
    entry.Set("Icon", DesktopEntry::Escape(fs::ToNativePath(Utf8(mIcon))));
    entry.Set("X-Vek-IconIndex", std::to_string(mIconIndex));
  }
  if (!mDescription.empty()) {
    std::vector<std::pair<std::u16string, std::u16string>> texts;
    if (mDescription.front() == u'@' && LoadIndirectStringLanguages(mDescription, texts) == com::S_OK) {
      std::u16string fallback;
      if (LoadIndirectString(mDescription, 0x0409, fallback) == com::S_OK)
        entry.Set("Comment", DesktopEntry::Escape(Utf8(fallback)));
      for (const auto& [tag, text] : texts) {
        std::string locale = Utf8(tag);
        for (char& c : locale) {
          if (c == '-') c = '_';
        }
        entry.Set("Comment[" + locale + "]", DesktopEntry::Escape(Utf8(text)));
      }
    } else {
      entry.Set("Comment", DesktopEntry::Escape(Utf8(mDescription)));
    }
    entry.Set("X-Vek-Description", DesktopEntry::Escape(Utf8(mDescription)));
  }
  entry.Set("X-Vek-ShowCommand", std::to_string(mShow));
  if (mHotkey) entry.Set("X-Vek-HotKey", std::to_string(mHotkey));
  const std::string native = fs::ToNativePath(Utf8(inFile));
  // Made with its mode first, then written: a shortcut is never writable by others.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return HRESULT_FROM_WIN32(fs::Win32ErrorFromErrno(errno));
  ::close(fd);
  if (!entry.Write(native)) return HRESULT_FROM_WIN32(com::ERROR_ACCESS_DENIED);
  return com::S_OK;
}

HRESULT SetNoPin(std::u16string_view inFile) {
  const std::string native = fs::ToNativePath(Utf8(inFile));
  DesktopEntry entry;
  if (!entry.Read(native)) return HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
  entry.Set("X-Vek-NoPin", "true");
  return entry.Write(native) ? com::S_OK : HRESULT_FROM_WIN32(com::ERROR_ACCESS_DENIED);
}

}  // namespace platform::shell
