#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ComObject.h"
#include "platform/mf/MfApi.h"

using namespace platform::mf;

namespace {

ComPtr<IMFMediaBuffer> MakeBuffer(DWORD inMaxLength) {
  ComPtr<IMFMediaBuffer> buffer;
  EXPECT_EQ(S_OK, MFCreateMemoryBuffer(inMaxLength, buffer.ReleaseAndGetAddressOf()));
  return buffer;
}

TEST(MfMemoryBuffer, LockGivesMaximumAndCurrentLength) {
  auto buffer = MakeBuffer(100);
  BYTE* data = nullptr;
  DWORD maxLength = 0;
  DWORD currentLength = 1;
  ASSERT_EQ(S_OK, buffer->Lock(&data, &maxLength, &currentLength));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) % 16);
  EXPECT_EQ(100u, maxLength);
  EXPECT_EQ(0u, currentLength);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, data[i]) << "byte " << i;
  std::memset(data, 0xAB, 100);
  ASSERT_EQ(S_OK, buffer->Unlock());

  ASSERT_EQ(S_OK, buffer->SetCurrentLength(60));
  EXPECT_EQ(E_INVALIDARG, buffer->SetCurrentLength(101));
  BYTE* again = nullptr;
  ASSERT_EQ(S_OK, buffer->Lock(&again, nullptr, &currentLength));
  EXPECT_EQ(data, again);
  EXPECT_EQ(60u, currentLength);
  EXPECT_EQ(0xAB, again[99]);
  ASSERT_EQ(S_OK, buffer->GetCurrentLength(&currentLength));
  EXPECT_EQ(60u, currentLength);
  ASSERT_EQ(S_OK, buffer->GetMaxLength(&maxLength));
  EXPECT_EQ(100u, maxLength);

  // Locks nest; one Unlock too many is refused.
  ASSERT_EQ(S_OK, buffer->Lock(&again, nullptr, nullptr));
  EXPECT_EQ(S_OK, buffer->Unlock());
  EXPECT_EQ(S_OK, buffer->Unlock());
  EXPECT_EQ(MF_E_INVALIDREQUEST, buffer->Unlock());
  EXPECT_EQ(E_POINTER, buffer->Lock(nullptr, nullptr, nullptr));

  // An empty buffer still locks.
  auto empty = MakeBuffer(0);
  ASSERT_EQ(S_OK, empty->Lock(&data, &maxLength, nullptr));
  EXPECT_NE(nullptr, data);
  EXPECT_EQ(0u, maxLength);
  empty->Unlock();
}

TEST(MfSample, TimesBuffersAndAttributes) {
  ComPtr<IMFSample> sample;
  ASSERT_EQ(S_OK, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  LONGLONG time = 7;
  EXPECT_EQ(MF_E_NO_SAMPLE_TIMESTAMP, sample->GetSampleTime(&time));
  EXPECT_EQ(0, time);
  EXPECT_EQ(MF_E_NO_SAMPLE_DURATION, sample->GetSampleDuration(&time));
  ASSERT_EQ(S_OK, sample->SetSampleTime(400000));
  ASSERT_EQ(S_OK, sample->SetSampleDuration(333667));
  ASSERT_EQ(S_OK, sample->GetSampleTime(&time));
  EXPECT_EQ(400000, time);
  ASSERT_EQ(S_OK, sample->GetSampleDuration(&time));
  EXPECT_EQ(333667, time);
  DWORD flags = 1;
  ASSERT_EQ(S_OK, sample->GetSampleFlags(&flags));
  EXPECT_EQ(0u, flags);

  auto first = MakeBuffer(64);
  auto second = MakeBuffer(32);
  first->SetCurrentLength(50);
  second->SetCurrentLength(20);
  ASSERT_EQ(S_OK, sample->AddBuffer(first.Get()));
  ASSERT_EQ(S_OK, sample->AddBuffer(second.Get()));
  EXPECT_EQ(E_INVALIDARG, sample->AddBuffer(nullptr));
  DWORD count = 0;
  ASSERT_EQ(S_OK, sample->GetBufferCount(&count));
  EXPECT_EQ(2u, count);
  DWORD total = 0;
  ASSERT_EQ(S_OK, sample->GetTotalLength(&total));
  EXPECT_EQ(70u, total);
  ComPtr<IMFMediaBuffer> got;
  ASSERT_EQ(S_OK, sample->GetBufferByIndex(1, got.ReleaseAndGetAddressOf()));
  EXPECT_EQ(second.Get(), got.Get());
  EXPECT_EQ(E_INVALIDARG, sample->GetBufferByIndex(2, got.ReleaseAndGetAddressOf()));
  EXPECT_EQ(nullptr, got.Get());
  ASSERT_EQ(S_OK, sample->RemoveBufferByIndex(0));
  ASSERT_EQ(S_OK, sample->GetBufferByIndex(0, got.ReleaseAndGetAddressOf()));
  EXPECT_EQ(second.Get(), got.Get());
  EXPECT_EQ(E_INVALIDARG, sample->RemoveBufferByIndex(1));
  ASSERT_EQ(S_OK, sample->RemoveAllBuffers());
  ASSERT_EQ(S_OK, sample->GetBufferCount(&count));
  EXPECT_EQ(0u, count);

  // A sample is an attribute store as well.
  const GUID key = MakeGuid("12345678-0000-0000-0000-000000000000");
  ASSERT_EQ(S_OK, sample->SetUINT32(key, 5));
  EXPECT_EQ(5u, MFGetAttributeUINT32(sample.Get(), key, 0));
}

TEST(MfSample, ObjectsGoWithTheirLastReference) {
  const long before = platform::com::LiveObjectCount();
  {
    ComPtr<IMFSample> sample;
    ASSERT_EQ(S_OK, MFCreateSample(sample.ReleaseAndGetAddressOf()));
    sample->AddBuffer(MakeBuffer(16).Get());
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(S_OK, MFCreateMediaType(type.ReleaseAndGetAddressOf()));
    const GUID key = MakeGuid("12345678-0000-0000-0000-000000000000");
    sample->SetUnknown(key, type.Get());
    EXPECT_EQ(before + 3, platform::com::LiveObjectCount());
  }
  EXPECT_EQ(before, platform::com::LiveObjectCount());
}

}  // namespace
