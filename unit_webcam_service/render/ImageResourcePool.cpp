#include "unit_webcam_service/render/ImageResourcePool.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/render/FontCache.h"
#include "unit_webcam_service/render/Gfx3D.h"

#include "vek/AutoLock.h"
#include "vek/Path.h"
#include "vek/Translation.h"

#include <algorithm>

namespace vek {

ImageResourcePool& ImageResourcePool::Instance() {
  static ImageResourcePool pool;
  return pool;
}

uint64_t ImageResourcePool::MakeKey(const std::string& inUtf8Name, const lumora::Gfx3D* inDevice, bool inFocus,
                                    bool inDown) {
  TranslationKey nameKey = 0;
  HashBytes(nameKey, inUtf8Name.data(), inUtf8Name.size());
  uint32_t primary = TranslationKeyLow(nameKey), secondary = TranslationKeyHigh(nameKey);
  const uint32_t words[3] = {uint32_t(reinterpret_cast<uintptr_t>(inDevice)), inFocus ? 1u : 0u, inDown ? 1u : 0u};
  HashWord2(words, 3, primary, secondary);
  return MakeTranslationKey(secondary, primary);
}

int32_t ImageResourcePool::Acquire(const std::string& inUtf8Name, lumora::Gfx3D* inDevice, bool inFocus, bool inDown) {
  if (!inDevice) return -1;
  if (!mDevice) {
    mDevice = inDevice;
    inDevice->RegisterResource(this);
  }
  const uint64_t key = MakeKey(inUtf8Name, inDevice, inFocus, inDown);
  auto found = mEntries.find(key);
  if (found != mEntries.end()) {
    Entry& entry = found->second;
    if (++entry.refs == 1) {
      auto released = std::find(mReleased.begin(), mReleased.end(), entry.id);
      if (released != mReleased.end()) mReleased.erase(released);
    }
    return entry.id;
  }

  const MBString name(inUtf8Name);
  gfx::Image image;
  bool loaded = false;
  if (!inFocus && !inDown) {
    loaded = gfx::LoadImageFromSearchPath(name, image);
  } else {
    // The look's file sits beside the plain one: "button.png" pressed is "button-down.png".
    const Path path(name, MBString("."), Path::kDefaultKind, true);
    const MBString base = path.GetParts(kPathBaseName);
    const auto variant = [&](const char* inSuffix) {
      Path look = path;
      look.SetParts(base + MBString(inSuffix), kPathBaseName);
      return gfx::LoadImageFromSearchPath(look.GetParts(kPathFull), image);
    };
    loaded = variant(inDown ? "-down" : "-focus");
    if (!loaded && inDown) loaded = variant("-focus");
    if (!loaded) return Acquire(inUtf8Name, inDevice, false, false);
  }

  const int32_t id = mNextId++;
  int32_t bytes = 0;
  if (loaded) {
    inDevice->UploadTexture(id, image);
    bytes = int32_t(image.GetDescriptor().GetDataSize());
  }
  mEntries[key] = Entry{id, 1, bytes};
  mKeysById[id] = key;
  mTotalBytes += bytes;
  return id;
}

void ImageResourcePool::Release(int32_t inId) {
  if (inId < 0) return;
  auto key = mKeysById.find(inId);
  if (key == mKeysById.end()) return;
  Entry& entry = mEntries[key->second];
  if (--entry.refs == 0) {
    mReleased.push_back(inId);
    Trim(0);
  }
}

void ImageResourcePool::Trim(int32_t inLimit) {
  while (mTotalBytes > inLimit && !mReleased.empty()) {
    const int32_t id = mReleased.front();
    mReleased.erase(mReleased.begin());
    auto key = mKeysById.find(id);
    if (key == mKeysById.end()) continue;
    auto entry = mEntries.find(key->second);
    if (entry != mEntries.end()) {
      if (mDevice) mDevice->ReleaseTexture(entry->second.id);
      mTotalBytes -= entry->second.bytes;
      mEntries.erase(entry);
    }
    mKeysById.erase(key);
  }
}

void ImageResourcePool::DetachFromDevice() {
  AutoLock lock(lumora::FontCache::Instance().GetLock());
  mReleased.clear();
  for (const auto& [key, entry] : mEntries) mReleased.push_back(entry.id);
  Trim(0);
  mDevice = nullptr;
}

}  // namespace vek
