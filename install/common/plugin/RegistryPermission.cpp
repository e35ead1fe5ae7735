#include "RegistryPermission.h"

#include "platform/registry/KeySecurity.h"
#include "platform/registry/Registry.h"

#include <vector>

namespace vek::installer {

using namespace platform::registry;

namespace {

std::u16string Folded(std::u16string_view inText) {
  std::u16string out(inText);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  return out;
}

// The path's names, folded, as the registry resolves them: empty names (doubled or trailing
// backslashes) dropped, and the 32-bit view's own folder left out.
std::vector<std::u16string> Names(const std::u16string& inPath) {
  std::vector<std::u16string> names;
  size_t start = 0;
  while (start <= inPath.size()) {
    size_t end = inPath.find(u'\\', start);
    if (end == std::u16string::npos) end = inPath.size();
    if (end > start) names.push_back(Folded(std::u16string_view(inPath).substr(start, end - start)));
    start = end + 1;
  }
  if (names.size() >= 2 && names[0] == u"software" && names[1] == u"wow6432node") names.erase(names.begin() + 1);
  return names;
}

}  // namespace

bool IsProtectedKey(const std::u16string& inPath) {
  const std::vector<std::u16string> names = Names(inPath);
  const std::u16string family[] = {u"software", u"vek"};
  size_t same = 0;
  while (same < names.size() && same < 2 && names[same] == family[same]) ++same;
  if (same == names.size()) return true;  // Software\Vek or a key above it
  if (same < 2) return false;
  return names[2] == u"dlls" || names[2] == u"smartlaunch";
}

bool GrantEveryoneAccess(const std::u16string& inPath) {
  if (IsProtectedKey(inPath)) return false;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, inPath, 0, WRITE_DAC | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return false;
  void* everyone = nullptr;
  bool done = AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &everyone);
  std::vector<uint8_t> list;
  if (done) {
    list.assign(GetLengthSid(everyone) + 16, 0);
    auto* acl = reinterpret_cast<ACL*>(list.data());
    done = InitializeAcl(acl, uint32_t(list.size()), ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, kEveryoneKeyRights, everyone);
  }
  SECURITY_DESCRIPTOR descriptor{};
  if (done) {
    done = InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, true, reinterpret_cast<ACL*>(list.data()), false) &&
           RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
  }
  if (everyone) FreeSid(everyone);
  RegCloseKey(key);
  return done;
}

}  // namespace vek::installer
