#include "vek/MBString.h"

#include "platform/com/TaskMemory.h"

#include <gtest/gtest.h>

using vek::MBString;
namespace com = platform::com;

namespace {

TEST(MBStringBstr, AllocSysStringHoldsTheUtf16Text) {
  const long before = com::LiveStringCount();
  com::BSTR text = MBString(u"caf\u00E9 \xD83D\xDE00").AllocSysString();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(com::SysStringLen(text), 7u);
  EXPECT_EQ(com::SysStringByteLen(text), 14u);
  EXPECT_EQ(std::u16string(text, com::SysStringLen(text)), u"caf\u00E9 \xD83D\xDE00");
  EXPECT_EQ(text[7], u'\0');
  com::SysFreeString(text);

  com::BSTR empty = MBString().AllocSysString();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(com::SysStringLen(empty), 0u);
  com::SysFreeString(empty);
  // The temporary string is freed as well.
  EXPECT_EQ(com::LiveStringCount(), before);
}

TEST(MBStringBstr, FailedAllocationThrowsOutOfMemory) {
  const MBString text("abc");
  for (const int allowed : {0, 1}) {
    const long before = com::LiveStringCount();
    com::FailAllocationsAfter(allowed);
    try {
      com::SysFreeString(text.AllocSysString());
      ADD_FAILURE() << "no throw after " << allowed;
    } catch (const vek::BstrAllocationError& error) {
      EXPECT_EQ(error.GetResult(), com::E_OUTOFMEMORY);
    }
    com::FailAllocationsAfter(-1);
    EXPECT_EQ(com::LiveStringCount(), before) << allowed;
  }
}

}  // namespace
