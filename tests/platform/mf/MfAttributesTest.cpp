#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/com/ComObject.h"
#include "platform/mf/MfApi.h"

using namespace platform::mf;

namespace {

constexpr GUID kKey = MakeGuid("0F0F0F0F-1111-2222-3333-444444444444");

class Token : public platform::com::ComObject<IUnknown> {
public:
  Token() = default;
};

ComPtr<IMFAttributes> MakeStore() {
  ComPtr<IMFAttributes> store;
  EXPECT_EQ(S_OK, MFCreateAttributes(store.ReleaseAndGetAddressOf(), 4));
  return store;
}

ComPtr<IMFMediaType> MakeType(const GUID& inMajor, const GUID& inSubtype) {
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(S_OK, MFCreateMediaType(type.ReleaseAndGetAddressOf()));
  if (inMajor != GUID_NULL) type->SetGUID(MF_MT_MAJOR_TYPE, inMajor);
  if (inSubtype != GUID_NULL) type->SetGUID(MF_MT_SUBTYPE, inSubtype);
  return type;
}

TEST(MfAttributes, EachKindRoundTripsAndIsReadOnlyAsItself) {
  auto store = MakeStore();
  const GUID guidKey = MakeGuid("00000001-0000-0000-0000-000000000001");
  const GUID intKey = MakeGuid("00000002-0000-0000-0000-000000000002");
  const GUID wideKey = MakeGuid("00000003-0000-0000-0000-000000000003");
  const GUID blobKey = MakeGuid("00000004-0000-0000-0000-000000000004");
  const GUID objectKey = MakeGuid("00000005-0000-0000-0000-000000000005");
  const GUID strideKey = MakeGuid("00000006-0000-0000-0000-000000000006");
  const UINT8 bytes[] = {1, 2, 3, 250};
  auto token = ComPtr<IUnknown>::Adopt((new Token)->Unknown());

  ASSERT_EQ(S_OK, store->SetGUID(guidKey, MFVideoFormat_NV12));
  ASSERT_EQ(S_OK, store->SetUINT32(intKey, 0xFFFFFFFFu));
  ASSERT_EQ(S_OK, store->SetUINT64(wideKey, 0x123456789ABCDEF0ull));
  ASSERT_EQ(S_OK, store->SetBlob(blobKey, bytes, sizeof bytes));
  ASSERT_EQ(S_OK, store->SetUnknown(objectKey, token.Get()));
  // A signed 32-bit value travels as its bits.
  ASSERT_EQ(S_OK, store->SetUINT32(strideKey, static_cast<UINT32>(-5756)));

  GUID guid{};
  UINT32 number = 0;
  UINT64 wide = 0;
  UINT32 size = 0;
  UINT8 read[8] = {};
  ComPtr<IUnknown> object;
  ASSERT_EQ(S_OK, store->GetGUID(guidKey, &guid));
  EXPECT_EQ(MFVideoFormat_NV12, guid);
  ASSERT_EQ(S_OK, store->GetUINT32(intKey, &number));
  EXPECT_EQ(0xFFFFFFFFu, number);
  ASSERT_EQ(S_OK, store->GetUINT64(wideKey, &wide));
  EXPECT_EQ(0x123456789ABCDEF0ull, wide);
  ASSERT_EQ(S_OK, store->GetBlobSize(blobKey, &size));
  EXPECT_EQ(4u, size);
  ASSERT_EQ(S_OK, store->GetBlob(blobKey, read, sizeof read, &size));
  EXPECT_EQ(0, std::memcmp(bytes, read, sizeof bytes));
  EXPECT_EQ(MF_E_BUFFERTOOSMALL, store->GetBlob(blobKey, read, 3, &size));
  ASSERT_EQ(S_OK, store->GetUnknown(objectKey, IID_IUnknown, object.ReleaseAndGetVoidAddress()));
  EXPECT_EQ(token.Get(), object.Get());
  EXPECT_EQ(S_OK, store->GetUINT32(strideKey, &number));
  EXPECT_EQ(-5756, static_cast<INT32>(number));

  // Each kind refuses to be read as another; absent keys are told apart from wrong kinds.
  EXPECT_EQ(MF_E_INVALIDTYPE, store->GetUINT32(guidKey, &number));
  EXPECT_EQ(MF_E_INVALIDTYPE, store->GetUINT64(intKey, &wide));
  EXPECT_EQ(MF_E_INVALIDTYPE, store->GetGUID(wideKey, &guid));
  EXPECT_EQ(MF_E_INVALIDTYPE, store->GetBlobSize(objectKey, &size));
  EXPECT_EQ(MF_E_INVALIDTYPE, store->GetUnknown(blobKey, IID_IUnknown, object.ReleaseAndGetVoidAddress()));
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, store->GetUINT32(kKey, &number));
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, store->GetItem(kKey, nullptr));
  EXPECT_EQ(S_OK, store->GetItem(objectKey, nullptr));

  MF_ATTRIBUTE_TYPE kind = MF_ATTRIBUTE_UINT32;
  const std::pair<GUID, MF_ATTRIBUTE_TYPE> kinds[] = {{guidKey, MF_ATTRIBUTE_GUID},    {intKey, MF_ATTRIBUTE_UINT32},
                                                     {wideKey, MF_ATTRIBUTE_UINT64},  {blobKey, MF_ATTRIBUTE_BLOB},
                                                     {objectKey, MF_ATTRIBUTE_IUNKNOWN}};
  for (const auto& [key, expected] : kinds) {
    ASSERT_EQ(S_OK, store->GetItemType(key, &kind));
    EXPECT_EQ(expected, kind);
  }
}

