#include "vek/Path.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/Modules.h"
#include "vek/FileUtilities.h"

namespace vek {
namespace {

using Text = std::u16string;

bool IsDrive(const Text& inComponent) { return inComponent.size() == 2 && inComponent[1] == u':'; }

// Position of the ":" that makes a text a locator: the first one at index 2 or later.
size_t LocatorColon(const Text& inText) {
  const size_t colon = inText.find(u':', 2);
  return inText.size() > 2 ? colon : Text::npos;
}

struct FileParts {
  bool rooted = false;
  std::vector<Text> components;
};

FileParts SplitFile(const Text& inText) {
  FileParts parts;
  size_t start = 0;
  if (!inText.empty() && inText[0] == u'\\') {
    parts.rooted = true;
    start = 1;
  }
  for (;;) {
    const size_t cut = inText.find(u'\\', start);
    if (cut == Text::npos) {
      parts.components.push_back(inText.substr(start));
      break;
    }
    parts.components.push_back(inText.substr(start, cut - start));
    start = cut + 1;
  }
  // A relative path always begins with ".".
  if (!parts.rooted && parts.components[0] != u"." && !IsDrive(parts.components[0]))
    parts.components.insert(parts.components.begin(), u".");
  return parts;
}

struct LocatorParts {
  Text scheme, address, query;
  bool hasQuery = false;
};

LocatorParts SplitLocator(const Text& inText) {
  LocatorParts parts;
  const size_t colon = LocatorColon(inText);
  if (colon == Text::npos) {
    parts.scheme = inText;
    return parts;
  }
  parts.scheme = inText.substr(0, colon);
  size_t start = colon + 1;
  if (inText.compare(start, 2, u"//") == 0) start += 2;
  const size_t question = inText.find(u'?', start);
  if (question == Text::npos) {
    parts.address = inText.substr(start);
  } else {
    parts.address = inText.substr(start, question - start);
    parts.query = inText.substr(question + 1);
    parts.hasQuery = true;
  }
  return parts;
}

// Folder text of components [0, inEnd): the leading separator of a rooted path, the drive left out
// on request, a trailing separator unless refused.
Text FolderText(const std::vector<Text>& inComponents, size_t inEnd, uint32_t inFlags) {
  const char16_t separator = (inFlags & kPathForwardSlashes) ? u'/' : u'\\';
  if (inComponents.empty()) return {};
  const Text& first = inComponents[0];
  Text out;
  size_t begin = 0;
  if (first != u"." && !IsDrive(first)) out += separator;
  if ((inFlags & kPathNoDrive) && IsDrive(first) && inEnd > 0) begin = 1;
  for (size_t i = begin; i < inEnd; ++i) {
    if (i > begin) out += separator;
    out += inComponents[i];
  }
  const bool trailing = !((inFlags & kPathNoTrailingSeparator) && !(inFlags & kPathBaseName));
  if (inEnd > begin && trailing) out += separator;
  return out;
}

}  // namespace

Path::Path() { Normalise(); }

Path::Path(const MBString& inText, int inKind, bool inSeparatorTest) : mText(inText), mKind(inKind) {
  Normalise();
  if (inSeparatorTest && mSubtype == kFile) AppendSeparatorIfFolder(mText);
}

Path::Path(const MBString& inText, const MBString& inBase, int inKind, bool inResolve) : Path(inText, inKind, false) {
  if (inResolve && mSubtype == kFile && !inBase.IsEmpty()) {
    Path base(inBase, kDefaultKind, true);
    MBString baseText = base.GetText();
    if (baseText.GetLength() > 0 && baseText[baseText.GetLength() - 1] != u'\\') baseText += u'\\';
    MakeAbsolute(Path(baseText, kDefaultKind, false));
  }
  if (mSubtype == kFile) AppendSeparatorIfFolder(mText);
}

void Path::Assign(const MBString& inText) {
  mText = inText;
  mSubtype = kUnclassified;
  Normalise();
  if (mSubtype == kFile) AppendSeparatorIfFolder(mText);
}

void Path::Classify() {
  const Text& text = mText.GetWide();
  if (mKind == 2) {
    mSubtype = kLocator;
  } else if ((mKind & 2) && LocatorColon(text) != Text::npos && text[0] != u'/' && text[0] != u'\\') {
    mSubtype = kLocator;
  } else {
    mSubtype = kFile;
  }
}

void Path::Normalise() {
  if (mSubtype == kUnclassified) Classify();
  if (mSubtype == kLocator) return;
  Text copy = mText.GetWide();
  for (char16_t& c : copy)
    if (c == u'/') c = u'\\';
  if (copy == u"." || copy == u"..") {
    mText = MBString(copy + u"\\");
    return;
  }
  Text out;
  out.reserve(copy.size());
  size_t i = 0;
  if (!copy.empty() && copy[0] == u'\\') {
    out += u'\\';
    i = 1;
    if (copy.size() > 1 && copy[1] == u'\\') {
      out += u'\\';
      i = 2;
    }
  }
  bool climbs = false;
  while (i < copy.size()) {
    const char16_t c = copy[i];
    if (c == u'\\') {
      if (!out.empty() && out.back() != u'\\') {
        const size_t n = out.size();
        if (n >= 2 && out[n - 1] == u'.' && out[n - 2] == u'.' && (n == 2 || out[n - 3] == u'\\')) climbs = true;
        out += u'\\';
      }
      ++i;
    } else if (c == u'.' && !out.empty() && out.back() == u'\\' && i + 1 < copy.size() && copy[i + 1] == u'\\') {
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  if (climbs) {
    FileParts parts = SplitFile(out);
    std::vector<Text>& comps = parts.components;
    bool removed = false;
    if (comps[0] != u".") {
      size_t k = 1;
      while (k < comps.size()) {
        if (comps[k] == u".." && k >= 2 && comps[k - 1] != u"..") {
          comps.erase(comps.begin() + static_cast<ptrdiff_t>(k - 1), comps.begin() + static_cast<ptrdiff_t>(k + 1));
          removed = true;
          --k;
        } else {
          ++k;
        }
      }
    }
    if (removed) {
      out.clear();
      if (parts.rooted) out += u'\\';
      for (size_t c = 0; c < comps.size(); ++c) {
        if (c > 0) out += u'\\';
        out += comps[c];
      }
    }
  }
  mText = MBString(std::move(out));
}

std::vector<MBString> Path::GetComponents() const {
  std::vector<MBString> out;
  if (mSubtype == kLocator) {
    LocatorParts parts = SplitLocator(mText.GetWide());
    out.emplace_back(std::move(parts.scheme));
    out.emplace_back(std::move(parts.address));
    if (parts.hasQuery) out.emplace_back(std::move(parts.query));
    return out;
  }
  for (Text& component : SplitFile(mText.GetWide()).components) out.emplace_back(std::move(component));
  return out;
}

MBString Path::GetParts(uint32_t inFlags) const {
  Text result;
  if (mSubtype == kLocator) {
    const uint32_t locatorAll = kPathScheme | kPathAddress | kPathQuery;
    const uint32_t fileAll = kPathFolder | kPathBaseName | kPathExtension;
    LocatorParts parts = SplitLocator(mText.GetWide());
    if ((inFlags & locatorAll) == locatorAll || (inFlags & fileAll) == fileAll) {
      result = mText.GetWide();
    } else if ((inFlags & (kPathAddress | kPathQuery)) == (kPathAddress | kPathQuery)) {
      result = parts.address;
      if (parts.hasQuery) result += u'?' + parts.query;
    } else if (inFlags & kPathScheme) {
      result = parts.scheme;
    } else if (inFlags & kPathAddress) {
      result = parts.address;
    } else if (inFlags & kPathQuery) {
      result = parts.query;
    }
  } else {
    const std::vector<Text> comps = SplitFile(mText.GetWide()).components;
    const size_t n = comps.size();
    if (inFlags & kPathFolderName) {
      if (n >= 2) result = comps[n - 2];
    } else if (inFlags & kPathParentFolder) {
      if (n >= 3) result = FolderText(comps, n - 2, inFlags);
    } else if (inFlags & kPathDrive) {
      if (IsDrive(comps[0])) result = comps[0];
    } else {
      if (inFlags & kPathFolder) result = FolderText(comps, n - 1, inFlags);
      const Text& name = comps[n - 1];
      const size_t dot = name.rfind(u'.');
      if ((inFlags & kPathBaseName) && (inFlags & kPathExtension)) {
        result += name;
      } else if (inFlags & kPathBaseName) {
        result += dot == Text::npos ? name : name.substr(0, dot);
      } else if (inFlags & kPathExtension) {
        result = dot == Text::npos ? Text() : name.substr(dot + 1);
      }
    }
  }
  MBString out(std::move(result));
  if (inFlags & kPathLowerCase) out.MakeLower();
  return out;
}

bool Path::SetParts(const MBString& inText, uint32_t inFlags) {
  MBString prepared = inText;
  if ((inFlags & kPathFolder) && !(inFlags & (kPathBaseName | kPathExtension))) {
    if (prepared.IsEmpty() || prepared[prepared.GetLength() - 1] != u'\\') prepared += u'\\';
  }
  if ((inFlags & kPathExtension) && !(inFlags & kPathBaseName) && prepared.Find(MBString(u'.')) < 0)
    prepared = MBString(u'.') + prepared;
  const Path other(prepared, kDefaultKind, false);
  const bool onlyEmpty = (inFlags & (kPathOnlyEmpty | kPathOnlyEmptyToo)) != 0;
  MBString parts[3];
  const uint32_t bits[3] = {kPathFolder, kPathBaseName, kPathExtension};
  bool taken = false;
  for (int i = 0; i < 3; ++i) {
    parts[i] = GetParts(bits[i]);
    if ((inFlags & bits[i]) && (parts[i].IsEmpty() || !onlyEmpty)) {
      parts[i] = other.GetParts(bits[i]);
      taken = true;
    }
  }
  if (!taken) return false;
  MBString text = parts[0] + u"\\" + parts[1];
  if (!parts[2].IsEmpty()) text += MBString(u'.') + parts[2];
  mText = text;
  Normalise();
  if (mSubtype == kFile) AppendSeparatorIfFolder(mText);
  return true;
}

bool Path::AppendToPart(const MBString& inText, uint32_t inFlags) {
  bool changed = false;
  if (inFlags & kPathExtension) {
    changed = !inText.IsEmpty();
    mText += inText;
  } else if (inFlags & kPathBaseName) {
    changed = SetParts(GetParts(kPathBaseName) + inText, kPathBaseName);
  } else if (inFlags & kPathFolder) {
    changed = SetParts(GetParts(kPathFolder) + inText, kPathFolder);
  } else {
    return false;
  }
  Normalise();
  return changed;
}

Path Path::Combine(const Path& inPath, const MBString& inName, uint32_t inFlags) {
  Path out = inPath;
  out.AppendToPart(inName, inFlags);
  return out;
}

bool Path::IsAbsolute() const {
  const std::vector<MBString> comps = GetComponents();
  return !comps.empty() && comps[0] != MBString(".") && comps[0] != MBString("..");
}

bool Path::MakeAbsolute(const Path& inBase) {
  const MBString& base = inBase.GetText();
  if (IsAbsolute() || !inBase.IsAbsolute() || base.IsEmpty() || base[base.GetLength() - 1] != u'\\') return false;
  mText = base + mText;
  Normalise();
  return true;
}

bool Path::MakeAbsoluteFromCurrent() {
  const std::string current = platform::fs::GetCurrentDirectory(260);
  if (current.empty()) return false;
  const Path base(MBString(current) + u"\\", kDefaultKind, false);
  return MakeAbsolute(base);
}

bool Path::SetCurrentDirectory() const {
  if (!IsAbsolute()) return false;
  return platform::fs::SetCurrentDirectory(GetParts(kPathFolder).GetUTF8());
}

bool Path::CreateFolder() const { return MakeDirectory(GetParts(kPathFolder), true); }

bool Path::Exists() const { return FileExists(mText); }

FILE* Path::Open(const char* inMode) const { return platform::fs::OpenFile(mText.GetUTF8(), inMode); }

Path Path::ExecutablePath(bool inLowerCase) {
  const std::string file = platform::fs::ModuleFileName(nullptr, 260);
  if (file.empty()) return Path(MBString(), kDefaultKind, false);
  MBString text(file);
  if (inLowerCase) text.MakeLower();
  return Path(text);
}

Path Path::ModulePath(platform::fs::HMODULE inModule) {
  Path out(MBString(), kDefaultKind, false);
  const std::string file = platform::fs::ModuleFileName(inModule, 1024);
  if (!file.empty()) out.Assign(MBString(file));
  return out;
}

MBString MakeComparablePath(const MBString& inPath) {
  std::u16string text = inPath.GetWide();
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  if (!text.empty() && text.back() == u'\\') text.pop_back();
  return MBString(std::move(text)).ToLower();
}

}  // namespace vek
