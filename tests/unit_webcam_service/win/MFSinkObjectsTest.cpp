#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <string>

#include "MFSinkTestSupport.h"
#include "tests/platform/mf/MfTestSupport.h"
#include "unit_webcam_service/win/MFSCallback.h"
#include "unit_webcam_service/win/MFSMediaSink.h"
#include "unit_webcam_service/win/MFSStreamSink.h"

using namespace mfsinktest;
using lumora::MFSCallback;
using lumora::MFSMediaSink;
using lumora::MFSStreamSink;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

namespace {

constexpr UINT32 kWidth = 16;
constexpr UINT32 kHeight = 8;
constexpr DWORD kNV12Bytes = kWidth * kHeight * 3 / 2;

// A media sink on its own shared lock with an owner that records frames, and a presentation clock
// over a system clock the test moves (timers fire when the clock is moved past them).
class MFSinks : public ::testing::Test {
protected:
  void SetUp() override {
    mObjects = platform::com::LiveObjectCount();
    mSink = ComPtr<MFSMediaSink>::Adopt(new MFSMediaSink(&mOwner, mSharedLock));
    ASSERT_EQ(S_OK, MFCreatePresentationClock(mClock.ReleaseAndGetAddressOf()));
    mTimeSource = ComPtr<mftest::HandMovedTimeSource>::Adopt(new mftest::HandMovedTimeSource(mNow));
    ASSERT_EQ(S_OK, mClock->SetTimeSource(mTimeSource.Get()));
  }

  void TearDown() override {
    mSink->Shutdown();
    {
      ComPtr<IMFShutdown> shutdown;
      if (SUCCEEDED(mClock.As(shutdown))) shutdown->Shutdown();
    }
    mSink = nullptr;
    mClock = nullptr;
    mTimeSource = nullptr;
    // Timers the clock gave up on reach their callbacks on a work queue and are let go of there.
    EXPECT_TRUE(mftest::Eventually([&] { return platform::com::LiveObjectCount() == mObjects; }))
        << platform::com::LiveObjectCount() - mObjects << " objects left";
  }

  // A stream sink with an NV12 type of the fixture's size (none when inType is null).
  ComPtr<MFSStreamSink> AddStream(DWORD inIdentifier, ComPtr<IMFMediaType> inType) {
    ComPtr<IMFStreamSink> added;
    EXPECT_EQ(S_OK, mSink->AddStreamSink(inIdentifier, nullptr, added.ReleaseAndGetAddressOf()));
    if (inType) {
      ComPtr<IMFMediaTypeHandler> handler;
      EXPECT_EQ(S_OK, added->GetMediaTypeHandler(handler.ReleaseAndGetAddressOf()));
      EXPECT_EQ(S_OK, handler->SetCurrentMediaType(inType.Get()));
    }
    return ComPtr<MFSStreamSink>(dynamic_cast<MFSStreamSink*>(added.Get()));
  }
  ComPtr<MFSStreamSink> AddStream(DWORD inIdentifier) {
    return AddStream(inIdentifier, VideoType(MFVideoFormat_NV12, kWidth, kHeight));
  }

  static ComPtr<IMFSample> Sample(uint8_t inFill, MFTIME inTime) { return MemorySample(kNV12Bytes, inFill, inTime); }

  static int CurrentFill(MFSStreamSink* inStream) {
    Image image;
    if (!inStream->GetQueue().GetCurrentImage(image)) return -1;
    return image.GetPixels()[0];
  }

  void Advance(MFTIME inTime) { mNow += inTime; }

