#include "unit_webcam_service/sources/SaveSourceWrapper.h"

#include "platform/fs/PathMapping.h"
#include "unit_webcam_service/sources/AnimatedSource.h"
#include "unit_webcam_service/sources/SaveSourceNames.h"
#include "vek/FileUtilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumora {

namespace {

// Writers get this long to finish the frames they hold before their file is closed.
constexpr double kFinishSeconds = 60.0;
constexpr double kDefaultFrameRate = 30.0;
constexpr double kMinimumFrameRate = 1e-6;

vek::MBString FolderOf(const std::string& inDest) {
  return vek::MBString(inDest.empty() ? std::string(".") : inDest);
}

vek::Path FileIn(const std::string& inDest, const std::string& inFileName) {
  return vek::Path(FolderOf(inDest) + vek::MBString("\\") + vek::MBString(inFileName), vek::Path::kDefaultKind, false);
}

// Creates the file only when no file of that name exists, so no recording is ever written over.
enum class Reserve { kMade, kExists, kFailed };
Reserve ReserveFile(const vek::Path& inPath) {
  const std::string native = platform::fs::ToNativePath(inPath.GetText().GetUTF8());
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) {
    ::close(fd);
    return Reserve::kMade;
  }
  return errno == EEXIST ? Reserve::kExists : Reserve::kFailed;
}

}  // namespace

SaveSource::SourceWrapper::SourceWrapper(const vek::Variant& inEntry, const Settings& inSettings)
    : mUri(inEntry["uri"].AsString("")), mName(inEntry["name"].AsString("")), mSettings(inSettings) {}

SaveSource::SourceWrapper::~SourceWrapper() {
  if (mSequence) mSequence->WaitForQueue(kFinishSeconds);
  mSequence.reset();
  delete mSource.exchange(nullptr);
}

bool SaveSource::SourceWrapper::WriteFrame(const std::vector<vek::gfx::Image>& inViews, int inSession,
                                           double inNowMs) {
  double time = 0.0;
  if (inSession == mCurrentSession) {
    ++mFramesWritten;
    time = (inNowMs - mSessionStart) / 1000.0;
  } else {
    StartSequence(inSession, inViews.size());
    mSessionStart = inNowMs;
  }
  return mSequence && mSequence->WriteFrame(mFramesWritten, inViews, time);
}

bool SaveSource::SourceWrapper::IsOverTimeLimit(int inLimitSeconds) const {
  double rate = mFrameRate.load();
  if (rate < kMinimumFrameRate) rate = kDefaultFrameRate;
  return mFramesWritten / rate > inLimitSeconds;
}

void SaveSource::SourceWrapper::StartSequence(int inSession, size_t inViewCount) {
  mCurrentSession = inSession;
  mFramesWritten = 0;
  FrameSource* source = mSource.load();
  if (!source) return;
  AnimatedSource* animated = source->AsAnimatedSource();
  if (mFrameRate.load() < kMinimumFrameRate && animated) mFrameRate = animated->GetFrameRate();

  // The previous session's file gets its queued frames before it is closed.
  if (mSequence) mSequence->WaitForQueue(kFinishSeconds);
  mSequence.reset();

  // A name that exists already (another recording, another source of the same name) moves this
  // source's file on to the next free session number.
  vek::MakeDirectory(FolderOf(mSettings.mDest), true);
  std::string baseName;
  vek::Path path;
  bool reserved = false;
  for (int k = 0; k < kSessionTries && inSession <= INT32_MAX - k; ++k) {
    baseName = SessionBaseName(mSettings.mPrefix, inSession + k, mName);
    path = FileIn(mSettings.mDest, baseName + ".seq");
    const Reserve result = ReserveFile(path);
    if (result == Reserve::kExists) continue;
    reserved = result == Reserve::kMade;
    break;
  }
  if (!reserved) return;
  mSequence = CreateFrameSequence(path);
  if (!mSequence) return;

  mSequence->SetFirst(0);
  mSequence->SetFrameRate(mFrameRate.load());
  vek::gfx::StereoLayout layout;
  bool known = false, depth = false;
  int views = 0;
  source->GetLayout(layout, known, depth, views);
  mSequence->SetLayout(layout);
  const bool inside = KeepsFramesInside(mSettings.mExt);
  for (size_t i = 0; i < inViewCount; ++i) {
    const int kind = source->GetViewKind(int(i));
    const std::string pattern =
        inside ? std::string() : StreamFilePattern(baseName, StreamName(kind, int(i)), mSettings.mDigits, mSettings.mExt);
    mSequence->AddStream(kind, vek::MBString(pattern));
  }
  mSequence->SetMemoryLimit(mSettings.mMemoryLimit);
  mSequence->SetThreadCount(mSettings.mSaveThreads);
}

int SaveSource::SourceWrapper::NextSessionNumber(const std::string& inDest, const std::string& inPrefix) {
  std::vector<vek::Path> files;
  vek::ListFolder(FolderOf(inDest), vek::MBString("*.seq"), files, vek::kListFiles);
  int next = 0;
  for (const vek::Path& file : files) {
    const int number = SessionNumberOf(file.GetParts(vek::kPathBaseName).GetUTF8(), inPrefix);
    if (number >= 0) next = std::max(next, number + 1);
  }
  return next;
}

}  // namespace lumora
