// Delivery on the reader's own thread, with movies the tests make (frame indexes painted into the
// pixels): the order of statuses, frame-exact starts by frame number, starts by time, pacing by the
// stream clock at several rates, contexts after a seek, pause and resume, the clock's timers, the
// application's buffers, audio ahead of its time, ends of segments, and a movie served over HTTP
// from 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/com/ComObject.h"
#include "platform/wm/ReaderScript.h"
#include "tests/platform/wm/ReaderTestSupport.h"
#include "tests/support/FileIStream.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using namespace wmtest;
using namespace std::chrono;
using vek::testing::WmvMovieOptions;

void* Context(intptr_t inValue) { return reinterpret_cast<void*>(inValue); }

WmvMovieOptions VideoOnly(int inFrames = 30) {
  WmvMovieOptions options;
  options.mFrames = inFrames;
  return options;
}

WmvMovieOptions WithSound(int inFrames = 30) {
  WmvMovieOptions options;
  options.mFrames = inFrames;
  options.mAudioStreams = 1;
  return options;
}

// The first video sample carrying the context.
std::optional<Event> FirstSample(const std::vector<Event>& inEvents, DWORD inOutput, void* inContext) {
  for (const Event& event : inEvents) {
    if (event.mSample && event.mOutput == inOutput && event.mContext == inContext) return event;
  }
  return std::nullopt;
}

class ReaderPlayback : public ::testing::Test {
protected:
  platform::wm::ReaderScript::Scope mScript;
};

// ---------------------------------------------------------------------------------------------

TEST_F(ReaderPlayback, StatusesAndSamplesComeInOrder) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(WithSound()), nullptr, Context(5));
  ASSERT_EQ(S_OK, reader.mOpened);
  const int video = VideoOutput(reader), audio = AudioOutput(reader);
  ASSERT_GE(video, 0);
  ASSERT_GE(audio, 0);
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 4.0f, Context(7)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  reader.Close();

  const std::vector<Event> events = reader.mCallback->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_FALSE(events.front().mSample);
  EXPECT_EQ(WMT_OPENED, events.front().mStatus);
  EXPECT_EQ(Context(5), events.front().mContext);
  EXPECT_EQ(WMT_STARTED, events[1].mStatus);
  EXPECT_EQ(Context(7), events[1].mContext);
  EXPECT_EQ(WMT_EOF, events[events.size() - 2].mStatus);
  EXPECT_EQ(Context(7), events[events.size() - 2].mContext);
  EXPECT_EQ(WMT_CLOSED, events.back().mStatus);
  EXPECT_EQ(Context(5), events.back().mContext);
  for (size_t i = 2; i + 2 < events.size(); ++i) {
    EXPECT_TRUE(events[i].mSample) << "status " << events[i].mStatus << " among the samples";
    EXPECT_EQ(Context(7), events[i].mContext);
  }

  const std::vector<Event> frames = reader.mCallback->Samples(DWORD(video));
  ASSERT_EQ(30u, frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(int(i), frames[i].mIndex);
    EXPECT_EQ(28800u, frames[i].mLength);  // YV12 at 160 x 120
    if (i > 0) {
      EXPECT_GT(frames[i].mTime, frames[i - 1].mTime);
    }
    // Key frames every 10 frames; the first sample after the start says it follows a seek.
    EXPECT_EQ(i % 10 == 0, (frames[i].mFlags & WM_SF_CLEANPOINT) != 0) << i;
    EXPECT_EQ(i == 0, (frames[i].mFlags & WM_SF_DISCONTINUITY) != 0) << i;
  }
  const std::vector<Event> sound = reader.mCallback->Samples(DWORD(audio));
  ASSERT_FALSE(sound.empty());
  EXPECT_NE(0u, sound.front().mFlags & WM_SF_DISCONTINUITY);
  QWORD soundBytes = 0;
  for (size_t i = 0; i < sound.size(); ++i) {
    soundBytes += sound[i].mLength;
    EXPECT_EQ(0u, sound[i].mLength % 4);
    // One after the other, to the millisecond the file stores times in.
    if (i > 0) {
      EXPECT_NEAR(double(sound[i - 1].mTime + sound[i - 1].mDuration), double(sound[i].mTime), 10000.0);
    }
  }
  // About one second of 44.1 kHz 16-bit stereo.
  EXPECT_GT(soundBytes, 176400u * 9 / 10);
  EXPECT_LT(soundBytes, 176400u * 12 / 10);
}

