#include "tools/vistaro-setup/Registration.h"

#include "tools/vistaro-setup/LocatorCheck.h"

#include "platform/com/Guid.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/machine/MachineRoot.h"
#include "platform/realsense/RealSenseRuntime.h"
#include "platform/session/Sessions.h"
#include "unit_webcam_service/service/OutputFormatTables.h"
#include "unit_webcam_service/render/PhotoDataKey.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "unit_webcam_proxy/VistaroPropPage.h"
#include "vek/Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace lumora::setup {

namespace {

constexpr int kViews[] = {1, 2};

// A 16-byte machine key in both views: an existing one is kept (so what was written for this
// machine stays readable), else inMake gives it. Never reported.
bool EnsureMachineKey(const char* inName, const std::function<bool(uint8_t*)>& inMake, std::string& outWhat) {
  constexpr uint32_t kLength = 16;
  const vek::MBString key("Software\\Vek");
  const vek::MBString name(inName);
  uint8_t bytes[kLength] = {};
  bool have = false;
  bool kept = true;
  for (int view : kViews) {
    uint32_t size = kLength;
    if (vek::RegistryQueryValue(key, name, vek::kRegistryLocalMachine, bytes, size, true, false, view) &&
        size == kLength) {
      have = true;
      break;
    }
  }
  if (!have) have = inMake(bytes);
  bool ok = have;
  for (int view : kViews) {
    uint8_t current[kLength] = {};
    uint32_t size = kLength;
    if (vek::RegistryQueryValue(key, name, vek::kRegistryLocalMachine, current, size, true, false, view) &&
        size == kLength && std::equal(current, current + kLength, bytes))
      continue;
    kept = false;
    ok = ok && vek::RegistryWriteData(key, name, vek::kRegistryLocalMachine, bytes, kLength, true, false, view);
  }
  std::fill(bytes, bytes + kLength, uint8_t(0));
  outWhat = std::string(inName) + (kept ? " kept" : " written");
  return ok;
}

// The key of stream files: made once per machine from the system's random source.
bool EnsureStreamFileKey(std::string& outWhat) {
  return EnsureMachineKey(
      "StreamFileKey",
      [](uint8_t* outBytes) {
        FILE* random = std::fopen("/dev/urandom", "rb");
        const bool read = random != nullptr && std::fread(outBytes, 1, 16, random) == 16;
        if (random) std::fclose(random);
        return read;
      },
      outWhat);
}

// The key of photo data blocks: the same on every machine, since photos travel.
bool EnsurePhotoDataKey(std::string& outWhat) {
  return EnsureMachineKey(
      "PhotoDataKey",
      [](uint8_t* outBytes) {
        const lumora::PhotoDataKeyBytes installed = lumora::InstalledPhotoDataKey();
        std::copy(installed.begin(), installed.end(), outBytes);
        return true;
      },
      outWhat);
}

}  // namespace

const std::vector<ViewerFormat>& ViewerFormats() {
  static const std::vector<ViewerFormat> kFormats = {
      {"AllowBGRA", "bgra"}, {"AllowBGR", "bgr24"}, {"AllowYUY2", "yuy2"}, {"AllowI420", "i420"}};
  return kFormats;
}

InstallLayout::InstallLayout(const std::string& inPrefix)
    : mPrefix(inPrefix),
      mPrograms(inPrefix + "/bin"),
      mLibraries(inPrefix + "/lib"),
      mCommon(inPrefix + "/share/Vek"),
      mFileTypes(inPrefix + "/share/LumoraVistaro/FileTypes") {}

bool WriteMachineKeys(std::vector<std::string>& outReport) {
  std::string what;
  const bool stream = EnsureStreamFileKey(what);
  outReport.push_back((stream ? "" : "could not write ") + what);
  const bool photo = EnsurePhotoDataKey(what);
  outReport.push_back((photo ? "" : "could not write ") + what);
  return stream && photo;
}

