// Movies read through an application's stream: what the reader tells of a movie (profile, outputs,
// offered formats, header attributes), every uncompressed format holding the frame it should, and
// streams that break (garbage, truncation, failing reads and sizes, a stream that lies).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "platform/media/MovieFrameLimit.h"
#include "platform/wm/ReaderScript.h"
#include "platform/wm/VideoFormats.h"
#include "platform/wm/WideText.h"
#include "tests/platform/wm/ReaderTestSupport.h"
#include "tests/support/FileIStream.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestMovies.h"

namespace {

using namespace wmtest;
using vek::testing::FileIStream;
using vek::testing::WmvMovieOptions;

WmvMovieOptions Titled() {
  WmvMovieOptions options;
  options.mFrames = 30;
  options.mAudioStreams = 1;
  options.mTitle = "Painted frames";
  return options;
}

void* Context(intptr_t inValue) { return reinterpret_cast<void*>(inValue); }

template <typename T>
T As(const std::vector<BYTE>& inBytes) {
  T value{};
  if (inBytes.size() == sizeof value) std::memcpy(&value, inBytes.data(), sizeof value);
  return value;
}

class ReaderStream : public ::testing::Test {
protected:
  platform::wm::ReaderScript::Scope mScript;
};

// ---------------------------------------------------------------------------------------------
// What the reader tells of a movie

TEST_F(ReaderStream, TheProfileListsTheStreamsAndTheOutputsTheirTypes) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(Titled()));
  ASSERT_EQ(S_OK, reader.mOpened);
  DWORD streams = 0;
  ASSERT_EQ(S_OK, reader.mProfile->GetStreamCount(&streams));
  ASSERT_EQ(2u, streams);
  const GUID types[] = {WMMEDIATYPE_Video, WMMEDIATYPE_Audio};
  for (DWORD i = 0; i < 2; ++i) {
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(S_OK, reader.mProfile->GetStream(i, config.ReleaseAndGetAddressOf()));
    GUID type{};
    WORD number = 0;
    EXPECT_EQ(S_OK, config->GetStreamType(&type));
    EXPECT_EQ(S_OK, config->GetStreamNumber(&number));
    EXPECT_EQ(types[i], type);
    EXPECT_EQ(WORD(i + 1), number);
  }
  ComPtr<IWMStreamConfig> none;
  EXPECT_EQ(E_INVALIDARG, reader.mProfile->GetStream(2, none.ReleaseAndGetAddressOf()));

  // The video output: YV12 by default, 88 bytes of VIDEOINFOHEADER with the frame period.
  ComPtr<IWMOutputMediaProps> props;
  ASSERT_EQ(S_OK, reader.mReader->GetOutputProps(0, props.ReleaseAndGetAddressOf()));
  TypeCopy video = CopyType(props.Get());
  EXPECT_EQ(WMMEDIATYPE_Video, video.Type()->majortype);
  EXPECT_EQ(WMMEDIASUBTYPE_YV12, video.Type()->subtype);
  EXPECT_EQ(WMFORMAT_VideoInfo, video.Type()->formattype);
  ASSERT_EQ(88u, video.Type()->cbFormat);
  EXPECT_EQ(28800u, video.Type()->lSampleSize);
  VIDEOINFOHEADER info;
  std::memcpy(&info, video.Type()->pbFormat, sizeof info);
  EXPECT_EQ(333333, info.AvgTimePerFrame);  // 10^7 / 30, rounded
  EXPECT_EQ(160, info.bmiHeader.biWidth);
  EXPECT_EQ(120, info.bmiHeader.biHeight);

  // The audio output: 16-bit PCM at the movie's rate and channels.
  ASSERT_EQ(S_OK, reader.mReader->GetOutputProps(1, props.ReleaseAndGetAddressOf()));
  TypeCopy audio = CopyType(props.Get());
  EXPECT_EQ(WMMEDIATYPE_Audio, audio.Type()->majortype);
  EXPECT_EQ(WMMEDIASUBTYPE_PCM, audio.Type()->subtype);
  EXPECT_EQ(WMFORMAT_WaveFormatEx, audio.Type()->formattype);
  ASSERT_EQ(18u, audio.Type()->cbFormat);
  WAVEFORMATEX wave;
  std::memcpy(&wave, audio.Type()->pbFormat, sizeof wave);
  EXPECT_EQ(1, wave.wFormatTag);
  EXPECT_EQ(2, wave.nChannels);
  EXPECT_EQ(44100u, wave.nSamplesPerSec);
  EXPECT_EQ(176400u, wave.nAvgBytesPerSec);
  EXPECT_EQ(4, wave.nBlockAlign);
  EXPECT_EQ(16, wave.wBitsPerSample);
  DWORD maximum = 0;
  EXPECT_EQ(S_OK, reader.mAdvanced->GetMaxOutputSampleSize(1, &maximum));
  EXPECT_EQ(17640u, maximum);  // a tenth of a second
  DWORD outputs = 0;
  EXPECT_EQ(S_OK, reader.mReader->GetOutputCount(&outputs));
  EXPECT_EQ(2u, outputs);
  EXPECT_EQ(E_INVALIDARG, reader.mReader->GetOutputProps(2, props.ReleaseAndGetAddressOf()));
}

