// The processing object's steps against scripted sources, a pool of its own and a clock the test
// moves: black frames, status cards, stall restarts, pass-through frames and format changes.
#include "unit_webcam_service/service/VistaroProcessImpl.h"

#include "platform/session/UserEnvironment.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedThrowAwayUser.h"
#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/UserFileRights.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"
#include "unit_webcam_service/win/OwnCameraSwitch.h"
#include "tests/unit_webcam_service/service/QuietAnalytics.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <utility>
#include <map>
#include <string>

namespace lumora {
namespace {

namespace sync = platform::sync;
using testing::ScriptedSource;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

template <class R>
class LambdaCallback : public vek::VirtualCallback<R> {
public:
  explicit LambdaCallback(std::function<R()> inFunction) : mFunction(std::move(inFunction)) {}
  std::unique_ptr<vek::VirtualCallback<R>> Clone() const override { return std::make_unique<LambdaCallback>(mFunction); }
  R Invoke() override { return mFunction(); }

private:
  std::function<R()> mFunction;
};

// A scripted source that counts every shutdown into the test's counter, which outlives the source.
class CountingSource : public ScriptedSource {
public:
  CountingSource(const SourceURI& inURI, int& ioShutdowns, ScriptedSource*& ioSlot)
      : FrameSourceImpl(inURI), ScriptedSource(inURI), mCounter(ioShutdowns), mSlot(ioSlot) {
    mSlot = this;
  }
  ~CountingSource() override {
    if (mSlot == this) mSlot = nullptr;
  }
  void Shutdown() override {
    ++mCounter;
    ScriptedSource::Shutdown();
  }

private:
  int& mCounter;
  ScriptedSource*& mSlot;
};

// An engine whose face state and matte the test scripts.
class FakeEngine : public PlayTime {
public:
  struct Script {
    PlayTimeFrameState mState;
    bool mMatte = true;
    uint8_t mMatteValue = 0;
    int mCreated = 0;
    int mSetParams = 0;
    int mFrames = 0;
    vek::Variant mCustom;
  };
  explicit FakeEngine(Script& ioScript) : mScript(ioScript) { ++mScript.mCreated; }
  bool SetParams(const PlayTimeParams& inParams, bool) override {
    ++mScript.mSetParams;
    mScript.mCustom = inParams.mCustom;
    return true;
  }
  bool SetInputFormat(const ImageDescriptor& inFormat, bool) override {
    mMatte = Image(inFormat.mWidth / 2, inFormat.mHeight / 2, vek::gfx::PixelFormat_UInt8);
    return true;
  }
  const PlayTimeFrameState& SetInput(const void*) override { return SetInput(Image()); }
  const PlayTimeFrameState& SetInput(const Image&) override {
    ++mScript.mFrames;
    for (uint32_t y = 0; y < mMatte.GetHeight(); ++y)
      std::memset(mMatte.GetWritableRow(int(y)), mScript.mMatteValue, mMatte.GetWidth());
    return mScript.mState;
  }
  bool Prepare(std::unique_ptr<vek::gfx::ImageSource>) override { return false; }
  bool ProcessImage(const Image&) override { return false; }
  PlayTimeDebugView* GetProgress() override { return nullptr; }
  bool SetMode(int) override { return false; }
  bool Run() override { return false; }
  const Image* GetRecolouredImage() override { return nullptr; }
  PlayTimeContext* GetContext() override { return nullptr; }
  const Image* GetResultGrey() override { return mScript.mMatte ? &mMatte : nullptr; }
  int GetWidth() override { return 160; }
  int GetHeight() override { return 120; }
  void Reset() override {}
  bool AnyStageWants(int) override { return false; }
  void SetSlotImage(const Image&, int) override {}
  Image* GetSlotImage(int) override { return nullptr; }
  bool GetFaceRect(PlayTimeRect*) override { return false; }
  void SetOption(int) override {}
  bool HasForeground() override { return false; }
  bool IsFaceValid() override { return false; }
  bool GetFlag() override { return mScript.mState.mPersonValid; }

private:
  Script& mScript;
  Image mMatte;
};

// A compact BGR descriptor without meaningful alpha, as the control object makes the master.
ImageDescriptor Master(uint32_t inWidth, uint32_t inHeight) {
  ImageDescriptor descriptor(inWidth, inHeight, vek::gfx::PixelFormat_BGR);
  descriptor.mAlphaInvalid = 1;
  return descriptor;
}

Image SolidRGB(uint32_t inWidth, uint32_t inHeight, float inRed, float inGreen, float inBlue) {
  Image image(inWidth, inHeight, vek::gfx::PixelFormat_RGB);
  image.FillRect(inRed, inGreen, inBlue, 1.0f);
  return image;
}

// The colour each card is drawn in, so a published card tells its code.
std::array<uint8_t, 3> CardColour(int inCode) {
  switch (inCode) {
    case 401: return {0, 0, 255};  // BGR red
    case 402: return {0, 255, 0};
    case 403: return {255, 0, 0};
    default: return {7, 7, 7};
  }
}

class VistaroProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(sync::CreateEvent(mWake, sync::EventReset::Auto, false), sync::kSuccess);
    mPool = vek::gfx::SharedBuffers::Create(vek::MBString("V6ProcessTest"), false, 12, 2, true);
    ASSERT_TRUE(mPool);
    VistaroProcessImpl::Environment environment;
    environment.mOpenSource = [this](const SourceURI& inURI) -> std::unique_ptr<FrameSource> {
      const std::string text = inURI.mPath.GetText().GetUTF8();
      if (text.empty()) return nullptr;
      mOpened.push_back(text);
      mOpenedWithFile.push_back(inURI.mFile != nullptr);
      mLastFileOpener = inURI.mOpenFile;
      if (mRefuse) return nullptr;
      const bool background = text.rfind("bg", 0) == 0 || text.rfind("gen", 0) == 0;
      auto source =
          std::make_unique<CountingSource>(inURI, mShutdowns, background ? mBackgroundSource : mCameraSource);
      source->SetState(background ? mBackgroundState : mCameraState);
      source->mFrameNumber = background ? mBackgroundFrameNumber : mCameraFrameNumber;
      source->mViews = {background ? mBackgroundFrame : mCameraFrame};
      if (!background && mCameraFailCode != 0) source->Fail(mCameraFailCode);  // while being made
      return source;
    };
    environment.mClock = [this] { return mNow; };
    environment.mRenderCard = [this](Image& ioImage, const vek::MBString& inLine, const vek::MBString& inSecond, int inCode) {
      mCards.push_back({inCode, ioImage.GetWidth(), inLine.GetUTF8(), inSecond.GetUTF8()});
      const std::array<uint8_t, 3> colour = CardColour(inCode);
      for (uint32_t y = 0; y < ioImage.GetHeight(); ++y) {
        uint8_t* row = ioImage.GetWritableRow(int(y));
        for (uint32_t x = 0; x < ioImage.GetWidth(); ++x) std::copy(colour.begin(), colour.end(), row + 3 * x);
      }
    };
    environment.mStampLastActive = [this] { ++mStamps; };
    environment.mOpenUserFile = [this](const std::string& inPath, int& outError) -> std::shared_ptr<const OpenedFile> {
      mUserFiles.push_back(inPath);
      // As the opener answers: a file that is not there is missing, one that is is forbidden.
      if (!mMayOpenFiles) {
        outError = ::access(inPath.c_str(), F_OK) == 0 ? EACCES : ENOENT;
        return nullptr;
      }
      return std::make_shared<const OpenedFile>(-1);
    };
    environment.mCreateEngine = [this]() -> PlayTime* { return mEngines ? new FakeEngine(mEngine) : nullptr; };
    environment.mPresets = [this] { return mPresetDocument; };
    environment.mNetworkFailure = [this](const PlayTimeParams& inParams) {
      ++mNetworkProbes;
      return inParams.mCustom.GetType() == vek::Variant::kStringMap && inParams.mCustom.Find("templateMode")
                 ? mNetworkFailure
                 : std::string();
    };
    environment.mRecordKeyPressed = [this] { return std::exchange(mRecordKey, false); };
    environment.mConsoleUser = [this](platform::session::UserIdentity& outUser) {
      return platform::session::LookUpUser(mConsoleUid, outUser);
    };
    environment.mDefaultCaptureFolder = [] { return vek::MBString(); };
    mProcess = std::make_unique<VistaroProcessImpl>(mPool.get(), mWake, 50, environment);
  }

  void TearDown() override { mProcess.reset(); }

  // Output format and settings, as the control object hands them over.
  void Start(const WebcamSettings& inSettings, const ImageDescriptor& inMaster = Master(64, 48)) {
    mPool->SetFormats(inMaster, {inMaster});
    mProcess->SetOutputFormat(inMaster, 30.0);
    mProcess->SetSettings(inSettings);
  }

  // One step at a time on the test's clock; the pixel (0, 0) of the newest frame, or none when no new
  // frame was published by the step.
  std::optional<std::array<uint8_t, 3>> StepAt(double inNow) {
    mNow = inNow;
    const int64_t before = NewestSequence();
    mProcess->Step();
    const int64_t after = NewestSequence();
    if (after == before) return std::nullopt;
    return NewestPixel();
  }

  int64_t NewestSequence() {
    vek::gfx::SharedBuffer* buffer = mPool->FindNewest(mProcess->GetMasterDescriptor(), 0);
    if (!buffer) return -1;
    const int64_t sequence = buffer->GetSequence();
    mPool->Release(buffer);
    return sequence;
  }

  std::array<uint8_t, 3> NewestPixel() {
    std::array<uint8_t, 3> pixel{};
    vek::gfx::SharedBuffer* buffer = mPool->FindNewest(mProcess->GetMasterDescriptor(), 0);
    if (!buffer) return pixel;
    if (const Image* image = buffer->GetImagePointer()) std::copy(image->GetPixels(), image->GetPixels() + 3, pixel.begin());
    mPool->Release(buffer);
    return pixel;
  }