ViewerOffer CurrentViewerOffer() {
  int32_t width = 0;
  int32_t height = 0;
  struct stat st {};
  if (stat(platform::machine::RootPath().c_str(), &st) == 0) {
    vek::Variant values;
    if (vek::RegistryReadValue(0, vek::MBString(WebcamSettings::kKey), values, 1) &&
        values.GetType() == vek::Variant::kStringMap) {
      if (const vek::Variant* w = std::as_const(values).Find("Width")) width = w->AsInt(0);
      if (const vek::Variant* h = std::as_const(values).Find("Height")) height = h->AsInt(0);
    }
  }
  ViewerOffer offer;
  // As the service sends it: absolute values; below the smallest size, the default bound.
  offer.mBoundWidth = width == INT32_MIN ? INT32_MAX : std::abs(width);
  offer.mBoundHeight = height == INT32_MIN ? INT32_MAX : std::abs(height);
  offer.mSettingsSet = true;
  if (SizeLess(MakeSize(offer.mBoundWidth, offer.mBoundHeight), GetSmallestSize())) {
    offer.mBoundWidth = SizeWidth(GetDefaultMaxSize());
    offer.mBoundHeight = SizeHeight(GetDefaultMaxSize());
    offer.mSettingsSet = false;
  }
  const bool bounded = offer.mBoundWidth > 0 && offer.mBoundHeight > 0;
  for (const PackedSize size : GetOutputSizeTable()) {
    if (!bounded || !SizeLess(MakeSize(offer.mBoundWidth, offer.mBoundHeight), size)) offer.mSizes.push_back(size);
  }
  return offer;
}

namespace {

// The settings vistaro-setup writes that are not fields of the webcam settings record: the
// recording's, read by the service from the same key.
struct ExtraSetting {
  const char* mName;
  vek::Variant::Type mType;
};
constexpr ExtraSetting kRecordingSettings[] = {{"ExperimentalMode", vek::Variant::kBool},
                                               {"CaptureMemoryLimit", vek::Variant::kInt},
                                               {"CaptureThreadCount", vek::Variant::kInt},
                                               {"CapturePath", vek::Variant::kString},
                                               {"CapturePrefix", vek::Variant::kString}};

// What a number may be, so a slip of the keyboard is refused rather than stored. Width and Height
// count by their size whatever their sign; FPS 0 means not set.
struct SettingRange {
  const char* mName;
  double mMinimum;
  double mMaximum;
  const char* mWhat;
};
constexpr SettingRange kRanges[] = {
    {"Width", -7680, 7680, "a width of at most 7680 (0: not set)"},
    {"Height", -4320, 4320, "a height of at most 4320 (0: not set)"},
    {"FPS", 0, 60, "frames a second from 0 (not set) to 60"},
    {"SmartBlurRadius", 0, 64, "a radius from 0 (off) to 64"},
    {"EdgeSmoothing", 0, 16, "a smoothing from 0 to 16"},
    {"Quality", -1, 100, "-1 (the service's default) to 100"},
    {"Algorithm", 0, 16, "a preset family from 0 to 16"},
    {"AlgorithmRS", 0, 16, "a preset family from 0 to 16"},
    {"CaptureMemoryLimit", 1, 65536, "megabytes from 1 to 65536"},
    {"CaptureThreadCount", 1, 64, "threads from 1 to 64"},
};

const ExtraSetting* FindRecordingSetting(const std::string& inName) {
  for (const ExtraSetting& setting : kRecordingSettings)
    if (inName == setting.mName) return &setting;
  return nullptr;
}

// A value's text read as the kind of its setting; invalid when it does not read.
vek::Variant ReadSettingValue(vek::Variant::Type inType, const std::string& inText) {
  char* end = nullptr;
  switch (inType) {
    case vek::Variant::kBool:
      if (inText == "1" || inText == "true" || inText == "on") return vek::Variant(true);
      if (inText == "0" || inText == "false" || inText == "off") return vek::Variant(false);
      return {};
    case vek::Variant::kInt: {
      errno = 0;
      const long number = std::strtol(inText.c_str(), &end, 10);
      if (!inText.empty() && *end == '\0' && errno == 0 && number >= INT32_MIN && number <= INT32_MAX)
        return vek::Variant(static_cast<int>(number));
      return {};
    }
    case vek::Variant::kDouble: {
      const double number = std::strtod(inText.c_str(), &end);
      if (!inText.empty() && *end == '\0' && std::isfinite(number)) return vek::Variant(number);
      return {};
    }
    default:
      return vek::Variant(inText);
  }
}

}  // namespace

