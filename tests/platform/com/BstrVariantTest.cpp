#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/PropertyBagImpl.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Variant.h"

using namespace platform::com;

namespace {

uint32_t PrefixOf(BSTR inString) {
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<const uint8_t*>(inString) - 4, 4);
  return prefix;
}

TEST(Bstr, LengthPrefixAndTerminator) {
  long before = LiveStringCount();
  BSTR text = SysAllocString(u"Vistaro");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(14u, PrefixOf(text));
  EXPECT_EQ(7u, SysStringLen(text));
  EXPECT_EQ(14u, SysStringByteLen(text));
  EXPECT_EQ(0, text[7]);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(text) % 8);

  // Embedded zeros are kept; a null source gives zeroed units.
  const char16_t withZero[] = {u'a', 0, u'b'};
  BSTR counted = SysAllocStringLen(withZero, 3);
  EXPECT_EQ(3u, SysStringLen(counted));
  EXPECT_EQ(u'b', counted[2]);
  BSTR zeros = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(0, zeros[0] | zeros[3] | zeros[4]);

  // Odd byte lengths: the byte count is kept, the unit count rounds down, and a whole wide
  // terminator still follows.
  BSTR bytes = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(3u, SysStringByteLen(bytes));
  EXPECT_EQ(1u, SysStringLen(bytes));
  EXPECT_EQ(0, reinterpret_cast<const uint8_t*>(bytes)[3]);
  EXPECT_EQ(0, bytes[2]);

  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_TRUE(SysReAllocString(&text, u"Lumora"));
  EXPECT_EQ(6u, SysStringLen(text));
  EXPECT_EQ(before + 4, LiveStringCount());
  for (BSTR s : {text, counted, zeros, bytes}) SysFreeString(s);
  SysFreeString(nullptr);
  EXPECT_EQ(before, LiveStringCount());
}

TEST(Bstr, FailedAllocationIsReportedAndKeepsTheOldString) {
  BSTR text = SysAllocString(u"old");
  FailAllocationsAfter(0);
  EXPECT_EQ(nullptr, SysAllocString(u"new"));
  EXPECT_FALSE(SysReAllocString(&text, u"new"));
  FailAllocationsAfter(1);
  void* first = CoTaskMemAlloc(4);  // uses the one allowance
  EXPECT_NE(nullptr, first);
  CoTaskMemFree(first);
  EXPECT_EQ(nullptr, CoTaskMemAlloc(4));
  FailAllocationsAfter(-1);
  EXPECT_EQ(std::u16string(u"old"), std::u16string(text));
  SysFreeString(text);
}

class Counter : public ComObject<IPropertyBag> {
public:
  HRESULT Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_NOTIMPL; }
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
};

ULONG CountOf(IUnknown* inObject) {
  inObject->AddRef();
  return inObject->Release();
}

VARIANT Make(VARTYPE inType) {
  VARIANT value;
  VariantInit(&value);
  value.llVal = 0;
  value.vt = inType;
  return value;
}

VARIANT MakeText(const char16_t* inText) {
  VARIANT value = Make(VT_BSTR);
  value.bstrVal = SysAllocString(inText);
  return value;
}

TEST(Variant, CopyAndClearOwnTheirContents) {
  long strings = LiveStringCount();
  VARIANT text = MakeText(u"FriendlyName");
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(S_OK, VariantCopy(&copy, &text));
  EXPECT_NE(text.bstrVal, copy.bstrVal);
  EXPECT_EQ(std::u16string(u"FriendlyName"), std::u16string(copy.bstrVal));

  auto* object = new Counter;
  VARIANT reference = Make(VT_UNKNOWN);
  reference.punkVal = object->Unknown();
  ASSERT_EQ(S_OK, VariantCopy(&copy, &reference));  // frees the copied text first
  EXPECT_EQ(2u, CountOf(object->Unknown()));
  EXPECT_EQ(S_OK, VariantClear(&copy));
  EXPECT_EQ(VT_EMPTY, copy.vt);
  EXPECT_EQ(1u, CountOf(object->Unknown()));
  EXPECT_EQ(S_OK, VariantClear(&reference));  // the creation reference goes with it
  EXPECT_EQ(S_OK, VariantClear(&text));
  EXPECT_EQ(strings, LiveStringCount());

  VARIANT odd = Make(0x7FF);
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&odd));
}

struct ChangeCase {
  VARIANT source;
  VARTYPE target;
  HRESULT result;
  const char16_t* text;  // expected text for VT_BSTR targets
  int64_t number;        // expected integer for integer and boolean targets
};