TEST_F(ReaderPlayback, StartAtPositionDeliversExactlyTheNumberedFrame) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(WithSound()));
  ASSERT_EQ(S_OK, reader.mOpened);
  const WORD stream = VideoStreamNumber(reader);
  const DWORD video = DWORD(VideoOutput(reader));
  // Key frames are frames 1, 11 and 21 counted from 1; the others need decoding from before them.
  const QWORD numbers[] = {1, 2, 10, 11, 12, 20, 25, 30, 3};
  intptr_t context = 100;
  QWORD firstFrameTime = 0;  // the sound's head start moves every frame by the same amount
  for (QWORD number : numbers) {
    SCOPED_TRACE(number);
    ++context;
    QWORD duration = 0;
    ASSERT_EQ(S_OK, reader.mAdvanced->StartAtPosition(stream, &number, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS,
                                                      1.0f, Context(context)));
    ASSERT_TRUE(reader.mCallback->WaitFor(
        [&](const std::vector<Event>& inEvents) { return FirstSample(inEvents, video, Context(context)).has_value(); }));
    const Event first = *FirstSample(reader.mCallback->Events(), video, Context(context));
    EXPECT_EQ(int(number - 1), first.mIndex);
    if (number == 1) firstFrameTime = first.mTime;
    EXPECT_EQ(firstFrameTime + FrameTime(int(number - 1), 30), first.mTime);
    EXPECT_NE(0u, first.mFlags & WM_SF_DISCONTINUITY);
    ASSERT_EQ(S_OK, reader.mReader->Pause());
  }
  QWORD number = 0, duration = 0;
  EXPECT_EQ(E_INVALIDARG, reader.mAdvanced->StartAtPosition(stream, &number, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  number = 31;
  EXPECT_EQ(E_INVALIDARG, reader.mAdvanced->StartAtPosition(stream, &number, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  number = 5;
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mAdvanced->StartAtPosition(WORD(stream + 1), &number, &duration,
                                                                    WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  EXPECT_EQ(E_INVALIDARG, reader.mAdvanced->StartAtPosition(stream, &number, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 0.0f, nullptr));
}

TEST_F(ReaderPlayback, AFrameCountEndsTheSegmentAfterThatManyFrames) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  QWORD number = 14, frames = 3;
  ASSERT_EQ(S_OK, reader.mAdvanced->StartAtPosition(VideoStreamNumber(reader), &number, &frames,
                                                    WMT_OFFSET_FORMAT_FRAME_NUMBERS, 8.0f, Context(1)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_END_OF_SEGMENT));
  std::vector<int> indices;
  for (const Event& event : reader.mCallback->Samples(0)) indices.push_back(event.mIndex);
  EXPECT_EQ((std::vector<int>{13, 14, 15}), indices);
  EXPECT_EQ(0, reader.mCallback->CountStatus(WMT_EOF));
}

TEST_F(ReaderPlayback, StartAtATimeDeliversTheFrameShownThen) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  intptr_t context = 200;
  for (int frame : {0, 1, 9, 10, 17, 29, 4}) {
    SCOPED_TRACE(frame);
    ++context;
    // Halfway between this frame and the next: this frame is on screen.
    const QWORD time = (FrameTime(frame, 30) + FrameTime(frame + 1, 30)) / 2;
    ASSERT_EQ(S_OK, reader.mReader->Start(time, 0, 1.0f, Context(context)));
    ASSERT_TRUE(reader.mCallback->WaitFor(
        [&](const std::vector<Event>& inEvents) { return FirstSample(inEvents, 0, Context(context)).has_value(); }));
    const Event first = *FirstSample(reader.mCallback->Events(), 0, Context(context));
    EXPECT_EQ(frame, first.mIndex);
    EXPECT_EQ(FrameTime(frame, 30), first.mTime);
    ASSERT_EQ(S_OK, reader.mReader->Pause());
  }
  // Beyond the end: the end at once.
  reader.mCallback->Clear();
  ASSERT_EQ(S_OK, reader.mReader->Start(50000000, 0, 1.0f, Context(1)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  EXPECT_TRUE(reader.mCallback->Samples(0).empty());
}

TEST_F(ReaderPlayback, DeliveryFollowsTheClockAtTheRate) {
  for (float rate : {0.5f, 2.0f}) {
    SCOPED_TRACE(rate);
    OpenedReader reader;
    OpenStream(reader, MadeMovie(VideoOnly(rate < 1 ? 12 : 30)));
    ASSERT_EQ(S_OK, reader.mOpened);
    // The clock starts after this, so no sample may come before its time over the rate from here.
    const SteadyClock::time_point asked = SteadyClock::now();
    ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, rate, nullptr));
    ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
    const std::vector<Event> frames = reader.mCallback->Samples(0);
    ASSERT_GE(frames.size(), 12u);
    for (const Event& frame : frames) {
      // Never before the clock reaches the sample's time; the clock runs at the rate.
      EXPECT_GE(frame.mClock, frame.mTime);
      const double wall = duration<double>(frame.mArrival - asked).count();
      const double due = double(frame.mTime) / 1e7 / rate;
      EXPECT_GE(wall, due - 0.001) << "early at " << frame.mIndex;
      EXPECT_LE(wall, due * 1.5 + 1.0) << "far behind at " << frame.mIndex;
    }
  }
}

TEST_F(ReaderPlayback, SamplesAfterASeekCarryTheNewContextOnly) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(WithSound(60)));
  ASSERT_EQ(S_OK, reader.mOpened);
  const DWORD video = DWORD(VideoOutput(reader));
  std::atomic<bool> seeked{false};
  IWMReaderAdvanced3* advanced = reader.mAdvanced.Get();
  const WORD stream = VideoStreamNumber(reader);
  // The seek is asked for from inside the callback, the way an application steps.
  reader.mCallback->OnEvent([&](const Event& inEvent) {
    if (inEvent.mSample && inEvent.mOutput == video && inEvent.mIndex == 3 && !seeked.exchange(true)) {
      QWORD frame = 41, duration = 0;
      advanced->StartAtPosition(stream, &frame, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS, 2.0f, Context(2));
    }
  });
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 2.0f, Context(1)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  reader.mCallback->OnEvent(nullptr);
  const std::vector<Event> events = reader.mCallback->Events();
  bool afterStart = false;
  int firstNew = -1;
  for (const Event& event : events) {
    if (!event.mSample && event.mStatus == WMT_STARTED && event.mContext == Context(2)) afterStart = true;
    if (!event.mSample) continue;
    if (afterStart) {
      EXPECT_EQ(Context(2), event.mContext);
      if (event.mOutput == video && firstNew < 0) {
        firstNew = event.mIndex;
        EXPECT_NE(0u, event.mFlags & WM_SF_DISCONTINUITY);
      }
    } else {
      EXPECT_EQ(Context(1), event.mContext);
    }
  }
  EXPECT_TRUE(afterStart);
  EXPECT_EQ(40, firstNew);
  // Frames 40 to 59 follow without gaps.
  int expected = 40;
  for (const Event& event : reader.mCallback->Samples(video)) {
    if (event.mContext == Context(2)) {
      EXPECT_EQ(expected++, event.mIndex);
    }
  }
  EXPECT_EQ(60, expected);
}