TEST_F(ReaderStream, HeaderAttributesComeFromTheMovie) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(Titled()));
  ASSERT_EQ(S_OK, reader.mOpened);
  IWMHeaderInfo3* header = reader.mHeader.Get();
  WMT_ATTR_DATATYPE type;
  std::vector<BYTE> value;
  ASSERT_TRUE(ReadAttribute(header, 0, kAttributeDuration, type, value));
  EXPECT_EQ(WMT_TYPE_QWORD, type);
  // 30 frames at 30 per second, and the sound's 46 ms head start at most.
  EXPECT_GE(As<QWORD>(value), 9900000u);
  EXPECT_LE(As<QWORD>(value), 11000000u);
  ASSERT_TRUE(ReadAttribute(header, 0, kAttributeSeekable, type, value));
  EXPECT_EQ(WMT_TYPE_BOOL, type);
  EXPECT_EQ(TRUE, As<BOOL>(value));
  ASSERT_TRUE(ReadAttribute(header, 0, kAttributeStridable, type, value));
  EXPECT_EQ(FALSE, As<BOOL>(value));
  ASSERT_TRUE(ReadAttribute(header, 0, kAttributeCurrentBitrate, type, value));
  EXPECT_EQ(WMT_TYPE_DWORD, type);
  EXPECT_GT(As<DWORD>(value), 0u);
  ASSERT_TRUE(ReadAttribute(header, 0, u"Title", type, value));
  EXPECT_EQ(WMT_TYPE_STRING, type);
  EXPECT_EQ(u"Painted frames", std::u16string(reinterpret_cast<const char16_t*>(value.data())));
  ASSERT_TRUE(ReadAttribute(header, 1, kAttributeNumberOfFrames, type, value));
  EXPECT_EQ(WMT_TYPE_QWORD, type);
  EXPECT_EQ(30u, As<QWORD>(value));
  ASSERT_TRUE(ReadAttribute(header, 1, kAttributeVideoFrameRate, type, value));
  EXPECT_EQ(30u, As<DWORD>(value));
  // The decoder of the movie's Windows Media Video 8 stream, by FFmpeg's names for it.
  ASSERT_TRUE(ReadAttribute(header, 1, kAttributeVideoDecoder, type, value));
  EXPECT_EQ(WMT_TYPE_STRING, type);
  EXPECT_EQ(u"FFmpeg wmv2 (Windows Media Video 8)", std::u16string(reinterpret_cast<const char16_t*>(value.data())));
  EXPECT_FALSE(ReadAttribute(header, 2, kAttributeVideoDecoder, type, value));
  // Square pixels are not written down; the file-level attributes are not on the stream.
  EXPECT_FALSE(ReadAttribute(header, 1, kAttributeAspectRatioX, type, value));
  EXPECT_FALSE(ReadAttribute(header, 1, kAttributeDuration, type, value));
  EXPECT_FALSE(ReadAttribute(header, 2, kAttributeNumberOfFrames, type, value));
}

