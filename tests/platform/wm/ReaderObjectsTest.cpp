// The reader's small objects and the reader before anything is opened: sample buffers and their
// properties, the format table's layouts and format blocks, media types handed out, header attribute
// queries, the stream clock's arithmetic, the reader's interfaces, states and injected failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/wm/HeaderAttributes.h"
#include "platform/wm/MediaTypeRecord.h"
#include "platform/wm/OutputMediaProps.h"
#include "platform/wm/ReaderScript.h"
#include "platform/wm/SampleBuffer.h"
#include "platform/wm/StreamClock.h"
#include "platform/wm/VideoFormats.h"
#include "platform/wm/WMInterfaces.h"
#include "platform/wm/WideText.h"

namespace {

using namespace platform::wm;
using platform::com::ComPtr;
using platform::com::IidOf;

// ---------------------------------------------------------------------------------------------
// Sample buffers

TEST(SampleBuffer, LengthStaysWithinTheMaximum) {
  auto pool = std::make_shared<SamplePool>();
  ComPtr<SampleBuffer> buffer = ComPtr<SampleBuffer>::Adopt(SampleBuffer::Create(pool, 100));
  ASSERT_TRUE(buffer);
  DWORD length = 0, maximum = 0;
  BYTE* data = nullptr;
  EXPECT_EQ(S_OK, buffer->GetLength(&length));
  EXPECT_EQ(S_OK, buffer->GetMaxLength(&maximum));
  EXPECT_EQ(100u, length);
  EXPECT_EQ(100u, maximum);
  EXPECT_EQ(E_INVALIDARG, buffer->SetLength(101));
  EXPECT_EQ(S_OK, buffer->SetLength(100));
  EXPECT_EQ(S_OK, buffer->SetLength(7));
  EXPECT_EQ(S_OK, buffer->GetBufferAndLength(&data, &length));
  EXPECT_NE(nullptr, data);
  EXPECT_EQ(7u, length);
  EXPECT_EQ(E_POINTER, buffer->GetLength(nullptr));
  EXPECT_EQ(E_POINTER, buffer->GetBuffer(nullptr));
  EXPECT_EQ(E_POINTER, buffer->GetBufferAndLength(&data, nullptr));
  EXPECT_EQ(E_NOTIMPL, buffer->GetSampleProperties(0, nullptr));
}

TEST(SampleBuffer, PropertiesAnswerByIdentifierAndSize) {
  auto pool = std::make_shared<SamplePool>();
  ComPtr<SampleBuffer> buffer = ComPtr<SampleBuffer>::Adopt(SampleBuffer::Create(pool, 16));
  BYTE value[2] = {9, 9};
  DWORD size = 2;
  EXPECT_EQ(NS_E_UNSUPPORTED_PROPERTY, buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, value, &size));
  EXPECT_EQ(E_POINTER, buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, value, nullptr));
  BYTE aspect[2] = {4, 3};
  ASSERT_EQ(S_OK, buffer->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect, 2));
  size = 1;
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, value, &size));
  EXPECT_EQ(2u, size);
  size = 0;
  EXPECT_EQ(S_OK, buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, nullptr, &size));
  EXPECT_EQ(2u, size);
  size = 2;
  EXPECT_EQ(S_OK, buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, value, &size));
  EXPECT_EQ(4, value[0]);
  EXPECT_EQ(3, value[1]);
  // Set empty counts as never set.
  ASSERT_EQ(S_OK, buffer->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, nullptr, 0));
  EXPECT_EQ(NS_E_UNSUPPORTED_PROPERTY, buffer->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, value, &size));
}

TEST(SampleBuffer, AnswersItsThreeInterfacesOnly) {
  auto pool = std::make_shared<SamplePool>();
  ComPtr<SampleBuffer> buffer = ComPtr<SampleBuffer>::Adopt(SampleBuffer::Create(pool, 4));
  ComPtr<INSSBuffer> first;
  ComPtr<INSSBuffer2> second;
  ComPtr<INSSBuffer3> third;
  ComPtr<IWMReader> none;
  EXPECT_EQ(S_OK, buffer.As(first));
  EXPECT_EQ(S_OK, buffer.As(second));
  EXPECT_EQ(S_OK, buffer.As(third));
  EXPECT_EQ(E_NOINTERFACE, buffer.As(none));
  EXPECT_FALSE(none);
}

