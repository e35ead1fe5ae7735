#include "unit_webcam_service/io/MediaSidecar.h"

#include "platform/fs/PathMapping.h"
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "vek/FileUtilities.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr const char* kSidecarFolder = ".Lumora";
constexpr const char* kSidecarExtension = ".LumoraInfo";

const MediaSidecar::Values kDefaultPresets[MediaSidecar::kPresetCount] = {
    {0.5, 0.5, 0.0}, {0.25, 0.5, 0.0}, {0.1, 0.5, 0.0}, {0.4, 0.9, 0.0}, {0.4, 0.1, 0.0}};

std::atomic<int32_t> gDataChangeCounter{0};
std::atomic<int32_t> gMarkerChangeCounter{0};

std::mutex gClockMutex;
std::function<std::time_t()> gClock;

std::time_t ClockNow() {
  std::lock_guard<std::mutex> lock(gClockMutex);
  return gClock ? gClock() : std::time(nullptr);
}

std::string FormatLocalTimestamp(std::time_t inTime) {
  std::tm parts{};
  localtime_r(&inTime, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// The time a fourteen-digit local timestamp names; false for any other text.
bool ParseLocalTimestamp(const std::string& inText, std::time_t& outTime) {
  if (inText.size() != 14 || !std::all_of(inText.begin(), inText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  std::tm parts{};
  if (std::sscanf(inText.c_str(), "%4d%2d%2d%2d%2d%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
    return false;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  parts.tm_isdst = -1;
  outTime = std::mktime(&parts);
  return outTime != static_cast<std::time_t>(-1);
}

// The drive and folder of a path, with a trailing separator.
vek::MBString FolderOf(const vek::Path& inPath) {
  vek::MBString folder = inPath.GetParts(vek::kPathDrive);
  folder += inPath.GetParts(vek::kPathFolder);
  return folder;
}

std::string NoTrailingSeparator(std::string inText) {
  while (inText.size() > 1 && (inText.back() == '\\' || inText.back() == '/')) inText.pop_back();
  return inText;
}

std::string Native(const vek::MBString& inText) { return platform::fs::ToNativePath(inText.GetUTF8()); }

// A folder that is a real folder, not a link planted in its place.
bool IsRealFolder(std::string inNative) {
  // A trailing "/" would make lstat follow a link.
  while (inNative.size() > 1 && inNative.back() == '/') inNative.pop_back();
  struct stat info {};
  return lstat(inNative.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

vek::Variant ValuesToVariant(const MediaSidecar::Values& inValues) {
  vek::Variant map(vek::Variant::kStringMap);
  map["SceneDepth"] = inValues.mSceneDepth;
  map["InFront"] = inValues.mInFront;
  map["Parallax"] = inValues.mParallax;
  return map;
}

MediaSidecar::Values ValuesFromVariant(const vek::Variant& inMap) {
  return {inMap["SceneDepth"].AsDouble(0.0), inMap["InFront"].AsDouble(0.0), inMap["Parallax"].AsDouble(0.0)};
}

}  // namespace

void MediaSidecar::SetClockForTesting(std::function<std::time_t()> inClock) {
  std::lock_guard<std::mutex> lock(gClockMutex);
  gClock = std::move(inClock);
}

MediaSidecar::MediaSidecar() { Reset(vek::Path(), false); }

void MediaSidecar::Reset(const vek::Path& inPath, bool inIsSidecarPath) {
  mState = kStateNone;
  mPath = SidecarPathFor(inPath, inIsSidecarPath);
  mBackups.clear();
  mBackupIndex = 0;
  mFrameBased = false;
  std::copy(std::begin(kDefaultPresets), std::end(kDefaultPresets), mPresets);
  mKeyFrames.clear();
  mMarkers.clear();
  mInterpVersion = 0;
  mTableFirst = 0;
  mTableEnd = 0;
  mDirty = false;
  mDataChangeId = gDataChangeCounter++;
  mMarkerChangeId = gMarkerChangeCounter++;
  mLayout = vek::gfx::StereoLayout::Invalid();
  mLayoutUnrestricted = vek::gfx::StereoLayout::Invalid();
  mStoredLayout = vek::gfx::StereoLayout::Invalid();
}

vek::Path MediaSidecar::SidecarPathFor(const vek::Path& inPath, bool inIsSidecarPath) {
  if (inPath.IsEmpty() || inIsSidecarPath) return inPath;
  vek::MBString text = FolderOf(inPath);
  text += vek::MBString(std::string(kSidecarFolder) + "\\");
  text += inPath.GetParts(vek::kPathFileName);
  text += vek::MBString(kSidecarExtension);
  vek::Path result(text, vek::Path::kDefaultKind, false);
  result.MakeAbsoluteFromCurrent();
  return result;
}

std::string MediaSidecar::SidecarFolder() const {
  if (mPath.IsEmpty()) return {};
  return FolderOf(mPath).GetUTF8();
}

std::string MediaSidecar::MediaFileName() const {
  std::string name = mPath.GetParts(vek::kPathFileName).GetUTF8();
  const std::string extension = kSidecarExtension;
  if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
    name.resize(name.size() - extension.size());
  return name;
}

bool MediaSidecar::Load(const vek::Path& inPath, bool inIsSidecarPath) {
  if (inPath.IsLocator()) {
    Reset(vek::Path(), false);
    return false;
  }
  Reset(inPath, inIsSidecarPath);
  vek::Variant document;
  if (mPath.IsEmpty() || !document.LoadFile(mPath, nullptr)) document = vek::Variant();
  return FromDocument(document);
}

bool MediaSidecar::Load(const vek::Path& inPath, bool inIsSidecarPath, const DocumentReader& inRead) {
  if (inPath.IsLocator()) {
    Reset(vek::Path(), false);
    return false;
  }
  Reset(inPath, inIsSidecarPath);
  vek::Variant document;
  std::string text;
  if (mPath.IsEmpty() || !inRead || !inRead(mPath, text) || !document.FromText(text, nullptr)) document = vek::Variant();
  return FromDocument(document);
}

bool MediaSidecar::FromDocument(const vek::Variant& inDocument) {
  if (inDocument.GetType() != vek::Variant::kStringMap) {
    mState = kStateNoDocument;
    return false;
  }
  const vek::Variant& document = inDocument;
  mState = document["State"].AsInt(kStateNoDocument);
  mFrameBased = document["FrameBased"].AsBool(false);
  const vek::Variant& presets = document["Presets"];
  for (int i = 0; i < std::min<int>(kPresetCount, presets.GetArray().size()); ++i)
    mPresets[i] = ValuesFromVariant(presets[i]);
  for (const auto& [frame, value] : document["DepthParams"].GetIntMap()) {
    KeyFrame entry;
    if (value.GetType() == vek::Variant::kStringMap) {
      entry.mValues = ValuesFromVariant(value);
      entry.mPreset = value["Preset"].AsInt(-1);
    } else {
      entry.mPreset = value.AsInt(-1);
    }
    // An index that names no preset is read as the entry's own values.
    if (!PresetIndexValid(entry.mPreset)) entry.mPreset = -1;
    mKeyFrames[frame] = entry;
  }
  for (const vek::Variant& marker : document["Markers"].GetArray()) mMarkers.insert(marker.AsInt());
  const std::string layout = document["CompositeLayout"].AsString("");
  vek::gfx::StereoLayout::Parse(mLayout, layout, true);
  vek::gfx::StereoLayout::Parse(mLayoutUnrestricted, layout, false);
  vek::gfx::StereoLayout::Parse(mStoredLayout, document["NextCompositeLayout"].AsString(""), true);
  mInterpVersion = document["InterpVersion"].AsInt(0);
  mDirty = true;
  return true;
}

bool MediaSidecar::WriteDocument(const vek::Path& inTarget, bool inMakeFolder) const {
  const std::string folder = Native(FolderOf(inTarget));
  if (folder.empty()) return false;
  if (inMakeFolder && !IsRealFolder(folder)) {
    if (!vek::MakeDirectory(FolderOf(inTarget), true)) return false;
    vek::SetFileHidden(vek::MBString(NoTrailingSeparator(FolderOf(inTarget).GetUTF8())));
  }
  // The sidecar lives in folders the user controls: never write through a link planted there.
  if (!IsRealFolder(folder)) return false;

  vek::Variant document(vek::Variant::kStringMap);
  document["State"] = static_cast<int>(mState);
  document["FrameBased"] = mFrameBased;
  vek::Variant presets(vek::Variant::kArray);
  for (int i = 0; i < (mFrameBased ? kPresetCount : 1); ++i) presets[i] = ValuesToVariant(mPresets[i]);
  document["Presets"] = presets;
  if (mFrameBased) {
    vek::Variant params;
    GetDepthParams(params);
    document["DepthParams"] = params;
    vek::Variant markers;
    GetMarkers(markers);
    document["Markers"] = markers;
    document["InterpVersion"] = static_cast<int>(mInterpVersion);
  }
  document["CompositeLayout"] =
      vek::gfx::StereoLayout::ToString(mLayout.mSingleViewFallback ? mLayoutUnrestricted : mLayout);
  document["NextCompositeLayout"] = vek::gfx::StereoLayout::ToString(mStoredLayout);

  // Written beside the target and renamed over it, so a failed write keeps the earlier document.
  const std::string target = Native(inTarget.GetText());
  std::string temporary = target + ".XXXXXX";
  int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return false;
  FILE* file = fdopen(descriptor, "wb");
  if (!file) {
    close(descriptor);
    unlink(temporary.c_str());
    return false;
  }
  bool written = document.WriteToFile(file) && std::fflush(file) == 0 && fsync(descriptor) == 0;
  written = (std::fclose(file) == 0) && written;
  if (written) {
    fchmod(descriptor, 0644);
    chmod(temporary.c_str(), 0644);
    written = std::rename(temporary.c_str(), target.c_str()) == 0;
  }
  if (!written) unlink(temporary.c_str());
  return written;
}

bool MediaSidecar::Save(const vek::Path& inPath, bool inIsSidecarPath) {
  const vek::Path target = inPath.IsEmpty() ? mPath : SidecarPathFor(inPath, inIsSidecarPath);
  if (target.IsEmpty() || target.IsLocator()) return false;
  return WriteDocument(target, !inIsSidecarPath);
}

std::string MediaSidecar::GetBackupFolder() {
  if (mPath.IsEmpty()) return {};
  const vek::MBString sidecarFolder(SidecarFolder());
  if (!IsRealFolder(Native(sidecarFolder))) {
    if (!vek::MakeDirectory(sidecarFolder, true)) return {};
    vek::SetFileHidden(vek::MBString(NoTrailingSeparator(SidecarFolder())));
  }
  if (!IsRealFolder(Native(sidecarFolder))) return {};
  const std::string folder = SidecarFolder() + "Backups\\" + MediaFileName() + "\\";
  if (!IsRealFolder(Native(vek::MBString(folder))) && !vek::MakeDirectory(vek::MBString(folder), true)) return {};
  return folder;
}

bool MediaSidecar::Backup() {
  if (!mFrameBased) return false;
  const std::time_t now = ClockNow();
  std::string name = FormatLocalTimestamp(mBackups.empty() ? now - 1 : now);
  const int count = static_cast<int>(mBackups.size());
  if (mBackupIndex == count - 1 && mBackupIndex > 0) {
    std::time_t latest = 0;
    if (ParseLocalTimestamp(mBackups.back(), latest) && FormatLocalTimestamp(latest + 1) >= name)
      name = mBackups.back();
  }
  const std::string folder = GetBackupFolder();
  if (folder.empty()) return false;
  if (!WriteDocument(vek::Path(vek::MBString(folder + name + kSidecarExtension), vek::Path::kDefaultKind, false),
                     false))
    return false;
  if (mBackupIndex == 0 || (mBackupIndex < count && mBackups[mBackupIndex] < name)) {
    mBackups.resize(std::min<size_t>(mBackups.size(), static_cast<size_t>(mBackupIndex) + 1));
    mBackups.push_back(name);
    mBackupIndex = static_cast<int32_t>(mBackups.size()) - 1;
  }
  return true;
}

bool MediaSidecar::Undo() {
  if (mBackupIndex < 1 || mBackupIndex > static_cast<int>(mBackups.size())) return false;
  if (!RestoreBackup(mBackups[mBackupIndex - 1])) return false;
  --mBackupIndex;
  return true;
}

bool MediaSidecar::Redo() {
  if (mBackupIndex + 1 >= static_cast<int>(mBackups.size())) return false;
  if (!RestoreBackup(mBackups[mBackupIndex + 1])) return false;
  ++mBackupIndex;
  return true;
}

bool MediaSidecar::RestoreBackup(const std::string& inTimestamp) {
  const std::string folder = GetBackupFolder();
  if (folder.empty()) return false;
  MediaSidecar saved;
  if (!saved.Load(vek::Path(vek::MBString(folder + inTimestamp + kSidecarExtension), vek::Path::kDefaultKind, false),
                  true))
    return false;
  mFrameBased = saved.mFrameBased;
  std::copy(std::begin(saved.mPresets), std::end(saved.mPresets), mPresets);
  mKeyFrames = saved.mKeyFrames;
  mMarkers = saved.mMarkers;
  mInterpVersion = saved.mInterpVersion;
  mDirty = true;
  mDataChangeId = gDataChangeCounter++;
  mMarkerChangeId = gMarkerChangeCounter++;
  return true;
}

template <typename Edit>
bool MediaSidecar::EditFrameData(Edit inEdit) {
  if (mBackups.empty()) Backup();
  if (!inEdit()) return false;
  mDirty = true;
  Backup();
  return true;
}

bool MediaSidecar::AddKeyFrame(int inFrame) {
  if (mKeyFrames.count(inFrame)) return false;
  return EditFrameData([&] {
    mFrameBased = true;
    mKeyFrames[inFrame] = KeyFrame{};
    return true;
  });
}

bool MediaSidecar::RemoveKeyFrames(int inAfterOrdinal, int inBeforeOrdinal) {
  if (!mFrameBased || inAfterOrdinal < 0 || inAfterOrdinal >= inBeforeOrdinal ||
      inBeforeOrdinal > static_cast<int>(mKeyFrames.size()))
    return false;
  return EditFrameData([&] {
    if (inAfterOrdinal + 1 < inBeforeOrdinal)
      mKeyFrames.erase(std::next(mKeyFrames.begin(), inAfterOrdinal + 1), std::next(mKeyFrames.begin(), inBeforeOrdinal));
    return true;
  });
}

MediaSidecar::KeyFrame& MediaSidecar::EntryAtKeyFrameFor(int inFrame) { return mKeyFrames[KeyFrameFor(inFrame)]; }

bool MediaSidecar::SetFramePreset(int inFrame, int inPreset) {
  if (mState == kStateNone || mState == kStateNoDocument || !PresetIndexValid(inPreset)) return false;
  return EditFrameData([&] {
    mFrameBased = true;
    KeyFrame& entry = EntryAtKeyFrameFor(inFrame);
    entry.mValues = mPresets[inPreset];
    entry.mPreset = inPreset;
    return true;
  });
}

bool MediaSidecar::ApplyPresetToKeyFrames(int inFromOrdinal, int inToOrdinal, int inPreset) {
  if (mState == kStateNone || mState == kStateNoDocument || !mFrameBased || !PresetIndexValid(inPreset) ||
      inFromOrdinal < 0 || inToOrdinal < inFromOrdinal || inToOrdinal > static_cast<int>(mKeyFrames.size()))
    return false;
  return EditFrameData([&] {
    auto entry = std::next(mKeyFrames.begin(), inFromOrdinal);
    for (int i = inFromOrdinal; i < inToOrdinal; ++i, ++entry) {
      entry->second.mValues = mPresets[inPreset];
      entry->second.mPreset = inPreset;
    }
    return true;
  });
}

bool MediaSidecar::SetFrameDepth(int inFrame, double inSceneDepth, double inInFront) {
  if (mState != kStateDepth) return false;
  return EditFrameData([&] {
    mFrameBased = true;
    EntryAtKeyFrameFor(inFrame) = KeyFrame{{inSceneDepth, inInFront, mPresets[0].mParallax}, -1};
    return true;
  });
}

bool MediaSidecar::SetFrameParallax(int inFrame, double inParallax) {
  if (mState != kStateParallax) return false;
  return EditFrameData([&] {
    mFrameBased = true;
    EntryAtKeyFrameFor(inFrame) = KeyFrame{{mPresets[0].mSceneDepth, mPresets[0].mInFront, inParallax}, -1};
    return true;
  });
}

int MediaSidecar::KeyFrameFor(int inFrame) const {
  auto after = mKeyFrames.upper_bound(inFrame);
  if (after == mKeyFrames.begin()) return std::max(0, std::min(inFrame, mTableFirst));
  return std::prev(after)->first;
}

void MediaSidecar::SetDepthMode() {
  if (mState == kStateDepth) return;
  EditFrameData([&] {
    mState = kStateDepth;
    return true;
  });
}

void MediaSidecar::SetParallaxMode() {
  if (mState == kStateParallax) return;
  EditFrameData([&] {
    mState = kStateParallax;
    return true;
  });
}

bool MediaSidecar::SetPresetSceneDepth(double inValue, int inPreset) {
  if (!PresetIndexValid(inPreset)) return false;
  mPresets[inPreset].mSceneDepth = inValue;
  mDirty = true;
  return true;
}

bool MediaSidecar::SetPresetInFront(double inValue, int inPreset) {
  if (!PresetIndexValid(inPreset)) return false;
  mPresets[inPreset].mInFront = inValue;
  mDirty = true;
  return true;
}

bool MediaSidecar::SetPresetParallax(double inValue, int inPreset) {
  if (!PresetIndexValid(inPreset)) return false;
  mPresets[inPreset].mParallax = inValue;
  mDirty = true;
  return true;
}

double MediaSidecar::GetPresetSceneDepth(int inPreset) const {
  return PresetIndexValid(inPreset) ? mPresets[inPreset].mSceneDepth : 0.0;
}

double MediaSidecar::GetPresetInFront(int inPreset) const {
  return PresetIndexValid(inPreset) ? mPresets[inPreset].mInFront : 0.0;
}

double MediaSidecar::GetPresetParallax(int inPreset) const {
  return PresetIndexValid(inPreset) ? mPresets[inPreset].mParallax : 0.0;
}

bool MediaSidecar::AddMarker(int inFrame) {
  EditFrameData([&] {
    mMarkers.insert(inFrame);
    mMarkerChangeId = gMarkerChangeCounter++;
    return true;
  });
  return true;
}

void MediaSidecar::GetMarkers(vek::Variant& outMarkers) const {
  outMarkers.SetType(vek::Variant::kArray);
  int i = 0;
  for (int32_t marker : mMarkers) outMarkers[i++] = static_cast<int>(marker);
}

int MediaSidecar::NextMarker(int inFrame) const {
  auto after = mMarkers.upper_bound(inFrame);
  return after == mMarkers.end() ? inFrame : *after;
}

int MediaSidecar::PrevMarker(int inFrame) const {
  auto atOrAfter = mMarkers.lower_bound(inFrame);
  return atOrAfter == mMarkers.begin() ? inFrame : *std::prev(atOrAfter);
}

void MediaSidecar::Rebuild() {
  if (!mFrameBased) return;
  mDirty = false;
  mDataChangeId = gDataChangeCounter++;
  for (auto& [frame, entry] : mKeyFrames)
    if (PresetIndexValid(entry.mPreset)) entry.mValues = mPresets[entry.mPreset];
  if (mKeyFrames.empty()) {
    mTableFirst = 0;
    mTableEnd = 1;
  } else {
    mTableFirst = mKeyFrames.begin()->first;
    mTableEnd = mKeyFrames.rbegin()->first + 1;
  }
}

const MediaSidecar::KeyFrame* MediaSidecar::RowFor(int inFrame) const {
  if (!mFrameBased || inFrame < mTableFirst || inFrame >= mTableEnd) return nullptr;
  auto after = mKeyFrames.upper_bound(inFrame);
  if (after == mKeyFrames.begin()) return nullptr;
  return &std::prev(after)->second;
}

bool MediaSidecar::GetFrameEntry(int inFrame, double& outSceneDepth, double& outInFront) {
  if (mState != kStateDepth) return false;
  if (mDirty) Rebuild();
  const KeyFrame* row = RowFor(inFrame);
  const Values& values = row ? row->mValues : mPresets[0];
  outSceneDepth = values.mSceneDepth;
  outInFront = values.mInFront;
  return true;
}

bool MediaSidecar::GetFrameParallax(int inFrame, double& outParallax) {
  if (mState != kStateParallax) return false;
  if (mDirty) Rebuild();
  const KeyFrame* row = RowFor(inFrame);
  outParallax = row ? row->mValues.mParallax : mPresets[0].mParallax;
  return true;
}

int MediaSidecar::GetFramePreset(int inFrame) {
  if (!mFrameBased) return 0;
  if (mDirty) Rebuild();
  if (inFrame < mTableFirst || inFrame >= mTableEnd) return -1;
  auto entry = mKeyFrames.find(KeyFrameFor(inFrame));
  return entry == mKeyFrames.end() ? -1 : entry->second.mPreset;
}

int MediaSidecar::NextKeyFrame(int inFrame) {
  if (!mFrameBased) return 0;
  if (mDirty) Rebuild();
  if (mKeyFrames.empty()) return mTableFirst;
  auto after = mKeyFrames.upper_bound(inFrame);
  return after == mKeyFrames.end() ? mKeyFrames.rbegin()->first : after->first;
}

int MediaSidecar::GetFrameBeforeKeyFrame(int inFrame) {
  if (!mFrameBased) return 0;
  if (mDirty) Rebuild();
  if (mKeyFrames.empty()) return mTableEnd;
  return std::max(0, KeyFrameFor(inFrame) - 1);
}

void MediaSidecar::GetDepthParams(vek::Variant& outParams) const {
  outParams.SetType(vek::Variant::kIntMap);
  for (const auto& [frame, entry] : mKeyFrames) {
    if (entry.mPreset >= 0)
      outParams.IntKeyed(frame) = static_cast<int>(entry.mPreset);
    else
      outParams.IntKeyed(frame) = ValuesToVariant(entry.mValues);
  }
}

int MediaSidecar::GetDataChangeId() {
  if (mDirty) Rebuild();
  return mDataChangeId;
}

std::string MediaSidecar::GetThumbsBase() const {
  if (mPath.IsEmpty()) return {};
  return SidecarFolder() + "Thumbs\\" + MediaFileName() + "\\thumb";
}


vek::gfx::Image MediaSidecar::MakeThumbnail(const vek::gfx::Image& inImage) {
  vek::gfx::Image thumbnail(kThumbnailWidth, kThumbnailHeight, vek::gfx::PixelFormat_RGB);
  if (!thumbnail.IsValid()) return {};
  thumbnail.Clear();
  const int64_t width = inImage.GetWidth();
  const int64_t height = inImage.GetHeight();
  if (width <= 0 || height <= 0 || !inImage.GetPixels()) return thumbnail;
  int64_t fitWidth = kThumbnailWidth, fitHeight = kThumbnailHeight;
  if (height * kThumbnailWidth < width * kThumbnailHeight)
    fitHeight = height * kThumbnailWidth / width;
  else
    fitWidth = width * kThumbnailHeight / height;
  fitWidth = std::max<int64_t>(1, fitWidth);
  fitHeight = std::max<int64_t>(1, fitHeight);

  vek::gfx::Image rgb;
  if (!inImage.ConvertInto(rgb, vek::gfx::PixelFormat_RGB, 1)) return thumbnail;
  const int32_t left = int32_t((kThumbnailWidth - fitWidth) / 2);
  const int32_t top = int32_t((kThumbnailHeight - fitHeight) / 2);
  const vek::Rect whole{0, 0, int32_t(rgb.GetWidth()), int32_t(rgb.GetHeight())};
  const vek::Rect target{left, top, left + int32_t(fitWidth), top + int32_t(fitHeight)};
  vek::gfx::BlitImageRect(rgb, whole, thumbnail, target, 2 | vek::gfx::kDrawAlphaCopy);
  return thumbnail;
}

bool MediaSidecar::SaveThumbnail(int inFrame, const vek::gfx::Image& inImage) {
  if (!AddKeyFrame(inFrame)) return false;
  const std::string base = GetThumbsBase();
  if (base.empty()) return false;
  vek::Path basePath(vek::MBString(base), vek::Path::kDefaultKind, false);
  basePath.MakeAbsoluteFromCurrent();
  if (!vek::MakeDirectory(FolderOf(basePath), true)) return false;
  const vek::gfx::Image thumbnail = MakeThumbnail(inImage);
  if (!thumbnail.IsValid()) return false;
  vek::MBString name;
  name.Format("%s_%06d.jpg", basePath.GetText().GetUTF8().c_str(), inFrame);
  return SaveThumbnailFile(thumbnail, vek::Path(name, vek::Path::kDefaultKind, false));
}

}  // namespace lumora

namespace lumora {

bool MediaSidecar::SaveThumbnailFile(const vek::gfx::Image& inImage, const vek::Path& inPath) {
  vek::gfx::ImageSaveOptions options;
  options.quality = 95;
  return vek::gfx::SaveImage(inImage, inPath, &options);
}

}  // namespace lumora
