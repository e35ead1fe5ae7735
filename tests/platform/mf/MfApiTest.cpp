#include <gtest/gtest.h>

#include <set>

#include "platform/mf/MfApi.h"

using namespace platform::mf;

namespace {

TEST(MfStride, BitmapRowsOfEachFormat) {
  // Packed rows: width x bytes per pixel rounded up to 4 bytes; planar 4:2:0 rows: the width.
  struct Case {
    DWORD mFormat;
    DWORD mWidth;
    LONG mStride;
  };
  const Case cases[] = {
      {MFVideoFormat_RGB24.Data1, 1918, 5756}, {MFVideoFormat_RGB24.Data1, 1920, 5760},
      {MFVideoFormat_RGB32.Data1, 641, 2564},  {MFVideoFormat_ARGB32.Data1, 3, 12},
      {MFVideoFormat_RGB565.Data1, 3, 8},      {MFVideoFormat_RGB555.Data1, 2, 4},
      {MFVideoFormat_RGB8.Data1, 5, 8},        {MFVideoFormat_YUY2.Data1, 640, 1280},
      {MFVideoFormat_UYVY.Data1, 2, 4},        {MFVideoFormat_AYUV.Data1, 10, 40},
      {MFVideoFormat_NV12.Data1, 1920, 1920},  {MFVideoFormat_YV12.Data1, 1919, 1919},
      {MFVideoFormat_I420.Data1, 7, 7},        {MFVideoFormat_RGB24.Data1, 0, 0},
  };
  for (const Case& check : cases) {
    LONG stride = -1;
    ASSERT_EQ(S_OK, MFGetStrideForBitmapInfoHeader(check.mFormat, check.mWidth, &stride)) << check.mFormat;
    EXPECT_EQ(check.mStride, stride) << check.mFormat << " x " << check.mWidth;
  }
  LONG stride = -1;
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE, MFGetStrideForBitmapInfoHeader(MFVideoFormat_H264.Data1, 640, &stride));
  EXPECT_EQ(0, stride);
  EXPECT_EQ(E_INVALIDARG, MFGetStrideForBitmapInfoHeader(MFVideoFormat_RGB32.Data1, 0x80000000u, &stride));
  EXPECT_EQ(E_POINTER, MFGetStrideForBitmapInfoHeader(MFVideoFormat_RGB32.Data1, 4, nullptr));
}

