#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "MfTestSupport.h"

using namespace mftest;

namespace {

// A clock over a time source whose system clock the test moves; timers report to one serial
// work queue, so their callbacks run in the order they fired.
class MfPresentationClock : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, MFCreatePresentationClock(mClock.ReleaseAndGetAddressOf()));
    mSource = ComPtr<HandMovedTimeSource>::Adopt(new HandMovedTimeSource(mNow, &mLog));
    ASSERT_EQ(S_OK, mClock->SetTimeSource(mSource.Get()));
    ASSERT_EQ(S_OK, mClock.As(mTimer));
    ASSERT_EQ(S_OK, mClock.As(mRate));
    ASSERT_EQ(S_OK, MFAllocateWorkQueue(&mQueue));
    mTimerCallback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback(mQueue));
    // Each call notes the clock's time and state when it ran.
    mTimerCallback->mOnInvoke = [this](IMFAsyncResult*) {
      MFTIME time = 0;
      MFCLOCK_STATE state = MFCLOCK_STATE_INVALID;
      mClock->GetTime(&time);
      mClock->GetState(0, &state);
      return std::to_string(time) + (state == MFCLOCK_STATE_RUNNING ? " running" : " not running");
    };
  }

  void TearDown() override {
    if (mClock) mClock->QueryInterface(IidOf<IMFShutdown>, reinterpret_cast<void**>(mShutdown.ReleaseAndGetAddressOf()));
    if (mShutdown) mShutdown->Shutdown();
    MFUnlockWorkQueue(mQueue);
  }

  MFTIME Time() {
    MFTIME time = -1;
    EXPECT_EQ(S_OK, mClock->GetTime(&time));
    return time;
  }

  ComPtr<IUnknown> SetTimerAt(MFTIME inTime, DWORD inFlags = 0) {
    ComPtr<IUnknown> key;
    EXPECT_EQ(S_OK, mTimer->SetTimer(inFlags, inTime, mTimerCallback.Get(), nullptr, key.ReleaseAndGetAddressOf()));
    return key;
  }

  std::vector<std::string> TimerNotes() {
    std::vector<std::string> notes;
    for (const auto& call : mTimerCallback->Calls()) notes.push_back(call.mNote);
    return notes;
  }

  std::atomic<MFTIME> mNow{1000 * kSecond};
  SharedLog mLog;
  ComPtr<IMFPresentationClock> mClock;
  ComPtr<HandMovedTimeSource> mSource;
  ComPtr<IMFTimer> mTimer;
  ComPtr<IMFRateControl> mRate;
  ComPtr<IMFShutdown> mShutdown;
  DWORD mQueue = 0;
  ComPtr<RecordingCallback> mTimerCallback;
};

