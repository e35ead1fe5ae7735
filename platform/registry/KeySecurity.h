// Access lists of registry keys: security identifiers, access lists with allowed and denied
// entries, security descriptors, and RegSetKeySecurity / RegGetKeySecurity. Byte layouts are those
// callers build by hand: an identifier is revision, count, six authority bytes and 32-bit
// sub-authorities; a list is an 8-byte header followed by its entries, each a 4-byte header, a
// 32-bit mask and an identifier.
//
// Who an identifier stands for: Everyone (S-1-1-0) and Users (S-1-5-32-545) every user, a Unix user
// (S-1-22-1-<uid>) that user. A key's list limits what callers other than root and the machine
// root's owner may do with it when they open it (Administrators, which is what those two are,
// keep full control, as an installer's keys stay theirs); a key without a list of its own is as it
// always was. Lists are not inherited. A list never widens what the hive's file allows: in a system
// root the machine hive stays its owner's to write, so members only ever read its keys.
#pragma once

#include "platform/registry/RegistryTypes.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform::registry {

inline constexpr LSTATUS ERROR_INVALID_ACL = 1336;
inline constexpr LSTATUS ERROR_INVALID_SID = 1337;
inline constexpr LSTATUS ERROR_INVALID_SECURITY_DESCR = 1338;
inline constexpr LSTATUS ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;

struct SID_IDENTIFIER_AUTHORITY {
  uint8_t Value[6];
};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_UNIX_AUTHORITY = {{0, 0, 0, 0, 0, 22}};
inline constexpr uint32_t SECURITY_WORLD_RID = 0;

struct ACL {
  uint8_t AclRevision;
  uint8_t Sbz1;
  uint16_t AclSize;
  uint16_t AceCount;
  uint16_t Sbz2;
};
static_assert(sizeof(ACL) == 8);
inline constexpr uint32_t ACL_REVISION = 2;

inline constexpr uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr uint8_t ACCESS_DENIED_ACE_TYPE = 1;

using SECURITY_INFORMATION = uint32_t;
inline constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x4;
inline constexpr uint32_t SECURITY_DESCRIPTOR_REVISION = 1;
inline constexpr uint16_t SE_DACL_PRESENT = 0x0004;
inline constexpr uint16_t SE_DACL_DEFAULTED = 0x0008;
inline constexpr uint16_t SE_SELF_RELATIVE = 0x8000;

// The absolute form; the self-relative form RegGetKeySecurity gives is a 20-byte header (revision,
// padding, control, then offsets of owner, group, system list and access list) followed by the
// list.
struct SECURITY_DESCRIPTOR {
  uint8_t Revision;
  uint8_t Sbz1;
  uint16_t Control;
  void* Owner;
  void* Group;
  ACL* Sacl;
  ACL* Dacl;
};

// An identifier of up to eight sub-authorities (the first inCount of them), freed with FreeSid.
bool AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* inAuthority, uint8_t inCount, uint32_t inSub0,
                              uint32_t inSub1, uint32_t inSub2, uint32_t inSub3, uint32_t inSub4, uint32_t inSub5,
                              uint32_t inSub6, uint32_t inSub7, void** outSid);
void FreeSid(void* inSid);
uint32_t GetLengthSid(const void* inSid);
bool IsValidSid(const void* inSid);

bool InitializeAcl(ACL* outAcl, uint32_t inLength, uint32_t inRevision);
// Appends an entry; false (ERROR_ALLOTTED_SPACE_EXCEEDED) when the list has no room for it.
bool AddAccessAllowedAce(ACL* ioAcl, uint32_t inRevision, uint32_t inMask, const void* inSid);
bool AddAccessDeniedAce(ACL* ioAcl, uint32_t inRevision, uint32_t inMask, const void* inSid);

bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* outDescriptor, uint32_t inRevision);
bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* ioDescriptor, bool inPresent, ACL* inAcl, bool inDefaulted);
// Reads the access list of an absolute or self-relative descriptor.
bool GetSecurityDescriptorDacl(const void* inDescriptor, bool* outPresent, const ACL** outAcl, bool* outDefaulted);

// The error of the last failed call above on this thread.
uint32_t GetLastSecurityError();

// Only DACL_SECURITY_INFORMATION is kept (other parts: ERROR_INVALID_PARAMETER). The key must be
// open with WRITE_DAC; the list must be well formed (ERROR_INVALID_ACL otherwise). A descriptor
// without a list (SE_DACL_PRESENT clear) removes the key's own list.
LSTATUS RegSetKeySecurity(HKEY inKey, SECURITY_INFORMATION inInformation, const void* inDescriptor);
// The key's descriptor in self-relative form (needs READ_CONTROL). ioSize: in, the buffer's bytes;
// out, the bytes needed (ERROR_INSUFFICIENT_BUFFER when they do not fit). A key without a list of
// its own gives a descriptor with a null list (present, offset 0): nothing limits it.
LSTATUS RegGetKeySecurity(HKEY inKey, SECURITY_INFORMATION inInformation, void* outDescriptor, uint32_t* ioSize);

// What a list grants a user: the rights of the allowed entries that apply to them, less those of
// the denied entries that apply and come before (a generic right stands for its key rights). A
// malformed list grants nothing.
REGSAM RightsGrantedBy(const std::string& inList, uid_t inUser);

// Whether a list is well formed: header, entries of known types within its size, valid identifiers.
bool IsWellFormedList(const void* inList, size_t inBytes);

}  // namespace platform::registry
