// A plain attribute store (MFCreateAttributes).
#pragma once

#include "platform/mf/AttributesBase.h"

namespace platform::mf {

class AttributesImpl : public AttributesBase<IMFAttributes> {
public:
  AttributesImpl() = default;
};

}  // namespace platform::mf