TEST_F(ReaderPlayback, PauseHoldsTheClockAndResumeGoesOnFromTheSameFrame) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  IWMReader* raw = reader.mReader.Get();
  // Paused from inside the callback at frame 5, as a step of five frames does.
  reader.mCallback->OnEvent([raw](const Event& inEvent) {
    if (inEvent.mSample && inEvent.mIndex == 5) raw->Pause();
  });
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 2.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitFor([](const std::vector<Event>& inEvents) {
    return std::any_of(inEvents.begin(), inEvents.end(), [](const Event& e) { return e.mSample && e.mIndex == 5; });
  }));
  QWORD before = 0, after = 0;
  // Nothing comes while paused: a paused reader never delivers, so this wait cannot pass by chance.
  EXPECT_FALSE(reader.mCallback->WaitFor(
      [](const std::vector<Event>& inEvents) {
        return std::any_of(inEvents.begin(), inEvents.end(), [](const Event& e) { return e.mSample && e.mIndex == 6; });
      },
      milliseconds(300)));
  ASSERT_EQ(S_OK, reader.mClock->GetTime(&before));
  EXPECT_FALSE(reader.mCallback->WaitFor([](const std::vector<Event>&) { return false; }, milliseconds(50)));
  ASSERT_EQ(S_OK, reader.mClock->GetTime(&after));
  EXPECT_EQ(before, after);
  EXPECT_LT(before, FrameTime(6, 30));

  reader.mCallback->OnEvent(nullptr);
  ASSERT_EQ(S_OK, reader.mReader->Resume());
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  std::vector<int> indices;
  for (const Event& event : reader.mCallback->Samples(0)) indices.push_back(event.mIndex);
  ASSERT_EQ(30u, indices.size());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(i, indices[size_t(i)]);
}

