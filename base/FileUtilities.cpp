#include "vek/FileUtilities.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/FindFiles.h"
#include "platform/fs/Modules.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/SpecialFolders.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace vek {
namespace {

bool EndsWith(const MBString& inText, char16_t inUnit) {
  return !inText.IsEmpty() && inText[inText.GetLength() - 1] == inUnit;
}

// Any address inside the base library.
void ModuleMarker() {}

}  // namespace

void AppendSeparatorIfFolder(MBString& ioText) {
  if (ioText.IsEmpty() || EndsWith(ioText, u'\\')) return;
  if (ioText.Find(MBString(u'*')) >= 0 || ioText.Find(MBString(u'?')) >= 0) return;
  if (DirectoryExists(ioText)) ioText += u'\\';
}

bool DirectoryExists(const MBString& inText) {
  std::u16string copy = inText.GetWide();
  if (!copy.empty() && (copy.back() == u'\\' || copy.back() == u'/')) copy.pop_back();
  // (There are no critical-error boxes to suppress here: a missing medium is a missing folder.)
  if (copy.size() == 2 && copy[1] == u':') copy += u'\\';
  if (copy.empty()) return false;
  return platform::fs::IsDirectory(MBString(copy).GetUTF8());
}

bool FileExists(const MBString& inText) {
  // Asked of the file system, never by opening: a FIFO would hold the caller until a writer came.
  return !inText.IsEmpty() && platform::fs::FileExists(inText.GetUTF8());
}

bool MakeDirectory(const MBString& inText, bool inCreateParents) {
  MBString text = inText;
  if (EndsWith(text, u'/') || EndsWith(text, u'\\')) text.Erase(text.GetLength() - 1);
  if (DirectoryExists(text)) return true;
  if (inCreateParents) {
    const MBString parent(ParentFolderOf(text.GetUTF8()));
    // A parent that is the text itself (a current directory that was removed) ends the climb.
    if (parent == text || !MakeDirectory(parent, true)) return false;
  }
  return platform::fs::CreateDirectory(text.GetUTF8());
}

std::string ParentFolderOf(const std::string& inUtf8) {
  const size_t cut = inUtf8.find_last_of("/\\");
  std::string parent = cut == std::string::npos ? std::string() : inUtf8.substr(0, cut);
  if (parent.size() == 2) parent += '\\';
  if (parent.empty()) parent.assign(1, (inUtf8.size() >= 2 && inUtf8[1] == ':') ? '\\' : '.');
  return parent;
}

bool DeleteFile(const MBString& inText) { return platform::fs::DeleteFile(inText.GetUTF8()); }

bool SetFileHidden(const MBString& inText) {
  const std::string path = inText.GetUTF8();
  const platform::fs::DWORD attributes = platform::fs::GetFileAttributes(path);
  if (attributes == platform::fs::INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & platform::fs::FILE_ATTRIBUTE_HIDDEN) return true;
  return platform::fs::SetFileAttributes(path, attributes | platform::fs::FILE_ATTRIBUTE_HIDDEN);
}

bool ReplaceFileExtension(MBString& ioText, const MBString& inExtension, bool inOnlyWhenNone) {
  const int slash = ioText.ReverseFind(MBString(u'\\'));
  const size_t elementStart = slash < 0 ? 0 : static_cast<size_t>(slash) + 1;
  const int dot = ioText.ReverseFind(MBString(u'.'));
  if (dot < 0 || static_cast<size_t>(dot) < elementStart) {
    ioText += MBString(u'.') + inExtension;
    return true;
  }
  if (inOnlyWhenNone) return false;
  ioText.Erase(static_cast<size_t>(dot) + 1);
  ioText += inExtension;
  return true;
}