TEST(MfCodes, TheTableNamesDistinctFailures) {
  std::set<HRESULT> seen;
#define VEK_MF_CHECK_CODE(inName, inValue)                         \
  EXPECT_TRUE(FAILED(inName)) << #inName;                          \
  EXPECT_TRUE(seen.insert(inName).second) << #inName " repeats";   \
  EXPECT_STREQ(#inName, MfResultName(inName));
  VEK_MF_RESULT_CODES(VEK_MF_CHECK_CODE)
#undef VEK_MF_CHECK_CODE
  EXPECT_EQ(nullptr, MfResultName(S_OK));
  EXPECT_EQ(nullptr, MfResultName(E_FAIL));
}

TEST(MfSubtypes, CarryTheirFormatCodeInTheirFirstBits) {
  EXPECT_EQ(MakeGuid("00000016-0000-0010-8000-00AA00389B71"), MFVideoFormat_RGB32);
  EXPECT_EQ(MakeGuid("3231564E-0000-0010-8000-00AA00389B71"), MFVideoFormat_NV12);
  EXPECT_EQ(MakeGuid("73646976-0000-0010-8000-00AA00389B71"), MFMediaType_Video);
  EXPECT_NE(MFVideoFormat_I420, MFVideoFormat_IYUV);
}

class MfFailureInjection : public ::testing::Test {
protected:
  void TearDown() override { ClearInjectedFailures(); }
};

TEST_F(MfFailureInjection, FailsTheNamedCallAfterTheSkippedOnes) {
  InjectFailure("MFCreateSample", E_OUTOFMEMORY, 2, 1);
  ComPtr<IMFSample> sample;
  EXPECT_EQ(S_OK, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  EXPECT_EQ(E_OUTOFMEMORY, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  EXPECT_EQ(nullptr, sample.Get());
  EXPECT_EQ(E_OUTOFMEMORY, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  EXPECT_EQ(S_OK, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  // Other calls are left alone.
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(S_OK, MFCreateMediaType(type.ReleaseAndGetAddressOf()));
}

TEST_F(MfFailureInjection, AnInjectedSuccessHandsOutNothing) {
  ScopedInjectedFailure noQueue("MFCreateEventQueue", S_OK);
  ComPtr<IMFMediaEventQueue> queue;
  EXPECT_EQ(S_OK, MFCreateEventQueue(queue.ReleaseAndGetAddressOf()));
  EXPECT_EQ(nullptr, queue.Get());
  EXPECT_EQ(S_OK, MFCreateEventQueue(queue.ReleaseAndGetAddressOf()));
  EXPECT_EQ(nullptr, queue.Get());
}

TEST_F(MfFailureInjection, ObjectMethodsFailUntilTheScopeEnds) {
  ComPtr<IMFMediaBuffer> buffer;
  ASSERT_EQ(S_OK, MFCreateMemoryBuffer(16, buffer.ReleaseAndGetAddressOf()));
  ComPtr<IMFSample> sample;
  ASSERT_EQ(S_OK, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  sample->AddBuffer(buffer.Get());
  {
    ScopedInjectedFailure lock("IMFMediaBuffer::Lock", E_FAIL);
    ScopedInjectedFailure fetch("IMFSample::GetBufferByIndex", MF_E_NOT_AVAILABLE, 1);
    BYTE* data = reinterpret_cast<BYTE*>(1);
    DWORD length = 5;
    EXPECT_EQ(E_FAIL, buffer->Lock(&data, &length, &length));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, length);
    EXPECT_EQ(E_FAIL, buffer->Lock(&data, nullptr, nullptr));
    ComPtr<IMFMediaBuffer> got;
    EXPECT_EQ(MF_E_NOT_AVAILABLE, sample->GetBufferByIndex(0, got.ReleaseAndGetAddressOf()));
    EXPECT_EQ(S_OK, sample->GetBufferByIndex(0, got.ReleaseAndGetAddressOf()));
  }
  BYTE* data = nullptr;
  EXPECT_EQ(S_OK, buffer->Lock(&data, nullptr, nullptr));
  EXPECT_EQ(S_OK, buffer->Unlock());
}

TEST(MfFactories, RefuseNullOutputs) {
  EXPECT_EQ(E_POINTER, MFCreateAttributes(nullptr, 0));
  EXPECT_EQ(E_POINTER, MFCreateMediaType(nullptr));
  EXPECT_EQ(E_POINTER, MFCreateMediaEvent(MEUnknown, GUID_NULL, S_OK, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, MFCreateMemoryBuffer(4, nullptr));
  EXPECT_EQ(E_POINTER, MFCreateSample(nullptr));
  EXPECT_EQ(E_POINTER, MFCreateEventQueue(nullptr));
  EXPECT_EQ(E_POINTER, MFCreateAsyncResult(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, MFCreatePresentationClock(nullptr));
  EXPECT_EQ(E_POINTER, MFCreateSystemTimeSource(nullptr));
  EXPECT_EQ(E_POINTER, MFAllocateWorkQueue(nullptr));
  // An event refuses a value outside the PROPVARIANT subset.
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_BSTR;
  ComPtr<IMFMediaEvent> event;
  EXPECT_EQ(DISP_E_BADVARTYPE, MFCreateMediaEvent(MEUnknown, GUID_NULL, S_OK, &value, event.ReleaseAndGetAddressOf()));
  // Services come through IMFGetService only.
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(S_OK, MFCreateMediaType(type.ReleaseAndGetAddressOf()));
  ComPtr<IUnknown> service;
  EXPECT_EQ(MF_E_UNSUPPORTED_SERVICE,
            MFGetService(type.Get(), MF_RATE_CONTROL_SERVICE, IID_IUnknown, reinterpret_cast<void**>(service.ReleaseAndGetAddressOf())));
}

}  // namespace