  long mObjects = 0;
  std::atomic<MFTIME> mNow{1000 * kSecond};
  vek::CriticalSection mSharedLock;
  RecordingOwner mOwner;
  ComPtr<MFSMediaSink> mSink;
  ComPtr<IMFPresentationClock> mClock;
  ComPtr<mftest::HandMovedTimeSource> mTimeSource;
};

template <typename Interface>
HRESULT Ask(IUnknown* inObject) {
  ComPtr<Interface> answer;
  const HRESULT result = QueryInterfaceAs(inObject, answer.ReleaseAndGetAddressOf());
  EXPECT_EQ(SUCCEEDED(result), answer.Get() != nullptr);
  return result;
}

TEST_F(MFSinks, EachObjectAnswersItsOwnInterfacesOnly) {
  IUnknown* sink = mSink->Unknown();
  EXPECT_EQ(S_OK, Ask<IUnknown>(sink));
  EXPECT_EQ(S_OK, Ask<IMFMediaSink>(sink));
  EXPECT_EQ(S_OK, Ask<IMFClockStateSink>(sink));
  EXPECT_EQ(S_OK, Ask<IMFGetService>(sink));
  EXPECT_EQ(S_OK, Ask<IMFMediaSinkPreroll>(sink));
  EXPECT_EQ(S_OK, Ask<IMFRateSupport>(sink));
  EXPECT_EQ(E_NOINTERFACE, Ask<IMFStreamSink>(sink));
  EXPECT_EQ(E_NOINTERFACE, Ask<IMFRateControl>(sink));
  EXPECT_EQ(E_POINTER, sink->QueryInterface(IidOf<IMFMediaSink>, nullptr));

  auto stream = AddStream(1);
  IUnknown* streamUnknown = stream->Unknown();
  EXPECT_EQ(S_OK, Ask<IUnknown>(streamUnknown));
  EXPECT_EQ(S_OK, Ask<IMFStreamSink>(streamUnknown));
  EXPECT_EQ(S_OK, Ask<IMFMediaEventGenerator>(streamUnknown));
  EXPECT_EQ(S_OK, Ask<IMFMediaTypeHandler>(streamUnknown));
  EXPECT_EQ(S_OK, Ask<IMFAsyncCallback>(streamUnknown));
  EXPECT_EQ(E_NOINTERFACE, Ask<IMFMediaSink>(streamUnknown));
  EXPECT_EQ(E_NOINTERFACE, Ask<IMFClockStateSink>(streamUnknown));

  auto callback = ComPtr<MFSCallback>::Adopt(new MFSCallback(&mOwner));
  EXPECT_EQ(S_OK, Ask<IMFAsyncCallback>(callback->Unknown()));
  EXPECT_EQ(E_NOINTERFACE, Ask<IMFMediaEventGenerator>(callback->Unknown()));

  // AddRef and Release answer the new count.
  const ULONG count = callback->AddRef();
  EXPECT_EQ(count - 1, callback->Release());
}

TEST_F(MFSinks, StreamSinksAreKeptByIdentifier) {
  DWORD characteristics = 0;
  ASSERT_EQ(S_OK, mSink->GetCharacteristics(&characteristics));
  EXPECT_EQ(MEDIASINK_CAN_PREROLL, characteristics);

  auto five = AddStream(5);
  auto two = AddStream(2);
  auto nine = AddStream(9);
  ComPtr<IMFStreamSink> found;
  EXPECT_EQ(MF_E_STREAMSINK_EXISTS, mSink->AddStreamSink(5, nullptr, found.ReleaseAndGetAddressOf()));
  EXPECT_FALSE(found);
  DWORD count = 0;
  ASSERT_EQ(S_OK, mSink->GetStreamSinkCount(&count));
  EXPECT_EQ(3u, count);
  ASSERT_EQ(S_OK, mSink->GetStreamSinkById(5, found.ReleaseAndGetAddressOf()));
  EXPECT_EQ(static_cast<IMFStreamSink*>(five.Get()), found.Get());

  const DWORD order[] = {2, 5, 9};
  for (DWORD index = 0; index < 3; ++index) {
    ASSERT_EQ(S_OK, mSink->GetStreamSinkByIndex(index, found.ReleaseAndGetAddressOf()));
    DWORD identifier = 0;
    ASSERT_EQ(S_OK, found->GetIdentifier(&identifier));
    EXPECT_EQ(order[index], identifier);
    ComPtr<MFSStreamSink> direct;
    ASSERT_TRUE(mSink->GetStreamSink(index, direct));
    EXPECT_EQ(static_cast<IMFStreamSink*>(direct.Get()), found.Get());
  }
  EXPECT_EQ(MF_E_INVALIDINDEX, mSink->GetStreamSinkByIndex(3, found.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_INVALIDSTREAMNUMBER, mSink->GetStreamSinkById(7, found.ReleaseAndGetAddressOf()));
  ComPtr<MFSStreamSink> none;
  EXPECT_FALSE(mSink->GetStreamSink(3, none));

  ComPtr<IMFMediaSink> owner;
  ASSERT_EQ(S_OK, two->GetMediaSink(owner.ReleaseAndGetAddressOf()));
  EXPECT_EQ(static_cast<IMFMediaSink*>(mSink.Get()), owner.Get());

  // Without somewhere to put it the new stream sink is still added.
  EXPECT_EQ(E_POINTER, mSink->AddStreamSink(7, nullptr, nullptr));
  ASSERT_EQ(S_OK, mSink->GetStreamSinkCount(&count));
  EXPECT_EQ(4u, count);

  ASSERT_EQ(S_OK, mSink->RemoveStreamSink(5));
  EXPECT_EQ(MF_E_INVALIDSTREAMNUMBER, mSink->RemoveStreamSink(5));
  ASSERT_EQ(S_OK, mSink->GetStreamSinkCount(&count));
  EXPECT_EQ(3u, count);
  DWORD identifier = 0;
  EXPECT_EQ(MF_E_SHUTDOWN, five->GetIdentifier(&identifier));  // a removed stream sink is shut down
}

TEST_F(MFSinks, OnlyUncompressedVideoOfTheKnownFormatsIsTaken) {
  auto stream = AddStream(1, nullptr);
  struct Case {
    const char* mName;
    ComPtr<IMFMediaType> mType;
    HRESULT mAnswer;
  };
  auto compressedNV12 = VideoType(MFVideoFormat_NV12, kWidth, kHeight);
  compressedNV12->SetUINT32(MF_MT_COMPRESSED, 1);
  auto audio = VideoType(MFAudioFormat_PCM, 0, 0);
  audio->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  const Case cases[] = {
      {"RGB32", VideoType(MFVideoFormat_RGB32, 4, 4), S_OK},
      {"ARGB32", VideoType(MFVideoFormat_ARGB32, 4, 4), S_OK},
      {"RGB24", VideoType(MFVideoFormat_RGB24, 4, 4), S_OK},
      {"RGB565", VideoType(MFVideoFormat_RGB565, 4, 4), S_OK},
      {"YUY2", VideoType(MFVideoFormat_YUY2, 4, 4), S_OK},
      {"YV12", VideoType(MFVideoFormat_YV12, 4, 4), S_OK},
      {"NV12", VideoType(MFVideoFormat_NV12, 4, 4), S_OK},
      {"I420", VideoType(MFVideoFormat_I420, 4, 4), MF_E_INVALIDMEDIATYPE},
      {"UYVY", VideoType(MFVideoFormat_UYVY, 4, 4), MF_E_INVALIDMEDIATYPE},
      {"H264", VideoType(MFVideoFormat_H264, 4, 4), MF_E_INVALIDMEDIATYPE},
      {"NV12 marked compressed", compressedNV12, MF_E_INVALIDMEDIATYPE},
      {"audio", audio, MF_E_INVALIDMEDIATYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    IMFMediaType* closest = reinterpret_cast<IMFMediaType*>(0x1);
    EXPECT_EQ(c.mAnswer, stream->IsMediaTypeSupported(c.mType.Get(), &closest));
    EXPECT_EQ(nullptr, closest);  // never a proposal
  }
  EXPECT_EQ(E_POINTER, stream->IsMediaTypeSupported(nullptr, nullptr));

  DWORD count = 1;
  EXPECT_EQ(S_OK, stream->GetMediaTypeCount(&count));
  EXPECT_EQ(0u, count);
  ComPtr<IMFMediaType> offered;
  EXPECT_EQ(MF_E_NO_MORE_TYPES, stream->GetMediaTypeByIndex(0, offered.ReleaseAndGetAddressOf()));
  GUID major = GUID_NULL;
  ASSERT_EQ(S_OK, stream->GetMajorType(&major));
  EXPECT_EQ(MFMediaType_Video, major);
  EXPECT_EQ(MF_E_NOT_INITIALIZED, stream->GetCurrentMediaType(offered.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE, stream->SetCurrentMediaType(VideoType(MFVideoFormat_H264, 4, 4).Get()));
  EXPECT_EQ(MFSStreamSink::kNoType, stream->GetState());
}

TEST_F(MFSinks, TheCurrentTypeGivesTheLayoutVisibleAreaAndFrameRate) {
  auto stream = AddStream(1, nullptr);
  auto type = VideoType(MFVideoFormat_NV12, 1920, 1088);
  MFVideoArea area{};
  area.Area.cx = 1920;
  area.Area.cy = 1080;
  type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof area);
  MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30000, 1001);
  ASSERT_EQ(S_OK, stream->SetCurrentMediaType(type.Get()));
  EXPECT_EQ(MFSStreamSink::kStopped, stream->GetState());

  ImageDescriptor format;
  stream->GetFormat(format);
  EXPECT_EQ(1920u, format.mWidth);
  EXPECT_EQ(1080u, format.mHeight);
  EXPECT_EQ(vek::gfx::PixelFormat_NV12, format.mFormat);
  EXPECT_EQ(1920, format.mStride);
  EXPECT_EQ(0.0, format.mPixelAspect);  // no aspect in the type
  EXPECT_DOUBLE_EQ(30000.0 / 1001.0, stream->GetFrameRate());

  // The same type again (another object, equal in every part) changes nothing.
  auto same = VideoType(MFVideoFormat_NV12, 1920, 1088);
  ASSERT_EQ(S_OK, type->CopyAllItems(same.Get()));
  ASSERT_EQ(S_OK, stream->SetCurrentMediaType(same.Get()));
  ComPtr<IMFMediaType> current;
  ASSERT_EQ(S_OK, stream->GetCurrentMediaType(current.ReleaseAndGetAddressOf()));
  EXPECT_EQ(type.Get(), current.Get());

  // A type that cannot describe a picture leaves the stream without one.
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE, stream->SetCurrentMediaType(VideoType(MFVideoFormat_NV12, 0, 1080).Get()));
  EXPECT_EQ(MF_E_NOT_INITIALIZED, stream->GetCurrentMediaType(current.ReleaseAndGetAddressOf()));
  stream->GetFormat(format);
  EXPECT_EQ(0u, format.mWidth);

  // An aperture reaching outside the frame is cut to it.
  auto wide = VideoType(MFVideoFormat_RGB32, 64, 32);
  area.OffsetX.value = 8;
  area.Area.cx = 100;
  area.Area.cy = 20;
  wide->SetBlob(MF_MT_GEOMETRIC_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof area);
  ASSERT_EQ(S_OK, stream->SetCurrentMediaType(wide.Get()));
  stream->GetFormat(format);
  EXPECT_EQ(56u, format.mWidth);
  EXPECT_EQ(20u, format.mHeight);
  EXPECT_EQ(256, format.mStride);
  EXPECT_DOUBLE_EQ(30000.0 / 1001.0, stream->GetFrameRate());  // kept: the new type names none
}

TEST_F(MFSinks, SamplesAreTakenOnlyWhilePrerollingStartedOrPaused) {
  auto typed = AddStream(1);
  auto untyped = AddStream(2, nullptr);
  auto sample = Sample(1, 0);
  EXPECT_EQ(MF_E_INVALIDREQUEST, typed->ProcessSample(sample.Get()));
  EXPECT_EQ(MF_E_INVALIDREQUEST, untyped->ProcessSample(sample.Get()));
  EXPECT_EQ(E_POINTER, typed->ProcessSample(nullptr));
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ASSERT_EQ(S_OK, mClock->Start(0));
  ASSERT_EQ(S_OK, mClock->Stop());
  EXPECT_EQ(MFSStreamSink::kStopped, typed->GetState());
  EXPECT_EQ(MF_E_INVALIDREQUEST, typed->ProcessSample(sample.Get()));
  EXPECT_EQ(MFSStreamSink::kNoType, untyped->GetState());  // start and stop need a type
}

TEST_F(MFSinks, PrerollTakesSamplesAndTheClockShowsThemInTime) {
  auto stream = AddStream(1);
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ASSERT_EQ(S_OK, mSink->NotifyPreroll(0));
  EXPECT_EQ(MFSStreamSink::kPrerolling, stream->GetState());
  auto events = TakeEvents(stream.Get());
  EXPECT_EQ(std::vector<MediaEventType>(4, MEStreamSinkRequestSample), events);

  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(1, 0).Get()));
  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(2, 40 * kMillisecond).Get()));
  EXPECT_TRUE(TakeEvents(stream.Get()).empty());
  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(3, 80 * kMillisecond).Get()));
  EXPECT_EQ(std::vector<MediaEventType>{MEStreamSinkPrerolled}, TakeEvents(stream.Get()));
  EXPECT_EQ(0, mOwner.Frames());  // nothing is shown before the clock runs

  ASSERT_EQ(S_OK, mClock->Start(0));
  EXPECT_EQ(MFSStreamSink::kStarted, stream->GetState());
  events = TakeEvents(stream.Get());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(MEStreamSinkStarted, events.front());
  EXPECT_EQ(1, mOwner.Frames());
  EXPECT_EQ(1, CurrentFill(stream.Get()));

  Advance(50 * kMillisecond);
  ASSERT_TRUE(mOwner.WaitForFrames(2));
  EXPECT_EQ(2, CurrentFill(stream.Get()));
  // Sample 1 went, and its place is asked for again (right after the frame was announced).
  std::vector<MediaEventType> later;
  EXPECT_TRUE(mftest::Eventually([&] {
    for (MediaEventType type : TakeEvents(stream.Get())) later.push_back(type);
    return CountOf(later, MEStreamSinkRequestSample) == 1;
  }));
  EXPECT_EQ(2, stream->GetQueue().GetCount());
  Advance(50 * kMillisecond);
  ASSERT_TRUE(mOwner.WaitForFrames(3));
  EXPECT_EQ(3, CurrentFill(stream.Get()));

  lumora::FrameStatistics statistics;
  stream->GetStatistics(statistics);
  EXPECT_EQ(3, statistics.mReceived);
}

