// The "item" scope of one element of a persisted array.
#pragma once

#include "vek/Context.h"

namespace vek {

class ItemContext : public Context {
public:
  ItemContext() : Context("item") {}
};

}  // namespace vek
