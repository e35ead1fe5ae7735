#include "ProductRegistryRemoval.h"

#include "LoggedRegistry.h"
#include "vek/Registry.h"
#include "vek/RegistrySearch.h"

#include <vector>

namespace vek {

namespace {

#include "RemovalLists.inc"

constexpr char kFamilyKey[] = "SOFTWARE\\Vek";
constexpr int kAnyDepth = -1;

enum class Deleted { Value, Key };

// One search of a Windows list; an empty pattern sets no condition.
struct Search {
  int scope;
  const char* key;
  const char* keyPattern;
  const char* namePattern;
  const char* dataPattern;
  Deleted deleted;
};

constexpr Search kSearchesBeforePublisher[] = {
    {kRegistryMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", "", "*Lumora*", "", Deleted::Value},
    {kRegistryMachine,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoplayHandlers\\EventHandlers\\PlayDVDMovieOnArrival",
     "", "*Lumora*", "", Deleted::Value},
    {kRegistryClasses, "SystemFileAssociations", "Play_with_Lumora_Vidlune", "", "", Deleted::Key},
};
constexpr Search kSearchesAfterPublisher[] = {
    {kRegistryMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", "*Lumora*", "", "", Deleted::Key},
    {kRegistryEveryUser, "Control Panel\\MMCPL", "", "*Lumora*", "", Deleted::Value},
    // A power scheme named after the family goes as a whole.
    {kRegistryEveryUser, "Control Panel\\PowerCfg\\PowerPolicies", "", "Name", "*Lumora*", Deleted::Key},
};

constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kPublisherPattern[] = "*Vekmont Imaging*";

std::vector<ScanRecord> Find(int inScope, const char* inKey, const char* inKeyPattern, const char* inNamePattern,
                             const char* inDataPattern) {
  std::vector<ScanRecord> hits;
  const Variant filter = *inDataPattern ? Variant(inDataPattern) : Variant();
  ScanRegistryKey(inScope, MBString(inKey), MBString(inKeyPattern), MBString(inNamePattern), filter, hits, kAnyDepth,
                  kRegistryView32);
  return hits;
}

void Run(const Search& inSearch) {
  for (const ScanRecord& hit :
       Find(inSearch.scope, inSearch.key, inSearch.keyPattern, inSearch.namePattern, inSearch.dataPattern)) {
    if (inSearch.deleted == Deleted::Value)
      DeleteRegValueLogged(hit.scope, MBString(hit.keyPath.c_str()), MBString(hit.valueName.c_str()));
    else
      DeleteRegKeyLogged(hit.scope, MBString(hit.keyPath.c_str()));
  }
}

}  // namespace

std::span<const char* const> ClassesRemovalKeys() { return kClassesKeys; }
std::span<const char* const> Classes64RemovalKeys() { return kClasses64Keys; }
std::span<const char* const> MachineRemovalKeys() { return kMachineKeys; }
std::span<const char* const> UserRemovalKeys() { return kUserKeys; }

void RemoveProductRegistry() {
  for (const char* key : kClassesKeys) DeleteRegKeyLogged(kRegistryClasses, MBString(key));
  for (const char* key : kClasses64Keys) DeleteRegKey64Logged(kRegistryClasses, MBString(key));
  for (const char* key : kMachineKeys) DeleteRegKeyLogged(kRegistryMachine, MBString(key));
  // The installer writes the family's key in the 64-bit view too, for the 64-bit programs; left
  // there, it would name folders this removal deletes.
  if (RegistryKeyExists(kRegistryMachine, MBString(kFamilyKey), kRegistryView64))
    DeleteRegKey64Logged(kRegistryMachine, MBString(kFamilyKey));

  // Every hive as listed, the default and class hives included; deleting below a hive never
  // removes the hive, so the indexes stay put.
  const int hives = RegistryCountEntries(MBString(), kRegistryUsers, true, kRegistryView32);
  for (int index = 0; index < hives; ++index) {
    const MBString hive = RegistryEnumName(MBString(), kRegistryUsers, index, true, kRegistryView32);
    for (const char* key : kUserKeys) DeleteRegKeyLogged(kRegistryUsers, hive + MBString(u'\\') + MBString(key));
  }

  DeleteRegValueLogged(kRegistryMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls", "LUMORA");
  DeleteRegValueLogged(kRegistryMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "LumoraControlPanel");

  for (const Search& search : kSearchesBeforePublisher) Run(search);
  RemovePublisherUninstallEntries();
  for (const Search& search : kSearchesAfterPublisher) Run(search);
}

void RemovePublisherUninstallEntries() {
  std::vector<ScanRecord> hits = Find(kRegistryMachine, kUninstallKey, "*", "Publisher", kPublisherPattern);
  const std::vector<ScanRecord> userHits = Find(kRegistryEveryUser, kUninstallKey, "*", "Publisher", kPublisherPattern);
  hits.insert(hits.end(), userHits.begin(), userHits.end());
  for (const ScanRecord& hit : hits) DeleteRegKeyLogged(hit.scope, MBString(hit.keyPath.c_str()));
}

}  // namespace vek
