#include <gtest/gtest.h>

#include "platform/com/NtStatus.h"

using namespace platform::com;

namespace {

TEST(ResultCodes, ValuesTheCallersCompareWith) {
  EXPECT_EQ(0x80004005u, static_cast<uint32_t>(E_FAIL));
  EXPECT_EQ(1, S_FALSE);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_OUTOFMEMORY));
  EXPECT_EQ(0x800700EAu, static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_MORE_DATA)));
  EXPECT_EQ(0x80070002u, static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(S_OK, HRESULT_FROM_WIN32(ERROR_SUCCESS));
  // A value that already is an HRESULT passes through.
  EXPECT_EQ(E_FAIL, HRESULT_FROM_WIN32(static_cast<DWORD>(E_FAIL)));
  EXPECT_EQ(FACILITY_WIN32, HRESULT_FACILITY(E_INVALIDARG));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, HRESULT_CODE(E_INVALIDARG));
}

TEST(ResultCodes, DriverStatusAsSeenByUserModeCallers) {
  struct Case {
    NTSTATUS status;
    uint32_t hresult;
  };
  const Case cases[] = {
      {STATUS_SUCCESS, 0},
      {STATUS_BUFFER_OVERFLOW, 0x800700EA},
      {STATUS_BUFFER_TOO_SMALL, 0x8007007A},
      {STATUS_INVALID_PARAMETER, 0x80070057},
      {STATUS_INVALID_PARAMETER_1, 0x80070057},
      {STATUS_UNSUCCESSFUL, 0x8007001F},
      {STATUS_NO_MEMORY, 0x80070008},
      {STATUS_NOT_FOUND, 0x80070490},
      {STATUS_PROPSET_NOT_FOUND, 0x80070492},
      {STATUS_NO_MATCH, 0x80070491},
      {MakeNtStatus(0xC0001234), 0x8007001F},  // unknown failure: generic
      {0x00000001, 0},                         // informational: success
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hresult, static_cast<uint32_t>(HResultFromNtStatus(c.status)))
        << std::hex << static_cast<uint32_t>(c.status);
  }
}

}  // namespace
