// A DirectX runtime as the checker knows it: a level of the known releases, or (level 0) just its
// four numbers major.minor.sub.build (4.9.0.904 for 9.0c).
#pragma once

#include <string>

namespace vek {

class DirectXVersion {
public:
  static constexpr int kLevelCount = 15;  // levels 0 to 14 have names

  int mLevel = 0;
  int mMajor = 0;
  int mMinor = 0;
  int mSub = 0;
  int mBuild = 0;

  // Sets the level from the four numbers.
  void Classify();
  // Sets the level and the numbers it stands for.
  void SetLevel(int inLevel);

  // With a level, the same level; without one, the same four numbers.
  static bool IsSame(const DirectXVersion& inA, const DirectXVersion& inB);
  // With two levels, a lower level; else any one of the four numbers lower on its own. Not an
  // ordering: 4.9.0.0 is "older" than 4.8.1.901 because of its build.
  static bool IsOlderThan(const DirectXVersion& inA, const DirectXVersion& inB);

  std::string GetName() const;
  // "%d.%02d.%02d.%04d" of major, minor, sub and build.
  std::string GetNumbers() const;
};

}  // namespace vek