  static WebcamSettings CameraSettings(const char* inCamera = "capture://Cam") {
    WebcamSettings settings;
    settings.mForegroundURI = vek::MBString(inCamera);
    settings.mBackgroundURI = vek::MBString();
    settings.mReplaceBackground = false;
    settings.mFilterBackground = false;
    return settings;
  }

  int Shutdowns() const { return mShutdowns; }

  struct Card {
    int mCode;
    uint32_t mWidth;
    std::string mLine;
    std::string mSecond;
  };

  vek::testing::ScopedMachineRoot mRoot;
  sync::Handle mWake;
  std::unique_ptr<vek::gfx::SharedBuffers> mPool;
  std::unique_ptr<VistaroProcessImpl> mProcess;
  double mNow = 1000.0;
  std::vector<std::string> mOpened;
  std::vector<bool> mOpenedWithFile;  // the source was handed the file opened for it
  std::vector<std::string> mUserFiles;  // what was opened for the user
  FileOpener mLastFileOpener;            // what the last source opens the files beside it with
  std::vector<Card> mCards;
  int mStamps = 0;
  bool mEngines = false;
  FakeEngine::Script mEngine;
  vek::Variant mPresetDocument;
  std::string mNetworkFailure;
  int mNetworkProbes = 0;
  int mShutdowns = 0;
  bool mRefuse = false;
  bool mMayOpenFiles = true;
  int mCameraState = kSourceRunning;
  uint32_t mCameraFailCode = 0;
  int mBackgroundState = kSourceRunning;
  int mCameraFrameNumber = -1;
  int mBackgroundFrameNumber = -1;
  Image mCameraFrame = SolidRGB(64, 48, 1.0f, 1.0f, 0.0f);
  Image mBackgroundFrame = SolidRGB(64, 48, 0.0f, 0.0f, 1.0f);
  ScriptedSource* mCameraSource = nullptr;
  ScriptedSource* mBackgroundSource = nullptr;
  bool mRecordKey = false;
  uid_t mConsoleUid = geteuid();
};

const std::array<uint8_t, 3> kBlack{0, 0, 0};

TEST_F(VistaroProcessTest, TheServicesOwnCameraIsNoSourceOnceTheEngineExists) {
  TearDown();
  mPool.reset();
  SetOwnCameraAllowed(true);
  SetUp();
  EXPECT_FALSE(IsOwnCameraAllowed());
}

TEST_F(VistaroProcessTest, EmptyCameraGivesBlackFramesThenTheNoWebcamCard) {
  WebcamSettings settings = CameraSettings("");
  Start(settings);
  EXPECT_EQ(StepAt(1000.0), kBlack);
  EXPECT_EQ(StepAt(2500.0), kBlack);
  EXPECT_EQ(StepAt(3000.0), kBlack);  // not more than 2000 ms yet
  EXPECT_EQ(StepAt(3001.0), CardColour(401));
  EXPECT_EQ(StepAt(3200.0), CardColour(401));
  // Each card was drawn once, at the output size, with its first line and no second line.
  ASSERT_EQ(mCards.size(), 3u);
  std::map<int, std::string> lines;
  for (const Card& card : mCards) {
    EXPECT_EQ(card.mWidth, 64u);
    EXPECT_TRUE(card.mSecond.empty());
    lines[card.mCode] = card.mLine;
  }
  EXPECT_EQ(lines, (std::map<int, std::string>{{401, "No webcam"}, {402, "Webcam busy"}, {403, "Webcam error"}}));
  EXPECT_EQ(mStamps, 1);  // LastActive is stamped at the first step, then every 20 s
  StepAt(23300.0);
  EXPECT_EQ(mStamps, 2);
}

TEST_F(VistaroProcessTest, ASourceErrorGivesTheWebcamErrorCard) {
  mCameraState = kSourceStarting;
  Start(CameraSettings());
  EXPECT_EQ(StepAt(1000.0), kBlack);
  ASSERT_NE(mCameraSource, nullptr);
  mCameraSource->Fail(0x80004005);
  // The failed source is shut down after a pause and opened again; its error stays on the card.
  EXPECT_EQ(StepAt(1100.0), kBlack);
  EXPECT_EQ(StepAt(2101.0), kBlack);
  EXPECT_EQ(StepAt(2200.0), kBlack);
  EXPECT_GE(mOpened.size(), 2u);
  EXPECT_EQ(StepAt(3200.0), CardColour(403));
  // A source that reports running clears the error.
  mCameraSource->SetState(kSourceRunning);
  mCameraSource->mFrameNumber = 1;
  EXPECT_EQ(StepAt(3300.0), (std::array<uint8_t, 3>{0, 255, 255}));
}

// The error of one camera is not the next one's: after a camera that failed and one that worked, a
// camera that never delivers shows the busy card, as it does on a fresh start.
TEST_F(VistaroProcessTest, ANewCameraStartsWithoutTheOldOnesError) {
  mCameraFailCode = 0x00210701;
  Start(CameraSettings("capture://Broken"));
  EXPECT_EQ(StepAt(1000.0), kBlack);
  EXPECT_EQ(StepAt(3200.0), CardColour(403));

  // What the steps of 100 ms over a span publish.
  const auto shownBetween = [this](double inFrom, double inTo) {
    std::vector<std::array<uint8_t, 3>> shown;
    for (double now = inFrom; now < inTo; now += 100.0)
      if (const auto pixel = StepAt(now)) shown.push_back(*pixel);
    return shown;
  };
  const std::array<uint8_t, 3> kPicture{0, 255, 255};
  mCameraFailCode = 0;
  mCameraFrameNumber = 1;
  mProcess->SetSettings(CameraSettings("capture://Working"));
  std::vector<std::array<uint8_t, 3>> shown = shownBetween(3300.0, 4000.0);
  EXPECT_NE(std::find(shown.begin(), shown.end(), kPicture), shown.end());

  mCameraFrameNumber = -1;
  mProcess->SetSettings(CameraSettings("capture://Idle"));
  shown = shownBetween(4000.0, 10000.0);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), CardColour(402));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), CardColour(403)), 0);
}

// Straight from a camera that failed to one that gives nothing yet: the busy card the clients see
// while it opens carries nothing of the old camera's error, in the log either.
TEST_F(VistaroProcessTest, TheBusyCardOfANewCameraSaysNothingOfTheOldOnesError) {
  vek::testing::ScopedDebugOutputFile debug;
  mCameraFailCode = 0x00210701;
  Start(CameraSettings("capture://Broken"));
  for (double now = 1000.0; now < 3300.0; now += 100.0) StepAt(now);
  const size_t switched = debug.Read().size();
  ASSERT_NE(debug.Read().find("card 403 \"Webcam error\": \"capture://Broken"), std::string::npos) << debug.Read();

  mCameraFailCode = 0;
  mCameraState = kSourceStarting;
  mProcess->SetSettings(CameraSettings("capture://Idle"));
  for (double now = 3300.0; now < 6000.0; now += 100.0) StepAt(now);
  const std::string after = debug.Read().substr(switched);
  EXPECT_NE(after.find("card 402 \"Webcam busy\": "), std::string::npos) << after;
  EXPECT_EQ(after.find("Broken"), std::string::npos) << after;
  EXPECT_EQ(after.find("0x00210701"), std::string::npos) << after;
}

// A locator that fails every time it is opened (a generated picture of a refused size) is tried
// again 1 s, 2 s, 3 s ... after each failure, never on every step, and the card says error.
TEST_F(VistaroProcessTest, ASourceThatFailsToOpenIsRetriedWithAPauseAndShowsTheErrorCard) {
  mCameraFailCode = 0x00210701;
  Start(CameraSettings());
  const struct {
    double mNow;
    size_t mOpened;
    int mShutdowns;
  } steps[] = {
      {1000.0, 1, 0}, {1500.0, 1, 0}, {2000.0, 1, 0},  // failed at once: retried after 1 s
      {2001.0, 1, 1}, {2002.0, 2, 1},                  // shut down, opened again at the next step
      {3000.0, 2, 1}, {4002.0, 2, 1},                  // then 2 s
      {4003.0, 2, 2}, {4004.0, 3, 2}, {7004.0, 3, 2},  // then 3 s
      {7005.0, 3, 3}, {7006.0, 4, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mNow);
    const auto pixel = StepAt(step.mNow);
    EXPECT_EQ(mOpened.size(), step.mOpened);
    EXPECT_EQ(Shutdowns(), step.mShutdowns);
    // Black while the camera is young, then the error card.
    EXPECT_EQ(pixel, step.mNow > 3000.0 ? CardColour(403) : kBlack);
  }
  EXPECT_EQ(mProcess->GetCamera().mStatusCode, 0x00210701u);
}

TEST_F(VistaroProcessTest, ACameraThatNeverDeliversGivesTheBusyCardAfterTwoStallShutdowns) {
  Start(CameraSettings());
  EXPECT_EQ(StepAt(1000.0), kBlack);  // opened and running, nothing delivered: stall clock starts
  EXPECT_EQ(StepAt(1900.0), kBlack);
  EXPECT_EQ(Shutdowns(), 0);
  EXPECT_EQ(StepAt(2001.0), kBlack);  // 1 s without a frame: first shutdown
  EXPECT_EQ(Shutdowns(), 1);
  EXPECT_EQ(StepAt(2100.0), kBlack);  // reopened, stall clock starts again
  EXPECT_EQ(mOpened.size(), 2u);
  EXPECT_EQ(StepAt(4000.0), kBlack);
  EXPECT_EQ(StepAt(4101.0), CardColour(402));  // 2 s more: second shutdown, the card at once
  EXPECT_EQ(Shutdowns(), 2);
  // The card stays even while the reopened source reports running ...
  EXPECT_EQ(StepAt(4200.0), CardColour(402));
  EXPECT_EQ(StepAt(4300.0), CardColour(402));
  // ... until it delivers a frame number above 0.
  mCameraSource->mFrameNumber = 1;
  EXPECT_EQ(StepAt(4400.0), (std::array<uint8_t, 3>{0, 255, 255}));
}

