#include "unit_webcam_service/render/FontCache.h"

#include "unit_webcam_service/render/MyFont.h"

#include "vek/AutoLock.h"
#include "vek/Translation.h"

#include <algorithm>
#include <new>

namespace lumora {

namespace {
constexpr size_t kMaxCachedFonts = 20;
}

FontCache& FontCache::Instance() {
  static FontCache cache;
  return cache;
}

FontCache::~FontCache() { Trim(); }

uint64_t FontCache::MakeKey(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle) {
  vek::MBString name = inFaceName.ToLower();
  std::vector<uint8_t> bytes;
  bytes.reserve(name.GetLength() * 2);
  for (size_t i = 0; i < name.GetLength(); ++i) {
    bytes.push_back(uint8_t(name[i]));
    bytes.push_back(uint8_t(name[i] >> 8));
  }
  uint32_t c = 0, b = 0;
  vek::HashLittle2(bytes.data(), bytes.size(), c, b);
  const uint32_t size = uint32_t(inPointSize), style = inStyle;
  vek::HashWord2(&size, 1, c, b);
  vek::HashWord2(&style, 1, c, b);
  return (uint64_t(b) << 32) | c;
}

GfxFont* GfxFont::Get(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle) {
  return FontCache::Instance().Get(inFaceName, inPointSize, inStyle);
}

GfxFont* FontCache::Get(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle) {
  vek::AutoLock lock(mLock);
  const uint64_t key = MakeKey(inFaceName, inPointSize, inStyle);
  auto found = mFonts.find(key);
  if (found != mFonts.end()) {
    if (found->second.second++ == 0) {
      auto idle = std::find(mIdleFonts.begin(), mIdleFonts.end(), found->second.first);
      if (idle != mIdleFonts.end()) mIdleFonts.erase(idle);
    }
    return found->second.first;
  }
  MyFont* font = new (std::nothrow) MyFont(inFaceName.ToLower(), inPointSize, inStyle);
  if (!font) return nullptr;
  if (!font->IsValid()) {
    font->ReleaseResource();
    return nullptr;
  }
  mFonts.emplace(key, std::make_pair(font, 1));
  mKeys.emplace(font, key);
  return font;
}

void FontCache::AddRef(MyFont* inFont) {
  vek::AutoLock lock(mLock);
  auto key = mKeys.find(inFont);
  if (key != mKeys.end()) ++mFonts[key->second].second;
}

void FontCache::Release(MyFont* inFont) {
  vek::AutoLock lock(mLock);
  auto key = mKeys.find(inFont);
  if (key == mKeys.end()) return;
  int& count = mFonts[key->second].second;
  if (count <= 0) return;
  if (--count == 0) {
    mIdleFonts.push_back(inFont);
    Trim();
  }
}

void FontCache::Trim() {
  vek::AutoLock lock(mLock);
  while (mFonts.size() > kMaxCachedFonts && !mIdleFonts.empty()) {
    MyFont* font = mIdleFonts.front();
    mIdleFonts.erase(mIdleFonts.begin());
    auto key = mKeys.find(font);
    if (key == mKeys.end()) continue;
    mFonts.erase(key->second);
    mKeys.erase(key);
    font->ReleaseResource();
  }
}

size_t FontCache::GetFontCount() {
  vek::AutoLock lock(mLock);
  return mFonts.size();
}

int FontCache::GetUseCount(const GfxFont* inFont) {
  vek::AutoLock lock(mLock);
  for (auto& entry : mFonts)
    if (static_cast<const GfxFont*>(entry.second.first) == inFont) return entry.second.second;
  return -1;
}

size_t FontCache::GetIdleCount() {
  vek::AutoLock lock(mLock);
  return mIdleFonts.size();
}

}  // namespace lumora
