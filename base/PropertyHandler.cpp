#include "vek/PropertyHandler.h"

namespace vek {

bool PropertyHandler::HasProperty(uint32_t inId, int inKinds) {
  for (int kind : {1, 2, 4}) {
    if ((inKinds & kind) && GetPropertyIds(kind).count(inId)) return true;
  }
  return false;
}

const PropertyHandler::IdSet& PropertyHandler::EmptyIdSet() {
  static const IdSet empty;
  return empty;
}

}  // namespace vek
