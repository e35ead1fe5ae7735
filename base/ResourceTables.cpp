#include "vek/ResourceTables.h"

#include "vek/LibraryLoader.h"
#include "vek/Registry.h"

#include <vector>

namespace vek {

namespace {

const char kEmpty[] = "";

const char* const kLibraryTableKey = "Software\\Vek\\Dlls";

// Signatures of the ten table exports of a family library.
using CountFunction = int (*)();
using CodeFunction = uint32_t (*)(int);
using TextFunction = const char* (*)(uint32_t);
using LinkFunction = uint32_t (*)(uint32_t);

}  // namespace

ResourceTables::ResourceTables() = default;
ResourceTables::~ResourceTables() = default;

ResourceTables& ResourceTables::Instance() {
  static ResourceTables instance;
  return instance;
}

void ResourceTables::AddStrings(const StringRegistration* inRows, bool inHidden) {
  if (!inRows) return;
  std::unique_lock lock(mRowsLock);
  for (const StringRegistration* row = inRows; row->mCode != 0 || row->mText != nullptr; ++row) {
    if (mStrings.count(row->mCode)) continue;
    mStrings.emplace(row->mCode, StringRow{inHidden, row->mText ? row->mText : ""});
  }
}

void ResourceTables::AddErrorRows(const ErrorRegistration* inRows, bool inHidden) {
  if (!inRows) return;
  std::unique_lock lock(mRowsLock);
  for (const ErrorRegistration* row = inRows;
       row->mCode != 0 || row->mMessage || row->mDetails || row->mName || row->mMessageStringCode != 0 ||
       row->mDetailsStringCode != 0;
       ++row) {
    if (mErrors.count(row->mCode)) continue;
    mErrors.emplace(row->mCode, ErrorRow{inHidden, row->mMessage ? row->mMessage : "",
                                         row->mDetails ? row->mDetails : "", row->mName ? row->mName : "",
                                         row->mMessageStringCode, row->mDetailsStringCode});
  }
}

void ResourceTables::Load(bool inBuiltInOnly, int inTableMask) {
  if (inBuiltInOnly) return;
  const auto loaded = [&] {
    return (!(inTableMask & kStrings) || mStringsLoaded.load(std::memory_order_acquire)) &&
           (!(inTableMask & kErrors) || mErrorsLoaded.load(std::memory_order_acquire));
  };
  if (loaded()) return;
  std::lock_guard lock(mLoadLock);
  if (loaded()) return;

  const int count = RegistryCountEntries(kLibraryTableKey, 1, false, 1);
  for (int index = 0; index < count; ++index) {
    const MBString name = RegistryEnumName(kLibraryTableKey, 1, index, false, 1);
    MBString path;
    if (RegistryReadVariant(1, kLibraryTableKey, name, path, true, 1)) ImportLibrary(path, inTableMask);
  }
  // Set even when nothing was imported, so a missing library is not sought again.
  if (inTableMask & kStrings) mStringsLoaded.store(true, std::memory_order_release);
  if (inTableMask & kErrors) mErrorsLoaded.store(true, std::memory_order_release);
}

void ResourceTables::ImportLibrary(const MBString& inPath, int inTableMask) {
  if (!mStatus.IsOK()) return;
  LibraryLoader library(inPath, true);
  mStatus.UpdateStatus(library.GetStatus());
  if (library.IsLoaded()) {
    if (inTableMask & kStrings) {
      const auto count = library.GetFunction<CountFunction>("VekGetStringCount");
      const int n = count ? count() : 0;
      const auto code = n > 0 ? library.GetFunction<CodeFunction>("VekGetStringCode") : nullptr;
      const auto text = n > 0 ? library.GetFunction<TextFunction>("VekGetString") : nullptr;
      if (code && text) {
        // The texts are copied by AddStrings before the library goes.
        std::vector<StringRegistration> rows;
        rows.reserve(size_t(n) + 1);
        for (int i = 0; i < n; ++i) {
          const uint32_t c = code(i);
          rows.push_back({c, text(c)});
        }
        rows.push_back({0, nullptr});
        AddStrings(rows.data(), true);
      }
    }
    if (inTableMask & kErrors) {
      const auto count = library.GetFunction<CountFunction>("VekGetErrorCount");
      const int n = count ? count() : 0;
      CodeFunction code = nullptr;
      TextFunction message = nullptr, details = nullptr, name = nullptr;
      LinkFunction messageCode = nullptr, detailsCode = nullptr;
      const bool complete = n > 0 && (code = library.GetFunction<CodeFunction>("VekGetErrorCode")) &&
                            (message = library.GetFunction<TextFunction>("VekGetErrorString")) &&
                            (details = library.GetFunction<TextFunction>("VekGetErrorDetails")) &&
                            (name = library.GetFunction<TextFunction>("VekGetErrorName")) &&
                            (messageCode = library.GetFunction<LinkFunction>("VekGetErrorStringCode")) &&
                            (detailsCode = library.GetFunction<LinkFunction>("VekGetErrorDetailsCode"));
      if (complete) {
        std::vector<ErrorRegistration> rows;
        rows.reserve(size_t(n) + 1);
        for (int i = 0; i < n; ++i) {
          const uint32_t c = code(i);
          rows.push_back({c, message(c), details(c), name(c), messageCode(c), detailsCode(c)});
        }
        rows.push_back({0, nullptr, nullptr, nullptr, 0, 0});
        AddErrorRows(rows.data(), true);
      }
    }
  }
  // Reports a held failure to the status log and clears it for the next library.
  mStatus.Reset();
}

template <typename Row>
int ResourceTables::CountRows(const std::map<uint32_t, Row>& inRows, bool inBuiltInOnly) {
  int count = 0;
  for (const auto& [code, row] : inRows) count += !(row.mHidden && inBuiltInOnly);
  return count;
}

template <typename Row>
uint32_t ResourceTables::CodeAt(const std::map<uint32_t, Row>& inRows, int inIndex, bool inBuiltInOnly) {
  if (inIndex < 0) return 0;
  int position = 0;
  for (const auto& [code, row] : inRows) {
    if (row.mHidden && inBuiltInOnly) continue;
    if (position++ == inIndex) return code;
  }
  return 0;
}

int ResourceTables::GetErrorCount(bool inBuiltInOnly) {
  Load(inBuiltInOnly, kStrings | kErrors);
  std::shared_lock lock(mRowsLock);
  return CountRows(mErrors, inBuiltInOnly);
}

int ResourceTables::GetStringCount(bool inBuiltInOnly) {
  Load(inBuiltInOnly, kStrings);
  std::shared_lock lock(mRowsLock);
  return CountRows(mStrings, inBuiltInOnly);
}

uint32_t ResourceTables::GetErrorCodeByIndex(int inIndex, bool inBuiltInOnly) {
  Load(inBuiltInOnly, kStrings | kErrors);
  std::shared_lock lock(mRowsLock);
  return CodeAt(mErrors, inIndex, inBuiltInOnly);
}

uint32_t ResourceTables::GetStringCodeByIndex(int inIndex, bool inBuiltInOnly) {
  Load(inBuiltInOnly, kStrings);
  std::shared_lock lock(mRowsLock);
  return CodeAt(mStrings, inIndex, inBuiltInOnly);
}

uint32_t ResourceTables::GetErrorStringCode(uint32_t inCode, bool inBuiltInOnly) {
  const ErrorRow* row = FindError(inCode, inBuiltInOnly);
  return row ? row->mMessageStringCode : 0;
}

uint32_t ResourceTables::GetErrorDetailsCode(uint32_t inCode, bool inBuiltInOnly) {
  const ErrorRow* row = FindError(inCode, inBuiltInOnly);
  return row ? row->mDetailsStringCode : 0;
}

const ResourceTables::ErrorRow* ResourceTables::FindError(uint32_t inCode, bool inBuiltInOnly) {
  Load(inBuiltInOnly, kStrings | kErrors);
  std::shared_lock lock(mRowsLock);
  const auto found = mErrors.find(inCode);
  if (found == mErrors.end() || (found->second.mHidden && inBuiltInOnly)) return nullptr;
  return &found->second;
}

const char* ResourceTables::ErrorText(uint32_t inCode, bool inBuiltInOnly, bool inDetails) {
  const ErrorRow* row = FindError(inCode, inBuiltInOnly);
  if (!row) return kEmpty;
  const uint32_t link = inDetails ? row->mDetailsStringCode : row->mMessageStringCode;
  if (link != 0) return FindText(link, inBuiltInOnly);
  return inDetails ? row->mDetails.c_str() : row->mMessage.c_str();
}

const char* ResourceTables::GetErrorString(uint32_t inCode, bool inBuiltInOnly) {
  return ErrorText(inCode, inBuiltInOnly, false);
}

const char* ResourceTables::GetErrorDetails(uint32_t inCode, bool inBuiltInOnly) {
  return ErrorText(inCode, inBuiltInOnly, true);
}

const char* ResourceTables::GetErrorName(uint32_t inCode, bool inBuiltInOnly) {
  const ErrorRow* row = FindError(inCode, inBuiltInOnly);
  return row ? row->mName.c_str() : kEmpty;
}

const char* ResourceTables::FindText(uint32_t inCode, bool inBuiltInOnly) {
  Load(inBuiltInOnly, kStrings);
  std::shared_lock lock(mRowsLock);
  const auto found = mStrings.find(inCode);
  if (found == mStrings.end() || (found->second.mHidden && inBuiltInOnly)) return kEmpty;
  return found->second.mText.c_str();
}

const char* GetErrorString(uint32_t inCode, bool inBuiltInOnly) {
  return ResourceTables::Instance().GetErrorString(inCode, inBuiltInOnly);
}

const char* GetErrorDetails(uint32_t inCode, bool inBuiltInOnly) {
  return ResourceTables::Instance().GetErrorDetails(inCode, inBuiltInOnly);
}

const char* GetErrorName(uint32_t inCode, bool inBuiltInOnly) {
  return ResourceTables::Instance().GetErrorName(inCode, inBuiltInOnly);
}

}  // namespace vek