TEST(SamplePool, BlocksOfReleasedBuffersServeTheNextSamples) {
  auto pool = std::make_shared<SamplePool>();
  BYTE* first = nullptr;
  {
    ComPtr<SampleBuffer> buffer = ComPtr<SampleBuffer>::Adopt(SampleBuffer::Create(pool, 1000));
    buffer->GetBuffer(&first);
  }
  ComPtr<SampleBuffer> again = ComPtr<SampleBuffer>::Adopt(SampleBuffer::Create(pool, 900));
  BYTE* second = nullptr;
  again->GetBuffer(&second);
  EXPECT_EQ(first, second);
  // A block far larger than asked is not handed out for a small sample.
  again = nullptr;
  ComPtr<SampleBuffer> small = ComPtr<SampleBuffer>::Adopt(SampleBuffer::Create(pool, 10));
  BYTE* third = nullptr;
  small->GetBuffer(&third);
  EXPECT_NE(first, third);
}

// ---------------------------------------------------------------------------------------------
// The format table

struct LayoutCase {
  const char* mName;
  GUID mSubtype;
  int mWidth, mHeight;
  uint32_t mSize;
  int mStride0;
  uint32_t mOffset1, mOffset2;  // of U and V (planar), of the chroma (NV12)
};

TEST(VideoFormats, LayoutsFollowTheBitmapRules) {
  // Sizes by hand: RGB rows padded to 4 bytes; 4:2:0 planes of w x h and two of w/2 x h/2.
  const LayoutCase cases[] = {
      {"YV12", WMMEDIASUBTYPE_YV12, 160, 120, 28800, 160, 24000, 19200},
      {"I420", WMMEDIASUBTYPE_I420, 160, 120, 28800, 160, 19200, 24000},
      {"NV12", WMMEDIASUBTYPE_NV12, 160, 120, 28800, 160, 19200, 0},
      {"YUY2", WMMEDIASUBTYPE_YUY2, 160, 120, 38400, 320, 0, 0},
      {"YUY2 odd height", WMMEDIASUBTYPE_YUY2, 160, 121, 38720, 320, 0, 0},
      {"UYVY", WMMEDIASUBTYPE_UYVY, 160, 120, 38400, 320, 0, 0},
      {"RGB24", WMMEDIASUBTYPE_RGB24, 160, 120, 57600, 480, 0, 0},
      {"RGB24 odd width", WMMEDIASUBTYPE_RGB24, 161, 3, 1452, 484, 0, 0},
      {"RGB32", WMMEDIASUBTYPE_RGB32, 161, 2, 1288, 644, 0, 0},
      {"RGB565", WMMEDIASUBTYPE_RGB565, 161, 2, 648, 324, 0, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.mName);
    const VideoFormatEntry* format = FindVideoFormat(c.mSubtype);
    ASSERT_NE(nullptr, format);
    const VideoLayout layout = LayoutOf(*format, c.mWidth, c.mHeight);
    EXPECT_EQ(c.mSize, layout.mSize);
    EXPECT_EQ(c.mStride0, layout.mStride[0]);
    if (layout.mPlanes > 1) {
      EXPECT_EQ(c.mOffset1, layout.mOffset[1]);
    }
    if (layout.mPlanes > 2) {
      EXPECT_EQ(c.mOffset2, layout.mOffset[2]);
    }
  }
}

TEST(VideoFormats, SizesAFormatCannotHoldAreRefused) {
  EXPECT_FALSE(FitsSize(*FindVideoFormat(WMMEDIASUBTYPE_YV12), 161, 120));
  EXPECT_FALSE(FitsSize(*FindVideoFormat(WMMEDIASUBTYPE_NV12), 160, 121));
  EXPECT_FALSE(FitsSize(*FindVideoFormat(WMMEDIASUBTYPE_YUY2), 161, 120));
  EXPECT_FALSE(FitsSize(*FindVideoFormat(WMMEDIASUBTYPE_RGB24), 0, 120));
  EXPECT_FALSE(FitsSize(*FindVideoFormat(WMMEDIASUBTYPE_RGB24), 20000, 10));
  EXPECT_EQ(0u, LayoutOf(*FindVideoFormat(WMMEDIASUBTYPE_YV12), 161, 120).mSize);
  EXPECT_EQ(nullptr, FindVideoFormat(platform::ks::MEDIASUBTYPE_MJPG));
}

