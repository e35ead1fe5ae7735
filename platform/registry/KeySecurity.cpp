#include "platform/registry/KeySecurity.h"

#include <cstdlib>
#include <cstring>

namespace platform::registry {

namespace {

thread_local uint32_t tLastError = 0;

bool Fail(uint32_t inError) {
  tLastError = inError;
  return false;
}

constexpr size_t kAceHeader = 4;
constexpr size_t kAceFixed = kAceHeader + 4;  // header and mask
constexpr uint8_t kMaxSubAuthorities = 15;

// Length of the identifier at inSid when it is valid and fits in inBytes; 0 otherwise.
size_t SidLength(const uint8_t* inSid, size_t inBytes) {
  if (inBytes < 8 || inSid[0] != 1 || inSid[1] > kMaxSubAuthorities) return 0;
  const size_t length = 8 + size_t(inSid[1]) * 4;
  return length <= inBytes ? length : 0;
}

uint32_t SubAuthority(const uint8_t* inSid, size_t inIndex) {
  uint32_t value = 0;
  std::memcpy(&value, inSid + 8 + inIndex * 4, 4);
  return value;
}

bool SameAuthority(const uint8_t* inSid, const SID_IDENTIFIER_AUTHORITY& inAuthority) {
  return std::memcmp(inSid + 2, inAuthority.Value, 6) == 0;
}

// Whether an identifier stands for the user.
bool AppliesTo(const uint8_t* inSid, uid_t inUser) {
  const uint8_t count = inSid[1];
  if (SameAuthority(inSid, SECURITY_WORLD_SID_AUTHORITY)) return count == 1 && SubAuthority(inSid, 0) == 0;
  if (SameAuthority(inSid, SECURITY_NT_AUTHORITY))
    return count == 2 && SubAuthority(inSid, 0) == 32 && SubAuthority(inSid, 1) == 545;
  if (SameAuthority(inSid, SECURITY_UNIX_AUTHORITY))
    return count == 2 && SubAuthority(inSid, 0) == 1 && SubAuthority(inSid, 1) == uint32_t(inUser);
  return false;
}

REGSAM MapGeneric(REGSAM inMask) {
  REGSAM out = inMask & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
  if (inMask & (GENERIC_READ | GENERIC_EXECUTE)) out |= KEY_READ;
  if (inMask & GENERIC_WRITE) out |= KEY_WRITE;
  if (inMask & GENERIC_ALL) out |= KEY_ALL_ACCESS;
  return out;
}

bool AddAce(ACL* ioAcl, uint32_t inRevision, uint8_t inType, uint32_t inMask, const void* inSid) {
  if (!ioAcl || !inSid || inRevision != ACL_REVISION) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsWellFormedList(ioAcl, ioAcl->AclSize)) return Fail(ERROR_INVALID_ACL);
  const size_t sidLength = GetLengthSid(inSid);
  if (!sidLength) return Fail(ERROR_INVALID_SID);
  // Where the entries end.
  auto* bytes = reinterpret_cast<uint8_t*>(ioAcl);
  size_t end = sizeof(ACL);
  for (uint16_t i = 0; i < ioAcl->AceCount; ++i) {
    uint16_t size = 0;
    std::memcpy(&size, bytes + end + 2, 2);
    end += size;
  }
  const size_t aceSize = kAceFixed + sidLength;
  if (end + aceSize > ioAcl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  uint8_t* ace = bytes + end;
  ace[0] = inType;
  ace[1] = 0;  // no inheritance
  const uint16_t size16 = uint16_t(aceSize);
  std::memcpy(ace + 2, &size16, 2);
  std::memcpy(ace + 4, &inMask, 4);
  std::memcpy(ace + kAceFixed, inSid, sidLength);
  ++ioAcl->AceCount;
  return true;
}

}  // namespace

uint32_t GetLastSecurityError() { return tLastError; }

bool AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* inAuthority, uint8_t inCount, uint32_t inSub0,
                              uint32_t inSub1, uint32_t inSub2, uint32_t inSub3, uint32_t inSub4, uint32_t inSub5,
                              uint32_t inSub6, uint32_t inSub7, void** outSid) {
  if (!outSid) return Fail(ERROR_INVALID_PARAMETER);
  *outSid = nullptr;
  if (!inAuthority || inCount == 0 || inCount > 8) return Fail(ERROR_INVALID_PARAMETER);
  const uint32_t subs[8] = {inSub0, inSub1, inSub2, inSub3, inSub4, inSub5, inSub6, inSub7};
  auto* sid = static_cast<uint8_t*>(std::calloc(1, 8 + size_t(inCount) * 4));
  if (!sid) return Fail(com::ERROR_NOT_ENOUGH_MEMORY);
  sid[0] = 1;
  sid[1] = inCount;
  std::memcpy(sid + 2, inAuthority->Value, 6);
  std::memcpy(sid + 8, subs, size_t(inCount) * 4);
  *outSid = sid;
  return true;
}

void FreeSid(void* inSid) { std::free(inSid); }

uint32_t GetLengthSid(const void* inSid) {
  return inSid ? uint32_t(SidLength(static_cast<const uint8_t*>(inSid), 8 + kMaxSubAuthorities * 4)) : 0;
}

