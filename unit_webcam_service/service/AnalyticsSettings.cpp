// Settings and texts of the usage analytics.
#include "unit_webcam_service/service/AnalyticsSettings.h"

#include "vek/Registry.h"

namespace lumora {

namespace {}  // namespace

const std::vector<vek::MBString>& VistaroPackageIds() {
  static const std::vector<vek::MBString> ids = {vek::MBString("LumoraVistaro"), vek::MBString("LumoraVistaroVR")};
  return ids;
}

bool ReadAnalyticsAllowed(const vek::MBString& inPackageId) {
  const vek::MBString key = vek::MBString(kAnalyticsKey) + inPackageId;
  for (const int scope : {vek::kRegistryCurrentUser, vek::kRegistryLocalMachine}) {
    const vek::Variant value = vek::RegistryRead(scope, key, vek::MBString("Allowed"), vek::kRegistryView32);
    if (value.GetType() == vek::Variant::kInvalid) continue;
    // A value that does not read as a yes (a container, say) is no permission.
    if (!value.AsBool(false)) return false;
  }
  return true;
}

vek::MBString FormatPackageVersion(uint32_t inVersion, const vek::MBString& inLabel) {
  const uint32_t major = inVersion / 10000;
  const uint32_t minor = (inVersion % 10000) / 100;
  const uint32_t patch = inVersion % 100;
  vek::MBString version;
  version.Format("%u.%u", major, minor);
  if (patch != 0) version.AppendFormat(".%u", patch);
  if (inLabel.GetLength() > 1 && inLabel[0] == u'b') version += vek::MBString(" Beta ") + inLabel.Mid(1);
  return version;
}

vek::MBString PartnerName(int inIndex) {
  static const char* const kNames[] = {"Unknown", "Norvalis", "Pelmo", "ZORIVUZE", "ZODEVEVO",
                                       "DIVODEREV", "VAVODOZEV", "Obrin", "Urvo", "Jusk"};
  if (inIndex < 0 || inIndex > 9) return vek::MBString("Other");
  return vek::MBString(kNames[inIndex]);
}

}  // namespace lumora
