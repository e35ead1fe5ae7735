// Migration of the installation records of older family versions: each component they recorded as
// a version value under Software\Vek (with its folder as "PATH" under a product key) gets the
// record under Software\Vek\Installed\<kind>\<name> that the software updater reads. Old records
// stay; a component already recorded keeps its version record.
#pragma once

#include "vek/MBString.h"

#include <string>

namespace vek {

// An old version text taken apart: numbers that are missing are 0, a missing suffix is empty.
struct LegacyVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
  std::string suffix;  // lower case: "a", "b", "d", or "f", "g" or "s" with the character after it
  int release = 0;
};

// Reads "major.minor[.build]" with release suffixes and release numbers in any case ("2.1gm",
// "3.0.12b2"). False for an empty text, a character that belongs nowhere, a fourth number without
// a suffix, a number too large for an int, or fewer than two numbers.
bool ParseLegacyVersion(const MBString& inText, LegacyVersion& outVersion);

// The base number of a release stage: "d" 100, "a" 200, "b" 300, "fc" 400, "sm" 500, "gm" 600,
// 0 for any other suffix.
int ReleaseStageBase(const std::string& inSuffix);

// Writes the new records of the fixed list of old components, each value with its removal-log line.
void MigrateLegacyUnits();

}  // namespace vek