TEST_F(MFSinks, ClockChangesReachEveryStreamSink) {
  auto first = AddStream(1);
  auto second = AddStream(2);
  auto untyped = AddStream(3, nullptr);
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, mClock.As(rate));
  struct Step {
    const char* mName;
    std::function<HRESULT()> mChange;
    MediaEventType mEvent;
    int mState;
  };
  const Step steps[] = {
      {"start", [&] { return mClock->Start(0); }, MEStreamSinkStarted, MFSStreamSink::kStarted},
      {"pause", [&] { return mClock->Pause(); }, MEStreamSinkPaused, MFSStreamSink::kPaused},
      {"restart", [&] { return mClock->Start(PRESENTATION_CURRENT_POSITION); }, MEStreamSinkStarted,
       MFSStreamSink::kStarted},
      {"rate", [&] { return rate->SetRate(FALSE, 2.0f); }, MEStreamSinkRateChanged, MFSStreamSink::kStarted},
      {"stop", [&] { return mClock->Stop(); }, MEStreamSinkStopped, MFSStreamSink::kStopped},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mName);
    ASSERT_EQ(S_OK, step.mChange());
    for (MFSStreamSink* stream : {first.Get(), second.Get()}) {
      EXPECT_EQ(1, CountOf(TakeEvents(stream), step.mEvent));
      EXPECT_EQ(step.mState, stream->GetState());
    }
    if (&step == &steps[0]) {
      // A stream without a type does not start.
      EXPECT_TRUE(TakeEvents(untyped.Get()).empty());
      EXPECT_EQ(MFSStreamSink::kNoType, untyped->GetState());
    }
  }
}

