// The software updater's check: the schedule in the registry, the walk over the installed bundles
// and packages, fetching and accepting their update descriptors, and the message box of the
// accepted one with the user's answer remembered per item and version.
//
// A descriptor is data: it is read as value text (no includes) and nothing it names is run; a
// button's address is opened in the browser only when it is an absolute http or https address.
#pragma once

#include "vek/MBString.h"
#include "vek/ProgressThreadData.h"
#include "vek/Variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vek {

class SoftwareUpdater {
public:
  // Seconds since 1970-01-01 UTC.
  using Clock = std::function<int64_t()>;
  // Opens an address in the browser as the desktop user; true when it opened.
  using Opener = std::function<bool(const MBString&)>;

  // Results of FetchDescriptor.
  static constexpr int kFetched = 0;
  static constexpr int kUnreadable = 1;
  static constexpr int kNotFetched = 2;

  // An empty clock is the system's; an empty opener is OpenURL.
  explicit SoftwareUpdater(Clock inClock = {}, Opener inOpener = {});

  // The next automatic check: inDays x 86400 + 3600 seconds from now, or the far future for 0.
  void WriteNextCheckTime(int inDays) const;
  bool IsCheckDue() const;

  // The "-now" flag: only messages of positive importance, remembered answers ignored.
  void SetImmediateCheck(bool inImmediate) { mImmediate = inImmediate; }
  // Takes the time of the check, which the remembered answers' expiry is compared with.
  void TakeCheckTime() { mCheckTime = Now(); }
  int64_t GetCheckTime() const { return mCheckTime; }

  // The task of the progress dialog, or a silent check with null. False when a descriptor could
  // not be fetched at all.
  bool CheckForUpdates(ProgressThreadData* inData);
  int FetchDescriptor(const MBString& inUrl, Variant& outDescriptor) const;
  bool AcceptDescriptor(const MBString& inUrl, int inRememberedLevel, const Variant& inInstalled,
                        Variant& outDescriptor, int& outFetchResult) const;
  // Shows the accepted descriptor on the calling thread and remembers the answer.
  void ShowUpdateMessage(const Variant& inDescriptor);

  // Results of the last check.
  bool WasFound() const { return mFound; }
  const Variant& GetDescriptor() const { return mDescriptor; }
  const std::string& GetAnsweredName() const { return mAnsweredName; }
  const MBString& GetBrowserAddress() const { return mBrowserAddress; }

  bool OpenAddress(const MBString& inAddress) const;
  int64_t Now() const;

private:
  int RememberedLevel(const std::string& inName) const;

  Clock mClock;
  Opener mOpener;
  bool mImmediate = false;
  int64_t mCheckTime = 0;
  bool mFound = false;
  Variant mDescriptor;
  std::string mAnsweredName;
  MBString mBrowserAddress;
};

// Whether messages of an installed package are looked for: false for the packages that come with
// another one.
bool IsPackageChecked(const std::string& inName);
// The packages in the order they are checked: sorted, unchecked ones left out, the camera
// product's VR package and then its main package last.
std::vector<std::string> OrderPackages(const std::vector<std::string>& inKeys);
// Whether a descriptor's button address may go to the browser: an absolute http or https address
// with a host, nothing the opener would resolve or translate, no blanks or control characters.
bool IsOpenableUpdateAddress(const MBString& inAddress);
// The joined captions of a box's caption buttons: each text and "\n", as far as whole captions fit
// the parameters' button list with its terminator.
std::u16string JoinButtonCaptions(const std::vector<MBString>& inCaptions);

// The program: the command line's "-fresh", "-now" and "-verbose", one instance at a time, the
// schedule and the outcome boxes. Always 0.
int RunSoftwareUpdater(const MBString& inCommandLine, SoftwareUpdater& ioUpdater);

}  // namespace vek
