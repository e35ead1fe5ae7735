#include "unit_install_manager/updater/SoftwareUpdater.h"

#include "unit_install_manager/updater/UpdaterConstants.h"
#include "vek/Diagnostics.h"
#include "vek/Http.h"
#include "vek/MessageBoxParams.h"
#include "vek/OpenURL.h"
#include "vek/Registry.h"
#include "vek/ShowErrorBox.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace vek {

namespace {

constexpr int kFirstCaptionButton = 23;
constexpr int kPressableButtons = 4;

// "%I64d" of the installers: a signed 64-bit decimal; what does not read is 0.
int64_t ParseTime(const std::string& inText) {
  long long value = 0;
  if (std::sscanf(inText.c_str(), "%lld", &value) != 1) return 0;
  return value;
}

std::string FormatTime(int64_t inTime) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, inTime);
  return text;
}

// A copy: the lookup answers an untranslated text with the text itself.
MBString Translated(const char* inEnglish) {
  const MBString english(inEnglish);
  return english.Translate();
}

bool ReadFlag(const char* inName) {
  return RegistryRead(vek::kRegistryUserThenMachine, MBString(updater::kVekKey), MBString(inName), vek::kRegistryView32)
      .AsBool(false);
}

MBString Text(const Variant& inValue) {
  return inValue.GetType() == Variant::kString ? MBString(inValue.AsString()) : MBString();
}

// "OK" as the only caption button.
MessageBoxParams OkOnly() {
  MessageBoxParams params;
  const std::u16string buttons = JoinButtonCaptions({Translated("OK")});
  std::copy(buttons.begin(), buttons.end(), params.mButtons);
  return params;
}

}  // namespace

SoftwareUpdater::SoftwareUpdater(Clock inClock, Opener inOpener)
    : mClock(std::move(inClock)), mOpener(std::move(inOpener)) {}

int64_t SoftwareUpdater::Now() const { return mClock ? mClock() : int64_t(std::time(nullptr)); }

bool SoftwareUpdater::OpenAddress(const MBString& inAddress) const {
  return mOpener ? mOpener(inAddress) : OpenURL(inAddress);
}

void SoftwareUpdater::WriteNextCheckTime(int inDays) const {
  const int64_t next = inDays != 0 ? Now() + int64_t(inDays) * 86400 + 3600 : updater::kFarFutureTime;
  RegistryWriteValue(vek::kRegistryCurrentUser, MBString(updater::kUpdatesKey), MBString(updater::kWaitValue),
                     Variant(FormatTime(next)), false, vek::kRegistryView32);
}

bool SoftwareUpdater::IsCheckDue() const {
  const Variant wait = RegistryRead(vek::kRegistryCurrentUser, MBString(updater::kUpdatesKey),
                                    MBString(updater::kWaitValue), vek::kRegistryView32);
  const std::string text = wait.GetType() == Variant::kString ? wait.AsString() : std::string();
  if (text.empty()) return true;
  return Now() >= ParseTime(text);
}

int SoftwareUpdater::RememberedLevel(const std::string& inName) const {
  const Variant stored =
      RegistryRead(vek::kRegistryCurrentUser, MBString(updater::kUpdatesKey), MBString(inName), vek::kRegistryView32);
  if (stored.GetType() != Variant::kString) return -1;
  Variant answer;
  if (!answer.FromText(stored.AsString(), nullptr) || answer.GetType() != Variant::kArray || answer.GetCount() < 2)
    return -1;
  const int level = answer[0].AsInt(0);
  const int64_t expiry = ParseTime(answer[1].AsString("0"));
  return mCheckTime > expiry ? -1 : level;
}

int SoftwareUpdater::FetchDescriptor(const MBString& inUrl, Variant& outDescriptor) const {
  outDescriptor = Variant();
  std::string body;
  // A body past the limit is not taken at all: no body.
  if (!HttpGet(inUrl, body, nullptr, updater::kMaxDescriptorBytes)) return kNotFetched;
  if (!outDescriptor.FromText(body, nullptr) || outDescriptor.GetType() == Variant::kInvalid) return kUnreadable;
  return kFetched;
}

bool SoftwareUpdater::AcceptDescriptor(const MBString& inUrl, int inRememberedLevel, const Variant& inInstalled,
                                       Variant& outDescriptor, int& outFetchResult) const {
  outFetchResult = FetchDescriptor(inUrl, outDescriptor);
  if (outFetchResult != kFetched) return false;
  if (outDescriptor.GetType() != Variant::kStringMap) return false;
  const int importance = outDescriptor["importance"].AsInt(0);
  if (mImmediate ? importance <= 0 : inRememberedLevel >= importance) return false;
  const Variant& buttons = outDescriptor["buttons"];
  if (buttons.GetType() != Variant::kArray || buttons.GetCount() < 1) return false;
  const Variant& ignore = outDescriptor["ignore if installed"];
  if (ignore.GetType() == Variant::kString && !ignore.AsString().empty()) {
    const std::string name = ignore.AsString();
    if (inInstalled["Bundle"].Find(name) || inInstalled["Package"].Find(name)) return false;
  }
  return true;
}