TEST_F(MFSinks, ScrubbingShowsOneSampleAtOnceAndSaysSo) {
  auto stream = AddStream(1);
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, mClock.As(rate));
  ASSERT_EQ(S_OK, mClock->Start(0));
  ASSERT_EQ(S_OK, mClock->Pause());
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 0.0f));
  TakeEvents(stream.Get());

  ASSERT_EQ(S_OK, mClock->Start(5 * kSecond));
  EXPECT_EQ(MFSStreamSink::kPaused, stream->GetState());  // a scrub start is no playback
  EXPECT_EQ((std::vector<MediaEventType>{MEStreamSinkStarted, MEStreamSinkRequestSample}), TakeEvents(stream.Get()));
  const int frames = mOwner.Frames();
  // Stamped later than the clock: shown all the same.
  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(7, 6 * kSecond).Get()));
  EXPECT_EQ(frames + 1, mOwner.Frames());
  EXPECT_EQ(7, CurrentFill(stream.Get()));
  EXPECT_EQ(std::vector<MediaEventType>{MEStreamSinkScrubSampleComplete}, TakeEvents(stream.Get()));

  // Back to playback.
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 1.0f));
  ASSERT_EQ(S_OK, mClock->Start(PRESENTATION_CURRENT_POSITION));
  EXPECT_EQ(MFSStreamSink::kStarted, stream->GetState());
}

