// The processing object's recordings: the record key starts and stops one (30 s at most), and the
// raw camera views of every processed step go into a frame-sequence file with the settings and
// parameters that made them. A root service records with the console user's rights only.
#include "unit_webcam_service/service/RecordIcon.h"
#include "unit_webcam_service/service/RecordingNames.h"
#include "unit_webcam_service/service/VistaroProcessImpl.h"

#include "platform/display/Keyboard.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/session/FileRights.h"
#include "vek/FileUtilities.h"
#include "vek/TopWindows.h"
#include "vek/VersionResources.h"

#include <unistd.h>

#include <optional>

namespace lumora {

using vek::gfx::Image;

bool VistaroProcessImpl::DefaultRecordKeyPressed() {
  return (platform::display::GetAsyncKeyState(platform::display::VK_F2) & 0xFF) != 0;
}

void VistaroProcessImpl::CheckRecordKey() {
  {
    std::lock_guard<std::mutex> lock(mChangeLock);
    if (!mExperimentalMode) return;
  }
  const double now = Now();
  if (mEnvironment.mRecordKeyPressed()) {
    if (!IsRecording()) {
      mRecordingStart = now;
      // The engine is made afresh before the first recorded frame.
      mCamera.mEngineLatch = false;
    } else if (now - mRecordingStart > kRecordKeyRepeatMs) {
      mRecordingStart = 0.0;
    }
  }
  if (IsRecording() && now - mRecordingStart > kRecordingLimitMs) mRecordingStart = 0.0;
}

void VistaroProcessImpl::RecordFrame(const std::vector<Image>& inViews, FrameSource* inCamera, double inElapsed) {
  // A root service makes folders and files as the user at the console would, or not at all.
  std::optional<platform::session::ScopedFileRights> rights;
  if (geteuid() == 0) {
    platform::session::UserIdentity user;
    if (!mEnvironment.mConsoleUser(user)) return;
    rights.emplace(user);
    if (!rights->IsHeld()) return;
  }
  if (!mRecorder) {
    StartRecording(inViews.size(), inCamera);
    mRecordedIndex = 0;
  } else {
    mRecordedIndex += 1;
  }
  if (!mRecorder) return;
  if (!mRecorder->WriteFrame(mRecordedIndex, inViews, inElapsed) && !mRecorder->IsOverMemoryLimit()) {
    // Not merely behind: the file cannot be made. The next step starts again with a new name.
    mRecorder.reset();
  }
}

void VistaroProcessImpl::StartRecording(size_t inViewCount, FrameSource* inCamera) {
  mRecorder.reset();
  const vek::MBString path = NextRecordingPath();
  if (path.IsEmpty()) return;
  mRecorder = CreateFrameSequence(vek::Path(path));
  if (!mRecorder) return;
  mRecorder->SetFirst(0);
  mRecorder->SetFrameRate(RateFor(mSettings, mMasterFps));
  for (size_t i = 0; i < inViewCount; ++i)
    mRecorder->AddStream(inCamera ? inCamera->GetViewKind(int(i)) : 0, vek::MBString());
  uint64_t memoryLimit = 0;
  uint32_t threads = 0;
  {
    std::lock_guard<std::mutex> lock(mChangeLock);
    memoryLimit = mCaptureMemoryLimit;
    threads = mCaptureThreadCount;
  }
  mRecorder->SetMemoryLimit(memoryLimit);
  mRecorder->SetThreadCount(int32_t(std::min<uint32_t>(threads, INT32_MAX)));
  vek::Variant custom = RecordingCustomData();
  custom.Scramble(kRecordingSeed);
  mRecorder->SetCustomData(custom);
}

vek::Variant VistaroProcessImpl::RecordingCustomData() const {
  vek::Variant custom(vek::Variant::kStringMap);
  vek::Variant params;
  mParams.ToVariant(params);
  custom["PlayTimeParams"] = params;
  vek::Variant settings;
  mSettings.ToVariant(settings);
  custom["WebcamSettings"] = settings;
  custom["OutputWidth"] = int(mMaster.mWidth);
  custom["OutputHeight"] = int(mMaster.mHeight);
  custom["OutputFormat"] = mMaster.GetFormatName();
  custom["MachineName"] = vek::GetComputerName();
  custom["AlgorithmSlot"] = int(GetAlgorithm());
  custom["MaxPixels"] = int(mParams.mMaxPixels);
  custom["UsingDepth"] = IsDepthCamera() && mSettings.mUseDepth;
  custom["Quality"] = int(mSettings.mQuality < 0 ? mDefaultQuality : mSettings.mQuality);
  custom["NegotiatedFPS"] = mMasterFps;
  const vek::MBString module = vek::Path::ModulePath(vek::GetThisModule()).GetText();
  const vek::MBString executable = vek::Path::ExecutablePath().GetText();
  custom["DllPath"] = module;
  custom["ExePath"] = executable;
  custom["DllVersion"] = vek::GetVersionInfoString(module, vek::MBString("FileVersion"));
  custom["ExeVersion"] = vek::GetVersionInfoString(executable, vek::MBString("FileVersion"));
  return custom;
}

vek::MBString VistaroProcessImpl::NextRecordingPath() const {
  vek::MBString folder;
  vek::MBString prefix;
  {
    std::lock_guard<std::mutex> lock(mChangeLock);
    folder = mCaptureFolder;
    prefix = mCapturePrefix;
  }
  if (folder.IsEmpty()) folder = mEnvironment.mDefaultCaptureFolder();
  if (folder.IsEmpty()) return vek::MBString();
  if (prefix.IsEmpty()) prefix = vek::GetComputerName() + vek::MBString("-");
  if (!IsUsableRecordingPrefix(prefix.GetUTF8())) return vek::MBString();
  std::vector<vek::Path> files;
  vek::ListFolder(folder, vek::MBString("*"), files, vek::kListFiles | vek::kListBareNames);
  std::vector<std::string> names;
  for (const vek::Path& file : files) names.push_back(file.GetParts(vek::kPathFileName).GetUTF8());
  return folder + vek::MBString("\\") + vek::MBString(NextRecordingName(names, prefix.GetUTF8()));
}

vek::MBString VistaroProcessImpl::DefaultCaptureFolder() {
  std::string videos;
  if (geteuid() == 0) {
    platform::session::UserIdentity user;
    if (!platform::session::ConsoleUser(user) ||
        !platform::fs::UserSpecialFolderPath(platform::fs::CSIDL_MYVIDEO, user.mHome, videos)) {
      return vek::MBString();
    }
  } else if (!platform::fs::SpecialFolderPath(platform::fs::CSIDL_MYVIDEO, videos)) {
    return vek::MBString();
  }
  return vek::MBString(videos + "/" + kCaptureFolderName);
}

}  // namespace lumora