TEST(VideoFormats, FormatBlocksDescribeTheFrame) {
  VIDEOINFOHEADER info;
  std::vector<BYTE> block = MakeVideoInfo(*FindVideoFormat(WMMEDIASUBTYPE_RGB24), 160, 120, true, 333333);
  ASSERT_EQ(sizeof(VIDEOINFOHEADER), block.size());
  std::memcpy(&info, block.data(), sizeof info);
  EXPECT_EQ(333333, info.AvgTimePerFrame);
  EXPECT_EQ(160, info.bmiHeader.biWidth);
  EXPECT_EQ(120, info.bmiHeader.biHeight);  // bottom-up
  EXPECT_EQ(24, info.bmiHeader.biBitCount);
  EXPECT_EQ(platform::ks::BI_RGB, info.bmiHeader.biCompression);
  EXPECT_EQ(57600u, info.bmiHeader.biSizeImage);
  EXPECT_EQ(40u, info.bmiHeader.biSize);

  block = MakeVideoInfo(*FindVideoFormat(WMMEDIASUBTYPE_RGB32), 160, 120, false, 0);
  std::memcpy(&info, block.data(), sizeof info);
  EXPECT_EQ(-120, info.bmiHeader.biHeight);  // top-down
  EXPECT_EQ(0, info.AvgTimePerFrame);

  block = MakeVideoInfo(*FindVideoFormat(WMMEDIASUBTYPE_YV12), 160, 120, true, 400000);
  std::memcpy(&info, block.data(), sizeof info);
  EXPECT_EQ(120, info.bmiHeader.biHeight);  // YUV runs top-down whatever is asked
  EXPECT_EQ(WMMEDIASUBTYPE_YV12.Data1, info.bmiHeader.biCompression);
  EXPECT_EQ(12, info.bmiHeader.biBitCount);

  block = MakeVideoInfo(*FindVideoFormat(WMMEDIASUBTYPE_RGB565), 160, 120, true, 0);
  ASSERT_EQ(sizeof(VIDEOINFOHEADER) + 12, block.size());
  DWORD masks[3];
  std::memcpy(masks, block.data() + sizeof(VIDEOINFOHEADER), sizeof masks);
  EXPECT_EQ(0xF800u, masks[0]);
  EXPECT_EQ(0x07E0u, masks[1]);
  EXPECT_EQ(0x001Fu, masks[2]);
}

// ---------------------------------------------------------------------------------------------
// Media types handed out

TEST(OutputMediaProps, TypeComesWithItsFormatBlockInTheCallersBuffer) {
  std::vector<BYTE> format(18, 0x5A);
  ComPtr<OutputMediaProps> props = ComPtr<OutputMediaProps>::Adopt(new OutputMediaProps(
      MediaTypeRecord(WMMEDIATYPE_Audio, WMMEDIASUBTYPE_PCM, true, 4, WMFORMAT_WaveFormatEx, format)));
  GUID major{};
  EXPECT_EQ(S_OK, props->GetType(&major));
  EXPECT_EQ(WMMEDIATYPE_Audio, major);
  DWORD size = 0;
  ASSERT_EQ(S_OK, props->GetMediaType(nullptr, &size));
  EXPECT_EQ(sizeof(WM_MEDIA_TYPE) + 18, size);
  std::vector<uint64_t> storage(size / 8 + 1);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  DWORD small = size - 1;
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, props->GetMediaType(type, &small));
  EXPECT_EQ(size, small);
  DWORD room = DWORD(storage.size() * 8);
  ASSERT_EQ(S_OK, props->GetMediaType(type, &room));
  EXPECT_EQ(reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE), type->pbFormat);
  EXPECT_EQ(18u, type->cbFormat);
  EXPECT_EQ(0x5A, type->pbFormat[17]);
  EXPECT_EQ(WMFORMAT_WaveFormatEx, type->formattype);
  EXPECT_EQ(4u, type->lSampleSize);
}

