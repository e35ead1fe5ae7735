#include "vek/Variant.h"

#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <climits>

using vek::Variant;
namespace com = platform::com;

namespace {

com::VARIANT Make(com::VARTYPE inType) {
  com::VARIANT value;
  com::VariantInit(&value);
  value.vt = inType;
  value.llVal = 0;
  return value;
}

TEST(VariantCom, ScalarsConvert) {
  com::VARIANT value = Make(com::VT_I4);
  value.lVal = -12;
  EXPECT_EQ(Variant(value), Variant(-12));
  value = Make(com::VT_I2);
  value.iVal = -300;
  EXPECT_EQ(Variant(value), Variant(-300));
  value = Make(com::VT_I1);
  value.cVal = char(-5);
  EXPECT_EQ(Variant(value), Variant(-5));
  value = Make(com::VT_UI1);
  value.bVal = 250;
  EXPECT_EQ(Variant(value), Variant(250));
  value = Make(com::VT_UI4);
  value.ulVal = 4000000000u;
  EXPECT_EQ(Variant(value), Variant(4000000000.0));
  value.ulVal = 7;
  EXPECT_EQ(Variant(value), Variant(7));
  value = Make(com::VT_I8);
  value.llVal = -(1LL << 40);
  EXPECT_EQ(Variant(value), Variant(-1099511627776.0));
  value.llVal = INT_MIN;
  EXPECT_EQ(Variant(value), Variant(INT_MIN));
  value = Make(com::VT_UI8);
  value.ullVal = 1ULL << 63;
  EXPECT_EQ(Variant(value), Variant(9223372036854775808.0));
  value = Make(com::VT_R4);
  value.fltVal = 1.5f;
  EXPECT_EQ(Variant(value), Variant(1.5));
  value = Make(com::VT_R8);
  value.dblVal = -0.25;
  EXPECT_EQ(Variant(value), Variant(-0.25));
  value = Make(com::VT_CY);
  value.cyVal = 123456;
  EXPECT_EQ(Variant(value), Variant(12.3456));
  value = Make(com::VT_BOOL);
  value.boolVal = com::VARIANT_TRUE;
  EXPECT_EQ(Variant(value), Variant(true));
  value.boolVal = com::VARIANT_FALSE;
  EXPECT_EQ(Variant(value), Variant(false));
}

TEST(VariantCom, TextEmptyAndUnsupported) {
  com::VARIANT text = Make(com::VT_BSTR);
  text.bstrVal = com::SysAllocString(u"caf\u00E9");
  EXPECT_EQ(Variant(text), Variant("caf\xC3\xA9"));
  com::VariantClear(&text);
  com::VARIANT nullText = Make(com::VT_BSTR);
  nullText.bstrVal = nullptr;
  EXPECT_EQ(Variant(nullText), Variant(""));

  EXPECT_EQ(Variant(Make(com::VT_EMPTY)).GetType(), Variant::kUndefined);
  EXPECT_EQ(Variant(Make(com::VT_NULL)).GetType(), Variant::kUndefined);
  EXPECT_EQ(Variant(Make(com::VT_UNKNOWN)).GetType(), Variant::kInvalid);
  EXPECT_EQ(Variant(Make(com::VT_ARRAY | com::VT_I4)).GetType(), Variant::kInvalid);
  EXPECT_EQ(Variant(Make(com::VT_BYREF | com::VT_I4)).GetType(), Variant::kInvalid);
}

}  // namespace