TEST_F(MFSinks, MarkersGoOutAheadOfQueuedSamples) {
  auto untyped = AddStream(2, nullptr);
  EXPECT_EQ(MF_E_INVALIDREQUEST, untyped->PlaceMarker(MFSTREAMSINK_MARKER_DEFAULT, nullptr, nullptr));

  auto stream = AddStream(1);
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ASSERT_EQ(S_OK, mSink->NotifyPreroll(0));
  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(1, 10 * kSecond).Get()));
  TakeEvents(stream.Get());
  PROPVARIANT context;
  PropVariantInit(&context);
  context.vt = VT_UI4;
  context.ulVal = 42;
  ASSERT_EQ(S_OK, stream->PlaceMarker(MFSTREAMSINK_MARKER_ENDOFSEGMENT, nullptr, &context));
  ComPtr<IMFMediaEvent> event;
  ASSERT_EQ(S_OK, stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));
  MediaEventType type = MEUnknown;
  event->GetType(&type);
  EXPECT_EQ(MEStreamSinkMarker, type);
  platform::com::ScopedPropVariant value;
  ASSERT_EQ(S_OK, event->GetValue(value.Get()));
  EXPECT_EQ(VT_UI4, value.Get()->vt);
  EXPECT_EQ(42u, value.Get()->ulVal);
  EXPECT_EQ(1, stream->GetQueue().GetCount());
}