TEST_F(MfPresentationClock, TellsTheTimeSourceFirstThenTheSinksInOrder) {
  auto first = ComPtr<LoggingClockSink>::Adopt(new LoggingClockSink("first", mLog));
  auto second = ComPtr<LoggingClockSink>::Adopt(new LoggingClockSink("second", mLog));
  auto gone = ComPtr<LoggingClockSink>::Adopt(new LoggingClockSink("gone", mLog));
  ASSERT_EQ(S_OK, mClock->AddClockStateSink(first.Get()));
  ASSERT_EQ(S_OK, mClock->AddClockStateSink(gone.Get()));
  ASSERT_EQ(S_OK, mClock->AddClockStateSink(second.Get()));
  ASSERT_EQ(S_OK, mClock->AddClockStateSink(first.Get()));  // once is enough
  ASSERT_EQ(S_OK, mClock->RemoveClockStateSink(gone.Get()));

  const MFTIME t0 = mNow;
  ASSERT_EQ(S_OK, mClock->Start(5 * kSecond));
  mNow += kSecond;
  ASSERT_EQ(S_OK, mClock->Pause());
  mNow += kSecond;
  ASSERT_EQ(S_OK, mClock->Start(PRESENTATION_CURRENT_POSITION));
  ASSERT_EQ(S_OK, mRate->SetRate(FALSE, 2.0f));
  ASSERT_EQ(S_OK, mClock->Start(9 * kSecond));
  mNow += kSecond;
  ASSERT_EQ(S_OK, mClock->Stop());
  ASSERT_EQ(S_OK, mClock->Start(PRESENTATION_CURRENT_POSITION));

  auto line = [](const std::string& inWho, const std::string& inChange, MFTIME inAt, const std::string& inDetail = {}) {
    return DescribeChange(inWho, inChange, inAt, inDetail);
  };
  std::vector<std::string> expected;
  auto all = [&](const std::string& inChange, MFTIME inAt, const std::string& inDetail = {}) {
    for (const char* who : {"source", "first", "second"}) expected.push_back(line(who, inChange, inAt, inDetail));
  };
  all("start", t0, std::to_string(5 * kSecond));
  all("pause", t0 + kSecond);
  all("restart", t0 + 2 * kSecond);
  all("rate", t0 + 2 * kSecond, std::to_string(2.0f));
  all("start", t0 + 2 * kSecond, std::to_string(9 * kSecond));
  all("stop", t0 + 3 * kSecond);
  all("start", t0 + 3 * kSecond, "current");
  EXPECT_EQ(expected, mLog.Take());
}

TEST_F(MfPresentationClock, TimeFollowsStartsRatesPausesAndStops) {
  MFCLOCK_STATE state = MFCLOCK_STATE_RUNNING;
  ASSERT_EQ(S_OK, mClock->GetState(0, &state));
  EXPECT_EQ(MFCLOCK_STATE_INVALID, state);
  EXPECT_EQ(0, Time());

  ASSERT_EQ(S_OK, mClock->Start(5 * kSecond));
  EXPECT_EQ(5 * kSecond, Time());
  mNow += kSecond;
  EXPECT_EQ(6 * kSecond, Time());
  ASSERT_EQ(S_OK, mRate->SetRate(FALSE, 2.0f));
  mNow += kSecond;
  EXPECT_EQ(8 * kSecond, Time());
  ASSERT_EQ(S_OK, mClock->Pause());
  mNow += 10 * kSecond;
  EXPECT_EQ(8 * kSecond, Time());
  ASSERT_EQ(S_OK, mClock->Start(PRESENTATION_CURRENT_POSITION));
  mNow += kSecond / 2;
  EXPECT_EQ(9 * kSecond, Time());
  ASSERT_EQ(S_OK, mRate->SetRate(FALSE, 0.0f));
  mNow += kSecond;
  EXPECT_EQ(9 * kSecond, Time());
  ASSERT_EQ(S_OK, mRate->SetRate(FALSE, 1.0f));
  ASSERT_EQ(S_OK, mClock->Stop());
  EXPECT_EQ(0, Time());
  ASSERT_EQ(S_OK, mClock->GetState(0, &state));
  EXPECT_EQ(MFCLOCK_STATE_STOPPED, state);
  ASSERT_EQ(S_OK, mClock->Start(PRESENTATION_CURRENT_POSITION));
  mNow += kSecond;
  EXPECT_EQ(kSecond, Time());

  BOOL thin = TRUE;
  float rate = 0;
  ASSERT_EQ(S_OK, mRate->GetRate(&thin, &rate));
  EXPECT_EQ(FALSE, thin);
  EXPECT_EQ(1.0f, rate);
  LONGLONG clockTime = 0;
  MFTIME systemTime = 0;
  ASSERT_EQ(S_OK, mClock->GetCorrelatedTime(0, &clockTime, &systemTime));
  EXPECT_EQ(kSecond, clockTime);
  EXPECT_EQ(mNow.load(), systemTime);
}