TEST_F(ReaderStream, ScriptedAttributesReplaceAndRemoveTheMoviesOwn) {
  const QWORD frames = 300, duration = 100000000;
  std::vector<BYTE> framesBytes(8), durationBytes(8);
  std::memcpy(framesBytes.data(), &frames, 8);
  std::memcpy(durationBytes.data(), &duration, 8);
  platform::wm::ReaderScript::SetAttribute(1, kAttributeNumberOfFrames, WMT_TYPE_QWORD, framesBytes);
  platform::wm::ReaderScript::SetAttribute(0, kAttributeDuration, WMT_TYPE_QWORD, durationBytes);
  platform::wm::ReaderScript::RemoveAttribute(1, kAttributeVideoFrameRate);
  platform::wm::ReaderScript::SetAvgTimePerFrame(0);
  OpenedReader reader;
  OpenStream(reader, MadeMovie(Titled()));
  ASSERT_EQ(S_OK, reader.mOpened);
  WMT_ATTR_DATATYPE type;
  std::vector<BYTE> value;
  ASSERT_TRUE(ReadAttribute(reader.mHeader.Get(), 1, kAttributeNumberOfFrames, type, value));
  EXPECT_EQ(300u, As<QWORD>(value));
  ASSERT_TRUE(ReadAttribute(reader.mHeader.Get(), 0, kAttributeDuration, type, value));
  EXPECT_EQ(100000000u, As<QWORD>(value));
  EXPECT_FALSE(ReadAttribute(reader.mHeader.Get(), 1, kAttributeVideoFrameRate, type, value));
  ComPtr<IWMOutputMediaProps> props;
  ASSERT_EQ(S_OK, reader.mReader->GetOutputProps(0, props.ReleaseAndGetAddressOf()));
  VIDEOINFOHEADER info;
  std::memcpy(&info, CopyType(props.Get()).Type()->pbFormat, sizeof info);
  EXPECT_EQ(0, info.AvgTimePerFrame);
}

TEST_F(ReaderStream, OutputsOfferTheScriptedFormatsThatFitTheFrame) {
  platform::wm::ReaderScript::SetOfferedFormats({{WMMEDIASUBTYPE_RGB565, true}, {WMMEDIASUBTYPE_NV12, false},
                                                 {platform::ks::MEDIASUBTYPE_MJPG, false}, {WMMEDIASUBTYPE_RGB32, false}});
  OpenedReader reader;
  OpenStream(reader, MadeMovie(Titled()));
  ASSERT_EQ(S_OK, reader.mOpened);
  DWORD count = 0;
  ASSERT_EQ(S_OK, reader.mReader->GetOutputFormatCount(0, &count));
  ASSERT_EQ(3u, count);  // MJPG is nothing a decoder hands out
  ComPtr<IWMOutputMediaProps> props;
  ASSERT_EQ(S_OK, reader.mReader->GetOutputFormat(0, 2, props.ReleaseAndGetAddressOf()));
  TypeCopy top = CopyType(props.Get());
  EXPECT_EQ(WMMEDIASUBTYPE_RGB32, top.Type()->subtype);
  VIDEOINFOHEADER info;
  std::memcpy(&info, top.Type()->pbFormat, sizeof info);
  EXPECT_EQ(-120, info.bmiHeader.biHeight);  // offered top-down
  EXPECT_EQ(E_INVALIDARG, reader.mReader->GetOutputFormat(0, 3, props.ReleaseAndGetAddressOf()));
  // The first offered format is the output's until another is set.
  ASSERT_EQ(S_OK, reader.mReader->GetOutputProps(0, props.ReleaseAndGetAddressOf()));
  EXPECT_EQ(WMMEDIASUBTYPE_RGB565, CopyType(props.Get()).Type()->subtype);
  ASSERT_EQ(S_OK, reader.mReader->GetOutputFormatCount(1, &count));
  EXPECT_EQ(1u, count);

  // An odd-sized movie gets no 4:2:0 or 4:2:2 formats.
  WmvMovieOptions odd;
  odd.mWidth = 162;
  odd.mHeight = 119;
  odd.mFrames = 3;
  platform::wm::ReaderScript::SetOfferedFormats(platform::wm::ReaderScript::DefaultFormats());
  OpenedReader oddReader;
  OpenStream(oddReader, MadeMovie(odd));
  ASSERT_EQ(S_OK, oddReader.mOpened);
  ASSERT_EQ(S_OK, oddReader.mReader->GetOutputFormatCount(0, &count));
  ASSERT_EQ(3u, count);  // YUY2 (even width), RGB24, RGB32
  ASSERT_EQ(S_OK, oddReader.mReader->GetOutputProps(0, props.ReleaseAndGetAddressOf()));
  EXPECT_EQ(WMMEDIASUBTYPE_YUY2, CopyType(props.Get()).Type()->subtype);
}

