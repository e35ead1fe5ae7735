// Values of the family that its tables and programs show but that only the maker can fill in: web
// addresses, the copyright, trademark and support lines, and a few texts of our own. Until then they
// are placeholders in the reserved example domains, kept here so that replacing them is one edit.
// tools/resource-tables/make-resource-data reads the texts of the translated-string library from
// this file (kCameraServiceDescription), so keep each of those on one line.
#pragma once

#include <string_view>

namespace vek {

// The maker's and the family's web sites.
inline constexpr char kMakerWebSite[] = "https://www.example.com/";
inline constexpr char kFamilyWebSite[] = "https://lumora.example.com/";

// The about box: copyright (the year range ends in the translation variable %CURRENT_YEAR%),
// trademark, support, team and patent lines.
inline constexpr char kCopyrightLine[] = "Copyright \u00A9 2008-%CURRENT_YEAR% Vek";
inline constexpr char kTrademarkLine[] = "Lumora and Lumora Vistaro are trademarks of Vek.";
inline constexpr char kSupportAddress[] = "https://support.example.com/";
inline constexpr char kTechnicalSupportLine[] = "Technical support: https://support.example.com/";
inline constexpr char kDevelopmentTeam[] = "Development team: the Lumora team at Vek";
inline constexpr char kPatentList[] = "Patents: https://www.example.com/patents/";

// The support site (scheme and host) to which the diagnostic report page posts, and the address
// to which a user mails a report that could not be shown.
inline constexpr char kSupportSite[] = "https://support.example.com";
inline constexpr char kSupportEmail[] = "support@example.com";

// The uninstall product codes of the partner applications whose versions the diagnostic report
// lists (Caprane Broadcaster, Caprane Playvane, Ostrivo Telvix).
inline constexpr char kPartnerBroadcasterProductCode[] = "{00000000-0000-4000-8000-00000000C0B1}";
inline constexpr char kPartnerPlayvaneProductCode[] = "{00000000-0000-4000-8000-00000000C0B2}";
inline constexpr char kPartnerTelvixProductCode[] = "{00000000-0000-4000-8000-00000000C0B3}";

// The help site's page of an error code is this prefix, the code's report text and ".html".
inline constexpr char kErrorCodeHelpPrefix[] = "https://support.example.com/errorcode/";

// The short text of an error code in reports and in the help site's address: one byte drawn per
// call and the code's four bytes, each as two characters of this alphabet, the code's bytes first
// mixed with masks taken from the table by the drawn byte (the help site reverses it).
inline constexpr char kReportCodeAlphabet[] = "3KQ7WMZ9XD4HRT2P";
inline constexpr unsigned char kReportCodeTable[16] = {7, 12, 3, 14, 0, 9, 5, 11, 2, 15, 6, 1, 13, 4, 10, 8};

// The family's former update server, an http address without a trailing "/": migrated installation
// records name their update descriptors below it, and the software updater moves such addresses to
// its current update site.
inline constexpr char kFormerUpdateServer[] = "http://updates.lumora.example.com";

// The partner's page of an address the non-elevated launcher opens: this prefix, the partner's
// word, "/url=" and the address.
inline constexpr char kPartnerPagePrefix[] = "https://lumora.example.com/partner/";

// What the outside control panel would check: a placeholder that authenticates nothing (no program
// of the system uses it; the control panel is not part of it).
inline constexpr char kControlPanelAuthentication[] = "NotRealSecretPhrase!";

// The camera service's description in the translated-string library (string 161).
inline constexpr char kCameraServiceDescription[] = "Turns your camera into a processed virtual webcam for video applications.";

static_assert(std::string_view(kSupportAddress).starts_with(kSupportSite));
static_assert(std::string_view(kTechnicalSupportLine).ends_with(kSupportAddress));
static_assert(std::string_view(kControlPanelAuthentication).size() == 20);
static_assert(std::string_view(kReportCodeAlphabet).size() == 16);
static_assert(std::string_view(kPartnerPagePrefix).starts_with(kFamilyWebSite));

}  // namespace vek
