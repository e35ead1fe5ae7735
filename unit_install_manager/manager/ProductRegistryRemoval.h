// The registry stage of the product's removal: the family's file types and class registrations,
// its product keys and uninstall entries, every user's keys of the family, and what searches of
// well-known Windows lists find under the family's name. Each deletion writes its removal-log line
// (LoggedRegistry.h); nothing stops the stage.
#pragma once

#include <span>

namespace vek {

// The fixed lists, in the order they are deleted: keys of the classes root (32-bit view), the same
// root's keys deleted in the 64-bit view, keys of the machine, and keys below each user hive.
std::span<const char* const> ClassesRemovalKeys();
std::span<const char* const> Classes64RemovalKeys();
std::span<const char* const> MachineRemovalKeys();
std::span<const char* const> UserRemovalKeys();

// Deletes the lists' keys, the family's control-panel and start-up values, and what the searches
// find, in that order; the maker's uninstall entries go between the third and fourth search.
void RemoveProductRegistry();

// Deletes every uninstall entry, of the machine and of each user hive, whose "Publisher" names the
// maker (in any case, with anything before or after the name).
void RemovePublisherUninstallEntries();

}  // namespace vek
