// Global memory blocks, memory streams over them, and objects saved into streams with their class.
#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/MemoryStream.h"
#include "platform/com/OleStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform::com {
namespace {

std::string ReadAll(IStream* inStream) {
  inStream->Seek(0, STREAM_SEEK_SET, nullptr);
  std::string text(64, '\0');
  ULONG read = 0;
  inStream->Read(text.data(), ULONG(text.size()), &read);
  text.resize(read);
  return text;
}

TEST(MemoryStreamTest, NewBlockGrowsWithWritesAndKeepsItsOwnSize) {
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("hello", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  // A write past the end leaves a gap and moves the end.
  ASSERT_EQ(stream->Seek(2, STREAM_SEEK_END, nullptr), S_OK);
  ASSERT_EQ(stream->Write("!", 1, nullptr), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.cbSize, 8u);
  EXPECT_EQ(stat.type, STGTY_STREAM);

  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &block), S_OK);
  ASSERT_GE(GlobalSize(block), 8u);
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);
  EXPECT_EQ(bytes[7], '!');
  GlobalUnlock(block);

  // Reading at the end is short, not an error; seeking before the start is.
  ULONGLONG position = 0;
  ASSERT_EQ(stream->Seek(-3, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 5u);
  char tail[8] = {};
  ULONG read = 0;
  EXPECT_EQ(stream->Read(tail, 8, &read), S_FALSE);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(stream->Seek(-9, STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);

  ASSERT_EQ(stream->SetSize(4), S_OK);
  EXPECT_EQ(ReadAll(stream.Get()), "hell");

  // A stream that is not ours has no block.
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &block), E_INVALIDARG);
}

TEST(MemoryStreamTest, FixedBlockIsReadInPlaceNeverGrownAndOutlivesItsStream) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 3);
  ASSERT_NE(block, nullptr);
  // A fixed block's handle is its address.
  EXPECT_EQ(GlobalLock(block), block);
  std::memcpy(block, "abc", 3);
  GlobalUnlock(block);
  {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, stream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), "abc");
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
    EXPECT_EQ(stream->Write("d", 1, nullptr), STG_E_MEDIUMFULL);
  }
  EXPECT_EQ(GlobalSize(block), 3u);
  EXPECT_EQ(GlobalFree(block), nullptr);
  // Freed and unknown handles are refused, not used.
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GlobalLock(block), nullptr);
  ComPtr<IStream> stale;
  EXPECT_EQ(CreateStreamOnHGlobal(block, FALSE, stale.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

// An object that saves one number.
constexpr CLSID kNumberClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E40");

class SavedNumber : public ComObject<IPersistStream> {
public:
  explicit SavedNumber(int32_t inValue = 0) : mValue(inValue) {}
  HRESULT GetClassID(CLSID* outClassId) override {
    *outClassId = kNumberClsid;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* inStream) override {
    ULONG read = 0;
    return SUCCEEDED(inStream->Read(&mValue, 4, &read)) && read == 4 ? S_OK : E_FAIL;
  }
  HRESULT Save(IStream* inStream, BOOL) override { return inStream->Write(&mValue, 4, nullptr); }
  HRESULT GetSizeMax(ULONGLONG* outSize) override {
    *outSize = 4;
    return S_OK;
  }
  int32_t mValue;
};

TEST(OleStreamTest, SavedObjectsComeBackAsTheirClassWithTheirContent) {
  RegisterClass(kNumberClsid, [](REFIID inIid, void** outObject) {
    auto* object = new SavedNumber;
    const HRESULT hr = object->QueryInterface(inIid, outObject);
    object->Release();
    return hr;
  });
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<SavedNumber> original = ComPtr<SavedNumber>::Adopt(new SavedNumber(0x1234));
  ASSERT_EQ(OleSaveToStream(original.Get(), stream.Get()), S_OK);
  STATSTG stat{};
  stream->Stat(&stat, 0);
  EXPECT_EQ(stat.cbSize, 20u);  // class id, then the content

  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  ComPtr<IPersistStream> loaded;
  ASSERT_EQ(OleLoadFromStream(stream.Get(), IPersistStream::kIid, reinterpret_cast<void**>(loaded.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(static_cast<SavedNumber*>(loaded.Get())->mValue, 0x1234);

  // A stream cut inside the class id, the null class and an unknown class give errors.
  ComPtr<IStream> cut;
  CreateStreamOnHGlobal(nullptr, TRUE, cut.ReleaseAndGetAddressOf());
  cut->Write(&kNumberClsid, 10, nullptr);
  cut->Seek(0, STREAM_SEEK_SET, nullptr);
  void* object = nullptr;
  EXPECT_EQ(OleLoadFromStream(cut.Get(), IPersistStream::kIid, &object), STG_E_READFAULT);
  ComPtr<IStream> empty;
  CreateStreamOnHGlobal(nullptr, TRUE, empty.ReleaseAndGetAddressOf());
  ASSERT_EQ(OleSaveToStream(nullptr, empty.Get()), S_OK);
  empty->Seek(0, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(OleLoadFromStream(empty.Get(), IPersistStream::kIid, &object), REGDB_E_CLASSNOTREG);
  UnregisterClass(kNumberClsid);
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  EXPECT_TRUE(FAILED(OleLoadFromStream(stream.Get(), IPersistStream::kIid, &object)));
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace platform::com
