#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ComObject.h"
#include "platform/com/PropVariant.h"
#include "platform/com/TaskMemory.h"

using namespace platform::com;

namespace {

class Token : public ComObject<IUnknown> {
public:
  Token() = default;
};

TEST(PropVariant, CopiesAreDeepAndClearsFreeThem) {
  const GUID guid = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
  BYTE bytes[] = {9, 8, 7};
  auto* token = new Token;

  PROPVARIANT sources[4];
  for (auto& source : sources) PropVariantInit(&source);
  sources[0].vt = VT_I8;
  sources[0].hVal = -5;
  sources[1].vt = VT_CLSID;
  sources[1].puuid = const_cast<GUID*>(&guid);
  sources[2].vt = VT_VECTOR | VT_UI1;
  sources[2].caub = {3, bytes};
  sources[3].vt = VT_UNKNOWN;
  sources[3].punkVal = token->Unknown();

  PROPVARIANT copies[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(S_OK, PropVariantCopy(&copies[i], &sources[i])) << i;
  EXPECT_EQ(-5, copies[0].hVal);
  EXPECT_NE(sources[1].puuid, copies[1].puuid);
  EXPECT_EQ(guid, *copies[1].puuid);
  EXPECT_NE(bytes, copies[2].caub.pElems);
  bytes[0] = 0;
  EXPECT_EQ(3u, copies[2].caub.cElems);
  EXPECT_EQ(0, std::memcmp("\x09\x08\x07", copies[2].caub.pElems, 3));
  EXPECT_EQ(3u, token->AddRef());  // ours, the copy's, this one
  token->Release();

  for (auto& copy : copies) {
    ASSERT_EQ(S_OK, PropVariantClear(&copy));
    EXPECT_EQ(VT_EMPTY, copy.vt);
  }
  EXPECT_EQ(2u, token->AddRef());
  token->Release();
  token->Release();
}

TEST(PropVariant, RefusesTypesOutsideTheSubset) {
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_BSTR;
  PROPVARIANT copy;
  PropVariantInit(&copy);
  EXPECT_EQ(DISP_E_BADVARTYPE, PropVariantCopy(&copy, &value));
  EXPECT_EQ(VT_EMPTY, copy.vt);
  EXPECT_EQ(DISP_E_BADVARTYPE, PropVariantClear(&value));
  EXPECT_EQ(VT_BSTR, value.vt);
}

TEST(PropVariant, OutOfMemoryLeavesTheCopyEmpty) {
  GUID guid = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_CLSID;
  value.puuid = &guid;
  PROPVARIANT copy;
  PropVariantInit(&copy);
  FailAllocationsAfter(0);
  EXPECT_EQ(E_OUTOFMEMORY, PropVariantCopy(&copy, &value));
  FailAllocationsAfter(-1);
  EXPECT_EQ(VT_EMPTY, copy.vt);
}

}  // namespace
