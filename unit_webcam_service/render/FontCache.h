// The process-wide font cache: one font per key (face name lower-cased, point size, style), use
// counts, and idle fonts kept (oldest released first) while no more than 20 fonts are cached.
#pragma once

#include "vek/CriticalSection.h"
#include "vek/MBString.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace lumora {

class GfxFont;
class MyFont;

class FontCache {
public:
  static FontCache& Instance();
  // lookup3 of the lower-cased face name's UTF-16 bytes, then of the point size and the style.
  static uint64_t MakeKey(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle);

  GfxFont* Get(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle);
  void AddRef(MyFont* inFont);
  void Release(MyFont* inFont);
  void Trim();

  size_t GetFontCount();
  int GetUseCount(const GfxFont* inFont);
  size_t GetIdleCount();
  // Also guards the renderer's other process-wide caches (the image pool's device release).
  vek::CriticalSection& GetLock() { return mLock; }

  ~FontCache();

private:
  FontCache() = default;

  std::map<uint64_t, std::pair<MyFont*, int>> mFonts;
  std::map<MyFont*, uint64_t> mKeys;
  std::vector<MyFont*> mIdleFonts;
  vek::CriticalSection mLock;
};

}  // namespace lumora
