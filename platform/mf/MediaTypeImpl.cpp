#include "platform/mf/MediaTypeImpl.h"

#include <algorithm>
#include <array>

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfGuids.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

namespace {

// The subtypes the layer knows as uncompressed, for types that say neither way.
constexpr std::array kUncompressedSubtypes = {
    MFVideoFormat_RGB32, MFVideoFormat_ARGB32, MFVideoFormat_RGB24, MFVideoFormat_RGB555,
    MFVideoFormat_RGB565, MFVideoFormat_RGB8, MFVideoFormat_YUY2, MFVideoFormat_UYVY,
    MFVideoFormat_YV12, MFVideoFormat_NV12, MFVideoFormat_I420, MFVideoFormat_IYUV,
    MFVideoFormat_AYUV, MFAudioFormat_PCM, MFAudioFormat_Float,
};

// Whether one key holds equal values in both, or is absent from both.
bool SameItem(const AttributeStore::Items& inA, const AttributeStore::Items& inB, REFGUID inKey) {
  auto find = [&](const AttributeStore::Items& inItems) -> const AttributeStore::Value* {
    for (const auto& [key, value] : inItems) {
      if (key == inKey) return &value;
    }
    return nullptr;
  };
  const AttributeStore::Value* a = find(inA);
  const AttributeStore::Value* b = find(inB);
  if (a == nullptr || b == nullptr) return a == b;
  return AttributeStore::Equal(*a, *b);
}

}  // namespace

HRESULT MediaTypeImpl::GetMajorType(GUID* outMajorType) {
  if (outMajorType == nullptr) return E_POINTER;
  *outMajorType = GUID_NULL;
  VEK_MF_INJECTION_POINT("IMFMediaType::GetMajorType");
  return mAttributes.GetGUID(MF_MT_MAJOR_TYPE, outMajorType);
}

HRESULT MediaTypeImpl::IsCompressedFormat(BOOL* outCompressed) {
  if (outCompressed == nullptr) return E_POINTER;
  *outCompressed = FALSE;
  VEK_MF_INJECTION_POINT("IMFMediaType::IsCompressedFormat");
  UINT32 flag = 0;
  if (SUCCEEDED(mAttributes.GetUINT32(MF_MT_COMPRESSED, &flag))) {
    *outCompressed = flag != 0 ? TRUE : FALSE;
    return S_OK;
  }
  if (SUCCEEDED(mAttributes.GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &flag))) {
    *outCompressed = flag == 0 ? TRUE : FALSE;
    return S_OK;
  }
  GUID subtype{};
  const bool known = SUCCEEDED(mAttributes.GetGUID(MF_MT_SUBTYPE, &subtype)) &&
                     std::find(kUncompressedSubtypes.begin(), kUncompressedSubtypes.end(), subtype) !=
                         kUncompressedSubtypes.end();
  *outCompressed = known ? FALSE : TRUE;
  return S_OK;
}

HRESULT MediaTypeImpl::IsEqual(IMFMediaType* inOther, DWORD* outFlags) {
  if (outFlags == nullptr) return E_POINTER;
  *outFlags = 0;
  if (inOther == nullptr) return E_INVALIDARG;
  VEK_MF_INJECTION_POINT("IMFMediaType::IsEqual");
  AttributeStore::Items theirs;
  HRESULT result = AttributeStore::ReadItems(inOther, theirs);
  if (FAILED(result)) return result;
  const AttributeStore::Items ours = mAttributes.Snapshot();

  DWORD flags = 0;
  if (SameItem(ours, theirs, MF_MT_MAJOR_TYPE)) flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
  if (SameItem(ours, theirs, MF_MT_SUBTYPE)) flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
  auto counted = [](const AttributeStore::Items& inItems) {
    return std::count_if(inItems.begin(), inItems.end(),
                         [](const auto& inItem) { return inItem.first != MF_MT_USER_DATA; });
  };
  const bool formatData = counted(ours) <= counted(theirs)
                              ? AttributeStore::Contains(theirs, ours, &MF_MT_USER_DATA)
                              : AttributeStore::Contains(ours, theirs, &MF_MT_USER_DATA);
  if (formatData) flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
  if (SameItem(ours, theirs, MF_MT_USER_DATA)) flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
  *outFlags = flags;
  return flags == 0xF ? S_OK : S_FALSE;
}

}  // namespace platform::mf