bool IsValidSid(const void* inSid) { return GetLengthSid(inSid) != 0; }

bool InitializeAcl(ACL* outAcl, uint32_t inLength, uint32_t inRevision) {
  if (!outAcl || inRevision != ACL_REVISION || inLength < sizeof(ACL) || inLength > 0xFFFF)
    return Fail(ERROR_INVALID_PARAMETER);
  outAcl->AclRevision = uint8_t(inRevision);
  outAcl->Sbz1 = 0;
  outAcl->AclSize = uint16_t(inLength & ~3u);
  outAcl->AceCount = 0;
  outAcl->Sbz2 = 0;
  return true;
}

bool AddAccessAllowedAce(ACL* ioAcl, uint32_t inRevision, uint32_t inMask, const void* inSid) {
  return AddAce(ioAcl, inRevision, ACCESS_ALLOWED_ACE_TYPE, inMask, inSid);
}

bool AddAccessDeniedAce(ACL* ioAcl, uint32_t inRevision, uint32_t inMask, const void* inSid) {
  return AddAce(ioAcl, inRevision, ACCESS_DENIED_ACE_TYPE, inMask, inSid);
}

bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* outDescriptor, uint32_t inRevision) {
  if (!outDescriptor || inRevision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_PARAMETER);
  *outDescriptor = SECURITY_DESCRIPTOR{uint8_t(inRevision), 0, 0, nullptr, nullptr, nullptr, nullptr};
  return true;
}

bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* ioDescriptor, bool inPresent, ACL* inAcl, bool inDefaulted) {
  if (!ioDescriptor || ioDescriptor->Revision != SECURITY_DESCRIPTOR_REVISION ||
      (ioDescriptor->Control & SE_SELF_RELATIVE))
    return Fail(ERROR_INVALID_SECURITY_DESCR);
  ioDescriptor->Control &= uint16_t(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  ioDescriptor->Dacl = inPresent ? inAcl : nullptr;
  if (inPresent) ioDescriptor->Control |= SE_DACL_PRESENT;
  if (inPresent && inDefaulted) ioDescriptor->Control |= SE_DACL_DEFAULTED;
  return true;
}

bool GetSecurityDescriptorDacl(const void* inDescriptor, bool* outPresent, const ACL** outAcl, bool* outDefaulted) {
  if (!inDescriptor || !outPresent || !outAcl) return Fail(ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const uint8_t*>(inDescriptor);
  if (bytes[0] != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_SECURITY_DESCR);
  uint16_t control = 0;
  std::memcpy(&control, bytes + 2, 2);
  *outPresent = control & SE_DACL_PRESENT;
  if (outDefaulted) *outDefaulted = control & SE_DACL_DEFAULTED;
  *outAcl = nullptr;
  if (!*outPresent) return true;
  if (control & SE_SELF_RELATIVE) {
    uint32_t offset = 0;
    std::memcpy(&offset, bytes + 16, 4);
    if (offset) *outAcl = reinterpret_cast<const ACL*>(bytes + offset);
  } else {
    *outAcl = static_cast<const SECURITY_DESCRIPTOR*>(inDescriptor)->Dacl;
  }
  return true;
}

bool IsWellFormedList(const void* inList, size_t inBytes) {
  if (!inList || inBytes < sizeof(ACL)) return false;
  const auto* bytes = static_cast<const uint8_t*>(inList);
  ACL header{};
  std::memcpy(&header, bytes, sizeof header);
  if (header.AclRevision != ACL_REVISION || header.AclSize < sizeof(ACL) || header.AclSize > inBytes) return false;
  size_t at = sizeof(ACL);
  for (uint16_t i = 0; i < header.AceCount; ++i) {
    if (at + kAceFixed > header.AclSize) return false;
    const uint8_t type = bytes[at];
    uint16_t size = 0;
    std::memcpy(&size, bytes + at + 2, 2);
    if ((type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) || size < kAceFixed + 8 ||
        at + size > header.AclSize)
      return false;
    const size_t sid = SidLength(bytes + at + kAceFixed, size - kAceFixed);
    if (!sid || sid != size_t(size) - kAceFixed) return false;
    at += size;
  }
  return true;
}

REGSAM RightsGrantedBy(const std::string& inList, uid_t inUser) {
  if (!IsWellFormedList(inList.data(), inList.size())) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(inList.data());
  ACL header{};
  std::memcpy(&header, bytes, sizeof header);
  REGSAM granted = 0;
  REGSAM denied = 0;
  size_t at = sizeof(ACL);
  for (uint16_t i = 0; i < header.AceCount; ++i) {
    uint16_t size = 0;
    uint32_t mask = 0;
    std::memcpy(&size, bytes + at + 2, 2);
    std::memcpy(&mask, bytes + at + 4, 4);
    if (AppliesTo(bytes + at + kAceFixed, inUser)) {
      mask = MapGeneric(mask);
      if (bytes[at] == ACCESS_DENIED_ACE_TYPE) {
        denied |= mask & ~granted;
      } else {
        granted |= mask & ~denied;
      }
    }
    at += size;
  }
  return granted;
}

}  // namespace platform::registry