TEST_F(ReaderStream, SetOutputPropsTakesOnlyWhatIsOffered) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(Titled()));
  ASSERT_EQ(S_OK, reader.mOpened);
  ComPtr<IWMOutputMediaProps> props;
  ASSERT_EQ(S_OK, reader.mReader->GetOutputFormat(0, 2, props.ReleaseAndGetAddressOf()));  // RGB24
  ASSERT_EQ(S_OK, reader.mReader->SetOutputProps(0, props.Get()));
  DWORD maximum = 0;
  EXPECT_EQ(S_OK, reader.mAdvanced->GetMaxOutputSampleSize(0, &maximum));
  EXPECT_EQ(57600u, maximum);
  ComPtr<IWMOutputMediaProps> current;
  ASSERT_EQ(S_OK, reader.mReader->GetOutputProps(0, current.ReleaseAndGetAddressOf()));
  EXPECT_EQ(WMMEDIASUBTYPE_RGB24, CopyType(current.Get()).Type()->subtype);

  // Another size, a format not offered, the audio type on the video output, no props at all.
  TypeCopy changed = CopyType(props.Get());
  WM_MEDIA_TYPE* type = const_cast<WM_MEDIA_TYPE*>(changed.Type());
  VIDEOINFOHEADER info;
  std::memcpy(&info, type->pbFormat, sizeof info);
  info.bmiHeader.biWidth = 320;
  std::memcpy(type->pbFormat, &info, sizeof info);
  ASSERT_EQ(S_OK, props->SetMediaType(type));
  EXPECT_EQ(NS_E_INVALID_OUTPUT_FORMAT, reader.mReader->SetOutputProps(0, props.Get()));
  info.bmiHeader.biWidth = 160;
  std::memcpy(type->pbFormat, &info, sizeof info);
  type->subtype = WMMEDIASUBTYPE_NV12;
  ASSERT_EQ(S_OK, props->SetMediaType(type));
  EXPECT_EQ(NS_E_INVALID_OUTPUT_FORMAT, reader.mReader->SetOutputProps(0, props.Get()));
  ComPtr<IWMOutputMediaProps> sound;
  ASSERT_EQ(S_OK, reader.mReader->GetOutputProps(1, sound.ReleaseAndGetAddressOf()));
  EXPECT_EQ(NS_E_INVALID_OUTPUT_FORMAT, reader.mReader->SetOutputProps(0, sound.Get()));
  EXPECT_EQ(S_OK, reader.mReader->SetOutputProps(1, sound.Get()));
  EXPECT_EQ(E_POINTER, reader.mReader->SetOutputProps(0, nullptr));
  ASSERT_EQ(S_OK, reader.mReader->GetOutputProps(0, current.ReleaseAndGetAddressOf()));
  EXPECT_EQ(WMMEDIASUBTYPE_RGB24, CopyType(current.Get()).Type()->subtype);
}