bool SoftwareUpdater::CheckForUpdates(ProgressThreadData* inData) {
  bool reachable = true;
  mFound = false;
  mDescriptor = Variant();
  mAnsweredName.clear();
  mBrowserAddress = MBString(updater::kBrowserPageAddress);
  Variant installed;
  RegistryReadValue(vek::kRegistryLocalMachine, MBString(updater::kInstalledKey), installed, vek::kRegistryView32);

  std::vector<std::string> bundles;
  std::vector<std::string> packages;
  installed["Bundle"].GetKeys(bundles);
  installed["Package"].GetKeys(packages);
  const int total = int(bundles.size() + packages.size());
  int count = 0;
  const bool multiLanguage = ReadFlag("SoftwareUpdateMultiLanguage");

  const struct {
    const char* mList;
    std::vector<std::string> mKeys;
  } lists[] = {{"Bundle", bundles}, {"Package", OrderPackages(packages)}};
  for (const auto& list : lists) {
    for (const std::string& name : list.mKeys) {
      if (mFound || (inData && inData->mStopRequested)) break;
      const Variant& item = installed[list.mList][name];
      if (inData) {
        const MBString text = Translated("Checking") + MBString(" : ") + Text(item["Description"]);
        inData->SetProgress(text.c_str(), total > 0 ? count * 100 / total : 0);
        ++count;
      }
      MBString url = Text(item["UpdateURL"]);
      if (url.IsEmpty()) continue;
      url.Replace(MBString(updater::kFormerUpdateAddress), MBString(updater::kCurrentUpdateAddress));
      const std::string answeredName = name + "." + Text(item["Version"]).GetUTF8();
      const int level = RememberedLevel(answeredName);

      const int slash = url.ReverseFind(MBString("/"));
      if (slash >= 0 && size_t(slash) + 1 < url.GetLength())
        mBrowserAddress += MBString("&") + url.Mid(size_t(slash) + 1) + Text(item["Label"]);

      if (!reachable) continue;  // the site did not answer: the rest of the walk fetches nothing
      const MBString descriptorUrl =
          multiLanguage ? url + MBString("/") + Translated("VekLanguageTag") + MBString(".upd") : url + MBString(".bin");
      Variant descriptor;
      int fetched = kNotFetched;
      mFound = AcceptDescriptor(descriptorUrl, level, installed, descriptor, fetched);
      if (fetched == kNotFetched) reachable = false;
      if (mFound) {
        mDescriptor = descriptor;
        mAnsweredName = answeredName;
      }
    }
  }
  return reachable;
}

void SoftwareUpdater::ShowUpdateMessage(const Variant& inDescriptor) {
  using namespace platform::dialog;
  const uint32_t type = ReadFlag("SoftwareUpdateDialogOnTop") ? (MB_ICONQUESTION | MB_SYSTEMMODAL) : MB_ICONQUESTION;
  const Variant& buttons = inDescriptor["buttons"];
  std::vector<MBString> captions;
  for (int i = 0; i < buttons.GetCount(); ++i) captions.push_back(Text(buttons[i]["text"]));
  MessageBoxParams params;
  const std::u16string joined = JoinButtonCaptions(captions);
  std::copy(joined.begin(), joined.end(), params.mButtons);

  const Variant& title = inDescriptor["title"];
  const Variant& message = inDescriptor["message"];
  const MBString caption = title.GetType() == Variant::kString ? MBString(title.AsString())
                                                                : Translated("Vek Software Updates");
  const MBString text = message.GetType() == Variant::kString ? MBString(message.AsString())
                                                               : Translated("Software updates are available.");
  const int index = ShowErrorBox(nullptr, text.c_str(), caption.c_str(), type, &params) - kFirstCaptionButton;
  if (index < 0 || index >= kPressableButtons || index >= buttons.GetCount()) return;

  const Variant& button = buttons[index];
  const MBString url = Text(button["url"]);
  if (!url.IsEmpty()) {
    if (!IsOpenableUpdateAddress(url)) {
      DebugPrint("VekSoftwareUpdater: a button's address was refused: %s\n", url.GetUTF8().c_str());
    } else if (!OpenAddress(url)) {
      const MBString visit = Translated("Please visit") + MBString(" \"") + url + MBString("\" ") +
                             Translated("for more information.");
      const MessageBoxParams ok = OkOnly();
      ShowErrorBox(nullptr, visit.c_str(), Translated("Vek Software Updates").c_str(), MB_ICONINFORMATION, &ok);
    }
  }
  const Variant& timeout = button["timeout"];
  const bool timed = timeout.GetType() == Variant::kInt && timeout.AsInt(-1) >= 0;
  const int64_t expiry = Now() + (timed ? int64_t(timeout.AsInt()) * 3600 : updater::kForeverSeconds);
  Variant answer(Variant::kArray);
  answer[0] = inDescriptor["importance"].AsInt(0);
  answer[1] = FormatTime(expiry);
  RegistryWriteValue(vek::kRegistryCurrentUser, MBString(updater::kUpdatesKey), MBString(mAnsweredName),
                     Variant(answer.ToText()), false, vek::kRegistryView32);
}

}  // namespace vek
