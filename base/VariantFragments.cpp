// Settings assembled from named fragments, each a map of settings or a list of levels naming
// further fragments.
#include "vek/Diagnostics.h"
#include "vek/Variant.h"

#include <algorithm>
#include <vector>

namespace vek {

namespace {

// Far beyond any real document; a longer chain of distinct fragments is refused.
constexpr size_t kMaxFragmentDepth = 256;

bool Collect(const Variant& inFragments, const std::string& inName, int inLevel, Variant& outValue,
             std::vector<std::string>& ioChain) {
  const Variant& entry = inFragments[inName];
  if (entry.GetType() == Variant::kStringMap) {
    outValue.Merge(entry, true, true);
    return true;
  }
  if (entry.GetType() != Variant::kArray) return false;
  const Variant::Array& levels = entry.GetArray();
  if (levels.empty()) return true;
  // A fragment that leads back to itself would never end.
  if (std::find(ioChain.begin(), ioChain.end(), inName) != ioChain.end()) {
    DebugPrint("fragment \"%s\" names itself through its own fragments\n", inName.c_str());
    return false;
  }
  if (ioChain.size() >= kMaxFragmentDepth) {
    DebugPrint("fragments nested too deep at \"%s\"\n", inName.c_str());
    return false;
  }
  size_t chosen = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    const int lowest = levels[i]["q"].AsInt(-1, 0);
    if (lowest < 0) return false;
    if (lowest > inLevel) break;
    chosen = i;
  }
  ioChain.push_back(inName);
  bool collected = true;
  for (const Variant& name : levels[chosen]["frags"].GetArray()) {
    if (!Collect(inFragments, name.AsString(), inLevel, outValue, ioChain)) {
      collected = false;
      break;
    }
  }
  ioChain.pop_back();
  return collected;
}

}  // namespace

Variant Variant::FromFragments(const Variant& inDocument, const std::string& inName, int inLevel) {
  const Variant& fragments = inDocument["fragments"];
  if (fragments.GetType() != kStringMap) return Variant(false);
  Variant result(kStringMap);
  if (!fragments.CollectFragment(inName, inLevel, result)) return Variant();
  return result;
}

bool Variant::CollectFragment(const std::string& inName, int inLevel, Variant& outValue) const {
  std::vector<std::string> chain;
  return Collect(*this, inName, inLevel, outValue, chain);
}

}  // namespace vek