TEST_F(ReaderPlayback, StopReportsAndAStartFromTheCurrentPositionGoesOn) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  IWMReader* raw = reader.mReader.Get();
  reader.mCallback->OnEvent([raw](const Event& inEvent) {
    if (inEvent.mSample && inEvent.mIndex == 8) raw->Stop();
  });
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 4.0f, Context(1)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_STOPPED));
  reader.mCallback->OnEvent(nullptr);
  ASSERT_EQ(S_OK, reader.mReader->Start(kStartAtCurrentPosition, 0, 4.0f, Context(2)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  const auto resumed = FirstSample(reader.mCallback->Events(), 0, Context(2));
  ASSERT_TRUE(resumed);
  EXPECT_EQ(9, resumed->mIndex);
  EXPECT_EQ(0u, resumed->mFlags & WM_SF_DISCONTINUITY);
}

// ---------------------------------------------------------------------------------------------
// Timers

TEST_F(ReaderPlayback, TimersFireWhenTheClockReachesThemWithTheirParameter) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  int a = 0, b = 0, c = 0, late = 0;
  DWORD idA = 0, idB = 0, idC = 0, idLate = 0;
  ASSERT_EQ(S_OK, reader.mClock->SetTimer(3000000, &a, &idA));
  ASSERT_EQ(S_OK, reader.mClock->SetTimer(1000000, &b, &idB));
  ASSERT_EQ(S_OK, reader.mClock->SetTimer(2000000, &c, &idC));
  ASSERT_EQ(S_OK, reader.mClock->SetTimer(90000000, &late, &idLate));  // after the end: pending at close
  EXPECT_EQ(S_OK, reader.mClock->KillTimer(idC));
  EXPECT_EQ(E_INVALIDARG, reader.mClock->KillTimer(idC));
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 2.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  reader.Close();

  std::vector<Event> timers;
  for (const Event& event : reader.mCallback->Events()) {
    if (!event.mSample && event.mStatus == WMT_TIMER) timers.push_back(event);
  }
  ASSERT_EQ(3u, timers.size());
  EXPECT_EQ(&b, timers[0].mContext);
  EXPECT_EQ(idB, timers[0].mTimerId);
  EXPECT_EQ(S_OK, timers[0].mResult);
  EXPECT_GE(timers[0].mClock, 1000000u);
  EXPECT_EQ(&a, timers[1].mContext);
  EXPECT_EQ(idA, timers[1].mTimerId);
  EXPECT_GE(timers[1].mClock, 3000000u);
  // The timer still pending comes back at the close, before the closed status, marked aborted.
  EXPECT_EQ(&late, timers[2].mContext);
  EXPECT_EQ(E_ABORT, timers[2].mResult);
  EXPECT_EQ(WMT_CLOSED, reader.mCallback->Events().back().mStatus);
}

