// The rows VekResource compiles in: its string table and the error groups of the base library and
// of the family's products, in ResourceRows.inc.
#pragma once

namespace vek {

// Adds the rows to the process tables as the library's own (not imported): message texts, most
// string texts and a few details texts translated into the user-interface language first, the
// copyright line with its translation variables expanded. The texts stay valid until the process
// ends (they live in the translation caches, and the tables copy them).
void RegisterOwnTables();

}  // namespace vek