TEST(MfAttributes, StoredObjectsAreHeldUntilReplaced) {
  auto store = MakeStore();
  auto* token = new Token;
  ASSERT_EQ(S_OK, store->SetUnknown(kKey, token->Unknown()));
  EXPECT_EQ(3u, token->AddRef());  // ours, the store's, this one
  token->Release();
  ASSERT_EQ(S_OK, store->SetUINT32(kKey, 1));
  EXPECT_EQ(2u, token->AddRef());
  token->Release();
  token->Release();
}

TEST(MfAttributes, ItemsKeepTheOrderTheyWereFirstSetIn) {
  auto store = MakeStore();
  const GUID a = MakeGuid("AAAAAAAA-0000-0000-0000-000000000000");
  const GUID b = MakeGuid("BBBBBBBB-0000-0000-0000-000000000000");
  const GUID c = MakeGuid("CCCCCCCC-0000-0000-0000-000000000000");
  store->SetUINT32(b, 1);
  store->SetUINT32(a, 2);
  store->SetUINT32(c, 3);
  store->SetUINT64(a, 4);  // replaced in place
  store->DeleteItem(c);
  store->DeleteItem(kKey);  // absent: nothing to do

  UINT32 count = 0;
  ASSERT_EQ(S_OK, store->GetCount(&count));
  ASSERT_EQ(2u, count);
  GUID key{};
  ScopedPropVariant value;
  ASSERT_EQ(S_OK, store->GetItemByIndex(0, &key, value.Get()));
  EXPECT_EQ(b, key);
  EXPECT_EQ(VT_UI4, value->vt);
  ScopedPropVariant second;
  ASSERT_EQ(S_OK, store->GetItemByIndex(1, &key, second.Get()));
  EXPECT_EQ(a, key);
  EXPECT_EQ(VT_UI8, second->vt);
  EXPECT_EQ(4u, second->uhVal);
  EXPECT_EQ(E_INVALIDARG, store->GetItemByIndex(2, &key, nullptr));

  // Copies keep the order and add to what the destination has.
  auto copy = MakeStore();
  copy->SetUINT32(kKey, 9);
  ASSERT_EQ(S_OK, store->CopyAllItems(copy.Get()));
  ASSERT_EQ(S_OK, copy->GetCount(&count));
  EXPECT_EQ(3u, count);
  ASSERT_EQ(S_OK, copy->GetItemByIndex(2, &key, nullptr));
  EXPECT_EQ(a, key);

  ASSERT_EQ(S_OK, store->DeleteAllItems());
  ASSERT_EQ(S_OK, store->GetCount(&count));
  EXPECT_EQ(0u, count);
}

TEST(MfAttributes, ItemsTravelAsPropVariants) {
  auto store = MakeStore();
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_I4;
  EXPECT_EQ(MF_E_INVALIDTYPE, store->SetItem(kKey, &value));
  GUID subtype = MFVideoFormat_YUY2;
  value.vt = VT_CLSID;
  value.puuid = &subtype;
  ASSERT_EQ(S_OK, store->SetItem(kKey, &value));
  BOOL equal = FALSE;
  ASSERT_EQ(S_OK, store->CompareItem(kKey, &value, &equal));
  EXPECT_TRUE(equal);
  subtype = MFVideoFormat_NV12;
  ASSERT_EQ(S_OK, store->CompareItem(kKey, &value, &equal));
  EXPECT_FALSE(equal);

  ScopedPropVariant read;
  ASSERT_EQ(S_OK, store->GetItem(kKey, read.Get()));
  ASSERT_EQ(VT_CLSID, read->vt);
  EXPECT_EQ(MFVideoFormat_YUY2, *read->puuid);
}

