#include "unit_webcam_service/sources/SourceHandlerRegistry.h"

#include "platform/fs/PathMapping.h"
#include "unit_webcam_service/sources/CaptureSearch.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "vek/FileUtilities.h"
#include "vek/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace lumora {

namespace {

bool HasText(const vek::Variant& inRecord, const char* inKey) {
  const vek::Variant* value = inRecord.Find(inKey);
  return value && !value->IsNull();
}

std::string TextOf(const vek::Variant& inRecord, const char* inKey) {
  const vek::Variant* value = inRecord.Find(inKey);
  return value ? value->AsString("") : std::string();
}

// The whole text matches the pattern, without regard to case; a bad pattern matches nothing.
bool Matches(const vek::MBString& inText, const std::string& inPattern) {
  return inText.RegexFullMatch(vek::MBString(inPattern), true);
}

}  // namespace

SourceHandlerRegistry& SourceHandlerRegistry::Instance() {
  static SourceHandlerRegistry registry;
  return registry;
}

void SourceHandlerRegistry::Load() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (mLoaded && !std::getenv("VEK_NO_HANDLE_EXCEPTION")) return;
  mHandlers = vek::Variant(vek::Variant::kArray);
  const std::string folder = vek::RegistryGetString(1, vek::MBString("Software\\Vek\\FileTypesDir"), true, 1);
  std::vector<std::string> files;
  if (!folder.empty()) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::fs::ToNativePath(folder), error)) {
      std::error_code typeError;
      if (!entry.is_regular_file(typeError)) continue;
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
      if (extension == ".lmav") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  int count = 0;
  for (const std::string& file : files) {
    vek::Variant document;
    // Includes are looked up beside the file, then in the resource folders.
    if (!document.LoadFile(vek::Path(vek::MBString(platform::fs::ToWindowsPath(file)), vek::Path::kDefaultKind, false),
                           nullptr, vek::GetDefaultResourceFolders()))
      continue;
    if (document.GetType() != vek::Variant::kArray) continue;
    for (const vek::Variant& record : document.GetArray()) mHandlers[count++] = record;
  }
  std::vector<vek::Variant> sorted(mHandlers.GetArray().begin(), mHandlers.GetArray().end());
  auto priority = [](const vek::Variant& inRecord) {
    const vek::Variant* value = inRecord.GetType() == vek::Variant::kStringMap ? inRecord.Find("priority") : nullptr;
    return value ? value->AsDouble(0.0) : 0.0;
  };
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const vek::Variant& a, const vek::Variant& b) { return priority(a) > priority(b); });
  mHandlers = vek::Variant(vek::Variant::kArray);
  for (size_t i = 0; i < sorted.size(); ++i) mHandlers[int(i)] = sorted[i];
  mLoaded = true;
}

vek::Variant SourceHandlerRegistry::GetHandlers() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return mHandlers;
}

vek::Variant SourceHandlerRegistry::MatchRecords(const SourceURI& inLocator) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  Load();
  const vek::Path& path = inLocator.mPath;
  const vek::MBString scheme = path.GetParts(vek::kPathScheme);
  const vek::MBString extension = path.IsLocator() ? vek::MBString() : path.GetParts(vek::kPathExtension);
  const vek::MBString fileName = path.IsLocator() ? path.GetText() : path.GetParts(vek::kPathFull);
  vek::Variant chosen(vek::Variant::kArray);
  int count = 0;
  for (const vek::Variant& handler : mHandlers.GetArray()) {
    if (handler.GetType() != vek::Variant::kStringMap) continue;
    vek::Variant record = handler;
    const bool protocolMatched = HasText(record, "protocol") && Matches(scheme, TextOf(record, "protocol"));
    bool applies = protocolMatched;
    if (HasText(record, "ext"))
      applies = Matches(extension, TextOf(record, "ext"));
    else if (HasText(record, "fullname"))
      applies = Matches(fileName, TextOf(record, "fullname")) || protocolMatched;
    if (!applies) continue;
    if (protocolMatched && TextOf(record, "protocol") == "capture") {
      const std::string search = CaptureSearchText(path);
      if (!search.empty()) record["config"][0]["device"]["search"] = search;
    }
    chosen[count++] = record;
    const vek::Variant* fallback = record.Find("allow-fallback");
    if (fallback && !fallback->AsBool(true)) break;
  }
  return chosen;
}

std::unique_ptr<FrameSource> SourceHandlerRegistry::Choose(const SourceURI& inLocator) {
  // Held while the chosen source is created, so automatic choices run one at a time.
  std::lock_guard<std::recursive_mutex> lock(mLock);
  const vek::Variant records = MatchRecords(inLocator);
  if (records.GetArray().empty()) return nullptr;
  return CreateFrameSource(inLocator.WithRecords(records));
}

}  // namespace lumora
