#include "LegacyMigration.h"

#include "LoggedRegistry.h"
#include "vek/FamilyConstants.h"
#include "vek/Registry.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace vek {

namespace {

struct LegacyUnit {
  const char* valueName;   // the old version value under Software\Vek
  const char* kind;
  const char* name;
  const char* description;
  const char* productKey;  // below Software\Vek, holding the old "PATH"
};

// In this order: both control-panel rows share one new record, so the second only refreshes its
// folder.
constexpr LegacyUnit kLegacyUnits[] = {
    {"LMControlPanel", "Unit", "panel", "Lumora Control Panel", "LumoraControlPanel"},
    {"LM-Control-Panel", "Unit", "panel", "Lumora Control Panel", "LumoraControlPanel"},
    {"LM-Dioramix-OpenGL-Driver-Package", "Package", "dio-ogl-driver-pkg", "Lumora Dioramix OpenGL Driver Package",
     "LumoraDioramix\\OpenGL"},
    {"LM-Dioramix-OpenGL-Driver-Unit", "Unit", "dio-ogl-driver", "Lumora Dioramix OpenGL Driver",
     "LumoraDioramix\\OpenGL"},
    {"LM-VekResource", "Unit", "vek-resource", "Vek Resources", "LumoraVekResource"},
    {"LM-Player-Core", "Unit", "player-core", "Lumora Player Core", "LumoraPlayerCore"},
    {"LM-DVD-Player-GUI", "Unit", "player-dvd", "Lumora DVD Player", "LumoraDVDPlayer"},
    {"LM-DVD-Player", "Package", "player-dvd-pkg", "Lumora DVD Player", "LumoraDVDPlayer"},
};

struct ReleaseStage {
  const char* suffix;
  int base;
};
constexpr ReleaseStage kReleaseStages[] = {{"d", 100}, {"a", 200}, {"b", 300}, {"fc", 400}, {"sm", 500}, {"gm", 600}};

std::string Format(const char* inFormat, auto... inArguments) {
  char text[512];
  const int length = std::snprintf(text, sizeof text, inFormat, inArguments...);
  return std::string(text, size_t(length < 0 ? 0 : std::min<int>(length, sizeof text - 1)));
}

char16_t Lower(char16_t inUnit) { return (inUnit >= u'A' && inUnit <= u'Z') ? char16_t(inUnit + 32) : inUnit; }

void WriteNewRecord(const LegacyUnit& inUnit, const MBString& inRecordKey, const LegacyVersion& inVersion) {
  const bool named = inVersion.suffix == "gm" || inVersion.suffix == "sm";
  const std::string label = named ? inVersion.suffix : Format("%s%d", inVersion.suffix.c_str(), inVersion.release);
  const int release = ReleaseStageBase(inVersion.suffix) + inVersion.release;
  const std::string address = std::string(kFormerUpdateServer) +
                              Format("/%s-%d.%d.%d", inUnit.name, inVersion.major, inVersion.minor, inVersion.build);
  WriteRegStrLogged(inRecordKey, "Description", MBString(inUnit.description));
  WriteRegStrLogged(inRecordKey, "Label", MBString(label.c_str()));
  WriteRegStrLogged(inRecordKey, "Release", MBString(Format("%d", release).c_str()));
  WriteRegStrLogged(inRecordKey, "UpdateURL", MBString(address.c_str()));
  WriteRegStrLogged(inRecordKey, "Version",
                    MBString(Format("%d%02d%02d", inVersion.major, inVersion.minor, inVersion.build).c_str()));
}

}  // namespace

int ReleaseStageBase(const std::string& inSuffix) {
  for (const ReleaseStage& stage : kReleaseStages)
    if (inSuffix == stage.suffix) return stage.base;
  return 0;
}

bool ParseLegacyVersion(const MBString& inText, LegacyVersion& outVersion) {
  const std::u16string text = inText.GetWide();
  if (text.empty()) return false;
  LegacyVersion version;
  int numbers = 0;
  size_t at = 0;
  while (at < text.size()) {
    const char16_t c = Lower(text[at]);
    if (c >= u'0' && c <= u'9') {
      long long value = 0;
      while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        value = value * 10 + (text[at] - u'0');
        // The text comes from the registry: a number no int holds is refused, not wrapped.
        if (value > INT_MAX) return false;
        ++at;
      }
      if (at < text.size() && text[at] == u'.') ++at;
      const int number = int(value);
      if (numbers == 0)
        version.major = number;
      else if (numbers == 1)
        version.minor = number;
      else if (!version.suffix.empty())
        version.release = number;
      else if (numbers == 2)
        version.build = number;
      else
        return false;
      ++numbers;
    } else if (c == u'a' || c == u'b' || c == u'd') {
      version.suffix = std::string(1, char(c));
      ++at;
    } else if (c == u'f' || c == u'g' || c == u's') {
      if (at + 1 >= text.size()) return false;
      version.suffix = MBString(text.substr(at, 2).c_str(), 2).ToLower().ToUTF8();
      at += 2;
    } else {
      return false;
    }
  }
  if (numbers < 2) return false;
  outVersion = version;
  return true;
}

void MigrateLegacyUnits() {
  const MBString vek("Software\\Vek\\");
  for (const LegacyUnit& unit : kLegacyUnits) {
    const MBString recordKey = vek + "Installed\\" + unit.kind + "\\" + unit.name;
    const std::string oldVersion = RegistryGetString(kRegistryMachine, vek + unit.valueName, false, kRegistryView32);
    if (!oldVersion.empty()) {
      const std::string newVersion =
          RegistryGetString(kRegistryMachine, recordKey + "\\Version", false, kRegistryView32);
      LegacyVersion version;
      if (newVersion.empty() && ParseLegacyVersion(MBString(oldVersion.c_str()), version))
        WriteNewRecord(unit, recordKey, version);
    }
    const std::string folder =
        RegistryGetString(kRegistryMachine, vek + unit.productKey + "\\PATH", false, kRegistryView32);
    if (!folder.empty()) WriteRegStrLogged(recordKey, "InstallDir", MBString(folder.c_str()));
  }
}

}  // namespace vek
