// Access lists of keys: built as callers build them, stored with the key, read back, and applied
// when a user other than root and the root's owner opens the key.
#include "RegistryTestSupport.h"

#include "platform/machine/MachineRoot.h"
#include "platform/registry/KeySecurity.h"
#include "platform/registry/WideText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedThrowAwayUser.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry::testing {
namespace {

// A list of entries (allowed or denied, mask, the identifier's authority and sub-authorities).
struct Entry {
  bool mAllowed;
  uint32_t mMask;
  SID_IDENTIFIER_AUTHORITY mAuthority;
  std::vector<uint32_t> mSubs;
};

std::vector<uint8_t> MakeList(const std::vector<Entry>& inEntries) {
  std::vector<void*> sids;
  size_t bytes = sizeof(ACL);
  for (const Entry& entry : inEntries) {
    uint32_t s[8] = {};
    std::copy(entry.mSubs.begin(), entry.mSubs.end(), s);
    void* sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&entry.mAuthority, uint8_t(entry.mSubs.size()), s[0], s[1], s[2], s[3], s[4],
                                         s[5], s[6], s[7], &sid));
    sids.push_back(sid);
    bytes += 8 + GetLengthSid(sid);
  }
  std::vector<uint8_t> list(bytes);
  auto* acl = reinterpret_cast<ACL*>(list.data());
  EXPECT_TRUE(InitializeAcl(acl, uint32_t(bytes), ACL_REVISION));
  for (size_t i = 0; i < inEntries.size(); ++i) {
    EXPECT_TRUE(inEntries[i].mAllowed ? AddAccessAllowedAce(acl, ACL_REVISION, inEntries[i].mMask, sids[i])
                                      : AddAccessDeniedAce(acl, ACL_REVISION, inEntries[i].mMask, sids[i]));
    FreeSid(sids[i]);
  }
  return list;
}

LSTATUS Apply(HKEY inKey, std::vector<uint8_t>* inList) {
  SECURITY_DESCRIPTOR descriptor{};
  EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, true, inList ? reinterpret_cast<ACL*>(inList->data()) : nullptr,
                                        false));
  return RegSetKeySecurity(inKey, DACL_SECURITY_INFORMATION, &descriptor);
}

