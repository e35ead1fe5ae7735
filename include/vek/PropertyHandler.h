// The property interface of the frame sources, as far as the base library needs it: the ordered
// set of property ids a handler has of a kind (1, 2 or 4), and the presence test over kinds.
#pragma once

#include <cstdint>
#include <set>

namespace vek {

class PropertyHandler {
public:
  using IdSet = std::set<uint32_t>;

  virtual ~PropertyHandler() = default;

  // The handler's own set of property ids of a kind; may be empty.
  virtual const IdSet& GetPropertyIds(int inKind) = 0;

  // True when the id is in the set of any kind whose bit (1, 2, 4) is set in inKinds, asked in
  // that order.
  bool HasProperty(uint32_t inId, int inKinds);

  // The process-wide empty set, for kinds a handler has nothing of.
  static const IdSet& EmptyIdSet();
};

}  // namespace vek