bool CheckWebcamSettings(const std::vector<std::string>& inAssignments, std::vector<CheckedSetting>& outChecked,
                         std::string& outError) {
  WebcamSettings settings;
  vek::Variant fields;
  settings.ToVariant(fields);
  const std::string folder = WorkingFolder();
  outChecked.clear();
  for (const std::string& assignment : inAssignments) {
    const size_t equals = assignment.find('=');
    const std::string name = assignment.substr(0, equals);
    const vek::Variant* field = equals == std::string::npos ? nullptr : std::as_const(fields).Find(name.c_str());
    const ExtraSetting* extra = equals == std::string::npos ? nullptr : FindRecordingSetting(name);
    if (field == nullptr && extra == nullptr) {
      outError = "not a setting of the form NAME=VALUE with a known name: " + assignment;
      return false;
    }
    std::string text = assignment.substr(equals + 1);
    // Paths are stored as the caller means them: the service runs in another folder.
    if (name == "ForegroundURI" || name == "BackgroundURI" || name == "CapturePath") text = AbsoluteLocator(text, folder);
    const vek::Variant value = ReadSettingValue(field != nullptr ? field->GetType() : extra->mType, text);
    if (!value.IsScalar()) {
      outError = "not a value of " + name + ": " + text;
      return false;
    }
    for (const SettingRange& range : kRanges) {
      if (name != range.mName) continue;
      const double number = value.AsDouble(0.0);
      if (!(number >= range.mMinimum && number <= range.mMaximum)) {
        outError = name + " takes " + range.mWhat + ", not " + text;
        return false;
      }
    }
    if ((name == "ForegroundURI" && !CheckCameraLocator(text, outError)) ||
        (name == "BackgroundURI" && !CheckBackgroundLocator(text, outError))) {
      outError = name + ": " + outError;
      return false;
    }
    // The recording's file name is the prefix and a number, in the recording folder.
    if (name == "CapturePrefix" && (text.find('/') != std::string::npos || text == "." || text == "..")) {
      outError = "CapturePrefix is the start of a file name, with no /: " + text;
      return false;
    }
    outChecked.push_back({name, value, text, extra != nullptr});
  }
  return true;
}

bool SetWebcamSettings(const std::vector<std::string>& inAssignments, std::string& outError,
                       std::vector<std::string>* outStored) {
  std::vector<CheckedSetting> checked;
  if (!CheckWebcamSettings(inAssignments, checked, outError)) return false;
  WebcamSettings settings;
  settings.Load();
  vek::Variant values;
  settings.ToVariant(values);
  const vek::MBString key(WebcamSettings::kKey);
  for (const CheckedSetting& setting : checked) {
    if (setting.mRecording) {
      if (!vek::RegistryWriteValue(0, key, vek::MBString(setting.mName.c_str()), setting.mValue, false, 1)) {
        outError = "the setting " + setting.mName + " cannot be written";
        return false;
      }
      continue;
    }
    values[setting.mName.c_str()] = setting.mValue;
  }
  settings.FromVariant(values);
  // Also announces the recording's values to a running service.
  settings.Save();
  WebcamSettings stored;
  stored.Load();
  vek::Variant written;
  stored.ToVariant(written);
  if (outStored != nullptr) outStored->clear();
  for (const CheckedSetting& setting : checked) {
    const vek::Variant now = setting.mRecording
                                 ? vek::RegistryRead(0, key, vek::MBString(setting.mName.c_str()), 1)
                                 : *std::as_const(written).Find(setting.mName.c_str());
    // A switch reads back as the whole number it is stored as.
    const bool same = setting.mValue.GetType() == vek::Variant::kBool
                          ? now.IsScalar() && now.AsBool(false) == setting.mValue.AsBool(false)
                          : now.AsString("") == setting.mValue.AsString("");
    if (!same) {
      outError = "the setting " + setting.mName + " did not stick";
      return false;
    }
    if (outStored != nullptr) outStored->push_back(setting.mName + "=" + setting.mText);
  }
  return true;
}