TEST_F(MfPresentationClock, RefusesChangesItCannotMake) {
  ComPtr<IMFPresentationClock> bare;
  ASSERT_EQ(S_OK, MFCreatePresentationClock(bare.ReleaseAndGetAddressOf()));
  MFTIME time = 0;
  ComPtr<IMFPresentationTimeSource> none;
  EXPECT_EQ(MF_E_CLOCK_NO_TIME_SOURCE, bare->GetTime(&time));
  EXPECT_EQ(MF_E_CLOCK_NO_TIME_SOURCE, bare->GetTimeSource(none.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_CLOCK_NO_TIME_SOURCE, bare->Start(0));

  // A time source must take the clock's state changes.
  class Deaf : public platform::com::ComObject<IMFPresentationTimeSource> {
  public:
    HRESULT GetClockCharacteristics(DWORD*) override { return S_OK; }
    HRESULT GetCorrelatedTime(DWORD, LONGLONG*, MFTIME*) override { return S_OK; }
    HRESULT GetContinuityKey(DWORD*) override { return S_OK; }
    HRESULT GetState(DWORD, MFCLOCK_STATE*) override { return S_OK; }
  };
  auto deaf = ComPtr<IMFPresentationTimeSource>::Adopt(new Deaf);
  EXPECT_EQ(E_INVALIDARG, bare->SetTimeSource(deaf.Get()));

  EXPECT_EQ(MF_E_INVALIDREQUEST, mClock->Pause());
  ASSERT_EQ(S_OK, mClock->Start(0));
  EXPECT_EQ(MF_E_INVALIDREQUEST, mClock->SetTimeSource(mSource.Get()));
  ASSERT_EQ(S_OK, mClock->Pause());
  EXPECT_EQ(MF_E_CLOCK_STATE_ALREADY_SET, mClock->Pause());
  ASSERT_EQ(S_OK, mClock->Stop());
  EXPECT_EQ(MF_E_CLOCK_STATE_ALREADY_SET, mClock->Stop());
  EXPECT_EQ(MF_E_INVALIDREQUEST, mClock->Pause());
  EXPECT_EQ(MF_E_REVERSE_UNSUPPORTED, mRate->SetRate(FALSE, -1.0f));
  EXPECT_EQ(MF_E_THINNING_UNSUPPORTED, mRate->SetRate(TRUE, 1.0f));
  EXPECT_EQ(E_INVALIDARG, mRate->SetRate(FALSE, std::numeric_limits<float>::quiet_NaN()));
  // Refusals tell nobody anything.
  mLog.Take();
  EXPECT_EQ(MF_E_CLOCK_STATE_ALREADY_SET, mClock->Stop());
  EXPECT_TRUE(mLog.Take().empty());
}

TEST_F(MfPresentationClock, TimersFireAtTheirClockTimesUnderRatesAndPause) {
  SetTimerAt(3 * kSecond);
  SetTimerAt(kSecond);
  SetTimerAt(2 * kSecond);
  ASSERT_EQ(S_OK, mClock->Start(0));

  mNow += kSecond;  // clock 1 s
  ASSERT_TRUE(mTimerCallback->WaitFor(1));
  ASSERT_EQ(S_OK, mRate->SetRate(FALSE, 2.0f));
  mNow += kSecond / 2;  // clock 2 s at twice the speed
  ASSERT_TRUE(mTimerCallback->WaitFor(2));
  ASSERT_EQ(S_OK, mClock->Pause());
  mNow += 100 * kSecond;  // a paused clock stands at 2 s
  // A timer whose time has passed waits for the clock to run as well.
  SetTimerAt(kSecond + kSecond / 2);
  EXPECT_FALSE(mTimerCallback->WaitFor(3, kQuietWindow));
  ASSERT_EQ(S_OK, mClock->Start(PRESENTATION_CURRENT_POSITION));
  ASSERT_TRUE(mTimerCallback->WaitFor(3));
  mNow += kSecond / 2;  // clock 3 s
  ASSERT_TRUE(mTimerCallback->WaitFor(4));

  EXPECT_EQ((std::vector<std::string>{std::to_string(kSecond) + " running", std::to_string(2 * kSecond) + " running",
                                      std::to_string(2 * kSecond) + " running",
                                      std::to_string(3 * kSecond) + " running"}),
            TimerNotes());
}

TEST_F(MfPresentationClock, CancelledTimersNeverFireAndRelativeOnesCountFromNow) {
  ASSERT_EQ(S_OK, mClock->Start(2 * kSecond));
  ComPtr<IUnknown> cancelled = SetTimerAt(5 * kSecond);
  ASSERT_TRUE(cancelled);
  SetTimerAt(kSecond, MFTIMER_RELATIVE);  // clock 3 s
  SetTimerAt(6 * kSecond);
  ASSERT_EQ(S_OK, mTimer->CancelTimer(cancelled.Get()));
  EXPECT_EQ(S_OK, mTimer->CancelTimer(cancelled.Get()));

  mNow += 5 * kSecond;  // clock 7 s: both timers left are due at once
  ASSERT_TRUE(mTimerCallback->WaitFor(2));
  EXPECT_EQ((std::vector<std::string>{std::to_string(7 * kSecond) + " running", std::to_string(7 * kSecond) + " running"}),
            TimerNotes());
  EXPECT_EQ(2u, mTimerCallback->Calls().size());
}

TEST_F(MfPresentationClock, AStoppedClockKeepsItsTimersForTheNextStart) {
  SetTimerAt(4 * kSecond);
  ASSERT_EQ(S_OK, mClock->Start(0));
  ASSERT_EQ(S_OK, mClock->Stop());
  ASSERT_EQ(S_OK, mClock->Start(4 * kSecond));
  ASSERT_TRUE(mTimerCallback->WaitFor(1));
  EXPECT_EQ(std::to_string(4 * kSecond) + " running", TimerNotes()[0]);
}

TEST_F(MfPresentationClock, ShutdownCompletesPendingTimersAndRefusesEverythingAfter) {
  auto state = ComPtr<IUnknown>::Adopt((new Token)->Unknown());
  ComPtr<IUnknown> key;
  ASSERT_EQ(S_OK, mTimer->SetTimer(0, 50 * kSecond, mTimerCallback.Get(), state.Get(), key.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, mClock->Start(0));
  ASSERT_EQ(S_OK, mClock.As(mShutdown));
  MFSHUTDOWN_STATUS status = MFSHUTDOWN_COMPLETED;
  EXPECT_EQ(MF_E_INVALIDREQUEST, mShutdown->GetShutdownStatus(&status));
  ASSERT_EQ(S_OK, mShutdown->Shutdown());
  ASSERT_TRUE(mTimerCallback->WaitFor(1));
  EXPECT_EQ(MF_E_SHUTDOWN, mTimerCallback->Calls()[0].mStatus);
  EXPECT_EQ(state.Get(), mTimerCallback->Calls()[0].mState);

  ASSERT_EQ(S_OK, mShutdown->GetShutdownStatus(&status));
  EXPECT_EQ(MFSHUTDOWN_COMPLETED, status);
  auto sink = ComPtr<LoggingClockSink>::Adopt(new LoggingClockSink("late", mLog));
  MFTIME time = 0;
  LONGLONG clockTime = 0;
  DWORD value = 0;
  MFCLOCK_STATE clockState = MFCLOCK_STATE_INVALID;
  BOOL thin = FALSE;
  float rate = 0;
  ComPtr<IMFPresentationTimeSource> source;
  ComPtr<IUnknown> newKey;
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->GetTime(&time));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->GetCorrelatedTime(0, &clockTime, &time));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->GetClockCharacteristics(&value));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->GetContinuityKey(&value));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->GetState(0, &clockState));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->SetTimeSource(mSource.Get()));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->GetTimeSource(source.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->AddClockStateSink(sink.Get()));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->RemoveClockStateSink(sink.Get()));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->Start(0));
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->Stop());
  EXPECT_EQ(MF_E_SHUTDOWN, mClock->Pause());
  EXPECT_EQ(MF_E_SHUTDOWN, mTimer->SetTimer(0, 0, mTimerCallback.Get(), nullptr, newKey.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_SHUTDOWN, mTimer->CancelTimer(key.Get()));
  EXPECT_EQ(MF_E_SHUTDOWN, mRate->SetRate(FALSE, 1.0f));
  EXPECT_EQ(MF_E_SHUTDOWN, mRate->GetRate(&thin, &rate));
  EXPECT_EQ(MF_E_SHUTDOWN, mShutdown->Shutdown());
  EXPECT_EQ(1u, mTimerCallback->Calls().size());
}

