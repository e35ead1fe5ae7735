#include "vek/MediaPosition.h"

#include "vek/Variant.h"

namespace vek {

Variant MediaPosition::ToVariant() const {
  Variant value(Variant::kIntMap);
  value.IntKeyed(0) = Variant(GetSeconds());
  value.IntKeyed(1) = Variant(mFrame);
  value.IntKeyed(2) = Variant(mValue1);
  value.IntKeyed(3) = Variant(mValue2);
  value.IntKeyed(4) = Variant(mByFrame);
  value.IntKeyed(5) = Variant(mRelative);
  return value;
}

MediaPosition MediaPosition::FromVariant(const Variant& inValue) {
  MediaPosition position;
  position.SetSeconds(inValue.IntKeyed(0).AsDouble(0.0));
  position.mFrame = inValue.IntKeyed(1).AsInt(0);
  position.mValue1 = inValue.IntKeyed(2).AsInt(0);
  position.mValue2 = inValue.IntKeyed(3).AsInt(0);
  position.mByFrame = inValue.IntKeyed(4).AsBool(false);
  position.mRelative = inValue.IntKeyed(5).AsBool(false);
  return position;
}

}  // namespace vek