bool EnsureConsoleUser(std::string& outReport) {
  namespace session = platform::session;
  const uint32_t console = session::ActiveConsoleSessionId();
  session::SessionRecord current;
  // The console's display is where the service reads the keys (F2 records): a session of this user
  // that names none, or another one than this process's, is written afresh with it.
  const char* display = getenv("DISPLAY");
  const auto namesDisplay = [&] {
    return display == nullptr || *display == '\0' ||
           std::find(current.mValues.begin(), current.mValues.end(), std::string("DISPLAY=") + display) !=
               current.mValues.end();
  };
  if (console != session::kNoSession && session::FindSession(console, current) && current.mUser == geteuid() &&
      namesDisplay()) {
    outReport = "console session " + std::to_string(console) + " is yours";
    return true;
  }
  session::SessionRecord record;
  record.mId = session::kFallbackSession;
  record.mUser = geteuid();
  record.mActive = true;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (const char* value = getenv(name); value != nullptr && *value != '\0') {
      record.mValues.push_back(std::string(name) + "=" + value);
    }
  }
  if (session::WriteSimulatedSessions({record}) != 0) {
    outReport = "cannot write the machine root's session table";
    return false;
  }
  outReport = "the machine root's session table now puts you at console session " +
              std::to_string(session::kFallbackSession);
  return true;
}

bool AddTestCamera(const std::string& inName, std::string& outError) {
  if (inName.empty() || inName.size() > 200 || inName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    outError = "a test camera needs a name of 1 to 200 characters on one line";
    return false;
  }
  // The record's id: the name's letters and digits, other characters as '-'.
  std::string id = "test-camera-";
  for (const char c : inName) {
    if (id.size() >= 64) break;
    id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  }
  platform::devices::DeviceRecord record = platform::devices::MakeTestPatternRecord(
      id, inName, "smpte", {{"YUY2", 1280, 720, 30, 1}, {"MJPG", 1280, 720, 30, 1}, {"YUY2", 640, 480, 30, 1}});
  if (const auto error = platform::devices::WriteDeviceRecord(record)) {
    outError = "the device record cannot be written (error " + std::to_string(error) + ")";
    return false;
  }
  return true;
}

bool AddTestDepthCamera(const std::string& inName, const std::string& inRuntime, std::string& outError) {
  if (inName.empty() || inName.size() > 200 || inName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    outError = "a test depth camera needs a name of 1 to 200 characters on one line";
    return false;
  }
  if (inRuntime.empty() || inRuntime[0] != '/' || access(inRuntime.c_str(), R_OK) != 0) {
    outError = "the scripted depth-camera runtime is not there: " + (inRuntime.empty() ? std::string("(none)") : inRuntime);
    return false;
  }
  // Colour profiles of 24-bit and 32-bit RGB at 1280x720 and 640x480, 30 frames a second; a person
  // that sways in front of colour bars; segmentation; depth 0 means no value.
  const std::string script = "name " + inName +
                             "\nscene person\nsegmentation\nproperty 201 0\n"
                             "3:1280x720@30;640x480@30;1280x720@30/10002;640x480@30/10002\n";
  namespace registry = platform::registry;
  registry::HKEY key = nullptr;
  if (const auto error = registry::RegCreateKeyEx(registry::HKEY_LOCAL_MACHINE, platform::realsense::kDispatchKey, {}, 0,
                                                  registry::KEY_ALL_ACCESS, &key, nullptr);
      error != registry::ERROR_SUCCESS) {
    outError = "the runtime's dispatch key cannot be written (error " + std::to_string(error) + ")";
    return false;
  }
  const auto write = [&](const char16_t* inValue, const std::string& inText) {
    const std::u16string text = registry::ToUtf16(inText);
    return registry::RegSetValueEx(key, inValue, registry::REG_SZ, text.c_str(),
                                   uint32_t((text.size() + 1) * sizeof(char16_t))) == registry::ERROR_SUCCESS;
  };
  const bool written =
      write(platform::realsense::kSessionLibraryValue, inRuntime) && write(platform::realsense::kTestScriptValue, script);
  registry::RegCloseKey(key);
  if (!written) outError = "the runtime's dispatch key cannot be written";
  return written;
}

}  // namespace lumora::setup
