// The property interface of the frame sources: values addressed by 32-bit ids, which a consumer
// reads, writes and runs without knowing the handler's class. Ids come in three kinds: 1 readable,
// 2 writable, 4 actions.
#pragma once

#include "vek/Variant.h"

#include <cstdint>
#include <set>

namespace vek {

class PropertyHandler {
public:
  using IdSet = std::set<uint32_t>;

  virtual ~PropertyHandler() = default;

  // The value of a property; the invalid value (type -1) when there is none.
  virtual Variant GetProperty(uint32_t inId) = 0;
  // Writes a property; false when refused.
  virtual bool SetProperty(uint32_t inId, const Variant& inValue) = 0;
  // GetPropertyValue with an undefined argument.
  virtual Variant GetPropertyOrDefault(uint32_t inId) = 0;
  // Runs an action (kind 4) and answers its result.
  virtual Variant GetPropertyValue(uint32_t inId, const Variant& inArgument) = 0;
  // The handler's own set of property ids of a kind; may be empty.
  virtual const IdSet& GetPropertyIds(int inKind) = 0;
  // True when the id is in the set of any kind whose bit (1, 2, 4) is set in inKinds, asked in
  // that order.
  virtual bool HasProperty(uint32_t inId, int inKinds);
  // Whether the property holds a value.
  virtual bool IsPropertySet(uint32_t inId, int inKinds) = 0;

  // The process-wide empty set, for kinds a handler has nothing of.
  static const IdSet& EmptyIdSet();
};

}  // namespace vek
