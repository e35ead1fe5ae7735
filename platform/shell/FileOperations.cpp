#include "platform/shell/FileOperations.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"
#include "platform/registry/WideText.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/IndirectString.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/xattr.h>
#include <vector>

namespace platform::shell {

namespace stdfs = std::filesystem;
using com::HRESULT;
using com::HRESULT_FROM_WIN32;

namespace {

constexpr const char* kLocalizedNameAttribute = "user.vek.localizedname";

std::string Native(std::u16string_view inPath) { return fs::ToNativePath(registry::ToUtf8(inPath)); }

std::vector<std::u16string> SplitList(const char16_t* inList) {
  std::vector<std::u16string> paths;
  if (!inList) return paths;
  while (*inList) {
    std::u16string path(inList);
    inList += path.size() + 1;
    paths.push_back(std::move(path));
  }
  return paths;
}

int CodeOf(const std::error_code& inError) {
  return inError ? int(fs::Win32ErrorFromErrno(inError.value())) : 0;
}

std::string SidecarOf(const std::string& inNative) {
  const stdfs::path path(inNative);
  return (path.parent_path() / ("." + path.filename().string() + ".localized")).string();
}

// "lib<name>.so" and "<name>.strings" of a "<folder>\<name>.dll".
bool LibraryFiles(std::u16string_view inPath, std::string& outLibrary, std::string& outStrings) {
  const std::string native = Native(inPath);
  const size_t slash = native.rfind('/');
  std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.size() <= 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (suffix != ".dll") return false;
  name.resize(name.size() - 4);
  const std::string folder = native.substr(0, slash == std::string::npos ? 0 : slash + 1);
  outLibrary = folder + "lib" + name + ".so";
  outStrings = folder + name + ".strings";
  return true;
}

}  // namespace

int SHFileOperationW(SHFILEOPSTRUCTW* ioOperation) {
  if (!ioOperation) return int(com::ERROR_INVALID_PARAMETER);
  ioOperation->fAnyOperationsAborted = false;
  const std::vector<std::u16string> sources = SplitList(ioOperation->pFrom);
  if (sources.empty()) return int(com::ERROR_INVALID_PARAMETER);
  std::error_code error;
  if (ioOperation->wFunc == FO_DELETE) {
    for (const auto& source : sources) {
      const std::string path = Native(source);
      if (!stdfs::exists(stdfs::symlink_status(path, error))) return int(com::ERROR_FILE_NOT_FOUND);
      stdfs::remove_all(path, error);
      if (error) return CodeOf(error);
    }
    return 0;
  }
  if (ioOperation->wFunc != FO_COPY || !ioOperation->pTo || !*ioOperation->pTo)
    return int(com::ERROR_INVALID_PARAMETER);
  const stdfs::path to = Native(ioOperation->pTo);
  const bool intoFolder = stdfs::is_directory(to, error) || sources.size() > 1;
  for (const auto& source : sources) {
    const stdfs::path from = Native(source);
    if (!stdfs::exists(from, error)) return int(com::ERROR_FILE_NOT_FOUND);
    const stdfs::path target = intoFolder ? to / from.filename() : to;
    if (target.has_parent_path()) stdfs::create_directories(target.parent_path(), error);
    error.clear();
    stdfs::copy(from, target,
                stdfs::copy_options::overwrite_existing | stdfs::copy_options::recursive |
                    stdfs::copy_options::copy_symlinks,
                error);
    if (error) return CodeOf(error);
  }
  return 0;
}

HRESULT SHSetLocalizedName(const char16_t* inPath, const char16_t* inLibrary, int inId) {
  if (!inPath || !inLibrary || !*inPath) return com::E_INVALIDARG;
  const std::u16string source = u"@" + std::u16string(inLibrary) + u",-" + registry::ToUtf16(std::to_string(inId));
  std::vector<std::pair<std::u16string, std::u16string>> texts;
  if (const HRESULT resolved = LoadIndirectStringLanguages(source, texts); resolved != com::S_OK) return resolved;
  const std::string native = Native(inPath);
  std::error_code error;
  if (!stdfs::exists(native, error)) return HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
  const std::string value = registry::ToUtf8(source);
  if (::setxattr(native.c_str(), kLocalizedNameAttribute, value.data(), value.size(), 0) != 0) {
    if (errno != ENOTSUP && errno != EPERM) return HRESULT_FROM_WIN32(fs::Win32ErrorFromErrno(errno));
    std::ofstream sidecar(SidecarOf(native), std::ios::binary | std::ios::trunc);
    sidecar << value << "\n";
    sidecar.flush();
    if (!sidecar) return HRESULT_FROM_WIN32(com::ERROR_ACCESS_DENIED);
  }
  // A shortcut shows its name in every language of the library.
  DesktopEntry entry;
  if (entry.Read(native)) {
    entry.RemoveLocalised("Name");
    for (const auto& [tag, text] : texts) {
      std::string locale = registry::ToUtf8(tag);
      for (char& c : locale) {
        if (c == '-') c = '_';
      }
      entry.Set("Name[" + locale + "]", DesktopEntry::Escape(registry::ToUtf8(text)));
    }
    std::u16string fallback;
    if (LoadIndirectString(source, 0x0409, fallback) == com::S_OK)
      entry.Set("Name", DesktopEntry::Escape(registry::ToUtf8(fallback)));
    entry.Set("X-Vek-LocalizedName", DesktopEntry::Escape(value));
    if (!entry.Write(native)) return HRESULT_FROM_WIN32(com::ERROR_ACCESS_DENIED);
  }
  return com::S_OK;
}

std::u16string LocalizedNameSource(std::u16string_view inPath) {
  const std::string native = Native(inPath);
  char value[4096];
  const ssize_t size = ::getxattr(native.c_str(), kLocalizedNameAttribute, value, sizeof value);
  if (size > 0) return registry::ToUtf16(std::string(value, size_t(size)));
  std::ifstream sidecar(SidecarOf(native), std::ios::binary);
  std::string line;
  if (sidecar && std::getline(sidecar, line)) return registry::ToUtf16(line);
  return {};
}

bool CopyResourceLibrary(std::u16string_view inSource, std::u16string_view inDestination, bool inFailIfExists) {
  std::string fromLibrary, fromStrings, toLibrary, toStrings;
  if (!LibraryFiles(inSource, fromLibrary, fromStrings) || !LibraryFiles(inDestination, toLibrary, toStrings))
    return false;
  const auto options = inFailIfExists ? stdfs::copy_options::none : stdfs::copy_options::overwrite_existing;
  std::error_code error;
  if (!stdfs::is_regular_file(fromLibrary, error) || !stdfs::copy_file(fromLibrary, toLibrary, options, error))
    return false;
  if (stdfs::is_regular_file(fromStrings, error)) stdfs::copy_file(fromStrings, toStrings, options, error);
  return true;
}

}  // namespace platform::shell