TEST_F(ReaderStream, StartRefusesRatesAndPositionsItCannotKeep) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(Titled()));
  ASSERT_EQ(S_OK, reader.mOpened);
  for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     1000.5f, 3e38f}) {
    EXPECT_EQ(E_INVALIDARG, reader.mReader->Start(0, 0, rate, nullptr)) << rate;
  }
  EXPECT_EQ(E_INVALIDARG, reader.mReader->Start(QWORD(1) << 61, 0, 1.0f, nullptr));
  EXPECT_EQ(E_INVALIDARG, reader.mReader->Start(0, ~QWORD(0), 1.0f, nullptr));
  QWORD start = kStartAtCurrentPosition;
  EXPECT_EQ(E_INVALIDARG, reader.mAdvanced->StartAtPosition(1, &start, nullptr, WMT_OFFSET_FORMAT_100NS, 1.0f, nullptr));
  EXPECT_EQ(E_POINTER, reader.mAdvanced->StartAtPosition(1, nullptr, nullptr, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  EXPECT_EQ(E_INVALIDARG, reader.mAdvanced->StartAtPosition(1, &start, nullptr, WMT_OFFSET_FORMAT(7), 1.0f, nullptr));
  EXPECT_EQ(0, reader.mCallback->CountStatus(WMT_STARTED));
  // A start at the fastest rate plays through.
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 1000.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  EXPECT_EQ(30u, reader.mCallback->Samples(0).size());
}

// ---------------------------------------------------------------------------------------------
// Every format holds the painted frame

struct FormatCase {
  const char* mName;
  GUID mSubtype;
  bool mBottomUp;
  DWORD mLength;  // by hand for 160 x 120
};

TEST_F(ReaderStream, EveryFormatHoldsThePaintedFrame) {
  const FormatCase cases[] = {
      {"YV12", WMMEDIASUBTYPE_YV12, false, 28800},      {"I420", WMMEDIASUBTYPE_I420, false, 28800},
      {"NV12", WMMEDIASUBTYPE_NV12, false, 28800},      {"YUY2", WMMEDIASUBTYPE_YUY2, false, 38400},
      {"UYVY", WMMEDIASUBTYPE_UYVY, false, 38400},      {"RGB24 bottom-up", WMMEDIASUBTYPE_RGB24, true, 57600},
      {"RGB24 top-down", WMMEDIASUBTYPE_RGB24, false, 57600}, {"RGB32 bottom-up", WMMEDIASUBTYPE_RGB32, true, 76800},
      {"ARGB32 top-down", WMMEDIASUBTYPE_ARGB32, false, 76800}, {"RGB565", WMMEDIASUBTYPE_RGB565, true, 38400},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.mName);
    platform::wm::ReaderScript::SetOfferedFormats({{c.mSubtype, c.mBottomUp}});
    OpenedReader reader;
    OpenStream(reader, MadeMovie(Titled()));
    ASSERT_EQ(S_OK, reader.mOpened);
    QWORD frame = 8, duration = 1;
    ASSERT_EQ(S_OK, reader.mAdvanced->StartAtPosition(1, &frame, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
    ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_END_OF_SEGMENT));
    const std::vector<Event> frames = reader.mCallback->Samples(0);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(c.mLength, frames[0].mLength);
    EXPECT_EQ(7, frames[0].mIndex);
  }
}

TEST_F(ReaderStream, BottomUpRowsRunFromTheLastRowOfTheBuffer) {
  // The same frame as RGB24 both ways: row r of one is row (height - 1 - r) of the other.
  std::vector<std::vector<BYTE>> pictures;
  for (bool bottomUp : {false, true}) {
    platform::wm::ReaderScript::SetOfferedFormats({{WMMEDIASUBTYPE_RGB24, bottomUp}});
    OpenedReader reader;
    OpenStream(reader, MadeMovie(Titled()));
    ASSERT_EQ(S_OK, reader.mOpened);
    reader.mCallback->KeepBytes(true);
    QWORD frame = 4, duration = 1;
    ASSERT_EQ(S_OK, reader.mAdvanced->StartAtPosition(1, &frame, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
    ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_END_OF_SEGMENT));
    ASSERT_EQ(3, reader.mCallback->Samples(0).front().mIndex);
    pictures.push_back(reader.mCallback->LastSampleBytes(0));
  }
  ASSERT_EQ(57600u, pictures[0].size());
  ASSERT_EQ(57600u, pictures[1].size());
  for (int row = 0; row < 120; ++row) {
    ASSERT_EQ(0, std::memcmp(pictures[0].data() + row * 480, pictures[1].data() + (119 - row) * 480, 480)) << row;
  }
}

// ---------------------------------------------------------------------------------------------
// Streams that break

