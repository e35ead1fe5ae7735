// The base library's path value: a file path kept in one normalised Windows form (backslashes, no
// repeated separators, no "." components, ".." resolved where the form allows), or a locator
// scheme "://" address "?" query, which is kept as given. Every operating-system call maps the
// Windows form to the POSIX one (platform/fs): rooted paths are POSIX absolute paths, drive paths
// live under the machine root. A text that starts with "/" or "\" is always a file path.
#pragma once

#include "platform/fs/Modules.h"
#include "vek/MBString.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vek {

// Part flags of GetParts, SetParts and AppendToPart.
enum PathPart : uint32_t {
  kPathDrive = 0x1,
  kPathFolder = 0x2,
  kPathBaseName = 0x4,
  kPathExtension = 0x8,
  kPathNoTrailingSeparator = 0x10,  // after a folder, only when the base name is not asked
  kPathForwardSlashes = 0x20,
  kPathLowerCase = 0x40,
  kPathOnlyEmpty = 0x100,  // SetParts: replace only parts that are empty (0x200 means the same)
  kPathOnlyEmptyToo = 0x200,
  kPathFolderName = 0x400,  // the name of the folder that holds the file
  kPathNoDrive = 0x800,
  kPathParentFolder = 0x1000,
  kPathScheme = 0x2000,
  kPathAddress = 0x4000,
  kPathQuery = 0x8000,
  kPathFileName = kPathBaseName | kPathExtension,
  kPathFull = kPathFolder | kPathBaseName | kPathExtension,
};

class Path {
public:
  // How a text may be read: 2 always a locator; other kinds with the bit 2 a locator when a ":"
  // stands at index 2 or later; kinds without it always a file path.
  static constexpr int kDefaultKind = 3;
  enum Subtype { kUnclassified = 0, kFile = 1, kLocator = 2 };

  Path();
  // Normalises; with the separator test, a text naming an existing folder gets a trailing "\".
  Path(const MBString& inText, int inKind = kDefaultKind, bool inSeparatorTest = true);
  // The form with a base folder: a relative file path is resolved against the base when asked
  // and the base is absolute ("." or an empty base leaves it relative).
  Path(const MBString& inText, const MBString& inBase, int inKind, bool inResolve);

  // New text: subtype reset, normalised, separator test.
  void Assign(const MBString& inText);
  void Normalise();

  const MBString& GetText() const { return mText; }
  int GetKind() const { return mKind; }
  int GetSubtype() const { return mSubtype; }
  bool IsLocator() const { return mSubtype == kLocator; }
  bool IsEmpty() const { return mText.IsEmpty(); }

  // File path: [drive or "." or first folder, folders..., name]; locator: [scheme, address, query].
  std::vector<MBString> GetComponents() const;

  MBString GetParts(uint32_t inFlags) const;
  bool SetParts(const MBString& inText, uint32_t inFlags);
  bool AppendToPart(const MBString& inText, uint32_t inFlags);
  // A copy with AppendToPart applied.
  static Path Combine(const Path& inPath, const MBString& inName, uint32_t inFlags);

  bool IsAbsolute() const;
  bool MakeAbsolute(const Path& inBase);
  bool MakeAbsoluteFromCurrent();
  bool SetCurrentDirectory() const;

  bool CreateFolder() const;
  bool Exists() const;
  // The runtime library's file object for a mode text such as "rb"; null on failure.
  FILE* Open(const char* inMode) const;
  FILE* OpenFile(const char* inMode) const { return Open(inMode); }

  static Path ExecutablePath(bool inLowerCase = false);
  static Path ModulePath(platform::fs::HMODULE inModule);

  bool operator==(const Path& inOther) const { return mText == inOther.mText; }

private:
  void Classify();

  MBString mText;
  int mKind = kDefaultKind;
  int mSubtype = kUnclassified;
};

// The form in which folder texts are compared and kept in sets: every "/" becomes "\", one
// trailing "\" is removed, and the text is lower-cased.
MBString MakeComparablePath(const MBString& inPath);

}  // namespace vek