// The log says what was opened, what failed and why (with the code), which card went up and
// why, and when the pictures came back; each once, not on every step.
TEST_F(VistaroProcessTest, TheLogSaysWhichSourceOpenedOrFailedAndWhyACardShows) {
  vek::testing::ScopedDebugOutputFile debug;
  mCameraFailCode = 0x00210701;
  Start(CameraSettings("capture://Cam?cw=0"));
  for (double now = 1000.0; now < 3200.0; now += 100.0) StepAt(now);
  const std::string failed = "\"capture://Cam?cw=0&width=64&height=48&fps=30.000\" failed: a size or cell size in "
                             "the locator is zero, negative or larger than 1920x1080 (status 0x00210701)";
  std::string log = debug.Read();
  EXPECT_NE(std::string::npos,
            log.find("Vistaro camera: opening \"capture://Cam?cw=0&width=64&height=48&fps=30.000\" (camera device)\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Vistaro camera: " + failed + "\n")) << log;
  EXPECT_NE(std::string::npos, log.find("Vistaro output: card 403 \"Webcam error\": " + failed + "\n")) << log;
  // The card went up once, however many steps showed it.
  EXPECT_EQ(log.find("Vistaro output: card"), log.rfind("Vistaro output: card")) << log;

  // It runs and delivers: which source, what it delivers, and the pictures are back.
  mCameraFailCode = 0;
  mCameraSource->mFrame = mCameraFrame;
  mCameraSource->SetState(kSourceRunning);
  mCameraSource->mFrameNumber = 1;
  StepAt(3300.0);
  StepAt(3400.0);
  log = debug.Read();
  EXPECT_NE(std::string::npos,
            log.find("Vistaro camera: \"capture://Cam?cw=0&width=64&height=48&fps=30.000\" runs: camera device "
                     "\"capture://Cam?cw=0\", delivering RGB 64x48\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Vistaro output: the camera's pictures again\n")) << log;
}

TEST_F(VistaroProcessTest, TheLogNamesWhyALocatorGaveNoSource) {
  const std::string forbidden = mRoot.Path() + "/someone else's.avi";
  std::ofstream(forbidden) << "x";
  struct Case {
    std::string camera;
    bool refuse;
    bool mayOpen;
    const char* reason;
  } cases[] = {
      {"/nowhere/missing.avi", false, false, "the file does not exist (status 0x80070002)"},
      {forbidden, false, false, "the user whose settings name it may not read it (status 0x80070005)"},
      {"/pictures/spin.gif", true, true,
       "no frame source takes it: movies (avi, mp4, m4v, mov, mkv, webm, mpg, ts, wmv, asf), recorded frame sequences "
       "(seq), stream files (LumoraStream), photos (png, jpg, jpeg, jps, mpo, bmp, tga, tif, tiff, iff, ppm, pnm, "
       "rawvek, lumoraphoto) and model files (lumorashelfcast) are played, and .gif is not among them"},
      {"shm://nothing", true, true, "nothing has made that shared memory, or its name is not a valid one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    TearDown();
    mPool.reset();
    SetUp();
    mRefuse = c.refuse;
    mMayOpenFiles = c.mayOpen;
    vek::testing::ScopedDebugOutputFile debug;
    Start(CameraSettings(c.camera.c_str()));
    for (double now = 1000.0; now < 3200.0; now += 100.0) StepAt(now);
    const std::string log = debug.Read();
    EXPECT_NE(std::string::npos, log.find(std::string(" failed: ") + c.reason + "\n")) << log;
    EXPECT_NE(std::string::npos, log.find(std::string(" failed: ") + c.reason + "\n", log.find("Vistaro output: card")))
        << "the card says why: " << log;
  }
}

TEST_F(VistaroProcessTest, ACameraThatDeliversNothingIsLoggedWithTheBusyCard) {
  vek::testing::ScopedDebugOutputFile debug;
  Start(CameraSettings());
  for (double now : {1000.0, 2001.0, 2100.0, 4101.0, 4200.0}) StepAt(now);
  const std::string log = debug.Read();
  EXPECT_NE(std::string::npos,
            log.find("Vistaro camera: \"capture://Cam?width=64&height=48&fps=30.000\" opened but delivered no picture "
                     "within 1000 ms; opening it again\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("within 2000 ms")) << log;
  EXPECT_NE(std::string::npos,
            log.find("Vistaro output: card 402 \"Webcam busy\": \"capture://Cam?width=64&height=48&fps=30.000\" opened "
                     "but delivered no picture\n"))
      << log;
}

TEST_F(VistaroProcessTest, PassThroughPublishesEachNewCameraFrameOnce) {
  mCameraFrameNumber = 1;
  Start(CameraSettings());
  EXPECT_EQ(StepAt(1000.0), (std::array<uint8_t, 3>{0, 255, 255}));  // yellow, in BGR order
  const int32_t steps = mProcess->GetStepCount();
  // The same frame number: nothing is published, the step still counts.
  EXPECT_EQ(StepAt(1100.0), std::nullopt);
  EXPECT_EQ(mProcess->GetStepCount(), steps + 1);
  mCameraSource->mFrameNumber = 2;
  mCameraSource->mViews = {SolidRGB(128, 96, 0.0f, 1.0f, 0.0f)};  // a larger frame is fitted
  EXPECT_EQ(StepAt(1200.0), (std::array<uint8_t, 3>{0, 255, 0}));
  // A still picture (frame 0 for ever) counts as delivering: no stall shutdowns.
  EXPECT_EQ(Shutdowns(), 0);
  // The camera locator carries the output size and rate.
  ASSERT_FALSE(mOpened.empty());
  EXPECT_EQ(mOpened[0], "capture://Cam?width=64&height=48&fps=30.000");
}

// Pass-through frames that shrink, grow and come back, in the master's format and others: each one
// published as a fresh fit of that frame alone gives it (the conversions run in kept buffers), and the
// last one stands in while the camera reopens.
TEST_F(VistaroProcessTest, PassThroughFramesOfChangingSizesEachPublishTheirOwnFit) {
  struct Frame {
    uint32_t mWidth, mHeight;
    int32_t mFormat;
  };
  const Frame frames[] = {
      {64, 48, vek::gfx::PixelFormat_RGB},  {64, 48, vek::gfx::PixelFormat_YUY2}, {64, 48, vek::gfx::PixelFormat_RGB},
      {32, 24, vek::gfx::PixelFormat_RGB},  {64, 48, vek::gfx::PixelFormat_RGB},  {128, 96, vek::gfx::PixelFormat_YUY2},
      {64, 48, vek::gfx::PixelFormat_BGR},  {64, 48, vek::gfx::PixelFormat_YUY2}, {64, 48, vek::gfx::PixelFormat_YUY2},
  };
  auto newestBytes = [this] {
    std::vector<uint8_t> bytes;
    vek::gfx::SharedBuffer* buffer = mPool->FindNewest(mProcess->GetMasterDescriptor(), 0);
    if (!buffer) return bytes;
    if (const Image* image = buffer->GetImagePointer())
      bytes.assign(image->GetPixels(), image->GetPixels() + image->GetDescriptor().GetDataSize());
    mPool->Release(buffer);
    return bytes;
  };
  mCameraFrameNumber = 1;
  Start(CameraSettings());
  ASSERT_TRUE(StepAt(1000.0).has_value());
  ASSERT_NE(mCameraSource, nullptr);
  int number = 1;
  std::vector<uint8_t> expected;
  for (const Frame& frame : frames) {
    SCOPED_TRACE(::testing::Message() << frame.mWidth << "x" << frame.mHeight << " format " << frame.mFormat);
    Image picture(frame.mWidth, frame.mHeight, frame.mFormat);
    uint8_t* bytes = picture.GetWritablePixels();
    for (size_t i = 0; i < picture.GetDescriptor().GetDataSize(); ++i) bytes[i] = uint8_t(i * 7 + number * 29 + 3);
    Image fit = picture;
    fit.ConformTo(Master(64, 48), false, true, true);
    ASSERT_EQ(fit.GetFormat(), vek::gfx::PixelFormat_BGR);
    expected.assign(fit.GetPixels(), fit.GetPixels() + fit.GetDescriptor().GetDataSize());
    mCameraSource->mFrameNumber = ++number;
    mCameraSource->mViews = {picture};
    ASSERT_TRUE(StepAt(1000.0 + 10.0 * number).has_value());
    EXPECT_EQ(newestBytes(), expected);
  }
  mCameraState = kSourceStarting;
  mProcess->SetOutputFormat(Master(64, 48), 60.0);
  ASSERT_TRUE(StepAt(1200.0).has_value());
  EXPECT_EQ(newestBytes(), expected);
}

TEST_F(VistaroProcessTest, ReplacingWithoutABackgroundPublishesBlackFrames) {
  mCameraFrameNumber = 1;
  WebcamSettings settings = CameraSettings();
  settings.mReplaceBackground = true;
  Start(settings);
  EXPECT_EQ(StepAt(1000.0), kBlack);
  EXPECT_EQ(StepAt(1100.0), kBlack);
}

// A smaller output (a client with a larger size left, or one with a smaller size is all there is)
// is served from the open camera: nothing shuts down, the same picture comes in the new size and
// the cards and the black frame are made again. Only a larger output than the camera was opened
// for opens the camera again, with the new size in its locator, and meanwhile its last picture,
// in the new size, stands in for black however long the opening takes; a background that is not
// shown is not opened at all.
TEST_F(VistaroProcessTest, OnlyALargerOutputReopensTheCameraAndEverySizeChangeRebuildsTheCards) {
  const std::array<uint8_t, 3> kPicture{0, 255, 255};
  mCameraFrameNumber = 1;
  mBackgroundFrameNumber = 1;
  WebcamSettings settings = CameraSettings();
  // Named but not shown (replacement is off): never opened.
  settings.mBackgroundURI = vek::MBString("bg://Picture");
  Start(settings);
  StepAt(1000.0);
  ASSERT_EQ(mOpened.size(), 1u);
  ASSERT_EQ(mCards.size(), 3u);
  EXPECT_EQ(mProcess->GetBlackFrame().GetWidth(), 64u);

  const ImageDescriptor smaller = Master(32, 24);
  mPool->SetFormats(smaller, {smaller});
  mProcess->SetOutputFormat(smaller, 30.0);
  EXPECT_EQ(StepAt(1100.0), kPicture) << "the picture, at once";
  EXPECT_EQ(Shutdowns(), 0);
  EXPECT_EQ(mOpened.size(), 1u);
  ASSERT_EQ(mCards.size(), 6u);
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(mCards[i].mWidth, 32u);
  EXPECT_EQ(mProcess->GetBlackFrame().GetWidth(), 32u);
  EXPECT_EQ(mProcess->GetBlackFrame().GetHeight(), 24u);
  // Back to the size the camera was opened for: still nothing to open.
  const ImageDescriptor same = Master(64, 48);
  mPool->SetFormats(same, {same});
  mProcess->SetOutputFormat(same, 30.0);
  EXPECT_EQ(StepAt(1200.0), kPicture);
  EXPECT_EQ(Shutdowns(), 0);

  // The reopened camera takes its time to start.
  mCameraState = kSourceStarting;
  const ImageDescriptor larger = Master(128, 96);
  mPool->SetFormats(larger, {larger});
  mProcess->SetOutputFormat(larger, 30.0);
  EXPECT_EQ(StepAt(1300.0), kPicture);  // the camera shuts down
  EXPECT_EQ(Shutdowns(), 1);
  EXPECT_EQ(StepAt(1400.0), kPicture);  // and opens again with the new size
  ASSERT_EQ(mOpened.size(), 2u);
  EXPECT_EQ(mOpened[1], "capture://Cam?width=128&height=96&fps=30.000");
  ASSERT_EQ(mCards.size(), 12u);
  for (size_t i = 9; i < 12; ++i) EXPECT_EQ(mCards[i].mWidth, 128u);
  EXPECT_EQ(mProcess->GetBlackFrame().GetWidth(), 128u);
  // Past the delay of the busy card the picture still stands in, in the new size.
  EXPECT_EQ(StepAt(3500.0), kPicture);
  EXPECT_EQ(mPool->GetMasterFormat().mWidth, 128u);
  ASSERT_NE(mCameraSource, nullptr);
  mCameraSource->mViews = {SolidRGB(128, 96, 0.0f, 1.0f, 0.0f)};
  mCameraSource->SetState(kSourceRunning);
  EXPECT_EQ(StepAt(3600.0), (std::array<uint8_t, 3>{0, 255, 0}));
  EXPECT_EQ(Shutdowns(), 1);
}

// The stand-in ends when the reopened camera fails (its error card at once, the card's delay
// being over) or when it has not started within the limit (the busy card).
TEST_F(VistaroProcessTest, TheLastPictureStandsInForAReopenOnlyUntilItFailsOrTakesTooLong) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "fails" : "never starts");
    TearDown();
    mPool.reset();
    SetUp();
    mCameraFrameNumber = 1;
    mCameraState = kSourceRunning;
    Start(CameraSettings());
    EXPECT_EQ(StepAt(1000.0), (std::array<uint8_t, 3>{0, 255, 255}));
    mCameraState = kSourceStarting;
    mProcess->SetOutputFormat(Master(64, 48), 60.0);
    EXPECT_EQ(StepAt(1100.0), (std::array<uint8_t, 3>{0, 255, 255}));
    EXPECT_EQ(StepAt(1200.0), (std::array<uint8_t, 3>{0, 255, 255}));
    ASSERT_NE(mCameraSource, nullptr);
    if (fails) {
      EXPECT_EQ(StepAt(3500.0), (std::array<uint8_t, 3>{0, 255, 255}));
      mCameraSource->Fail(0x80004005);
      EXPECT_EQ(StepAt(3600.0), CardColour(403));
    } else {
      EXPECT_EQ(StepAt(1100.0 + VistaroProcessImpl::kHoldLimitMs), (std::array<uint8_t, 3>{0, 255, 255}));
      EXPECT_EQ(StepAt(1101.0 + VistaroProcessImpl::kHoldLimitMs), CardColour(402));
    }
  }
}

