// Where the usage analytics keep their settings, and the texts made from them. Every value is read
// in the 32-bit registry view.
#pragma once

#include "vek/MBString.h"

#include <cstdint>
#include <vector>

namespace lumora {

// HKEY_LOCAL_MACHINE values that say where hits go. Nothing is shipped in them, so an installation
// sends nothing until both are set: the tracking id of the receiving property ("XX-00000000-0") and
// the collection endpoint ("https://host" without a path).
inline constexpr const char* kAnalyticsTrackingIdPath = "Software\\Vek\\Analytics\\TrackingID";
inline constexpr const char* kAnalyticsEndpointPath = "Software\\Vek\\Analytics\\Endpoint";
// The client id in the console user's hive.
inline constexpr const char* kAnalyticsClientIdPath = "Software\\Vek\\Analytics\\ClientID";
// The user's permission: this key, the package id, then the value "Allowed".
inline constexpr const char* kAnalyticsKey = "Software\\Vek\\Analytics\\";
inline constexpr const char* kInstalledPackageKey = "Software\\Vek\\Installed\\Package\\";
inline constexpr const char* kBackgroundPathPath = "Software\\Vek\\LumoraVistaro\\BackgroundPath";

// The product's package ids, in the order they are tried.
const std::vector<vek::MBString>& VistaroPackageIds();

// The custom dimension that carries the partner name.
inline constexpr int kPartnerDimension = 13;

// False when a value under the console user's hive or the local machine forbids analytics for the
// package; a missing value allows them.
bool ReadAnalyticsAllowed(const vek::MBString& inPackageId);

// The installed version from the package's number V (major V / 10000, minor V / 100 mod 100,
// patch V mod 100): "major.minor", ".patch" when not 0, and " Beta N" for a label "bN".
vek::MBString FormatPackageVersion(uint32_t inVersion, const vek::MBString& inLabel);

// The name of a partner index: "Unknown", the partners 1 to 9, "Other" for anything else.
vek::MBString PartnerName(int inIndex);

}  // namespace lumora
