#include "unit_webcam_service/win/DVDSettingsStore.h"

#include "platform/session/Sessions.h"
#include "unit_webcam_service/io/FormatSupport.h"
#include "vek/BinaryBlobWrapper.h"
#include "vek/Registry.h"

#include <cinttypes>
#include <string>
#include <cstdio>
#include <cstring>

namespace lumora {
namespace {

using vek::MBString;
using vek::Variant;

const char kDVDPlayerKey[] = "Software\\Vek\\LumoraMediaPlayer\\";
const char kBookmarks[] = "\\Bookmarks\\";

bool IsInterleaved(int inSettings) { return inSettings == 1 || inSettings == 2; }

// Where the disc's key lives: the console user's hive under HKEY_USERS (an impersonated hive only
// opens for reading), or this process's own hive when nobody is at the console.
struct DiscKey {
  int mScope = vek::kRegistryCurrentUser;
  MBString mKey;
};

DiscKey KeyOfDisc(uint64_t inDiscId) {
  DiscKey key;
  key.mKey = DVDSettingsKey(inDiscId);
  uid_t user = 0;
  if (platform::session::QuerySessionUser(platform::session::ActiveConsoleSessionId(), user)) {
    key.mScope = vek::kRegistryUsers;
    key.mKey = MBString(std::to_string(user).c_str()) + "\\" + key.mKey;
  }
  return key;
}

// An 8-byte double stored as its raw bytes; false when there is none.
bool ReadRawDouble(const DiscKey& inKey, const char* inName, double& outValue) {
  double value = 0.0;
  uint32_t size = sizeof(value);
  if (!vek::RegistryQueryValue(inKey.mKey, MBString(inName), inKey.mScope, &value, size, true, false) ||
      size != sizeof(value))
    return false;
  outValue = value;
  return true;
}

// Single view: one column and row, the default-layout flag.
vek::gfx::StereoLayout SingleView() { return vek::gfx::StereoLayout(); }

vek::gfx::StereoLayout FromTag(const char* inTag) {
  return vek::gfx::StereoLayout::FromLocator(MBString(inTag), false, false);
}

struct TagLayouts {
  vek::gfx::StereoLayout mInterleaved = FromTag("3di");
  vek::gfx::StereoLayout mInterleavedSwapped = FromTag("3dir");
  vek::gfx::StereoLayout mLeftRight = FromTag("lrq");
  vek::gfx::StereoLayout mRightLeft = FromTag("rlq");
};

// Made once: the tags do not change while the process runs.
const TagLayouts& Tags() {
  static const TagLayouts layouts;
  return layouts;
}

}  // namespace

MBString DVDSettingsKey(uint64_t inDiscId) {
  char number[24];
  std::snprintf(number, sizeof(number), "%" PRIu64, inDiscId);
  return MBString(kDVDPlayerKey) + number;
}

Variant DVDBookmarksToVariant(const std::vector<DVDBookmark>& inBookmarks) {
  Variant tree(Variant::kArray);
  for (size_t i = 0; i < inBookmarks.size(); ++i) {
    Variant entry(Variant::kIntMap);
    entry.IntKeyed(0).SetBinary(0, inBookmarks[i].mState);
    entry.IntKeyed(1) = inBookmarks[i].mLocation.ToVariant();
    tree[int(i)] = entry;
  }
  return tree;
}

std::vector<DVDBookmark> DVDBookmarksFromVariant(const Variant& inTree) {
  std::vector<DVDBookmark> bookmarks;
  if (inTree.GetType() != Variant::kArray && inTree.GetType() != Variant::kIntMap) return bookmarks;
  Variant tree(inTree);
  tree.RemoveNullEntries();
  std::vector<const Variant*> entries;
  if (tree.GetType() == Variant::kArray) {
    for (const Variant& entry : tree.GetArray()) entries.push_back(&entry);
  } else {
    for (const auto& [key, entry] : tree.GetIntMap()) entries.push_back(&entry);
  }
  for (const Variant* entry : entries) {
    if (entry->GetType() != Variant::kIntMap) continue;
    DVDBookmark bookmark;
    if (const vek::BinaryBlobWrapper* blob = entry->IntKeyed(0).GetBinary(nullptr)) bookmark.mState = blob->GetBytes();
    const Variant& location = entry->IntKeyed(1);
    if (location.GetType() == Variant::kIntMap) bookmark.mLocation = vek::MediaPosition::FromVariant(location);
    bookmarks.push_back(bookmark);
  }
  return bookmarks;
}

void LoadDVDSettings(DVDSettings& ioSettings) {
  const DiscKey key = KeyOfDisc(ioSettings.mDiscId);
  const Variant input = vek::RegistryRead(key.mScope, key.mKey, MBString("InputSettings"));
  if (input.GetType() == Variant::kInt) {
    const int value = input.AsInt(0);
    // A stored value outside the table is from a newer or damaged record: the plain picture.
    ioSettings.mInputSettings = value >= 0 && value <= 7 ? value : 0;
  }
  ReadRawDouble(key, "SceneDepth", ioSettings.mSceneDepth);
  double focal = 1.0 - ioSettings.mFocalPointPacked;
  ReadRawDouble(key, "FocalPoint", focal);
  if (IsInterleaved(ioSettings.mInputSettings))
    ioSettings.mFocalPointInterleaved = focal * 0.5 + 0.5;
  else
    ioSettings.mFocalPointPacked = 1.0 - focal;

  Variant tree;
  if (vek::RegistryReadValue(key.mScope, key.mKey + kBookmarks, tree))
    ioSettings.mBookmarks = DVDBookmarksFromVariant(tree);
  ioSettings.mResumeValid = !ioSettings.mBookmarks.empty() && ioSettings.mBookmarks[0].mState.GetSize() > 0;
}

bool SaveDVDSettings(const DVDSettings& inSettings) {
  const DiscKey disc = KeyOfDisc(inSettings.mDiscId);
  const int scope = disc.mScope;
  const MBString& key = disc.mKey;
  const double focal = IsInterleaved(inSettings.mInputSettings) ? (inSettings.mFocalPointInterleaved - 0.5) * 2.0
                                                                 : 1.0 - inSettings.mFocalPointPacked;
  bool ok = vek::RegistryWriteValue(scope, key, MBString("InputSettings"), Variant(inSettings.mInputSettings));
  fprintf(stderr,"a ok=%d\n",ok);
  ok = vek::RegistryWriteValue(scope, key, MBString("SceneDepth"), Variant(inSettings.mSceneDepth), true) && ok;
  ok = vek::RegistryWriteValue(scope, key, MBString("FocalPoint"), Variant(focal), true) && ok;
  ok = vek::RegistryWriteValue(scope, key, MBString("MenuButton"), Variant(1)) && ok;
  fprintf(stderr,"b ok=%d\n",ok);
  const MBString bookmarks = key + kBookmarks;
  vek::RegistryDeleteTree(scope, bookmarks);
  if (!inSettings.mBookmarks.empty())
    ok = vek::RegistryWriteTree(scope, bookmarks, DVDBookmarksToVariant(inSettings.mBookmarks), -1, false, true) &&
         ok;
  fprintf(stderr,"save ok=%d\n",ok);
  return ok;
}

vek::gfx::StereoLayout DVDInputLayout(int inSettings) {
  vek::gfx::StereoLayout layout = SingleView();
  switch (inSettings) {
    case 1: return Tags().mInterleaved;
    case 2: return Tags().mInterleavedSwapped;
    case 3:
    case 4:
      if (vek::GetOEMFullFormatSupport()) return inSettings == 3 ? Tags().mLeftRight : Tags().mRightLeft;
      layout.mSingleViewFallback = true;
      return layout;
    case 5:
    case 6:
    case 7:
      // Anaglyph colour modes 1 to 3 over one full view.
      layout.mAnaglyphMode = 0x101 + (inSettings - 5) * 0x100;
      return layout;
    default: return layout;
  }
}

}  // namespace lumora