// What a change of the clients' needs does to the open camera: a smaller size, a lower rate or
// another format is served from it; a larger size or a higher rate opens it again unless its
// locator names neither (a movie file). In every case the clients see only the camera's picture
// meanwhile, never black nor a card.
struct OutputChange {
  const char* mName;
  const char* mCamera;
  uint32_t mWidth;
  uint32_t mHeight;
  int32_t mFormat;
  double mFps;
  const char* mReopenedAs;  // null: not reopened
};

void PrintTo(const OutputChange& inChange, std::ostream* outStream) { *outStream << inChange.mName; }

class VistaroProcessOutputChangeTest : public VistaroProcessTest,
                                       public ::testing::WithParamInterface<OutputChange> {};

TEST_P(VistaroProcessOutputChangeTest, ReopensOnlyWhatTheOpenCameraCannotServe) {
  const OutputChange& change = GetParam();
  const std::array<uint8_t, 3> kPicture{0, 255, 255};
  mCameraFrameNumber = 1;
  Start(CameraSettings(change.mCamera));
  ASSERT_EQ(StepAt(1000.0), kPicture);
  mCameraState = kSourceStarting;
  ImageDescriptor master(change.mWidth, change.mHeight, change.mFormat);
  master.mAlphaInvalid = change.mFormat == vek::gfx::PixelFormat_BGRA ? 0 : 1;
  mPool->SetFormats(master, {master});
  mProcess->SetOutputFormat(master, change.mFps);
  std::vector<std::array<uint8_t, 3>> shown;
  for (double now = 1100.0; now < 5000.0; now += 100.0)
    if (const auto pixel = StepAt(now)) shown.push_back(*pixel);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), kPicture), std::ptrdiff_t(shown.size()));
  if (change.mReopenedAs) {
    EXPECT_EQ(Shutdowns(), 1);
    ASSERT_EQ(mOpened.size(), 2u);
    EXPECT_EQ(mOpened[1], change.mReopenedAs);
    // The picture stood in on every step of the reopen.
    EXPECT_EQ(shown.size(), 39u);
  } else {
    EXPECT_EQ(Shutdowns(), 0);
    EXPECT_EQ(mOpened.size(), 1u);
  }
  // The next frame of the camera, open or reopened, is shown.
  ASSERT_NE(mCameraSource, nullptr);
  mCameraSource->SetState(kSourceRunning);
  mCameraSource->mFrameNumber = 2;
  mCameraSource->mViews = {SolidRGB(change.mWidth, change.mHeight, 0.0f, 1.0f, 0.0f)};
  EXPECT_EQ(StepAt(5100.0), (std::array<uint8_t, 3>{0, 255, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, VistaroProcessOutputChangeTest,
    ::testing::Values(
        OutputChange{"SmallerSize", "capture://Cam", 32, 24, vek::gfx::PixelFormat_BGR, 30.0, nullptr},
        OutputChange{"LowerRate", "capture://Cam", 64, 48, vek::gfx::PixelFormat_BGR, 15.0, nullptr},
        OutputChange{"AlphaFormat", "capture://Cam", 64, 48, vek::gfx::PixelFormat_BGRA, 30.0, nullptr},
        OutputChange{"HigherRate", "capture://Cam", 64, 48, vek::gfx::PixelFormat_BGR, 60.0,
                     "capture://Cam?width=64&height=48&fps=60.000"},
        OutputChange{"LargerSize", "capture://Cam", 128, 96, vek::gfx::PixelFormat_BGR, 30.0,
                     "capture://Cam?width=128&height=96&fps=30.000"},
        OutputChange{"OnlyWider", "capture://Cam", 128, 48, vek::gfx::PixelFormat_BGR, 30.0,
                     "capture://Cam?width=128&height=48&fps=30.000"},
        OutputChange{"OnlyTaller", "capture://Cam", 64, 96, vek::gfx::PixelFormat_BGR, 30.0,
                     "capture://Cam?width=64&height=96&fps=30.000"},
        OutputChange{"LargerAndFasterMovie", "/srv/movies/movie.mp4", 128, 96, vek::gfx::PixelFormat_BGR, 60.0,
                     nullptr}),
    [](const ::testing::TestParamInfo<OutputChange>& inInfo) { return std::string(inInfo.param.mName); });

TEST_F(VistaroProcessTest, SettingsChangesRestartOnlyWhatTheyConcern) {
  mCameraFrameNumber = 1;
  WebcamSettings settings = CameraSettings();
  Start(settings);
  StepAt(1000.0);
  ASSERT_EQ(mOpened.size(), 1u);

  settings.mEdgeSmoothing = 5;
  mProcess->SetSettings(settings);
  StepAt(1100.0);
  EXPECT_EQ(Shutdowns(), 0);

  // An invalid format with rate 0 changes nothing pending but still wakes the thread.
  sync::ResetEvent(mWake);
  mProcess->SetOutputFormat(ImageDescriptor(), 0.0);
  EXPECT_EQ(sync::WaitForOne(mWake, 0), sync::kWaitObject0);
  StepAt(1200.0);
  EXPECT_EQ(Shutdowns(), 0);

  settings.mForegroundURI = vek::MBString("capture://Other");
  mProcess->SetSettings(settings);
  StepAt(1300.0);
  EXPECT_EQ(Shutdowns(), 1);
  StepAt(1400.0);
  ASSERT_EQ(mOpened.size(), 2u);
  EXPECT_EQ(mOpened[1], "capture://Other?width=64&height=48&fps=30.000");

  // The restart request of the control object (a camera unplugged) reopens the camera.
  mProcess->RestartCamera();
  StepAt(1500.0);
  EXPECT_EQ(Shutdowns(), 2);
  StepAt(1600.0);
  EXPECT_EQ(mOpened.size(), 3u);
}

TEST_F(VistaroProcessTest, FilesTheConsoleUserMayNotReadAreNotOpened) {
  mMayOpenFiles = false;
  Start(CameraSettings("/srv/private/movie.mp4"));
  EXPECT_EQ(StepAt(1000.0), kBlack);
  EXPECT_TRUE(mOpened.empty());
  EXPECT_EQ(StepAt(3100.0), CardColour(403));
}

// A file is opened once for its user, by its POSIX path, and its source (whose path keeps the
// Windows form) reads what was opened; a locator is no file.
TEST_F(VistaroProcessTest, ASourceOfAFileGetsTheFileOpenedForTheUser) {
  Start(CameraSettings("/srv/movies/movie.mp4"));
  StepAt(1000.0);
  ASSERT_EQ(mOpened, std::vector<std::string>{"\\srv\\movies\\movie.mp4"});
  EXPECT_EQ(mUserFiles, std::vector<std::string>{"/srv/movies/movie.mp4"});
  EXPECT_EQ(mOpenedWithFile, std::vector<bool>{true});
  // Its captions and media information are opened for the user too.
  ASSERT_TRUE(mLastFileOpener);
  int error = 0;
  EXPECT_NE(mLastFileOpener("/srv/movies/movie.srt", error), nullptr);
  EXPECT_EQ(mUserFiles, (std::vector<std::string>{"/srv/movies/movie.mp4", "/srv/movies/movie.srt"}));

  mUserFiles.clear();
  mOpened.clear();
  mOpenedWithFile.clear();
  WebcamSettings generated = CameraSettings("gen://red");
  mProcess->SetSettings(generated);
  for (double at = 1100.0; at < 4000.0 && mOpened.empty(); at += 100.0) StepAt(at);
  ASSERT_FALSE(mOpened.empty());
  EXPECT_TRUE(mUserFiles.empty());
  EXPECT_FALSE(mOpenedWithFile.front());
}

// The same locator in the settings of another user is opened again, with that user's rights: a
// file opened for the last user is never shown to the next.
TEST_F(VistaroProcessTest, AnotherUsersSettingsOpenTheFileAgainForThem) {
  Start(CameraSettings("/srv/movies/movie.mp4"));
  mProcess->SetSettings(CameraSettings("/srv/movies/movie.mp4"), 1001);
  StepAt(1000.0);
  const size_t opened = mUserFiles.size();
  ASSERT_EQ(opened, 1u);
  // Steps well within the time a camera has for its first picture: no reopening for want of one.
  mProcess->SetSettings(CameraSettings("/srv/movies/movie.mp4"), 1001);
  for (double at = 1010.0; at < 1100.0; at += 10.0) StepAt(at);
  EXPECT_EQ(mUserFiles.size(), opened) << "the same user's same file stays open";
  mProcess->SetSettings(CameraSettings("/srv/movies/movie.mp4"), 1002);
  for (double at = 1100.0; at < 1200.0 && mUserFiles.size() == opened; at += 10.0) StepAt(at);
  EXPECT_EQ(mUserFiles.size(), opened + 1);
}

// Root opens a file the settings name with the rights of the user whose settings they are: not the
// console user's, never its own for a user it does not know.
TEST(OpenFileAsUser, OnlyTheUserWhoseSettingsNameAFileOpensIt) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's rights need root";
  vek::testing::ScopedThrowAwayUser owner, other;
  if (!owner.IsValid() || !other.IsValid()) GTEST_SKIP() << owner.Why() << other.Why();
  vek::testing::ScopedTempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  const std::string movie = folder.Write("private.avi", "frames");
  ASSERT_EQ(chown(movie.c_str(), owner.User(), owner.Group()), 0);
  ASSERT_EQ(chmod(movie.c_str(), 0600), 0);
  const struct {
    const char* mWho;
    int64_t mUser;
    int mError;
  } cases[] = {
      {"the owner", int64_t(owner.User()), 0},
      {"another member", int64_t(other.User()), EACCES},
      {"nobody known", VistaroProcess::kUnknownUser, EACCES},
      {"no such account", 4000000000ll, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mWho);
    int error = 0;
    const std::shared_ptr<const OpenedFile> file = OpenFileAsUser(c.mUser, movie, error);
    EXPECT_EQ(file != nullptr, c.mError == 0);
    if (c.mError != 0) {
      EXPECT_EQ(error, c.mError);
    }
  }
}

TEST_F(VistaroProcessTest, NoCallbackReachesAnObjectThatIsGone) {
  Start(CameraSettings());
  StepAt(1000.0);
  ASSERT_NE(mCameraSource, nullptr);
  ScriptedSource* source = mCameraSource;
  source->mDeferShutdown = true;  // never ends by itself
  mProcess.reset();
  // The object left the source alive; its callbacks now reach nothing.
  sync::ResetEvent(mWake);
  source->SetState(kSourceRunning);
  source->SetState(kSourceStopped);
  EXPECT_EQ(sync::WaitForOne(mWake, 0), sync::kWaitTimeout);
  delete source;
}

TEST_F(VistaroProcessTest, TheThreadEndsItsSourcesAndReportsItsExit) {
  mCameraFrameNumber = 1;
  Start(CameraSettings());
  std::atomic<int> checks{0};
  bool exited = false;
  vek::ThreadCallbacks callbacks;
  callbacks.mShouldStop = std::make_shared<LambdaCallback<bool>>([&] { return ++checks > 3; });
  callbacks.mOnExit = std::make_shared<LambdaCallback<void>>([&] { exited = true; });
  mProcess->ProcessThreadMain(callbacks);
  EXPECT_TRUE(exited);
  EXPECT_GE(mProcess->GetStepCount(), 3);
  EXPECT_EQ(mProcess->GetCamera().mSource, nullptr);  // ended and deleted
  EXPECT_EQ(Shutdowns(), 1);
}

// What the camera was opened for grows only while one session's clients come and go: the next
// session opens it for its own clients.
TEST_F(VistaroProcessTest, TheNextSessionOpensTheCameraForItsOwnClients) {
  mCameraFrameNumber = 1;
  Start(CameraSettings());
  StepAt(1000.0);
  const ImageDescriptor larger = Master(128, 96);
  mPool->SetFormats(larger, {larger});
  mProcess->SetOutputFormat(larger, 60.0);
  StepAt(1100.0);
  StepAt(1200.0);
  ASSERT_FALSE(mOpened.empty());
  EXPECT_EQ(mOpened.back(), "capture://Cam?width=128&height=96&fps=60.000");
  vek::ThreadCallbacks callbacks;
  callbacks.mShouldStop = std::make_shared<LambdaCallback<bool>>([] { return true; });
  mProcess->ProcessThreadMain(callbacks);

  const ImageDescriptor small = Master(64, 48);
  mPool->SetFormats(small, {small});
  mProcess->SetOutputFormat(small, 30.0);
  StepAt(5000.0);
  StepAt(5100.0);
  EXPECT_EQ(mOpened.back(), "capture://Cam?width=64&height=48&fps=30.000");
}

// Records what the state report hands over, in order.
class RecordingAnalytics : public testing::QuietAnalytics {
public:
  std::vector<std::string> mCalls;
  void SetSource(const vek::MBString& inPath) override { mCalls.push_back("source " + inPath.GetUTF8()); }
  void SetBackground(const vek::MBString& inText) override { mCalls.push_back("background " + inText.GetUTF8()); }
  void SetEffect(const vek::MBString& inText) override { mCalls.push_back("effect " + inText.GetUTF8()); }
  void SetFrameRate(double inRate) override { mCalls.push_back("fps " + std::to_string(inRate)); }
  void SetAlgorithm(int32_t inValue) override { mCalls.push_back("algorithm " + std::to_string(inValue)); }
  void SetQuality(int32_t inValue) override { mCalls.push_back("quality " + std::to_string(inValue)); }
  void SetResolution(int32_t inWidth, int32_t inHeight) override {
    mCalls.push_back("size " + std::to_string(inWidth) + "x" + std::to_string(inHeight));
  }
  void SetEdgeSmoothing(int32_t inValue) override { mCalls.push_back("edge " + std::to_string(inValue)); }
  void SetSmartBlurRadius(int32_t inValue) override { mCalls.push_back("blur " + std::to_string(inValue)); }
};

TEST_F(VistaroProcessTest, TheStateReportNamesWhatIsInUse) {
  struct Case {
    const char* mName;
    std::function<void(WebcamSettings&)> mChange;
    std::vector<std::string> mCalls;
  };
  const std::vector<Case> cases = {
      {"defaults of a camera", [](WebcamSettings&) {},
       {"source capture://Cam?width=64&height=48&fps=30.000", "background None", "effect None", "fps 30.000000",
        "algorithm 0", "quality 50", "size 64x48", "edge 2", "blur -1"}},
      {"replaced background, own rate and quality, blurring", [](WebcamSettings& s) {
         s.mReplaceBackground = true;
         s.mBackgroundURI = vek::MBString("gen://red");
         s.mFPS = 12.5;
         s.mQuality = 70;
         s.mEdgeSmoothing = 4;
       },
       {"source capture://Cam?width=64&height=48&fps=12.500", "background gen://red", "effect None", "fps 12.500000",
        "algorithm 0", "quality 70", "size 64x48", "edge 4", "blur -1"}},
      {"a rate above the output's and smart blur", [](WebcamSettings& s) {
         s.mFPS = 60.0;
         s.mBlurBackground = true;
         s.mReplaceBackground = true;
         s.mSmartBlurRadius = 7;
       },
       {"source capture://Cam?width=64&height=48&fps=30.000", "background None", "effect None", "fps 30.000000",
        "algorithm 0", "quality 50", "size 64x48", "edge 2", "blur 7"}},
      // A network address reaches its server as given: no size or rate of ours in its query.
      {"a network camera", [](WebcamSettings& s) { s.mForegroundURI = vek::MBString("HTTP://cams/door.mp4?key=7"); },
       {"source HTTP://cams/door.mp4?key=7", "background None", "effect None", "fps 30.000000", "algorithm 0",
        "quality 50", "size 64x48", "edge 2", "blur -1"}},
      {"a stream over rtsp", [](WebcamSettings& s) { s.mForegroundURI = vek::MBString("rtsp://cams/door"); },
       {"source rtsp://cams/door", "background None", "effect None", "fps 30.000000", "algorithm 0", "quality 50",
        "size 64x48", "edge 2", "blur -1"}},
      {"a depth camera", [](WebcamSettings& s) { s.mForegroundURI = vek::MBString("IntelPXC://Depth"); },
       {"source RealSense", "background None", "effect None", "fps 30.000000", "algorithm 2", "quality 50",
        "size 64x48", "edge 2", "blur -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    TearDown();
    SetUp();
    WebcamSettings settings = CameraSettings();
    c.mChange(settings);
    Start(settings);
    StepAt(1000.0);
    RecordingAnalytics analytics;
    mProcess->ReportState(&analytics);
    EXPECT_EQ(analytics.mCalls, c.mCalls);
  }
  mProcess->ReportState(nullptr);  // nothing to report into
}

// Presets for algorithms 0 and 2 at every quality, as the engine's document names them.
vek::Variant Presets() {
  vek::Variant document;
  vek::Variant& fragments = document["fragments"];
  fragments["WebCam"]["FPS"] = 15.0;
  fragments["WebCam"]["Custom"]["recolouring"] = "Nearest";
  fragments["WebCamWithDepth"]["FPS"] = 15.0;
  return document;
}

class VistaroProcessEngineTest : public VistaroProcessTest {
protected:
  void SetUp() override {
    VistaroProcessTest::SetUp();
    mEngines = true;
    mPresetDocument = Presets();
    mCameraFrameNumber = 1;
    mBackgroundFrameNumber = 1;
  }
  // Replacing the background over a running background source: the engine is wanted.
  WebcamSettings ReplaceSettings() {
    WebcamSettings settings = CameraSettings();
    settings.mReplaceBackground = true;
    settings.mBackgroundURI = vek::MBString("bg://Beach");
    return settings;
  }
  // Steps with a new camera frame each time.
  void FrameAt(double inNow) {
    ++mCameraFrameNumber;
    if (mCameraSource) mCameraSource->mFrameNumber = mCameraFrameNumber;
    StepAt(inNow);
  }
};

TEST_F(VistaroProcessEngineTest, TheEngineIsMadeAtTheFirstProcessedFrameWithThePresetAndTheServicesOptions) {
  WebcamSettings settings = ReplaceSettings();
  settings.mEdgeSmoothing = 4;
  settings.mBackgroundURI = vek::MBString("gen://red");
  Start(settings);
  FrameAt(1000.0);
  EXPECT_TRUE(mProcess->HasEngine());
  EXPECT_EQ(mEngine.mCreated, 1);
  EXPECT_EQ(mEngine.mCustom["useDepth"].AsString(""), "Off");
  EXPECT_TRUE(mEngine.mCustom["hardAlphaCutoff"].AsBool(false));  // generated, not transparent
  EXPECT_EQ(mEngine.mCustom["smoothSmartAlpha"].AsInt(0), 4);
  EXPECT_EQ(mEngine.mCustom["recolouring"].AsString(""), "Nearest");
  // The preset's rate (15) is now the camera's, below the output's 30: the camera is reopened.
  FrameAt(1100.0);
  FrameAt(1200.0);
  ASSERT_GE(mOpened.size(), 2u);
  EXPECT_EQ(mOpened.back(), "capture://Cam?width=64&height=48&fps=15.000");

  // Only the edge smoothing: the parameters are updated, nothing is rebuilt or restarted.
  const int created = mEngine.mCreated;
  const int shutdowns = Shutdowns();
  settings.mEdgeSmoothing = 1;
  mProcess->SetSettings(settings);
  FrameAt(1300.0);
  EXPECT_EQ(mEngine.mCustom["smoothSmartAlpha"].AsInt(0), 1);
  EXPECT_EQ(Shutdowns(), shutdowns);
  EXPECT_EQ(mEngine.mCreated, created);
  // The quality: the engine is rebuilt at the next processed frame.
  settings.mQuality = 80;
  mProcess->SetSettings(settings);
  FrameAt(1400.0);
  EXPECT_EQ(mEngine.mCreated, created + 1);
}

TEST_F(VistaroProcessEngineTest, APresetWhoseNetworkCannotRunGivesWayToItsClassicalTwinAndSaysWhyOnce) {
  vek::testing::ScopedDebugOutputFile debug;
  vek::Variant& fragments = mPresetDocument["fragments"];
  fragments["WebCam"]["Custom"]["templateMode"] = "TorsoCnn";
  fragments["WebCam"]["MaxPixels"] = 40000;
  fragments["WebCamClassic"]["MotionDetection"] = 17;
  fragments["WebCamClassic"]["Custom"]["recolouring"] = "None";
  struct Case {
    const char* mFailure;
    bool mWithClassic;
    const char* mRecolouring;  // tells which preset the engine was given
    const char* mLogged;
  };
  const Case cases[] = {
      {"", true, "Nearest", "the person matte comes from the \"WebCam\" preset's person network"},
      {"the model file BGRDat.au is not installed", true, "None",
       "the person matte comes from the \"WebCamClassic\" preset (face, torso and background stages), because the "
       "model file BGRDat.au is not installed"},
      {"the model file BGRDat.au is not installed", false, "Nearest",
       "without its network, which leaves no person, because the model file BGRDat.au is not installed (no "
       "\"WebCamClassic\" preset)"},
  };
  double now = 1000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mFailure);
    mNetworkFailure = c.mFailure;
    if (!c.mWithClassic) fragments["WebCamClassic"] = vek::Variant();
    WebcamSettings settings = ReplaceSettings();
    settings.mQuality = int(now);  // a new quality rebuilds the engine
    Start(settings);
    FrameAt(now);
    FrameAt(now + 100.0);
    now += 1000.0;
    ASSERT_TRUE(mProcess->HasEngine());
    EXPECT_EQ(mEngine.mCustom["recolouring"].AsString(""), c.mRecolouring);
    EXPECT_NE(debug.Read().find(c.mLogged), std::string::npos) << debug.Read();
  }
  // Built again on the same path: probed again, logged no more.
  const std::string before = debug.Read();
  const size_t lines = size_t(std::count(before.begin(), before.end(), '\n'));
  const int probes = mNetworkProbes;
  WebcamSettings settings = ReplaceSettings();
  settings.mQuality = 7;
  Start(settings);
  FrameAt(now);
  EXPECT_GT(mNetworkProbes, probes);
  const std::string after = debug.Read();
  EXPECT_EQ(size_t(std::count(after.begin(), after.end(), '\n')), lines) << after;
}

TEST_F(VistaroProcessEngineTest, AnAlgorithmWithoutAPresetLeavesNoEngineAndBlackFrames) {
  WebcamSettings settings = ReplaceSettings();
  settings.mAlgorithm = 1;
  Start(settings);
  FrameAt(1000.0);
  EXPECT_EQ(mEngine.mCreated, 1);
  EXPECT_FALSE(mProcess->HasEngine());
  FrameAt(1100.0);
  EXPECT_EQ(NewestPixel(), kBlack);
}

TEST_F(VistaroProcessEngineTest, TheFadeFollowsTheFaceState) {
  struct Case {
    const char* mName;
    bool mPersonValid;
    bool mFaceFirst;  // a confirmed face on the first frame, then none
    std::vector<std::pair<double, double>> mFades;  // ms after the first faceless frame, fade
  };
  const std::vector<Case> cases = {
      {"flag set", true, false, {{0, 0.0}, {20999, 0.0}, {21250, 0.5}, {21500, 1.0}}},
      {"flag clear", false, false, {{0, 0.0}, {1000, 0.0}, {1250, 0.5}, {1500, 1.0}, {9000, 1.0}}},
      {"face lost", false, true, {{0, 0.0}, {1250, -0.5}, {1500, -1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    TearDown();
    SetUp();
    Start(ReplaceSettings());
    mEngine.mState.mPersonValid = c.mPersonValid;
    double start = 1000.0;
    if (c.mFaceFirst) {
      mEngine.mState.mFaceTracked = 1;
      mEngine.mState.mFaceValid = 1;
      FrameAt(start);
      start += 100.0;
      mEngine.mState.mFaceTracked = 0;
      mEngine.mState.mFaceValid = 0;
    }
    for (const auto& [after, fade] : c.mFades) {
      FrameAt(start + after);
      EXPECT_NEAR(mProcess->GetFade(), fade, 1e-9) << "at " << after;
    }
  }
}

TEST_F(VistaroProcessEngineTest, CompositesFollowTheMatteTheFadeAndTheFace) {
  const std::array<uint8_t, 3> camera{0, 255, 255}, beach{255, 0, 0};
  Start(ReplaceSettings());
  mEngine.mState.mPersonValid = true;  // no quick fade
  // No face confirmed yet: the background is the black frame; the matte picks person or background.
  mEngine.mMatteValue = 255;
  FrameAt(1000.0);
  EXPECT_EQ(NewestPixel(), camera);
  mEngine.mMatteValue = 0;
  FrameAt(1100.0);
  EXPECT_EQ(NewestPixel(), kBlack);
  // A confirmed face: from then on the real background shows where the matte says background.
  mEngine.mState.mFaceTracked = 1;
  mEngine.mState.mFaceValid = 1;
  FrameAt(1200.0);
  EXPECT_EQ(NewestPixel(), beach);
  mEngine.mMatteValue = 255;
  FrameAt(1300.0);
  EXPECT_EQ(NewestPixel(), camera);

  // A new background locator while replacing: the last background stays until the new one runs.
  WebcamSettings settings = ReplaceSettings();
  settings.mBackgroundURI = vek::MBString("bg://Forest");
  mBackgroundFrame = SolidRGB(64, 48, 0.0f, 1.0f, 0.0f);
  mBackgroundState = kSourceStarting;
  mEngine.mMatteValue = 0;
  mProcess->SetSettings(settings);
  FrameAt(1400.0);
  EXPECT_EQ(NewestPixel(), beach);
  FrameAt(1500.0);
  EXPECT_EQ(NewestPixel(), beach);
  ASSERT_NE(mBackgroundSource, nullptr);
  mBackgroundSource->SetState(kSourceRunning);
  mBackgroundSource->mFrameNumber = 1;
  FrameAt(1600.0);
  EXPECT_EQ(NewestPixel(), (std::array<uint8_t, 3>{0, 255, 0}));

  // Face lost with the engine's flag clear: 1.5 s later the background alone, whatever the matte.
  mEngine.mState = PlayTimeFrameState();
  mEngine.mMatteValue = 255;
  FrameAt(2000.0);
  EXPECT_EQ(NewestPixel(), camera);
  FrameAt(3600.0);
  EXPECT_EQ(NewestPixel(), (std::array<uint8_t, 3>{0, 255, 0}));
}

// A depth camera's person is found by nearness: with no face ever seen (nor a person flagged) the
// replaced background shows where the matte says background, at once and for as long as it runs,
// never black and never faded to the plain camera.
TEST_F(VistaroProcessEngineTest, ADepthCamerasPersonNeedsNoFaceForAReplacedBackground) {
  const std::array<uint8_t, 3> camera{0, 255, 255}, beach{255, 0, 0};
  WebcamSettings settings = ReplaceSettings();
  settings.mForegroundURI = vek::MBString("IntelPXC://Depth");
  Start(settings);
  const struct {
    double at;
    uint8_t matte;
    std::array<uint8_t, 3> shown;
  } steps[] = {{1000.0, 0, beach}, {1100.0, 255, camera}, {4000.0, 0, beach}, {9000.0, 0, beach}, {9100.0, 255, camera}};
  for (const auto& step : steps) {
    mEngine.mMatteValue = step.matte;
    FrameAt(step.at);
    EXPECT_EQ(NewestPixel(), step.shown) << step.at;
  }
  // Told not to use depth, it is a camera like any other: black until a face is seen.
  settings.mUseDepth = false;
  mProcess->SetSettings(settings);
  mEngine.mState.mPersonValid = true;  // no quick fade
  mEngine.mMatteValue = 0;
  FrameAt(9200.0);
  FrameAt(9300.0);
  EXPECT_EQ(NewestPixel(), kBlack);
}

TEST_F(VistaroProcessEngineTest, SmartBlurDrawsTheFrameOverItsBlurredSelf) {
  // Columns of 4 pixels, black and white: a blur leaves greys where they meet.
  mCameraFrame = Image(64, 48, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) std::memset(mCameraFrame.GetWritableRow(y) + 3 * x, (x / 4) % 2 ? 255 : 0, 3);
  WebcamSettings settings = CameraSettings();
  settings.mBlurBackground = true;
  settings.mSmartBlurRadius = 7;
  Start(settings);
  auto newest = [this] {
    Image copy;
    vek::gfx::SharedBuffer* buffer = mPool->FindNewest(mProcess->GetMasterDescriptor(), 0);
    if (!buffer) return copy;
    if (const Image* image = buffer->GetImagePointer()) copy = Image(*image, vek::Rect{0, 0, 64, 48}, true);
    mPool->Release(buffer);
    return copy;
  };
  // Both halves of the frame differ from the camera by at most this much.
  auto largestDifference = [this](const Image& inOutput) {
    int largest = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64 * 3; ++x)
        largest = std::max(largest, std::abs(int(inOutput.GetRow(y)[x]) - int(mCameraFrame.GetRow(y)[x])));
    return largest;
  };

  // All background: the blurred frame, neither the camera picture nor black.
  mEngine.mMatteValue = 0;
  FrameAt(1000.0);
  EXPECT_TRUE(mProcess->HasEngine());
  EXPECT_EQ(mEngine.mFrames, 1);
  EXPECT_EQ(mEngine.mCustom["recolouring"].AsString(""), "None");
  const Image blurred = newest();
  ASSERT_TRUE(blurred.IsValid());
  EXPECT_GT(largestDifference(blurred), 60);
  int grey = 0;
  for (int x = 0; x < 64; ++x) grey += blurred.GetRow(20)[3 * x] > 40 && blurred.GetRow(20)[3 * x] < 215;
  EXPECT_GT(grey, 8);

  // All person: the camera picture itself.
  mEngine.mMatteValue = 255;
  FrameAt(1100.0);
  EXPECT_LE(largestDifference(newest()), 1);

  // All background again, with the matte copied into the pixels the frames before left: the first
  // frame's picture, byte for byte.
  mEngine.mMatteValue = 0;
  FrameAt(1200.0);
  const Image again = newest();
  ASSERT_TRUE(again.IsValid());
  for (int y = 0; y < 48; ++y) EXPECT_EQ(std::memcmp(again.GetRow(y), blurred.GetRow(y), 64 * 3), 0) << "row " << y;
}

TEST_F(VistaroProcessEngineTest, EffectNamesAreReadFromTheFilterSetting) {
  WebcamSettings settings = ReplaceSettings();
  settings.mBlurBackground = true;
  settings.mBackgroundFilter = vek::MBString("Rebalance, Grainy");
  Start(settings);
  FrameAt(1000.0);
  // Blurring: Rebalance is taken out, the separator and the rest stay.
  EXPECT_EQ(mProcess->GetEffectiveFilter().GetUTF8(), ", Grainy");
  // Without filter objects for the output type no effect is active.
  EXPECT_FALSE(mProcess->EffectsActive());
  EXPECT_FALSE(mProcess->HasAnyEffect());
  settings.mBlurBackground = false;
  mProcess->SetSettings(settings);
  FrameAt(1100.0);
  EXPECT_EQ(mProcess->GetEffectiveFilter().GetUTF8(), "Rebalance, Grainy");
  settings.mBackgroundURI = vek::MBString("gen://transparent");
  mProcess->SetSettings(settings);
  FrameAt(1200.0);
  EXPECT_TRUE(mProcess->IsGeneratedBackground());
  EXPECT_TRUE(mProcess->IsTransparentBackground());
  EXPECT_EQ(mProcess->GetEffectiveFilter().GetUTF8(), ", Grainy");
}

// A pool whose buffers never have an image: what the processing object does with such a buffer.
class VistaroProcessRecordingTest : public VistaroProcessEngineTest {
protected:
  void Capture(bool inExperimental, const std::string& inFolder, const char* inPrefix) {
    mProcess->SetCaptureSettings(inExperimental, 1536ull << 20, 1, vek::MBString(inFolder), vek::MBString(inPrefix));
  }
  void PressAt(double inNow) {
    mRecordKey = true;
    FrameAt(inNow);
  }
  // A step, after which the recorder has written what it was given (the recorder drops what it still
  // holds when it goes).
  void FrameAt(double inNow) {
    VistaroProcessEngineTest::FrameAt(inNow);
    if (FrameSequence* recorder = mProcess->GetRecorder()) EXPECT_TRUE(recorder->WaitForQueue(60.0));
  }
  static std::unique_ptr<FrameSequence> Open(const std::string& inPath) {
    return OpenFrameSequence(vek::Path(vek::MBString(inPath)));
  }
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(VistaroProcessRecordingTest, TheRecordKeyRecordsTheCameraViewsForAtMostThirtySeconds) {
  Start(ReplaceSettings());
  Capture(true, mFolder.Path(), "PC-");
  FrameAt(1000.0);
  EXPECT_FALSE(mProcess->IsRecording());
  const int created = mEngine.mCreated;
  PressAt(1100.0);
  EXPECT_TRUE(mProcess->IsRecording());
  EXPECT_EQ(mEngine.mCreated, created + 1) << "the engine is made afresh for the recording";
  PressAt(1400.0);  // within 500 ms of the start: no stop
  EXPECT_TRUE(mProcess->IsRecording());
  FrameAt(20000.0);
  FrameAt(31100.0);  // exactly 30 s: still recording
  EXPECT_TRUE(mProcess->IsRecording());
  FrameAt(31101.0);  // stopped, and the recorder goes at this step with a new frame
  EXPECT_FALSE(mProcess->IsRecording());
  EXPECT_EQ(mProcess->GetRecorder(), nullptr);

  auto recording = Open(mFolder.File("PC-000.seq"));
  ASSERT_TRUE(recording->IsValid());
  EXPECT_EQ(recording->GetFirst(), 0);
  EXPECT_EQ(recording->GetCount(), 4);
  EXPECT_EQ(recording->GetStreamCount(), 1);
  EXPECT_EQ(recording->GetIndexedFrameCount(0), 4);
  EXPECT_EQ(recording->GetFrameRate(), 15.0) << "the preset's rate, below the output's 30";
  const double times[] = {0.0, 0.3, 18.9, 30.0};
  for (int n = 0; n < 4; ++n) {
    std::vector<Image> views;
    double time = -1.0;
    ASSERT_TRUE(recording->ReadFrame(n, views, time));
    EXPECT_NEAR(time, times[n], 1e-9);
    ASSERT_EQ(views.size(), 1u);
    ASSERT_TRUE(views[0].IsValid());
    EXPECT_EQ(std::memcmp(views[0].GetPixels(), mCameraFrame.GetPixels(), 3), 0) << "the camera's view as it came";
  }
  vek::Variant custom;
  ASSERT_TRUE(recording->GetCustomData(custom));
  EXPECT_EQ(custom.GetBinarySubtype(), vek::Variant::kScrambledSubtype);
  ASSERT_TRUE(custom.Unscramble(VistaroProcessImpl::kRecordingSeed));
  std::vector<std::string> keys;
  custom.GetKeys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"AlgorithmSlot", "DllPath", "DllVersion", "ExePath", "ExeVersion",
                                            "MachineName", "MaxPixels", "NegotiatedFPS", "OutputFormat",
                                            "OutputHeight", "OutputWidth", "PlayTimeParams", "Quality", "UsingDepth",
                                            "WebcamSettings"}));
  EXPECT_EQ(custom["OutputWidth"].AsInt(), 64);
  EXPECT_EQ(custom["OutputHeight"].AsInt(), 48);
  EXPECT_EQ(custom["NegotiatedFPS"].AsDouble(), 30.0);
  EXPECT_EQ(custom["Quality"].AsInt(), 50);
  EXPECT_FALSE(custom["UsingDepth"].AsBool(true));
  EXPECT_EQ(custom["WebcamSettings"].GetType(), vek::Variant::kStringMap);

  // A second press more than 500 ms after the start stops; the next recording takes the next name.
  PressAt(40000.0);
  EXPECT_TRUE(mProcess->IsRecording());
  PressAt(40600.0);
  EXPECT_FALSE(mProcess->IsRecording());
  auto second = Open(mFolder.File("PC-001.seq"));
  EXPECT_EQ(second->GetIndexedFrameCount(0), 1);
}

TEST_F(VistaroProcessRecordingTest, NothingIsRecordedOutsideExperimentalModeOrWithAPrefixThatLeavesTheFolder) {
  Start(ReplaceSettings());
  struct Case {
    bool experimental;
    const char* prefix;
    bool recording;
  };
  const Case cases[] = {{false, "PC-", false}, {true, "../PC-", true}, {true, "sub/PC-", true}, {true, "a..b", true}};
  double now = 1000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    Capture(c.experimental, mFolder.MakeFolder("inner"), c.prefix);
    PressAt(now += 100.0);
    EXPECT_EQ(mProcess->IsRecording(), c.recording);
    FrameAt(now += 100.0);
    EXPECT_EQ(mProcess->GetRecorder(), nullptr);
    if (mProcess->IsRecording()) PressAt(now += 1000.0);
    FrameAt(now += 100.0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(mFolder.Path() + "/inner"));
  EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "/sub"));
  for (const auto& entry : std::filesystem::directory_iterator(mFolder.Path()))
    EXPECT_EQ(entry.path().filename(), "inner");
}