TEST_F(ReaderPlayback, ATimerWaitsWhileTheClockStands) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  int parameter = 0;
  DWORD id = 0;
  // Set before any start: the clock stands at 0 until the start.
  ASSERT_EQ(S_OK, reader.mClock->SetTimer(0, &parameter, &id));
  EXPECT_FALSE(reader.mCallback->WaitForStatus(WMT_TIMER, 1, milliseconds(200)));
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 1.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_TIMER));
  const std::vector<Event> events = reader.mCallback->Events();
  const auto started = std::find_if(events.begin(), events.end(), [](const Event& e) { return !e.mSample && e.mStatus == WMT_STARTED; });
  const auto timer = std::find_if(events.begin(), events.end(), [](const Event& e) { return !e.mSample && e.mStatus == WMT_TIMER; });
  EXPECT_LT(started, timer);
}

// ---------------------------------------------------------------------------------------------
// Buffers and early sound

TEST_F(ReaderPlayback, TheApplicationsBuffersHoldTheFramesWhenItAllocates) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(WithSound()));
  ASSERT_EQ(S_OK, reader.mOpened);
  const DWORD video = DWORD(VideoOutput(reader)), audio = DWORD(AudioOutput(reader));
  reader.mCallback->AllocateOwn(true);
  ASSERT_EQ(S_OK, reader.mAdvanced->SetAllocateForOutput(video, TRUE));
  BOOL allocate = FALSE;
  ASSERT_EQ(S_OK, reader.mAdvanced->GetAllocateForOutput(video, &allocate));
  EXPECT_TRUE(allocate);
  DWORD maximum = 0;
  ASSERT_EQ(S_OK, reader.mAdvanced->GetMaxOutputSampleSize(video, &maximum));
  EXPECT_EQ(28800u, maximum);
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 4.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));

  const std::vector<Event> frames = reader.mCallback->Samples(video);
  ASSERT_EQ(30u, frames.size());
  EXPECT_EQ(28800u, reader.mCallback->LastAllocateSize());
  EXPECT_EQ(30, reader.mCallback->AllocateCalls());
  for (const Event& frame : frames) {
    EXPECT_TRUE(frame.mOurBuffer) << "frame " << frame.mIndex << " is not in a buffer of ours";
    EXPECT_GE(frame.mIndex, 0);
  }
  for (const Event& sound : reader.mCallback->Samples(audio)) EXPECT_FALSE(sound.mOurBuffer);
}

TEST_F(ReaderPlayback, FailedAllocationsLoseTheirFramesAndTheNextSampleSaysSo) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  reader.mCallback->AllocateOwn(true, 3);
  ASSERT_EQ(S_OK, reader.mAdvanced->SetAllocateForOutput(0, TRUE));
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 4.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  const std::vector<Event> frames = reader.mCallback->Samples(0);
  ASSERT_EQ(27u, frames.size());
  EXPECT_EQ(3, frames.front().mIndex);
  EXPECT_NE(0u, frames.front().mFlags & WM_SF_DATALOSS);
  EXPECT_EQ(0u, frames[1].mFlags & WM_SF_DATALOSS);
}

