// The software updater's addresses and the installer's package ids it knows by name. The ids are
// the installer's data; the updater only compares them with the keys of the installed records.
#pragma once

#include "vek/FamilyConstants.h"

#include <cstddef>

namespace vek::updater {

// Migrated records still name descriptors below the former server (kFormerUpdateServer, an http
// address); they are fetched from the current site instead, always over TLS.
inline constexpr const char* kFormerUpdateAddress = kFormerUpdateServer;
inline constexpr char kCurrentUpdateAddress[] = "https://lumora.example.com/update";

// Where "Try Browser" goes; each check appends its items' parameters.
inline constexpr char kBrowserPageAddress[] = "https://lumora.example.com/update/check.html";

// Named in the messages about an update site that cannot be contacted.
inline constexpr char kDownloadPageAddress[] = "https://lumora.example.com/download/";

// The camera product's packages: checked last, the VR package before the main one.
inline constexpr char kCameraVRPackage[] = "vistaro-vr-pkg";
inline constexpr char kCameraMainPackage[] = "vistaro-pkg";

// Packages whose messages come with another package's: the launcher, the movie player, the camera
// driver, the retail and evaluation content, and the three photo packages.
inline constexpr const char* kUncheckedPackages[] = {
    "launcher-pkg",     "player-movie-pkg",  "vistaro-driver-pkg", "content-retail-pkg",
    "content-eval-pkg", "photo-viewer-pkg",  "photo-codec-pkg",    "photo-shelf-pkg",
};
inline constexpr size_t kUncheckedPackageCount = sizeof kUncheckedPackages / sizeof kUncheckedPackages[0];

// The updater's schedule and remembered answers, under the current user.
inline constexpr char kUpdatesKey[] = "Software\\Vek\\SoftwareUpdates";
inline constexpr char kWaitValue[] = "wait";
// The installed bundles and packages, under the machine.
inline constexpr char kInstalledKey[] = "Software\\Vek\\Installed\\";
inline constexpr char kVekKey[] = "Software\\Vek";

// The "wait" value while automatic checks are off: the last day of the year 3000.
inline constexpr long long kFarFutureTime = 32535183599LL;
// How long an answer counts when its button names no time: 100 years of 365 days.
inline constexpr long long kForeverSeconds = 3153600000LL;
// Descriptors are a few hundred bytes; anything past this is not one.
inline constexpr size_t kMaxDescriptorBytes = 1024 * 1024;

}  // namespace vek::updater