TEST(KeySecurityTest, ListsAreBuiltCheckedStoredAndReadBack) {
  const std::vector<uint8_t> list = MakeList({{true, 0xF003F, SECURITY_WORLD_SID_AUTHORITY, {0}}});
  ASSERT_EQ(list.size(), 28u);
  // A list without room for another entry refuses it.
  void* everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, 0, 0, 0, 0, 0, 0, 0, 0, &everyone));
  std::vector<uint8_t> full = list;
  EXPECT_FALSE(AddAccessAllowedAce(reinterpret_cast<ACL*>(full.data()), ACL_REVISION, 1, everyone));
  EXPECT_EQ(GetLastSecurityError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
  FreeSid(everyone);

  // What a list grants: generic rights mapped, denials before grants win.
  const uid_t me = 1234;
  struct Case {
    std::vector<Entry> mEntries;
    uid_t mUser;
    REGSAM mGranted;
  } const cases[] = {
      {{{true, 0x2001B, SECURITY_WORLD_SID_AUTHORITY, {0}}}, me, 0x2001B},
      {{{true, GENERIC_READ, SECURITY_NT_AUTHORITY, {32, 545}}}, me, KEY_READ},
      {{{true, KEY_ALL_ACCESS, SECURITY_UNIX_AUTHORITY, {1, me}}}, me, KEY_ALL_ACCESS},
      {{{true, KEY_ALL_ACCESS, SECURITY_UNIX_AUTHORITY, {1, me + 1}}}, me, 0},
      {{{false, KEY_SET_VALUE, SECURITY_WORLD_SID_AUTHORITY, {0}}, {true, KEY_ALL_ACCESS, SECURITY_WORLD_SID_AUTHORITY, {0}}},
       me, KEY_ALL_ACCESS & ~KEY_SET_VALUE},
      {{{true, KEY_ALL_ACCESS, SECURITY_WORLD_SID_AUTHORITY, {0}}, {false, KEY_SET_VALUE, SECURITY_WORLD_SID_AUTHORITY, {0}}},
       me, KEY_ALL_ACCESS},
      {{{true, KEY_ALL_ACCESS, SECURITY_NT_AUTHORITY, {32, 544}}}, me, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = MakeList(c.mEntries);
    EXPECT_EQ(RightsGrantedBy(std::string(bytes.begin(), bytes.end()), c.mUser), c.mGranted);
  }
  // A damaged list grants nothing and is never stored.
  std::vector<uint8_t> damaged = list;
  damaged[10] = 60;  // an entry longer than the list
  EXPECT_EQ(RightsGrantedBy(std::string(damaged.begin(), damaged.end()), me), 0u);

  vek::testing::ScopedMachineRoot root;
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Listed", key, KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_EQ(Apply(key, &damaged), ERROR_INVALID_ACL);
  std::vector<uint8_t> copy = list;
  ASSERT_EQ(Apply(key, &copy), ERROR_SUCCESS);
  uint8_t descriptor[64] = {};
  uint32_t size = 10;
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor, &size), com::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 48u);
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor, &size), ERROR_SUCCESS);
  bool present = false;
  const ACL* stored = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &stored, nullptr));
  ASSERT_TRUE(present && stored);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(stored),
                                 reinterpret_cast<const uint8_t*>(stored) + stored->AclSize),
            list);
  // Stored with the 32-bit view's key; a key opened without WRITE_DAC cannot change it.
  Key reader;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Listed", reader, KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(Apply(reader, &copy), ERROR_ACCESS_DENIED);
  // The list goes with its key; a key made again under the name has none.
  key.Reset();
  ASSERT_EQ(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Listed", KEY_WOW64_32KEY), ERROR_SUCCESS);
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Listed", key, KEY_WOW64_32KEY), ERROR_SUCCESS);
  size = sizeof descriptor;
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 20u);
}

// In a system root, a member of the root's group opens keys with lists (to read them: the machine
// hive is never theirs to write); the root's owner is never limited by them.
TEST(KeySecurityTest, ListsLimitOtherUsersButNeverTheMachinesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to another user";
  constexpr gid_t kGroup = 65534;
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(machine::CreateSystemRoot(root.Path(), kGroup), 0);
  const uid_t member = 65534;
  std::vector<uint8_t> readAndSet = MakeList({{true, 0x2001B, SECURITY_WORLD_SID_AUTHORITY, {0}}});
  std::vector<uint8_t> setOnly = MakeList({{true, KEY_SET_VALUE, SECURITY_UNIX_AUTHORITY, {1, member}}});
  std::vector<uint8_t> nothing = MakeList({});
  {
    Key key;
    for (auto [path, list] : {std::pair{u"Software\\Open", &readAndSet}, std::pair{u"Software\\SetOnly", &setOnly},
                              std::pair{u"Software\\Closed", &nothing}, std::pair{u"Software\\Null", (std::vector<uint8_t>*)nullptr}}) {
      ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, path, key), ERROR_SUCCESS);
      ASSERT_EQ(SetString(key, u"Value", u"x"), ERROR_SUCCESS);
      ASSERT_EQ(Apply(key, list), ERROR_SUCCESS);
    }
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Plain", key), ERROR_SUCCESS);
    // The owner keeps every right on a key whose list grants nothing.
    Key closed;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Closed", closed, KEY_ALL_ACCESS), ERROR_SUCCESS);
  }
  vek::testing::ChildProcess child([&] {
    if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(member) != 0) return 100;
    struct Case {
      const char16_t* mPath;
      REGSAM mAccess;
      LSTATUS mResult;
    } const cases[] = {
        {u"Software\\Open", KEY_READ, ERROR_SUCCESS},
        // The machine hive is its owner's file: no list lets a member write it.
        {u"Software\\Open", KEY_QUERY_VALUE | KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {u"Software\\Open", WRITE_DAC, ERROR_ACCESS_DENIED},
        {u"Software\\Open", KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
        {u"Software\\Open", DELETE, ERROR_ACCESS_DENIED},
        {u"Software\\SetOnly", KEY_QUERY_VALUE, ERROR_ACCESS_DENIED},
        {u"Software\\Closed", KEY_QUERY_VALUE, ERROR_ACCESS_DENIED},
        {u"Software\\Null", KEY_QUERY_VALUE, ERROR_SUCCESS},
        {u"Software\\Plain", KEY_READ, ERROR_SUCCESS},
    };
    int failures = 0;
    for (const Case& c : cases) {
      HKEY key = nullptr;
      const LSTATUS rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.mPath, 0, c.mAccess, &key);
      if (rc != c.mResult) {
        std::fprintf(stderr, "%s with %#x: %u\n", ToUtf8(c.mPath).c_str(), unsigned(c.mAccess), unsigned(rc));
        ++failures;
      }
      if (key) RegCloseKey(key);
    }
    // Asking for the most allowed gets what the list grants.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Open", 0, MAXIMUM_ALLOWED, &key) != ERROR_SUCCESS) return 50;
    uint8_t descriptor[64];
    uint32_t size = sizeof descriptor;
    if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor, &size) != ERROR_SUCCESS) ++failures;
    if (GetString(key, u"Value") != u"x") ++failures;
    RegCloseKey(key);
    return failures;
  });
  EXPECT_EQ(child.Wait(10000), 0);
}