TEST_F(MfPresentationClock, ReleasingTheClockCompletesItsTimersAndFreesEverything) {
  mTimerCallback->mOnInvoke = nullptr;  // the clock is gone when the callback runs
  const long before = platform::com::LiveObjectCount();
  {
    ComPtr<IMFPresentationClock> clock;
    ASSERT_EQ(S_OK, MFCreatePresentationClock(clock.ReleaseAndGetAddressOf()));
    ComPtr<IMFTimer> timer;
    ASSERT_EQ(S_OK, clock.As(timer));
    auto source = ComPtr<HandMovedTimeSource>::Adopt(new HandMovedTimeSource(mNow));
    ASSERT_EQ(S_OK, clock->SetTimeSource(source.Get()));
    ASSERT_EQ(S_OK, clock->Start(0));
    ASSERT_EQ(S_OK, timer->SetTimer(0, 30 * kSecond, mTimerCallback.Get(), nullptr, nullptr));
  }
  ASSERT_TRUE(mTimerCallback->WaitFor(1));
  EXPECT_EQ(MF_E_SHUTDOWN, mTimerCallback->Calls()[0].mStatus);
  EXPECT_TRUE(Eventually([&] { return platform::com::LiveObjectCount() == before; }));
}

TEST(MfSystemTimeSource, TimersOnTheMachineClockFireOnceTheirTimeHasCome) {
  ComPtr<IMFPresentationClock> clock;
  ComPtr<IMFPresentationTimeSource> source;
  ASSERT_EQ(S_OK, MFCreatePresentationClock(clock.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, MFCreateSystemTimeSource(source.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, clock->SetTimeSource(source.Get()));
  ComPtr<IMFTimer> timer;
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, clock.As(timer));
  ASSERT_EQ(S_OK, clock.As(rate));
  auto callback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  callback->mOnInvoke = [&](IMFAsyncResult*) {
    MFTIME time = 0;
    clock->GetTime(&time);
    return std::to_string(time);
  };
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 2.0f));
  ASSERT_EQ(S_OK, clock->Start(kSecond));
  ASSERT_EQ(S_OK, timer->SetTimer(0, kSecond + kSecond / 10, callback.Get(), nullptr, nullptr));
  ASSERT_EQ(S_OK, timer->SetTimer(MFTIMER_RELATIVE, kSecond / 20, callback.Get(), nullptr, nullptr));
  ASSERT_TRUE(callback->WaitFor(2));
  // Never early: each ran when the clock had reached its time.
  std::vector<MFTIME> times;
  for (const auto& call : callback->Calls()) times.push_back(std::stoll(call.mNote));
  std::sort(times.begin(), times.end());
  EXPECT_GE(times[0], kSecond + kSecond / 20);
  EXPECT_GE(times[1], kSecond + kSecond / 10);
  ComPtr<IMFShutdown> shutdown;
  ASSERT_EQ(S_OK, clock.As(shutdown));
  shutdown->Shutdown();
}

}  // namespace
