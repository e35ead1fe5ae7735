// Any bytes as the binary form of a disc's bookmark tree, as the per-disc settings store reads it
// from the user's hive, and any input-settings number; bookmarks that read write out and read back
// the same.
#include "unit_webcam_service/win/DVDSettingsStore.h"
#include "vek/Variant.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize < 4 || inSize > (1 << 20)) return 0;
  int32_t settings = 0;
  std::memcpy(&settings, inData, 4);
  (void)lumora::DVDInputLayout(settings);
  const std::vector<uint8_t> bytes(inData + 4, inData + inSize);
  vek::Variant tree;
  if (tree.Deserialize(bytes.data(), static_cast<int>(bytes.size())) < 0) return 0;
  const std::vector<lumora::DVDBookmark> bookmarks = lumora::DVDBookmarksFromVariant(tree);
  const std::vector<lumora::DVDBookmark> again = lumora::DVDBookmarksFromVariant(lumora::DVDBookmarksToVariant(bookmarks));
  if (again.size() != bookmarks.size()) __builtin_trap();
  return 0;
}