// registry/users is shared by the root's group: a member who makes another member's hive folder
// first must not stop that member's settings, nor get to see them.
TEST(KeySecurityTest, AHiveFolderAnotherMemberTookFirstDoesNotStopItsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to other users";
  constexpr gid_t kGroup = 65534;
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(machine::CreateSystemRoot(root.Path(), kGroup), 0);
  vek::testing::ScopedThrowAwayUser squatter, victim;
  if (!squatter.IsValid() || !victim.IsValid()) GTEST_SKIP() << squatter.Why() << victim.Why();
  const std::string taken = root.Path() + "/registry/users/" + std::to_string(victim.User());
  auto asMember = [&](uid_t inUser, auto&& inBody) {
    vek::testing::ChildProcess child([&] {
      if (setgroups(1, &kGroup) != 0 || setgid(kGroup) != 0 || setuid(inUser) != 0) return 100;
      return inBody();
    });
    return child.Wait(20000);
  };
  ASSERT_EQ(asMember(squatter.User(), [&] { return mkdir(taken.c_str(), 0700) == 0 ? 0 : 1; }), 0);

  EXPECT_EQ(asMember(victim.User(),
                     [&] {
                       Key key;
                       if (Create(HKEY_CURRENT_USER, u"Software\\Vek\\Vistaro", key) != ERROR_SUCCESS) return 1;
                       if (SetString(key, u"ForegroundURI", u"gen://blue") != ERROR_SUCCESS) return 2;
                       Key again;
                       if (Open(HKEY_CURRENT_USER, u"Software\\Vek\\Vistaro", again) != ERROR_SUCCESS) return 3;
                       return GetString(again, u"ForegroundURI") == u"gen://blue" ? 0 : 4;
                     }),
            0);
  // The squatter's folder holds nothing of the victim's; root finds the victim's settings.
  struct stat st {};
  ASSERT_EQ(stat(taken.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, squatter.User());
  EXPECT_NE(access((taken + "/hive.db").c_str(), F_OK), 0);
  Key key;
  ASSERT_EQ(Open(HKEY_USERS, ToUtf16(std::to_string(victim.User())) + u"\\Software\\Vek\\Vistaro", key),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, u"ForegroundURI"), u"gen://blue");
  Key users;
  ASSERT_EQ(Open(HKEY_USERS, u"", users), ERROR_SUCCESS);
  const std::vector<std::u16string> hives = SubKeys(users);
  EXPECT_EQ(std::count(hives.begin(), hives.end(), ToUtf16(std::to_string(victim.User()))), 1) ;
}

}  // namespace
}  // namespace platform::registry::testing