TEST(MfAttributes, ComparesByMatchType) {
  const GUID a = MakeGuid("AAAAAAAA-0000-0000-0000-000000000000");
  const GUID b = MakeGuid("BBBBBBBB-0000-0000-0000-000000000000");
  const GUID c = MakeGuid("CCCCCCCC-0000-0000-0000-000000000000");
  auto ours = MakeStore();
  auto theirs = MakeStore();
  ours->SetUINT32(a, 1);
  ours->SetUINT32(b, 2);
  theirs->SetUINT32(b, 2);
  theirs->SetUINT32(a, 1);
  theirs->SetUINT32(c, 3);
  struct Case {
    MF_ATTRIBUTES_MATCH_TYPE mType;
    bool mEqual;
  };
  // Ours is a subset of theirs, in another order.
  for (const Case& check : {Case{MF_ATTRIBUTES_MATCH_OUR_ITEMS, true}, Case{MF_ATTRIBUTES_MATCH_THEIR_ITEMS, false},
                            Case{MF_ATTRIBUTES_MATCH_ALL_ITEMS, false}, Case{MF_ATTRIBUTES_MATCH_INTERSECTION, true},
                            Case{MF_ATTRIBUTES_MATCH_SMALLER, true}}) {
    BOOL equal = !check.mEqual;
    ASSERT_EQ(S_OK, ours->Compare(theirs.Get(), check.mType, &equal));
    EXPECT_EQ(check.mEqual, equal != FALSE) << "match type " << check.mType;
  }
  // A shared key with another value breaks every kind of match.
  theirs->SetUINT64(a, 1);
  for (auto type : {MF_ATTRIBUTES_MATCH_OUR_ITEMS, MF_ATTRIBUTES_MATCH_INTERSECTION, MF_ATTRIBUTES_MATCH_SMALLER}) {
    BOOL equal = TRUE;
    ASSERT_EQ(S_OK, ours->Compare(theirs.Get(), type, &equal));
    EXPECT_FALSE(equal) << "match type " << type;
  }
  BOOL equal = FALSE;
  ASSERT_EQ(S_OK, ours->Compare(ours.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &equal));
  EXPECT_TRUE(equal);
}

TEST(MfAttributes, PackedPairsAndVideoAreas) {
  auto type = MakeType(MFMediaType_Video, MFVideoFormat_NV12);
  ASSERT_EQ(S_OK, MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, 1920, 1080));
  UINT64 packed = 0;
  ASSERT_EQ(S_OK, type->GetUINT64(MF_MT_FRAME_SIZE, &packed));
  EXPECT_EQ((1920ull << 32) | 1080ull, packed);
  UINT32 numerator = 0;
  UINT32 denominator = 0;
  ASSERT_EQ(S_OK, MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30000, 1001));
  ASSERT_EQ(S_OK, MFGetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, &numerator, &denominator));
  EXPECT_EQ(30000u, numerator);
  EXPECT_EQ(1001u, denominator);
  EXPECT_EQ(7u, MFGetAttributeUINT32(type.Get(), MF_MT_PAN_SCAN_ENABLED, 7));

  // The aperture blob: X offset (fraction, value), Y offset, width and height, 16 bytes.
  MFVideoArea area{};
  area.OffsetX.value = -2;
  area.OffsetY = {0x8000, 4};
  area.Area = {1920, 1080};
  ASSERT_EQ(S_OK, type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof area));
  UINT8 raw[16] = {};
  ASSERT_EQ(S_OK, type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, raw, sizeof raw, nullptr));
  const UINT8 expected[16] = {0, 0, 0xFE, 0xFF, 0, 0x80, 4, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, raw, sizeof raw));
}