TEST_F(ReaderStream, BytesThatAreNoMovieFailTheOpening) {
  vek::testing::ScopedTempFolder folder;
  std::mt19937 random(7);
  std::string noise(65536, '\0');
  for (char& c : noise) c = char(random());
  const std::string movie = FileBytes(MadeMovie(Titled()));
  struct Case {
    const char* mName;
    std::string mBytes;
  } cases[] = {
      {"noise", noise},
      {"empty", std::string()},
      {"header cut short", movie.substr(0, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    OpenedReader reader;
    OpenStream(reader, folder.Write(std::string(c.mName) + ".wmv", c.mBytes));
    EXPECT_TRUE(FAILED(reader.mOpened));
    DWORD outputs = 0;
    EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mReader->GetOutputCount(&outputs));
  }
}

// Frames beyond the movie limit are refused on the size the file declares, before the reader's
// probe decodes any; the limit is inclusive.
TEST_F(ReaderStream, MoviesAboveTheFrameLimitFailTheOpening) {
  struct LimitReset {
    ~LimitReset() { platform::media::SetMovieFrameLimit(0, 0); }
  } reset;
  vek::testing::ScopedTempFolder folder;
  const std::string huge = folder.File("huge.avi");
  ASSERT_TRUE(vek::test::WriteGreyMovie(huge, 64, 48, 4, 10, [](int) { return uint8_t(128); }));
  ASSERT_TRUE(vek::test::DeclareAviFrameSize(huge, 16000, 16000));
  const HRESULT refused = HRESULT_FROM_WIN32(platform::com::ERROR_NOT_SUPPORTED);
  const struct {
    const char* mName;
    std::string mPath;
    uint32_t mWidth, mHeight;
    HRESULT mOpened;
  } cases[] = {
      {"16000 x 16000 declared", huge, 7680, 4320, refused},
      {"one column too wide", MadeMovie(Titled()), 159, 120, refused},
      {"one row too high", MadeMovie(Titled()), 160, 119, refused},
      {"at the limit", MadeMovie(Titled()), 160, 120, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    platform::media::SetMovieFrameLimit(c.mWidth, c.mHeight);
    OpenedReader reader;
    OpenStream(reader, c.mPath);
    EXPECT_EQ(reader.mOpened, c.mOpened);
  }
}

TEST_F(ReaderStream, AMovieCutShortPlaysWhatItHasAndEnds) {
  vek::testing::ScopedTempFolder folder;
  const std::string movie = FileBytes(MadeMovie(Titled()));
  OpenedReader reader;
  OpenStream(reader, folder.Write("cut.wmv", movie.substr(0, movie.size() * 6 / 10)));
  ASSERT_EQ(S_OK, reader.mOpened);
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 8.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitFor([](const std::vector<Event>& inEvents) {
    return std::any_of(inEvents.begin(), inEvents.end(), [](const Event& e) {
      return !e.mSample && (e.mStatus == WMT_EOF || e.mStatus == WMT_ERROR);
    });
  }));
  const std::vector<Event> frames = reader.mCallback->Samples(0);
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), 30u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(int(i), frames[i].mIndex);
}

TEST_F(ReaderStream, TheStreamsOwnFailureIsWhatTheOpeningReports) {
  ComPtr<FileIStream> stream = ComPtr<FileIStream>::Adopt(FileIStream::Open(MadeMovie(Titled())));
  stream->FailReadsFrom(3000);
  OpenedReader reader;
  OpenStream(reader, std::string(), stream.Get());
  EXPECT_EQ(E_FAIL, reader.mOpened);

  // A stream that claims more bytes than it was asked for is not believed.
  ComPtr<FileIStream> liar = ComPtr<FileIStream>::Adopt(FileIStream::Open(MadeMovie(Titled())));
  liar->OverReport(1u << 20);
  OpenedReader lied;
  OpenStream(lied, std::string(), liar.Get());
  EXPECT_EQ(E_UNEXPECTED, lied.mOpened);
}

TEST_F(ReaderStream, AStreamThatCannotSeekPlaysOnceFromTheStart) {
  ComPtr<FileIStream> stream = ComPtr<FileIStream>::Adopt(FileIStream::Open(MadeMovie(Titled())));
  stream->FailSeeks(true);
  OpenedReader reader;
  OpenStream(reader, std::string(), stream.Get());
  ASSERT_EQ(S_OK, reader.mOpened);
  WMT_ATTR_DATATYPE type;
  std::vector<BYTE> value;
  ASSERT_TRUE(ReadAttribute(reader.mHeader.Get(), 0, kAttributeSeekable, type, value));
  EXPECT_EQ(FALSE, As<BOOL>(value));
  EXPECT_FALSE(ReadAttribute(reader.mHeader.Get(), 1, kAttributeNumberOfFrames, type, value));
  QWORD frame = 5;
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mAdvanced->StartAtPosition(1, &frame, nullptr, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mReader->Start(10000000, 0, 1.0f, nullptr));
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 8.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  EXPECT_EQ(30u, reader.mCallback->Samples(0).size());
}