// ---------------------------------------------------------------------------------------------
// Header attributes

TEST(HeaderAttributes, IndicesAndValuesAreAnsweredByStreamAndName) {
  HeaderAttributes attributes;
  const QWORD duration = 12345678;
  std::vector<BYTE> bytes(8);
  std::memcpy(bytes.data(), &duration, 8);
  attributes.Set(0, u"Duration", WMT_TYPE_QWORD, bytes);
  attributes.Set(0, u"Title", WMT_TYPE_STRING, {'H', 0, 'i', 0, 0, 0});
  attributes.Set(1, u"NumberOfFrames", WMT_TYPE_QWORD, bytes);

  WORD count = 0;
  EXPECT_EQ(S_OK, attributes.CountEx(0, &count));
  EXPECT_EQ(2, count);
  EXPECT_EQ(S_OK, attributes.Indices(0, u"Title", nullptr, nullptr, &count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(S_OK, attributes.Indices(1, u"Title", nullptr, nullptr, &count));
  EXPECT_EQ(0, count);
  WORD indices[2] = {};
  count = 0;
  EXPECT_EQ(S_OK, attributes.Indices(0, nullptr, nullptr, nullptr, &count));
  EXPECT_EQ(2, count);
  count = 1;
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, attributes.Indices(0, nullptr, nullptr, indices, &count));
  EXPECT_EQ(2, count);
  EXPECT_EQ(S_OK, attributes.Indices(0, nullptr, nullptr, indices, &count));
  EXPECT_EQ(0, indices[0]);
  EXPECT_EQ(1, indices[1]);

  WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
  DWORD length = 0;
  WORD nameLength = 0, language = 7;
  ASSERT_EQ(S_OK, attributes.ByIndex(0, 1, nullptr, &nameLength, &type, &language, nullptr, &length));
  EXPECT_EQ(WMT_TYPE_STRING, type);
  EXPECT_EQ(6u, length);
  EXPECT_EQ(6, nameLength);  // "Title" and its terminator
  EXPECT_EQ(0, language);
  char16_t name[6];
  BYTE value[6];
  length = 5;
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, attributes.ByIndex(0, 1, name, &nameLength, &type, nullptr, value, &length));
  EXPECT_EQ(6u, length);
  ASSERT_EQ(S_OK, attributes.ByIndex(0, 1, name, &nameLength, &type, nullptr, value, &length));
  EXPECT_EQ(std::u16string(u"Title"), std::u16string(name));
  EXPECT_EQ('i', value[2]);
  EXPECT_EQ(E_INVALIDARG, attributes.ByIndex(0, 2, nullptr, nullptr, &type, nullptr, nullptr, &length));
  EXPECT_EQ(E_POINTER, attributes.ByIndex(0, 0, nullptr, nullptr, &type, nullptr, nullptr, nullptr));

  attributes.Set(0, u"Title", WMT_TYPE_STRING, {0, 0});
  attributes.Remove(0, u"Duration");
  EXPECT_EQ(S_OK, attributes.CountEx(0, &count));
  EXPECT_EQ(1, count);
}

// ---------------------------------------------------------------------------------------------
// The stream clock

TEST(StreamClock, RunsAtItsRateAndStandsStillWhenFrozen) {
  using namespace std::chrono;
  const StreamClock::Clock::time_point start{seconds(100)};
  StreamClock clock;
  EXPECT_EQ(0, clock.Now(start));
  EXPECT_EQ(StreamClock::Clock::time_point::max(), clock.WhenReaches(1, start));
  clock.Start(1000, 2.0, start);
  EXPECT_EQ(1000 + 20000000, clock.Now(start + seconds(1)));
  clock.Freeze(start + seconds(1));
  EXPECT_EQ(1000 + 20000000, clock.Now(start + seconds(5)));
  clock.Resume(start + seconds(5));
  EXPECT_EQ(1000 + 40000000, clock.Now(start + seconds(6)));

  clock.Start(0, 0.5, start);
  const auto when = clock.WhenReaches(10000000, start);  // 1 s of stream at half speed: 2 s
  EXPECT_GE(when, start + seconds(2));
  EXPECT_LE(when, start + seconds(2) + microseconds(1));
  EXPECT_GE(clock.Now(when), 10000000);
  EXPECT_EQ(start + seconds(3), clock.WhenReaches(5, start + seconds(3)));  // already passed
}

