#include "platform/com/ComPtr.h"
#include "platform/com/PropertyBagImpl.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using namespace platform::com;

class PropertyBagHelpers : public ::testing::Test {
protected:
  ComPtr<PropertyBagImpl> mBag = ComPtr<PropertyBagImpl>::Adopt(new PropertyBagImpl);
};

TEST_F(PropertyBagHelpers, ReadsTextAndLeavesTheOutputAloneOnFailure) {
  ASSERT_EQ(mBag->WriteText(u"FriendlyName", u"USB Camera"), S_OK);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 42;
  ASSERT_EQ(mBag->Write(u"Index", &number), S_OK);

  vek::MBString text(u"kept");
  EXPECT_FALSE(ReadPropertyBagString(nullptr, vek::MBString(u"FriendlyName"), text));
  EXPECT_FALSE(ReadPropertyBagString(mBag.Get(), vek::MBString(u"DevicePath"), text));
  EXPECT_EQ(text, vek::MBString(u"kept"));
  ASSERT_TRUE(ReadPropertyBagString(mBag.Get(), vek::MBString(u"FriendlyName"), text));
  EXPECT_EQ(text, vek::MBString(u"USB Camera"));
  // A value stored as another type is read as text.
  ASSERT_TRUE(ReadPropertyBagString(mBag.Get(), vek::MBString(u"Index"), text));
  EXPECT_EQ(text, vek::MBString(u"42"));
}

TEST_F(PropertyBagHelpers, ClassIdOnlyFromAValidText) {
  const CLSID kept = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F1");
  CLSID clsid = kept;
  EXPECT_FALSE(vek::GetPropertyBagCLSID(nullptr, clsid));
  EXPECT_FALSE(vek::GetPropertyBagCLSID(mBag.Get(), clsid));  // no "CLSID"
  ASSERT_EQ(mBag->WriteText(u"CLSID", u"{778ABFB2-E87B-48A2-8D33-675150FCF8A}"), S_OK);
  EXPECT_FALSE(vek::GetPropertyBagCLSID(mBag.Get(), clsid));
  EXPECT_EQ(clsid, kept);
  ASSERT_EQ(mBag->WriteText(u"CLSID", u"{778abfb2-e87b-48a2-8d33-675150fcf8a2}"), S_OK);
  ASSERT_TRUE(vek::GetPropertyBagCLSID(mBag.Get(), clsid));
  EXPECT_EQ(clsid, MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2"));
}

}  // namespace
}  // namespace lumora