TEST(MfMediaType, MajorTypeAndCompression) {
  GUID major{};
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, MakeType(GUID_NULL, GUID_NULL)->GetMajorType(&major));
  ASSERT_EQ(S_OK, MakeType(MFMediaType_Audio, MFAudioFormat_PCM)->GetMajorType(&major));
  EXPECT_EQ(MFMediaType_Audio, major);

  struct Case {
    GUID mSubtype;
    int mCompressedFlag;   // -1: not set
    int mIndependentFlag;  // -1: not set
    BOOL mCompressed;
  };
  const Case cases[] = {
      {MFVideoFormat_NV12, -1, -1, FALSE},  {MFVideoFormat_RGB32, -1, -1, FALSE}, {MFAudioFormat_PCM, -1, -1, FALSE},
      {MFVideoFormat_H264, -1, -1, TRUE},   {GUID_NULL, -1, -1, TRUE},           {MFVideoFormat_H264, 0, -1, FALSE},
      {MFVideoFormat_NV12, 1, -1, TRUE},    {MFVideoFormat_MJPG, -1, 1, FALSE},   {MFVideoFormat_NV12, -1, 0, TRUE},
      {MFVideoFormat_NV12, 0, 0, FALSE},
  };
  for (const Case& check : cases) {
    auto type = MakeType(MFMediaType_Video, check.mSubtype);
    if (check.mCompressedFlag >= 0) type->SetUINT32(MF_MT_COMPRESSED, check.mCompressedFlag);
    if (check.mIndependentFlag >= 0) type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, check.mIndependentFlag);
    BOOL compressed = !check.mCompressed;
    ASSERT_EQ(S_OK, type->IsCompressedFormat(&compressed));
    EXPECT_EQ(check.mCompressed, compressed) << platform::com::GuidToString(check.mSubtype) << " "
                                             << check.mCompressedFlag << " " << check.mIndependentFlag;
  }
}

TEST(MfMediaType, EqualityIsToldPartByPart) {
  constexpr DWORD kAll = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                         MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
  auto base = [] {
    auto type = MakeType(MFMediaType_Video, MFVideoFormat_NV12);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, 640, 480);
    return type;
  };
  const UINT8 userData[] = {1, 2};
  const UINT8 otherUserData[] = {1, 3};
  struct Case {
    const char* mName;
    std::function<void(IMFMediaType*)> mChange;
    DWORD mFlags;
  };
  const Case cases[] = {
      {"same", [](IMFMediaType*) {}, kAll},
      {"more items", [](IMFMediaType* t) { MFSetAttributeRatio(t, MF_MT_FRAME_RATE, 30, 1); }, kAll},
      {"fewer items", [](IMFMediaType* t) { t->DeleteItem(MF_MT_FRAME_SIZE); }, kAll},
      {"other size", [](IMFMediaType* t) { MFSetAttributeSize(t, MF_MT_FRAME_SIZE, 640, 360); },
       kAll & ~MF_MEDIATYPE_EQUAL_FORMAT_DATA},
      {"other subtype", [](IMFMediaType* t) { t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_YUY2); },
       MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA},
      {"other major", [](IMFMediaType* t) { t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio); },
       MF_MEDIATYPE_EQUAL_FORMAT_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA},
      {"no subtype", [](IMFMediaType* t) { t->DeleteItem(MF_MT_SUBTYPE); },
       kAll & ~MF_MEDIATYPE_EQUAL_FORMAT_TYPES},
      // User data counts only in its own bit.
      {"user data", [&](IMFMediaType* t) { t->SetBlob(MF_MT_USER_DATA, userData, 2); },
       kAll & ~MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA},
  };
  for (const Case& check : cases) {
    auto ours = base();
    auto theirs = base();
    check.mChange(theirs.Get());
    DWORD flags = 0;
    EXPECT_EQ(check.mFlags == kAll ? S_OK : S_FALSE, ours->IsEqual(theirs.Get(), &flags)) << check.mName;
    EXPECT_EQ(check.mFlags, flags) << check.mName;
  }
  // Different user data on both sides, everything else alike.
  auto ours = base();
  auto theirs = base();
  ours->SetBlob(MF_MT_USER_DATA, userData, 2);
  theirs->SetBlob(MF_MT_USER_DATA, otherUserData, 2);
  DWORD flags = 0;
  EXPECT_EQ(S_FALSE, ours->IsEqual(theirs.Get(), &flags));
  EXPECT_EQ(kAll & ~MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA, flags);

  EXPECT_EQ(E_INVALIDARG, ours->IsEqual(nullptr, &flags));
  EXPECT_EQ(E_POINTER, ours->IsEqual(theirs.Get(), nullptr));
}

}  // namespace