TEST_F(MFSinks, AnyFiniteRateInEitherDirection) {
  float rate = -1;
  EXPECT_EQ(S_OK, mSink->IsRateSupported(FALSE, 2.5f, &rate));
  EXPECT_EQ(2.5f, rate);
  EXPECT_EQ(S_OK, mSink->IsRateSupported(TRUE, -3.0f, &rate));
  EXPECT_EQ(-3.0f, rate);
  EXPECT_EQ(S_OK, mSink->IsRateSupported(FALSE, 0.0f, nullptr));
  EXPECT_EQ(MF_E_UNSUPPORTED_RATE, mSink->IsRateSupported(FALSE, std::numeric_limits<float>::infinity(), &rate));
  EXPECT_EQ(FLT_MAX, rate);
  EXPECT_EQ(MF_E_UNSUPPORTED_RATE, mSink->IsRateSupported(FALSE, -std::numeric_limits<float>::infinity(), &rate));
  EXPECT_EQ(-FLT_MAX, rate);
  for (MFRATE_DIRECTION direction : {MFRATE_FORWARD, MFRATE_REVERSE}) {
    EXPECT_EQ(S_OK, mSink->GetSlowestRate(direction, FALSE, &rate));
    EXPECT_EQ(0.0f, rate);
    EXPECT_EQ(S_OK, mSink->GetFastestRate(direction, FALSE, &rate));
    EXPECT_EQ(direction == MFRATE_FORWARD ? FLT_MAX : -FLT_MAX, rate);
  }

  ComPtr<IMFRateSupport> support;
  ASSERT_EQ(S_OK,
            mSink->GetService(MF_RATE_CONTROL_SERVICE, IidOf<IMFRateSupport>, support.ReleaseAndGetVoidAddress()));
  EXPECT_EQ(static_cast<IMFRateSupport*>(mSink.Get()), support.Get());
  ComPtr<IUnknown> other;
  EXPECT_EQ(MF_E_UNSUPPORTED_SERVICE,
            mSink->GetService(MR_POLICY_VOLUME_SERVICE, IidOf<IUnknown>, other.ReleaseAndGetVoidAddress()));
}

