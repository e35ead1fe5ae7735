// What vistaro-setup writes into the machine root besides the installer's registration: the
// machine's keys, the user's camera choice in the webcam settings, the console session the
// service reads those settings from, and test cameras.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vek/Variant.h"

namespace lumora::setup {

// The folders of an installation below its prefix.
struct InstallLayout {
  explicit InstallLayout(const std::string& inPrefix);
  std::string mPrefix;
  std::string mPrograms;   // bin: the service, the driver host, the supervisor, the tools
  std::string mLibraries;  // lib: the family libraries loaded by name
  std::string mCommon;     // share/Vek: the common install folder (translations under XLIFF)
  std::string mFileTypes;  // share/LumoraVistaro/FileTypes: the frame-source handler files
};

// A pixel format the installation lets its viewer (vistaro-view) be served: the AppDefaults value
// that allows it and the name vistaro-view takes for it. In the order the camera offers them.
struct ViewerFormat {
  const char* mAllowValue;
  const char* mName;
};
const std::vector<ViewerFormat>& ViewerFormats();

// The machine's own keys, which the installer has vistaro-setup make (it writes no binary values
// and draws no random bytes): "StreamFileKey" (16 random bytes, made once per machine) and
// "PhotoDataKey" (the same on every machine, since photos travel) under HKLM\Software\Vek in both
// views. A key already there is kept; a view that lost it gets it back. Neither is ever reported.
bool WriteMachineKeys(std::vector<std::string>& outReport);

// What the camera offers vistaro-view now: the output size table bounded as the service bounds it
// for the driver, by the absolute Width and Height of this user's webcam settings (1280x720 when
// they are below the smallest size, as when unset); the driver keeps the sizes not greater in
// width, then height. Nothing is made when the machine root does not exist (the unset values
// hold then).
struct ViewerOffer {
  std::vector<uint64_t> mSizes;  // offered now, largest first
  int32_t mBoundWidth = 0;       // the bound the service sends (0 x 0: none, every size)
  int32_t mBoundHeight = 0;
  bool mSettingsSet = false;     // the bound comes from Width and Height rather than the default
};
ViewerOffer CurrentViewerOffer();

// A setting as it is to be stored: its name, its value read as its kind, and whether it is one of
// the recording's (ExperimentalMode, CaptureMemoryLimit, CaptureThreadCount, CapturePath,
// CapturePrefix), which live beside the record's fields under the same key.
struct CheckedSetting {
  std::string mName;
  vek::Variant mValue;
  std::string mText;  // the value's text as stored (a path made absolute)
  bool mRecording = false;
};

// Reads settings given as NAME=VALUE: a field name of the webcam settings record or a recording
// setting, and a value of its kind (0, 1, false, true, off or on for a switch, a whole number, a
// number, or text) within its range. ForegroundURI, BackgroundURI and CapturePath are made absolute
// against the working folder; a generated picture must name colours that read as colours, a
// background file must be a movie this user can read, a camera path must not be a folder or a
// pipe. False with outError at the first refused one.
bool CheckWebcamSettings(const std::vector<std::string>& inAssignments, std::vector<CheckedSetting>& outChecked,
                         std::string& outError);

// Checks the settings as CheckWebcamSettings does, writes them into this user's webcam settings
// and announces the change to a running service through the settings change counter. False with
// outError when one is refused or the values did not stick; nothing is written when one is
// refused. outStored, when given, gets each as stored (NAME=VALUE).
bool SetWebcamSettings(const std::vector<std::string>& inAssignments, std::string& outError,
                       std::vector<std::string>* outStored = nullptr);

// The service reads the settings of the user at the console. When the machine root's console
// session is not this user's (or nobody is at the console), records this user at console session 1
// in the root's session table. outReport says which. False when the table cannot be written.
bool EnsureConsoleUser(std::string& outReport);

// Adds (or replaces) a test-pattern camera named inName in the machine root's device records:
// colour bars in YUY2 and MJPG at 1280x720 and 640x480, 30 frames a second. Its record's id is
// made from the name. False with outError for a name that is empty, too long or holds a line
// break, or when the record cannot be written.
bool AddTestCamera(const std::string& inName, std::string& outError);

// Makes a test depth camera named inName: registers the scripted depth-camera runtime inRuntime (an
// absolute path) under the runtime's dispatch key with a script of colour bars and a swaying person
// near the camera (with segmentation), in 24-bit and 32-bit RGB at 1280x720 and 640x480, 30
// frames a second; IntelPXC:// locators then open it. Replaces any runtime registered there.
// False with outError for a bad name, a missing runtime or a key that cannot be written.
bool AddTestDepthCamera(const std::string& inName, const std::string& inRuntime, std::string& outError);

}  // namespace lumora::setup