int ListFolder(const MBString& inFolder, const MBString& inPattern, std::vector<Path>& outPaths, int inFlags) {
  MBString folder = inFolder;
  if (!folder.IsEmpty() && !EndsWith(folder, u'\\')) folder += u'\\';
  std::vector<platform::fs::FindEntry> entries;
  if (!platform::fs::FindFiles((folder + inPattern).GetUTF8(), entries)) return 0;
  struct Kept {
    MBString name;
    bool isDirectory;
  };
  std::vector<Kept> kept;
  for (const platform::fs::FindEntry& entry : entries) {
    if (entry.isDirectory) {
      if ((inFlags & kListFolders) && entry.name != "." && entry.name != "..") kept.push_back({MBString(entry.name), true});
    } else if (inFlags & kListFiles) {
      kept.push_back({MBString(entry.name), false});
    }
  }
  if (inFlags & kListSorted)
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& inA, const Kept& inB) { return inA.name.GetWide() < inB.name.GetWide(); });
  outPaths.reserve(outPaths.size() + kept.size());
  for (const Kept& entry : kept) {
    if (inFlags & kListBareNames) {
      outPaths.emplace_back(entry.name, Path::kDefaultKind, true);  // tested in the current directory
    } else {
      // The listing already told folders from files: the separator test would only ask again.
      Path path(folder + entry.name, Path::kDefaultKind, false);
      if (entry.isDirectory && !path.IsLocator()) path = Path(path.GetText() + u"\\", Path::kDefaultKind, false);
      outPaths.push_back(std::move(path));
    }
  }
  return static_cast<int>(kept.size());
}

int ListFolderByExtension(const MBString& inFolder, const MBString& inExtensions, std::vector<Path>& outPaths,
                          int inFlags) {
  if (inExtensions.IsEmpty()) return ListFolder(inFolder, MBString("*.*"), outPaths, inFlags);
  std::vector<MBString> extensions;
  inExtensions.Split(extensions, MBString(u':'));
  for (MBString& extension : extensions) extension.MakeLower();
  std::vector<Path> scratch;
  ListFolder(inFolder, MBString("*.*"), scratch, inFlags);
  // Each kept path with its lower-cased text, the key of LessIgnoringCase, made once.
  std::vector<std::pair<std::u16string, Path>> kept;
  for (Path& path : scratch) {
    const MBString extension = path.GetParts(kPathExtension | kPathLowerCase);
    if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
      kept.emplace_back(path.GetText().ToLower().GetWide(), std::move(path));
  }
  if (inFlags & kListSorted)
    std::stable_sort(kept.begin(), kept.end(), [](const auto& inA, const auto& inB) { return inA.first < inB.first; });
  outPaths.reserve(outPaths.size() + kept.size());
  for (auto& entry : kept) outPaths.push_back(std::move(entry.second));
  return static_cast<int>(kept.size());
}

bool LessIgnoringCase(const MBString& inA, const MBString& inB) {
  return inA.ToLower().GetWide() < inB.ToLower().GetWide();
}

MBString GetSpecialFolder(int inCsidl, void* /*inOwnerWindow*/) {
  std::string path;
  if (!platform::fs::SpecialFolderPath(inCsidl, path)) return MBString(u'\\');
  return MBString(path) + u"\\";
}

platform::fs::HMODULE GetThisModule() {
  return platform::fs::ModuleOfAddress(reinterpret_cast<const void*>(&ModuleMarker));
}

MBString GetModuleFileName(const MBString& inModuleName) {
  const platform::fs::HMODULE module = platform::fs::ModuleByName(inModuleName.GetUTF8());
  if (!module) return MBString();
  MBString name(platform::fs::ModuleFileName(module, 260));
  name.MakeLower();
  return name;
}

const std::vector<MBString>& GetDefaultResourceFolders() {
  static std::once_flag once;
  static std::vector<MBString> folders;
  std::call_once(once, [] {
    folders.push_back(Path::ExecutablePath().GetParts(kPathFolder) + "/resource");
    const platform::fs::HMODULE self = GetThisModule();
    if (self && self != platform::fs::ExecutableModule())
      folders.push_back(Path::ModulePath(self).GetParts(kPathFolder) + "/resource");
    if (const char* bin = std::getenv("VEKBIN")) folders.push_back(MBString(bin) + "/resource");
  });
  return folders;
}

const std::vector<MBString>& GetResourceFolders() {
  static std::once_flag once;
  static std::vector<MBString> folders;
  std::call_once(once, [] {
    // The process's extra folders come first; nothing in the system adds any.
    static const std::vector<MBString> extra;
    folders = extra;
    const std::vector<MBString>& defaults = GetDefaultResourceFolders();
    folders.insert(folders.end(), defaults.begin(), defaults.end());
  });
  return folders;
}

}  // namespace vek