TEST_F(MFSinks, TheClockIsFollowedOnlyWithATimeSource) {
  auto stream = AddStream(1);
  ComPtr<IMFPresentationClock> clock;
  EXPECT_EQ(MF_E_NO_CLOCK, mSink->GetPresentationClock(clock.ReleaseAndGetAddressOf()));

  ComPtr<IMFPresentationClock> bare;
  ASSERT_EQ(S_OK, MFCreatePresentationClock(bare.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_CLOCK_NO_TIME_SOURCE, mSink->SetPresentationClock(bare.Get()));
  ASSERT_EQ(S_OK, mSink->GetPresentationClock(clock.ReleaseAndGetAddressOf()));
  EXPECT_EQ(bare.Get(), clock.Get());  // kept, but not followed

  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ASSERT_EQ(S_OK, mClock->Start(0));
  EXPECT_EQ(MEStreamSinkStarted, TakeEvents(stream.Get()).front());
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(nullptr));
  EXPECT_EQ(MF_E_NO_CLOCK, mSink->GetPresentationClock(clock.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, mClock->Pause());
  EXPECT_TRUE(TakeEvents(stream.Get()).empty());
  ComPtr<IMFShutdown> shutdown;
  ASSERT_EQ(S_OK, bare.As(shutdown));
  shutdown->Shutdown();
}

TEST_F(MFSinks, EveryMethodAfterShutdownAnswersShutdown) {
  auto stream = AddStream(1);
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  // A reader blocked on the stream's events is let go by the shutdown.
  auto blocked = std::async(std::launch::async, [&] {
    ComPtr<IMFMediaEvent> event;
    return stream->GetEvent(0, event.ReleaseAndGetAddressOf());
  });
  ASSERT_EQ(S_OK, mSink->Shutdown());
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(std::chrono::seconds(20)));
  EXPECT_EQ(MF_E_SHUTDOWN, blocked.get());
  EXPECT_EQ(MF_E_SHUTDOWN, mSink->Shutdown());

  ComPtr<IMFStreamSink> streamOut;
  ComPtr<IMFPresentationClock> clockOut;
  ComPtr<IUnknown> unknownOut;
  DWORD number = 0;
  float rate = 0;
  const std::pair<const char*, std::function<HRESULT()>> sinkCalls[] = {
      {"GetCharacteristics", [&] { return mSink->GetCharacteristics(&number); }},
      {"AddStreamSink", [&] { return mSink->AddStreamSink(3, nullptr, streamOut.ReleaseAndGetAddressOf()); }},
      {"RemoveStreamSink", [&] { return mSink->RemoveStreamSink(1); }},
      {"GetStreamSinkCount", [&] { return mSink->GetStreamSinkCount(&number); }},
      {"GetStreamSinkByIndex", [&] { return mSink->GetStreamSinkByIndex(0, streamOut.ReleaseAndGetAddressOf()); }},
      {"GetStreamSinkById", [&] { return mSink->GetStreamSinkById(1, streamOut.ReleaseAndGetAddressOf()); }},
      {"SetPresentationClock", [&] { return mSink->SetPresentationClock(mClock.Get()); }},
      {"GetPresentationClock", [&] { return mSink->GetPresentationClock(clockOut.ReleaseAndGetAddressOf()); }},
      {"OnClockStart", [&] { return mSink->OnClockStart(0, 0); }},
      {"OnClockStop", [&] { return mSink->OnClockStop(0); }},
      {"OnClockPause", [&] { return mSink->OnClockPause(0); }},
      {"OnClockRestart", [&] { return mSink->OnClockRestart(0); }},
      {"OnClockSetRate", [&] { return mSink->OnClockSetRate(0, 1.0f); }},
      {"GetService",
       [&] {
         return mSink->GetService(MF_RATE_CONTROL_SERVICE, IidOf<IUnknown>, unknownOut.ReleaseAndGetVoidAddress());
       }},
      {"NotifyPreroll", [&] { return mSink->NotifyPreroll(0); }},
      {"GetSlowestRate", [&] { return mSink->GetSlowestRate(MFRATE_FORWARD, FALSE, &rate); }},
      {"GetFastestRate", [&] { return mSink->GetFastestRate(MFRATE_FORWARD, FALSE, &rate); }},
      {"IsRateSupported", [&] { return mSink->IsRateSupported(FALSE, 1.0f, &rate); }},
  };
  for (const auto& [name, call] : sinkCalls) EXPECT_EQ(MF_E_SHUTDOWN, call()) << name;

  auto sample = Sample(1, 0);
  auto type = VideoType(MFVideoFormat_NV12, kWidth, kHeight);
  ComPtr<IMFMediaEvent> eventOut;
  ComPtr<IMFMediaSink> sinkOut;
  ComPtr<IMFMediaTypeHandler> handlerOut;
  ComPtr<IMFMediaType> typeOut;
  GUID guid = GUID_NULL;
  auto callback = ComPtr<mftest::RecordingCallback>::Adopt(new mftest::RecordingCallback);
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(S_OK, MFCreateAsyncResult(nullptr, callback.Get(), nullptr, result.ReleaseAndGetAddressOf()));
  const std::pair<const char*, std::function<HRESULT()>> streamCalls[] = {
      {"GetEvent", [&] { return stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, eventOut.ReleaseAndGetAddressOf()); }},
      {"BeginGetEvent", [&] { return stream->BeginGetEvent(callback.Get(), nullptr); }},
      {"EndGetEvent", [&] { return stream->EndGetEvent(result.Get(), eventOut.ReleaseAndGetAddressOf()); }},
      {"QueueEvent", [&] { return stream->QueueEvent(MEStreamSinkMarker, GUID_NULL, S_OK, nullptr); }},
      {"GetMediaSink", [&] { return stream->GetMediaSink(sinkOut.ReleaseAndGetAddressOf()); }},
      {"GetIdentifier", [&] { return stream->GetIdentifier(&number); }},
      {"GetMediaTypeHandler", [&] { return stream->GetMediaTypeHandler(handlerOut.ReleaseAndGetAddressOf()); }},
      {"ProcessSample", [&] { return stream->ProcessSample(sample.Get()); }},
      {"PlaceMarker", [&] { return stream->PlaceMarker(MFSTREAMSINK_MARKER_DEFAULT, nullptr, nullptr); }},
      {"Flush", [&] { return stream->Flush(); }},
      {"IsMediaTypeSupported", [&] { return stream->IsMediaTypeSupported(type.Get(), nullptr); }},
      {"GetMediaTypeCount", [&] { return stream->GetMediaTypeCount(&number); }},
      {"GetMediaTypeByIndex", [&] { return stream->GetMediaTypeByIndex(0, typeOut.ReleaseAndGetAddressOf()); }},
      {"SetCurrentMediaType", [&] { return stream->SetCurrentMediaType(type.Get()); }},
      {"GetCurrentMediaType", [&] { return stream->GetCurrentMediaType(typeOut.ReleaseAndGetAddressOf()); }},
      {"GetMajorType", [&] { return stream->GetMajorType(&guid); }},
      {"GetParameters", [&] { return stream->GetParameters(&number, &number); }},
      {"Invoke", [&] { return stream->Invoke(result.Get()); }},
      {"Preroll", [&] { return stream->Preroll(0); }},
      {"ClockStart", [&] { return stream->ClockStart(0); }},
      {"ClockStop", [&] { return stream->ClockStop(); }},
      {"ClockPause", [&] { return stream->ClockPause(); }},
      {"ClockSetRate", [&] { return stream->ClockSetRate(1.0f); }},
  };
  for (const auto& [name, call] : streamCalls) EXPECT_EQ(MF_E_SHUTDOWN, call()) << name;

  ImageDescriptor format;
  stream->GetFormat(format);
  EXPECT_EQ(ImageDescriptor(), format);
  ComPtr<MFSStreamSink> none;
  EXPECT_FALSE(mSink->GetStreamSink(0, none));
}

