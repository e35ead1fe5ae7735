#include "unit_install_manager/system_checker/DirectXVersion.h"

#include <cstdio>

namespace vek {

namespace {

struct Release {
  const char* mName;
  int mMinor;
  int mSub;
  int mBuild;
};

// By level; every release's major number is 4. Level 0's name is made from its numbers.
constexpr Release kReleases[DirectXVersion::kLevelCount] = {
    {nullptr, 0, 0, 0},
    {"Pre-DirectX 5.0", 0, 0, 0},
    {"DirectX 5.0", 5, 0, 0},
    {"DirectX 6.0", 6, 0, 0},
    {"DirectX 7.0", 7, 0, 0},
    {"DirectX 8.0", 8, 0, 0},
    {"DirectX 8.1 (XP)", 8, 1, 810},
    {"DirectX 8.1", 8, 1, 881},
    {"DirectX 8.1a", 8, 1, 901},
    {"DirectX 8.1b", 8, 1, 901},
    {"DirectX 8.2", 8, 2, 134},
    {"DirectX 9.0", 9, 0, 900},
    {"DirectX 9.0a", 9, 0, 901},
    {"DirectX 9.0b", 9, 0, 902},
    {"DirectX 9.0c", 9, 0, 904},
};

int LevelOf(int inMajor, int inMinor, int inSub, int inBuild) {
  if (inMajor != 4) return 0;
  switch (inMinor) {
    case 5: return 2;
    case 6: return 3;
    case 7: return 4;
    case 8:
      if (inSub == 1) return inBuild == 810 ? 6 : inBuild == 901 ? 9 : 7;
      return inSub == 2 ? 10 : 5;
    case 9:
      if (inSub != 0) return 0;
      switch (inBuild) {
        case 900: return 11;
        case 901: return 12;
        case 902: return 13;
        case 904: return 14;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

void DirectXVersion::Classify() { mLevel = LevelOf(mMajor, mMinor, mSub, mBuild); }

void DirectXVersion::SetLevel(int inLevel) {
  mLevel = inLevel;
  const bool known = inLevel >= 0 && inLevel < kLevelCount;
  const Release& release = kReleases[known ? inLevel : 0];
  mMajor = 4;
  mMinor = release.mMinor;
  mSub = release.mSub;
  mBuild = release.mBuild;
}

bool DirectXVersion::IsSame(const DirectXVersion& inA, const DirectXVersion& inB) {
  if (inA.mLevel != 0) return inA.mLevel == inB.mLevel;
  return inA.mMajor == inB.mMajor && inA.mMinor == inB.mMinor && inA.mSub == inB.mSub && inA.mBuild == inB.mBuild;
}

bool DirectXVersion::IsOlderThan(const DirectXVersion& inA, const DirectXVersion& inB) {
  if (inA.mLevel != 0 && inB.mLevel != 0) return inA.mLevel < inB.mLevel;
  return inA.mMajor < inB.mMajor || inA.mMinor < inB.mMinor || inA.mSub < inB.mSub || inA.mBuild < inB.mBuild;
}

std::string DirectXVersion::GetName() const {
  if (mLevel == 0) {
    char text[64];
    std::snprintf(text, sizeof text, mBuild >= 1 ? "DirectX %d.%d?" : "DirectX %d.%d", mMinor, mSub);
    return text;
  }
  if (mLevel < 0 || mLevel >= kLevelCount) return "Unknown";
  return kReleases[mLevel].mName;
}

std::string DirectXVersion::GetNumbers() const {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%02d.%02d.%04d", mMajor, mMinor, mSub, mBuild);
  return text;
}

}  // namespace vek