TEST_F(ReaderPlayback, SoundComesAsEarlyAsItsOutputSettingSays) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(WithSound()));
  ASSERT_EQ(S_OK, reader.mOpened);
  const DWORD audio = DWORD(AudioOutput(reader));
  const DWORD early = 500;
  ASSERT_EQ(S_OK, reader.mAdvanced->SetOutputSetting(audio, kSettingEarlyDataDelivery, WMT_TYPE_DWORD,
                                                     reinterpret_cast<const BYTE*>(&early), 4));
  WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
  DWORD value = 0;
  WORD length = 4;
  ASSERT_EQ(S_OK, reader.mAdvanced->GetOutputSetting(audio, kSettingEarlyDataDelivery, &type, reinterpret_cast<BYTE*>(&value), &length));
  EXPECT_EQ(WMT_TYPE_DWORD, type);
  EXPECT_EQ(500u, value);
  EXPECT_EQ(E_INVALIDARG, reader.mAdvanced->SetOutputSetting(audio, kSettingEarlyDataDelivery, WMT_TYPE_QWORD,
                                                             reinterpret_cast<const BYTE*>(&early), 4));
  EXPECT_EQ(E_INVALIDARG, reader.mAdvanced->SetOutputSetting(audio, u"NoSuchSetting", WMT_TYPE_DWORD,
                                                             reinterpret_cast<const BYTE*>(&early), 4));

  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 1.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  bool cameEarly = false;
  for (const Event& sound : reader.mCallback->Samples(audio)) {
    EXPECT_GE(sound.mClock + 5000000, sound.mTime) << "more than 500 ms early";
    // Due at its time less 500 ms; late by less than 300 ms it still beats its time by 200 ms.
    if (sound.mTime >= 4000000 && sound.mClock + 2000000 < sound.mTime) cameEarly = true;
  }
  EXPECT_TRUE(cameEarly) << "no sound came well ahead of its time";
  for (const Event& frame : reader.mCallback->Samples(DWORD(VideoOutput(reader)))) EXPECT_GE(frame.mClock, frame.mTime);
}

TEST_F(ReaderPlayback, SamplesCarryThePixelAspectOfTheMovie) {
  WmvMovieOptions options = VideoOnly(5);
  options.mPixelAspectX = 4;
  options.mPixelAspectY = 3;
  {
    OpenedReader reader;
    OpenStream(reader, MadeMovie(options));
    ASSERT_EQ(S_OK, reader.mOpened);
    ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 8.0f, nullptr));
    ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
    const std::vector<Event> frames = reader.mCallback->Samples(0);
    ASSERT_EQ(5u, frames.size());
    EXPECT_TRUE(frames.front().mHasAspect);
    EXPECT_EQ(4, frames.front().mAspect[0]);
    EXPECT_EQ(3, frames.front().mAspect[1]);
  }
  // Scripted away, the property is missing.
  platform::wm::ReaderScript::SetPixelAspectProperty(std::vector<BYTE>());
  OpenedReader reader;
  OpenStream(reader, MadeMovie(options));
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 8.0f, nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  EXPECT_FALSE(reader.mCallback->Samples(0).front().mHasAspect);
}

// ---------------------------------------------------------------------------------------------
// A URL