TEST_F(MFSinks, TheOwnerHearsOfFramesUntilItLetsGo) {
  auto stream = AddStream(1);
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ASSERT_EQ(S_OK, mClock->Start(0));
  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(1, 0).Get()));
  EXPECT_EQ(1, mOwner.Frames());

  RecordingOwner next;
  mSink->SetOwner(&next);
  Advance(kSecond);
  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(2, kSecond / 2).Get()));
  EXPECT_EQ(1, next.Frames());
  EXPECT_EQ(1, mOwner.Frames());

  mSink->SetOwner(nullptr);  // the source closes
  EXPECT_EQ(MF_E_SHUTDOWN, stream->ProcessSample(Sample(3, kSecond).Get()));
  EXPECT_EQ(1, next.Frames());
  EXPECT_EQ(-1, CurrentFill(stream.Get()));
}

TEST_F(MFSinks, SessionEventsReachTheOwnerUntilItIsCleared) {
  auto callback = ComPtr<MFSCallback>::Adopt(new MFSCallback(&mOwner));
  DWORD flags = 0, queue = 0;
  EXPECT_EQ(E_NOTIMPL, callback->GetParameters(&flags, &queue));
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(S_OK, MFCreateAsyncResult(nullptr, callback.Get(), nullptr, result.ReleaseAndGetAddressOf()));
  EXPECT_EQ(S_OK, callback->Invoke(result.Get()));
  ASSERT_EQ(1u, mOwner.SessionEvents().size());
  EXPECT_EQ(result.Get(), mOwner.SessionEvents().front());
  callback->SetOwner(nullptr);
  EXPECT_EQ(E_FAIL, callback->Invoke(result.Get()));
  EXPECT_EQ(1u, mOwner.SessionEvents().size());
}

// A reader keeps the frame it took while newer samples replace it in the stream and the sample's
// last other holder lets go: its pixels stay valid (AddressSanitizer watches the reads).
TEST_F(MFSinks, AReaderKeepsItsFrameWhileNewerSamplesReplaceIt) {
  auto stream = AddStream(1);
  ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
  ASSERT_EQ(S_OK, mClock->Start(0));
  ASSERT_EQ(S_OK, stream->ProcessSample(Sample(0x11, 0).Get()));
  Image held, read;
  ASSERT_TRUE(stream->GetQueue().GetCurrentImage(held));
  ASSERT_EQ(0, stream->GetQueue().ReadCurrent(read));
  const uint8_t* pixels = held.GetPixels();

  for (int i = 1; i <= 6; ++i) {
    Advance(40 * kMillisecond);
    ASSERT_EQ(S_OK, stream->ProcessSample(Sample(uint8_t(0x11 + i), i * 40 * kMillisecond).Get()));
  }
  stream->GetQueue().ReleaseRead();
  EXPECT_EQ(0x17, CurrentFill(stream.Get()));
  stream->GetQueue().Flush();
  read.Reset();

  ASSERT_EQ(pixels, held.GetPixels());
  for (DWORD i = 0; i < kNV12Bytes; ++i) ASSERT_EQ(0x11, pixels[i]) << "byte " << i;
}

}  // namespace
