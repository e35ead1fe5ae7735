#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "platform/com/Guid.h"
#include "platform/com/TaskMemory.h"

using namespace platform::com;

namespace {

// {62BE5D10-60EB-11D0-BD3B-00A0C911CE86}, field by field.
constexpr GUID kDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

TEST(Guid, LiteralMatchesFieldsAndBytes) {
  constexpr GUID parsed = MakeGuid("62BE5D10-60EB-11D0-BD3B-00A0C911CE86");
  static_assert(parsed == kDeviceEnum);
  static_assert(MakeGuid("{62be5d10-60eb-11d0-bd3b-00a0c911ce86}") == kDeviceEnum);
  // In memory the first three fields are little-endian, Data4 in order.
  const uint8_t expected[16] = {0x10, 0x5D, 0xBE, 0x62, 0xEB, 0x60, 0xD0, 0x11,
                                0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86};
  EXPECT_EQ(0, std::memcmp(&parsed, expected, 16));
}

TEST(Guid, PrintsRegistryFormInUpperCase) {
  EXPECT_EQ("{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}", GuidToString(kDeviceEnum));
  EXPECT_EQ(u"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}", GuidToWideString(kDeviceEnum));
  EXPECT_EQ("{00000000-0000-0000-0000-000000000000}", GuidToString(GUID_NULL));
}

TEST(Guid, ParseRoundTripsAndRejectsMalformedText) {
  GUID parsed{};
  ASSERT_TRUE(ParseGuid("{778abfb2-e87b-48a2-8d33-675150fcf8a2}", parsed));
  EXPECT_EQ("{778ABFB2-E87B-48A2-8D33-675150FCF8A2}", GuidToString(parsed));
  GUID wide{};
  ASSERT_TRUE(ParseGuid(u"{778ABFB2-E87B-48A2-8D33-675150FCF8A2}", wide));
  EXPECT_EQ(parsed, wide);

  const GUID before = kDeviceEnum;
  for (const char* bad : {"", "{}", "778ABFB2-E87B-48A2-8D33-675150FCF8A2",
                          "{778ABFB2-E87B-48A2-8D33-675150FCF8A2", "(778ABFB2-E87B-48A2-8D33-675150FCF8A2)",
                          "{778ABFB2-E87B-48A2-8D33-675150FCF8AG}", "{778ABFB2E-87B-48A2-8D33-675150FCF8A2}",
                          "{778ABFB2-E87B-48A2-8D33-675150FCF8A2}x", "{+78ABFB2-E87B-48A2-8D33-675150FCF8A2}",
                          "{ 78ABFB2-E87B-48A2-8D33-675150FCF8A2}"}) {
    GUID out = before;
    EXPECT_FALSE(ParseGuid(bad, out)) << bad;
    EXPECT_EQ(before, out) << "output changed by a failed parse of " << bad;
  }
  GUID bare{};
  EXPECT_TRUE(ParseGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2", bare, true));
  EXPECT_EQ(parsed, bare);
  // A non-ASCII unit that happens to truncate to a hex digit is not a digit.
  std::u16string sneaky = u"{778ABFB2-E87B-48A2-8D33-675150FCF8A2}";
  sneaky[1] = static_cast<char16_t>(0x0137);
  EXPECT_FALSE(ParseGuid(sneaky, wide));
}

TEST(Guid, WindowsEntryPoints) {
  OLECHAR buffer[39];
  EXPECT_EQ(0, StringFromGUID2(kDeviceEnum, buffer, 38));
  ASSERT_EQ(39, StringFromGUID2(kDeviceEnum, buffer, 39));
  EXPECT_EQ(std::u16string(u"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"), std::u16string(buffer));

  LPOLESTR text = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(kDeviceEnum, &text));
  CLSID back{};
  EXPECT_EQ(S_OK, CLSIDFromString(text, &back));
  EXPECT_EQ(kDeviceEnum, back);
  CoTaskMemFree(text);

  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(u"Vek.Camera", &back));
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(u"62BE5D10-60EB-11D0-BD3B-00A0C911CE86", &back));
  EXPECT_EQ(S_OK, CLSIDFromString(nullptr, &back));
  EXPECT_EQ(CLSID_NULL, back);
  EXPECT_EQ(E_INVALIDARG, IIDFromString(u"{nope}", &back));

  FailAllocationsAfter(0);
  EXPECT_EQ(E_OUTOFMEMORY, StringFromCLSID(kDeviceEnum, &text));
  EXPECT_EQ(nullptr, text);
  FailAllocationsAfter(-1);
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  std::unordered_set<GUID> seen;
  std::set<GUID> ordered;
  for (int i = 0; i < 200; ++i) {
    GUID guid{};
    ASSERT_EQ(S_OK, CoCreateGuid(&guid));
    EXPECT_EQ(0x4000, guid.Data3 & 0xF000);
    EXPECT_EQ(0x80, guid.Data4[0] & 0xC0);
    seen.insert(guid);
    ordered.insert(guid);
  }
  EXPECT_EQ(200u, seen.size());
  EXPECT_EQ(200u, ordered.size());
}

TEST(Guid, OrderIsFieldByField) {
  GUID a = kDeviceEnum, b = kDeviceEnum;
  EXPECT_FALSE(a < b);
  b.Data4[7] = 0x87;
  EXPECT_TRUE(a < b);
  b = kDeviceEnum;
  b.Data1 = 0x62BE5D0F;  // smaller Data1 wins even though its low byte is larger
  EXPECT_TRUE(b < a);
}

}  // namespace