TEST_F(ReaderPlayback, AMovieServedOverHttpBuffersAndPlaysThrough) {
  vek::testing::LoopbackHttpServer server;
  server.Answer("/movie.wmv", {200, FileBytes(MadeMovie(VideoOnly())), "Content-Type: video/x-ms-wmv\r\n"});
  OpenedReader reader;
  OpenUrl(reader, server.Url("/movie.wmv"));
  ASSERT_EQ(S_OK, reader.mOpened);
  WMT_ATTR_DATATYPE type;
  std::vector<BYTE> value;
  ASSERT_TRUE(ReadAttribute(reader.mHeader.Get(), 0, kAttributeSeekable, type, value));
  BOOL seekable = TRUE;
  std::memcpy(&seekable, value.data(), sizeof seekable);
  EXPECT_FALSE(seekable);  // the server takes no byte ranges
  EXPECT_FALSE(ReadAttribute(reader.mHeader.Get(), VideoStreamNumber(reader), kAttributeNumberOfFrames, type, value));
  QWORD frame = 3;
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mAdvanced->StartAtPosition(VideoStreamNumber(reader), &frame, nullptr,
                                                                    WMT_OFFSET_FORMAT_FRAME_NUMBERS, 1.0f, nullptr));
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mReader->Start(10000000, 0, 1.0f, nullptr));

  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 4.0f, Context(3)));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_EOF));
  DWORD percent = 0;
  QWORD buffering = 1;
  EXPECT_EQ(S_OK, reader.mAdvanced->GetBufferProgress(&percent, &buffering));
  EXPECT_EQ(100u, percent);
  EXPECT_EQ(0u, buffering);
  std::vector<WMT_STATUS> statuses;
  for (const Event& event : reader.mCallback->Events()) {
    if (!event.mSample) statuses.push_back(event.mStatus);
  }
  EXPECT_EQ((std::vector<WMT_STATUS>{WMT_OPENED, WMT_BUFFERING_START, WMT_BUFFERING_STOP, WMT_STARTED, WMT_EOF}), statuses);
  std::vector<int> indices;
  for (const Event& event : reader.mCallback->Samples(0)) indices.push_back(event.mIndex);
  ASSERT_EQ(30u, indices.size());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(i, indices[size_t(i)]);
  // Only a start from the current position is left.
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mReader->Start(0, 0, 1.0f, nullptr));
  EXPECT_EQ(S_OK, reader.mReader->Start(kStartAtCurrentPosition, 0, 1.0f, nullptr));
}

TEST_F(ReaderPlayback, AMissingPageFailsTheOpening) {
  vek::testing::LoopbackHttpServer server;
  OpenedReader reader;
  OpenUrl(reader, server.Url("/nothing.wmv"));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), reader.mOpened);
  DWORD count = 0;
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mReader->GetOutputCount(&count));
}

// ---------------------------------------------------------------------------------------------
// Lifetime

TEST_F(ReaderPlayback, AReaderLetGoWhilePlayingStopsWithoutCallingBack) {
  const long objects = platform::com::LiveObjectCount();
  ComPtr<RecordingCallback> callback;
  {
    OpenedReader reader;
    OpenStream(reader, MadeMovie(WithSound()));
    ASSERT_EQ(S_OK, reader.mOpened);
    callback = reader.mCallback;
    ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 1.0f, nullptr));
    ASSERT_TRUE(callback->WaitFor([](const std::vector<Event>& inEvents) {
      return std::count_if(inEvents.begin(), inEvents.end(), [](const Event& e) { return e.mSample; }) > 3;
    }));
    callback->SetClock(nullptr);
    reader.mReader = nullptr;
    reader.mAdvanced = nullptr;
    reader.mClock = nullptr;
    reader.mHeader = nullptr;
    reader.mProfile = nullptr;  // the last reference: the reader waits for its thread
  }
  const size_t seen = callback->Events().size();
  EXPECT_EQ(0, callback->CountStatus(WMT_CLOSED));
  EXPECT_EQ(seen, callback->Events().size());
  callback = nullptr;
  EXPECT_EQ(objects, platform::com::LiveObjectCount());
}

TEST_F(ReaderPlayback, ClosingAndOpeningAgainStartsAfresh) {
  OpenedReader reader;
  OpenStream(reader, MadeMovie(VideoOnly()));
  ASSERT_EQ(S_OK, reader.mOpened);
  ASSERT_EQ(S_OK, reader.mReader->Start(0, 0, 1.0f, nullptr));
  ASSERT_EQ(S_OK, reader.mReader->Close());
  EXPECT_EQ(NS_E_INVALID_REQUEST, reader.mReader->Close());
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_CLOSED));
  reader.mCallback->Clear();
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(vek::testing::FileIStream::Open(MadeMovie(WithSound())));
  ASSERT_EQ(S_OK, reader.mAdvanced->OpenStream(stream.Get(), reader.mCallback.Get(), nullptr));
  ASSERT_TRUE(reader.mCallback->WaitForStatus(WMT_OPENED));
  DWORD outputs = 0;
  EXPECT_EQ(S_OK, reader.mReader->GetOutputCount(&outputs));
  EXPECT_EQ(2u, outputs);
}

}  // namespace