TEST_F(ReaderStream, AStreamWithoutItsSizeStillSeeks) {
  ComPtr<FileIStream> stream = ComPtr<FileIStream>::Adopt(FileIStream::Open(MadeMovie(Titled())));
  stream->FailStat(true);
  OpenedReader reader;
  OpenStream(reader, std::string(), stream.Get());
  ASSERT_EQ(S_OK, reader.mOpened);
  QWORD frame = 12, duration = 1;
  ASSERT_EQ(S_OK, reader.mAdvanced->StartAtPosition(1, &frame, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_END_OF_SEGMENT));
  ASSERT_EQ(1u, reader.mCallback->Samples(0).size());
  EXPECT_EQ(11, reader.mCallback->Samples(0).front().mIndex);
}

TEST_F(ReaderStream, AReadFailingDuringPlaybackIsAnErrorStatus) {
  // Larger than what the demuxer keeps in its buffer, so playing reads the stream again.
  WmvMovieOptions large = Titled();
  large.mWidth = 320;
  large.mHeight = 240;
  large.mBitRate = 8000000;
  large.mNoisy = true;
  const std::string& path = MadeMovie(large);
  ComPtr<FileIStream> stream = ComPtr<FileIStream>::Adopt(FileIStream::Open(path));
  OpenedReader reader;
  OpenStream(reader, std::string(), stream.Get());
  ASSERT_EQ(S_OK, reader.mOpened);
  ASSERT_GT(FileBytes(path).size(), 200000u);
  stream->FailReadsFrom(int64_t(FileBytes(path).size() / 2));
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 8.0f, Context(4)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_ERROR));
  for (const Event& event : reader.mCallback->Events()) {
    if (!event.mSample && event.mStatus == WMT_ERROR) {
      EXPECT_EQ(E_FAIL, event.mResult);
      EXPECT_EQ(Context(4), event.mContext);
    }
  }
  EXPECT_EQ(0, reader.mCallback->CountStatus(WMT_EOF));
  EXPECT_LT(reader.mCallback->Samples(0).size(), 30u);
}

TEST_F(ReaderStream, InjectedFailuresOfTheReadersOwnWork) {
  {
    platform::wm::ReaderScript::FailCall(platform::wm::ReaderCall::OpenedStatus, NS_E_INVALID_DATA);
    OpenedReader reader;
    OpenStream(reader, MadeMovie(Titled()));
    EXPECT_EQ(NS_E_INVALID_DATA, reader.mOpened);
  }
  OpenedReader reader;
  OpenStream(reader, MadeMovie(Titled()));
  ASSERT_EQ(S_OK, reader.mOpened);
  platform::wm::ReaderScript::FailCall(platform::wm::ReaderCall::Playback, E_ACCESSDENIED);
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 1.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_ERROR));
  EXPECT_EQ(E_ACCESSDENIED, reader.mCallback->Events().back().mResult);
}

// The made movies are the seeds of the fuzzer of this reading path.
TEST_F(ReaderStream, MadeMoviesSeedTheFuzzer) {
  WmvMovieOptions small;
  small.mWidth = 32;
  small.mHeight = 32;
  small.mFrames = 4;
  const std::string videoOnly = FileBytes(MadeMovie(small));
  vek::testing::AddFuzzSeed("asf", "video-only", vek::testing::Bytes(videoOnly.begin(), videoOnly.end()));
  small.mAudioStreams = 1;
  small.mFrames = 3;
  const std::string withSound = FileBytes(MadeMovie(small));
  vek::testing::AddFuzzSeed("asf", "with-sound", vek::testing::Bytes(withSound.begin(), withSound.end()));
  SUCCEED();
}

}  // namespace