// ---------------------------------------------------------------------------------------------
// Text

TEST(WideText, RoundTripsAndMendsMalformedText) {
  const std::u16string text = u"Bitrate \u00C4\u20AC \U0001F600";
  EXPECT_EQ(text, ToUtf16(ToUtf8(text)));
  EXPECT_EQ("\xC3\x84", ToUtf8(u"\u00C4"));
  EXPECT_EQ(u"a\uFFFDb", ToUtf16("a\xFF" "b"));
  EXPECT_EQ(u"\uFFFD\uFFFD", ToUtf16("\xE2\x82"));    // cut short: each byte
  EXPECT_EQ(u"\uFFFD\uFFFD", ToUtf16("\xC0\xAF"));    // overlong
  EXPECT_EQ("?\xEF\xBF\xBD", ToUtf8(std::u16string(u"?") + char16_t(0xD800)));
}

// ---------------------------------------------------------------------------------------------
// The reader before anything is opened

class ReaderObject : public ::testing::Test {
protected:
  ReaderScript::Scope mScript;
};

TEST_F(ReaderObject, CreationChecksItsArguments) {
  EXPECT_EQ(E_POINTER, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, nullptr));
  ComPtr<IWMReader> reader;
  ComPtr<IWMReader> other;
  ASSERT_EQ(S_OK, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, other.ReleaseAndGetAddressOf()));
  EXPECT_EQ(E_INVALIDARG, WMCreateReader(other.Get(), WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()));
  EXPECT_FALSE(reader);
  ReaderScript::FailCall(ReaderCall::CreateReader, E_OUTOFMEMORY);
  EXPECT_EQ(E_OUTOFMEMORY, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()));
  EXPECT_FALSE(reader);
  EXPECT_EQ(S_OK, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()));
}

TEST_F(ReaderObject, AnswersItsInterfacesOnOneIdentity) {
  ComPtr<IWMReader> reader;
  ASSERT_EQ(S_OK, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()));
  ComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, reader.As(identity));
  const IID answered[] = {IidOf<IWMReader>,         IidOf<IWMReaderAdvanced>, IidOf<IWMReaderAdvanced2>,
                          IidOf<IWMReaderAdvanced3>, IidOf<IWMHeaderInfo3>,   IidOf<IWMProfile>,
                          IidOf<IWMReaderStreamClock>};
  for (const IID& iid : answered) {
    ComPtr<IUnknown> side;
    ASSERT_EQ(S_OK, reader->QueryInterface(iid, side.ReleaseAndGetVoidAddress())) << platform::com::GuidToString(iid);
    ComPtr<IUnknown> back;
    ASSERT_EQ(S_OK, side.As(back));
    EXPECT_EQ(identity.Get(), back.Get());
  }
  ComPtr<IWMReaderCallback> callback;
  EXPECT_EQ(E_NOINTERFACE, reader.As(callback));
  EXPECT_EQ(E_POINTER, reader->QueryInterface(IidOf<IWMProfile>, nullptr));
}

TEST_F(ReaderObject, WithheldInterfacesAreRefused) {
  ReaderScript::WithholdInterface(IidOf<IWMReaderAdvanced2>);
  ReaderScript::WithholdInterface(IidOf<IWMProfile>);
  ComPtr<IWMReader> reader;
  ASSERT_EQ(S_OK, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()));
  ComPtr<IWMReaderAdvanced2> second;
  ComPtr<IWMProfile> profile;
  ComPtr<IWMReaderAdvanced3> third;
  EXPECT_EQ(E_NOINTERFACE, reader.As(second));
  EXPECT_FALSE(second);
  EXPECT_EQ(E_NOINTERFACE, reader.As(profile));
  EXPECT_EQ(S_OK, reader.As(third));
}