TEST(Variant, ChangeTypeConvertsScalarsAndText) {
  auto i4 = [](int32_t v) { VARIANT x = Make(VT_I4); x.lVal = v; return x; };
  auto r8 = [](double v) { VARIANT x = Make(VT_R8); x.dblVal = v; return x; };
  auto boolean = [](bool v) { VARIANT x = Make(VT_BOOL); x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; return x; };
  auto ui8 = [](uint64_t v) { VARIANT x = Make(VT_UI8); x.ullVal = v; return x; };
  long strings = LiveStringCount();
  ChangeCase cases[] = {
      {i4(-42), VT_BSTR, S_OK, u"-42", 0},
      {r8(1.5), VT_BSTR, S_OK, u"1.5", 0},
      {r8(0.1), VT_BSTR, S_OK, u"0.1", 0},
      {boolean(true), VT_BSTR, S_OK, u"-1", 0},
      {ui8(18446744073709551615ull), VT_BSTR, S_OK, u"18446744073709551615", 0},
      {Make(VT_EMPTY), VT_BSTR, S_OK, u"", 0},
      {MakeText(u" 123 "), VT_I4, S_OK, nullptr, 123},
      {MakeText(u"2.5"), VT_I4, S_OK, nullptr, 2},  // half to even
      {MakeText(u"3.5"), VT_I4, S_OK, nullptr, 4},
      {MakeText(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0},
      {MakeText(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0},
      {MakeText(u""), VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0},
      {MakeText(u"300"), VT_UI1, DISP_E_OVERFLOW, nullptr, 0},
      {MakeText(u"True"), VT_BOOL, S_OK, nullptr, -1},
      {MakeText(u"false"), VT_BOOL, S_OK, nullptr, 0},
      {MakeText(u"7"), VT_BOOL, S_OK, nullptr, -1},
      {i4(-1), VT_UI4, DISP_E_OVERFLOW, nullptr, 0},
      {i4(70000), VT_I2, DISP_E_OVERFLOW, nullptr, 0},
      {r8(1e300), VT_I8, DISP_E_OVERFLOW, nullptr, 0},
      {boolean(true), VT_I4, S_OK, nullptr, -1},
      {boolean(true), VT_UI1, S_OK, nullptr, 255},
      {Make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0},
      {Make(VT_EMPTY), VT_I4, S_OK, nullptr, 0},
  };
  for (ChangeCase& c : cases) {
    VARIANT out = Make(VT_I2);
    out.iVal = 77;
    HRESULT result = VariantChangeType(&out, &c.source, 0, c.target);
    std::string what = "target " + std::to_string(c.target) + " from vt " + std::to_string(c.source.vt);
    EXPECT_EQ(c.result, result) << what;
    if (FAILED(result)) {
      EXPECT_EQ(VT_I2, out.vt) << "destination changed by a failed conversion, " << what;
      EXPECT_EQ(77, out.iVal);
    } else {
      EXPECT_EQ(c.target, out.vt) << what;
      if (c.target == VT_BSTR) {
        EXPECT_EQ(std::u16string(c.text), std::u16string(out.bstrVal, SysStringLen(out.bstrVal))) << what;
      } else if (c.target == VT_I4) {
        EXPECT_EQ(c.number, out.lVal) << what;
      } else if (c.target == VT_BOOL) {
        EXPECT_EQ(c.number, out.boolVal) << what;
      } else if (c.target == VT_UI1) {
        EXPECT_EQ(c.number, out.bVal) << what;
      }
    }
    VariantClear(&out);
    VariantClear(&c.source);
  }
  EXPECT_EQ(strings, LiveStringCount());
}

TEST(Variant, ChangeTypeInPlaceAndAlphaBooleans) {
  VARIANT value = MakeText(u"12");
  ASSERT_EQ(S_OK, VariantChangeType(&value, &value, 0, VT_R8));
  EXPECT_EQ(VT_R8, value.vt);
  EXPECT_EQ(12.0, value.dblVal);
  VARIANT flag = Make(VT_BOOL);
  flag.boolVal = VARIANT_FALSE;
  ASSERT_EQ(S_OK, VariantChangeType(&flag, &flag, VARIANT_ALPHABOOL, VT_BSTR));
  EXPECT_EQ(std::u16string(u"False"), std::u16string(flag.bstrVal));
  VariantClear(&flag);
}

TEST(PropertyBag, ReadsStoredTypeOrConverts) {
  long objects = LiveObjectCount();
  long strings = LiveStringCount();
  {
    ComPtr<PropertyBagImpl> bag = ComPtr<PropertyBagImpl>::Adopt(new PropertyBagImpl);
    ASSERT_EQ(S_OK, bag->WriteText(u"FriendlyName", u"Lumora Vistaro Camera"));
    ASSERT_EQ(S_OK, bag->WriteText(u"Index", u"3"));
    ComPtr<IPropertyBag> asBag;
    ASSERT_EQ(S_OK, bag.As(asBag));

    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(S_OK, asBag->Read(u"FriendlyName", &value, nullptr));
    EXPECT_EQ(VT_BSTR, value.vt);
    EXPECT_EQ(std::u16string(u"Lumora Vistaro Camera"), std::u16string(value.bstrVal));
    VariantClear(&value);

    value.vt = VT_I4;
    ASSERT_EQ(S_OK, asBag->Read(u"Index", &value, nullptr));
    EXPECT_EQ(VT_I4, value.vt);
    EXPECT_EQ(3, value.lVal);

    value.lVal = 9;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), asBag->Read(u"DevicePath", &value, nullptr));
    EXPECT_EQ(9, value.lVal);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, asBag->Read(u"FriendlyName", &value, nullptr));
    EXPECT_EQ(E_POINTER, asBag->Read(nullptr, &value, nullptr));

    // Writing again replaces the value.
    ASSERT_EQ(S_OK, bag->WriteText(u"FriendlyName", u"Other"));
    VariantInit(&value);
    ASSERT_EQ(S_OK, asBag->Read(u"FriendlyName", &value, nullptr));
    EXPECT_EQ(std::u16string(u"Other"), std::u16string(value.bstrVal));
    VariantClear(&value);
  }
  EXPECT_EQ(objects, LiveObjectCount());
  EXPECT_EQ(strings, LiveStringCount());
}

}  // namespace