TEST_F(VistaroProcessRecordingTest, ARootServiceRecordsWithTheConsoleUsersRights) {
  platform::session::UserIdentity nobody;
  if (geteuid() != 0 || !platform::session::LookUpUser(65534, nobody)) GTEST_SKIP() << "needs root and user 65534";
  mConsoleUid = 65534;
  Start(ReplaceSettings());
  FrameAt(500.0);  // the engine is made, and the camera reopened at the preset's rate
  FrameAt(600.0);
  // A folder only root may write: the user cannot record there, so nothing is made.
  const std::string closed = mFolder.MakeFolder("closed");
  ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
  Capture(true, closed + "/deeper", "PC-");
  PressAt(1000.0);
  FrameAt(1100.0);
  EXPECT_TRUE(mProcess->IsRecording());
  EXPECT_FALSE(std::filesystem::exists(closed + "/deeper"));
  PressAt(2000.0);  // stop
  FrameAt(2100.0);
  EXPECT_FALSE(mProcess->IsRecording());
  // The user's own folder: the recording is theirs.
  const std::string open = mFolder.MakeFolder("open");
  ASSERT_EQ(chown(open.c_str(), 65534, 65534), 0);
  Capture(true, open + "/rec", "PC-");
  PressAt(3000.0);
  FrameAt(3100.0);
  PressAt(4000.0);
  FrameAt(4100.0);
  EXPECT_EQ(mProcess->GetRecorder(), nullptr);
  struct stat info {};
  ASSERT_EQ(stat((open + "/rec/PC-000.seq").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  ASSERT_EQ(stat((open + "/rec").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(Open(open + "/rec/PC-000.seq")->GetIndexedFrameCount(0), 2);
}

class NoImagePool : public vek::gfx::SharedBuffers {
public:
  class Buffer : public vek::gfx::SharedBuffer {
  public:
    int32_t GetIndex() const override { return 0; }
    const vek::MBString& GetName() const override { return mName; }
    const vek::MBString& GetKernelName() const override { return mName; }
    int64_t GetSequence() const override { return mUnpublished ? -1 : 0; }
    const ImageDescriptor& GetImageDescriptor() const override { return mDescriptor; }
    bool GetImage(Image&) override { return false; }
    const Image* GetImagePointer() const override { return nullptr; }
    bool GetTime(vek::Duration&) const override { return false; }
    bool SetTime(const vek::Duration&) override { return false; }
    int32_t GetKey() const override { return 0; }
    void Unpublish() override { mUnpublished = true; }
    vek::MBString mName;
    ImageDescriptor mDescriptor;
    bool mUnpublished = false;
  };
  vek::gfx::SharedBuffer* Acquire(const ImageDescriptor&, int64_t, int32_t) override {
    ++mAcquired;
    mBuffer.mUnpublished = false;
    return &mBuffer;
  }
  vek::gfx::SharedBuffer* FindNewest(const ImageDescriptor&, int32_t) override { return nullptr; }
  void ReleaseByIndex(int32_t) override {}
  void ReleaseAllTokens() override {}
  void Release(vek::gfx::SharedBuffer* inBuffer) override {
    if (inBuffer == &mBuffer) mReleased.push_back(mBuffer.mUnpublished);
  }
  void Stop() override {}
  void Restart() override {}
  void SetFormats(const ImageDescriptor&, const std::vector<ImageDescriptor>&) override {}
  ImageDescriptor GetMasterFormat() override { return {}; }

  Buffer mBuffer;
  int mAcquired = 0;
  std::vector<bool> mReleased;  // whether each release came after Unpublish
};

TEST(VistaroProcessPoolTest, ABufferWithoutAnImageGoesBackUnpublished) {
  sync::Handle wake;
  ASSERT_EQ(sync::CreateEvent(wake, sync::EventReset::Auto, false), sync::kSuccess);
  NoImagePool pool;
  VistaroProcessImpl::Environment environment;
  environment.mOpenSource = [](const SourceURI&) { return std::unique_ptr<FrameSource>(); };
  environment.mStampLastActive = [] {};
  environment.mRenderCard = [](Image&, const vek::MBString&, const vek::MBString&, int) {};
  VistaroProcessImpl process(&pool, wake, 50, environment);
  process.SetOutputFormat(Master(32, 24), 30.0);
  process.Step();
  process.Step();
  ASSERT_EQ(pool.mAcquired, 2);
  EXPECT_EQ(pool.mReleased, (std::vector<bool>{true, true}));
}

// The user's own rights decide, not the service's.
TEST(UserMayReadFileTest, FollowsTheUsersPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  char folderTemplate[] = "/tmp/v6-access-XXXXXX";
  const std::string folder = mkdtemp(folderTemplate);
  const std::string file = folder + "/picture.png";
  std::ofstream(file) << "x";
  platform::session::UserIdentity nobody;
  nobody.mUser = 65534;
  nobody.mGroup = 65534;
  nobody.mGroups = {65534};
  platform::session::UserIdentity owner = nobody;
  owner.mUser = 4242;
  ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
  struct Case {
    mode_t mFolder;
    mode_t mFile;
    bool mNobody;
    bool mOwner;
  };
  for (const Case& c : {Case{0755, 0644, true, true}, Case{0755, 0600, false, true}, Case{0700, 0644, false, false},
                        Case{0711, 0604, true, true}, Case{0755, 0060, false, false}}) {
    chmod(folder.c_str(), c.mFolder);
    chmod(file.c_str(), c.mFile);
    EXPECT_EQ(platform::session::UserMayReadFile(nobody, file), c.mNobody) << std::oct << c.mFolder << " " << c.mFile;
    EXPECT_EQ(platform::session::UserMayReadFile(owner, file), c.mOwner) << std::oct << c.mFolder << " " << c.mFile;
  }
  EXPECT_FALSE(platform::session::UserMayReadFile(owner, folder + "/missing.png"));
  // A link is judged by what it points at.
  const std::string link = folder + "/link.png";
  ASSERT_EQ(symlink("/etc/shadow", link.c_str()), 0);
  chmod(folder.c_str(), 0755);
  EXPECT_FALSE(platform::session::UserMayReadFile(nobody, link));
  unlink(link.c_str());
  unlink(file.c_str());
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace lumora