TEST_F(ReaderObject, NothingButOpeningWorksBeforeAnOpen) {
  ComPtr<IWMReader> reader;
  ASSERT_EQ(S_OK, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()));
  ComPtr<IWMReaderAdvanced3> advanced;
  ComPtr<IWMReaderStreamClock> clock;
  ComPtr<IWMHeaderInfo3> header;
  ComPtr<IWMProfile> profile;
  ASSERT_EQ(S_OK, reader.As(advanced));
  ASSERT_EQ(S_OK, reader.As(clock));
  ASSERT_EQ(S_OK, reader.As(header));
  ASSERT_EQ(S_OK, reader.As(profile));
  DWORD count = 0, id = 0;
  QWORD now = 0;
  WORD attributes = 0;
  BOOL allocate = FALSE;
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader->GetOutputCount(&count));
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader->Start(0, 0, 1.0f, nullptr));
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader->Pause());
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader->Close());
  EXPECT_EQ(NS_E_INVALID_REQUEST, clock->GetTime(&now));
  EXPECT_EQ(NS_E_INVALID_REQUEST, clock->SetTimer(0, nullptr, &id));
  EXPECT_EQ(NS_E_INVALID_REQUEST, profile->GetStreamCount(&count));
  EXPECT_EQ(NS_E_INVALID_REQUEST, header->GetAttributeIndices(0, u"Duration", nullptr, nullptr, &attributes));
  EXPECT_EQ(NS_E_INVALID_REQUEST, advanced->GetAllocateForOutput(0, &allocate));
  QWORD frame = 1;
  EXPECT_EQ(NS_E_INVALID_REQUEST, advanced->StartAtPosition(1, &frame, nullptr, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  EXPECT_EQ(E_INVALIDARG, reader->Open(u"/nonexistent.wmv", nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, advanced->OpenStream(nullptr, nullptr, nullptr));
}

TEST_F(ReaderObject, InjectedFailuresComeAfterTheCallsLetThrough) {
  ComPtr<IWMReader> reader;
  ASSERT_EQ(S_OK, WMCreateReader(nullptr, WMT_RIGHT_PLAYBACK, reader.ReleaseAndGetAddressOf()));
  ComPtr<IWMReaderStreamClock> clock;
  ASSERT_EQ(S_OK, reader.As(clock));
  ReaderScript::FailCall(ReaderCall::GetTime, E_ACCESSDENIED, 2, 1);
  QWORD now = 0;
  EXPECT_EQ(NS_E_INVALID_REQUEST, clock->GetTime(&now));
  EXPECT_EQ(E_ACCESSDENIED, clock->GetTime(&now));
  EXPECT_EQ(E_ACCESSDENIED, clock->GetTime(&now));
  EXPECT_EQ(NS_E_INVALID_REQUEST, clock->GetTime(&now));
  ReaderScript::FailCall(ReaderCall::GetTime, E_FAIL, -1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(E_FAIL, clock->GetTime(&now));
  ReaderScript::FailCall(ReaderCall::GetTime, E_FAIL, 0);
  EXPECT_EQ(NS_E_INVALID_REQUEST, clock->GetTime(&now));
}

TEST_F(ReaderObject, ScriptResetsToTheDefaults) {
  ReaderScript::SetOfferedFormats({{WMMEDIASUBTYPE_RGB565, true}});
  ReaderScript::SetAvgTimePerFrame(0);
  ReaderScript::Reset();
  const std::vector<OfferedFormat> formats = ReaderScript::OfferedFormats();
  ASSERT_EQ(4u, formats.size());
  EXPECT_EQ(WMMEDIASUBTYPE_YV12, formats[0].mSubtype);
  EXPECT_EQ(WMMEDIASUBTYPE_YUY2, formats[1].mSubtype);
  EXPECT_EQ(WMMEDIASUBTYPE_RGB24, formats[2].mSubtype);
  EXPECT_TRUE(formats[2].mBottomUp);
  EXPECT_EQ(WMMEDIASUBTYPE_RGB32, formats[3].mSubtype);
  EXPECT_TRUE(formats[3].mBottomUp);
  EXPECT_FALSE(ReaderScript::AvgTimePerFrame());
}

}  // namespace
