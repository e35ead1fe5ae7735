#include "platform/machine/MachineRoot.h"
#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace platform::sync;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

namespace {

std::string ReadFrame(const char* inName) {
  Handle section;
  if (OpenSection(section, inName, SectionAccess::Read) != kSuccess) return "<open failed>";
  SectionView view;
  if (view.Map(section, SectionAccess::Read) != kSuccess) return "<map failed>";
  uint32_t count = 0;
  std::memcpy(&count, view.Data(), 4);
  if (count > view.Size() - 4) return "<bad count>";
  return std::string(static_cast<const char*>(view.Data()) + 4, count);
}

}  // namespace

TEST(Sections, WrittenByOneProcessReadByAnotherThroughBothNames) {
  ScopedMachineRoot root;
  int written[2], release[2];
  ASSERT_EQ(pipe(written), 0);
  ASSERT_EQ(pipe(release), 0);
  ChildProcess writer([&] {
    Handle section;
    const char text[] = "frame bytes";
    const uint32_t count = sizeof text - 1;
    if (CreateSection(section, "Global\\000_VistaroOutput07Global", count + 4) != kSuccess) return 1;
    SectionView view;
    if (view.Map(section, SectionAccess::ReadWrite) != kSuccess) return 2;
    std::memcpy(view.Data(), &count, 4);
    std::memcpy(static_cast<char*>(view.Data()) + 4, text, count);
    const char one = 1;
    char byte;
    if (write(written[1], &one, 1) != 1 || read(release[0], &byte, 1) != 1) return 3;
    return 0;
  });
  char byte;
  ASSERT_EQ(read(written[0], &byte, 1), 1);
  EXPECT_EQ(ReadFrame("Global\\000_VistaroOutput07Global"), "frame bytes");
  EXPECT_EQ(ReadFrame("\\BaseNamedObjects\\000_VistaroOutput07Global"), "frame bytes");
  // The kernel name never reaches a session-local object of the same leaf.
  EXPECT_EQ(ReadFrame("000_VistaroOutput07Global"), "<open failed>");
  const char one = 1;
  ASSERT_EQ(write(release[1], &one, 1), 1);
  EXPECT_EQ(writer.Wait(5000), 0);
  for (int fd : {written[0], written[1], release[0], release[1]}) close(fd);
  // Its last handle is gone, and so is the name.
  Handle gone;
  EXPECT_EQ(OpenSection(gone, "Global\\000_VistaroOutput07Global", SectionAccess::Read), kErrorFileNotFound);
}

TEST(Sections, NamesCarryTheRootsPrefixAndMode) {
  ScopedMachineRoot root;
  Handle section;
  ASSERT_EQ(CreateSection(section, "Global\\Prefixed", 64), kSuccess);
  const std::string path = "/dev/shm/" + root.ShmPrefix() + "g.Prefixed";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 64);
}

TEST(Sections, ReaderNeverMapsPastTheRealSize) {
  ScopedMachineRoot root;
  Handle section, reader;
  ASSERT_EQ(CreateSection(section, "Global\\Small", 100), kSuccess);
  ASSERT_EQ(OpenSection(reader, "Global\\Small", SectionAccess::Read), kSuccess);
  SectionView view;
  EXPECT_EQ(view.Map(reader, SectionAccess::Read, 0, 101), kErrorInvalidParameter);
  EXPECT_EQ(view.Map(reader, SectionAccess::Read, 4096, 0), kErrorInvalidParameter);
  EXPECT_EQ(view.Map(reader, SectionAccess::Read, 1, 10), kErrorInvalidParameter);
  EXPECT_EQ(view.Map(reader, SectionAccess::ReadWrite), kErrorAccessDenied);
  ASSERT_EQ(view.Map(reader, SectionAccess::Read), kSuccess);
  EXPECT_EQ(view.Size(), 100u);
  uint64_t size = 0;
  EXPECT_EQ(GetSectionSize(reader, size), kSuccess);
  EXPECT_EQ(size, 100u);
}

TEST(Sections, RecreatingANameTakesTheNewSizeAndLeavesOldMappingsIntact) {
  ScopedMachineRoot root;
  Handle first;
  ASSERT_EQ(CreateSection(first, "Global\\Resized", 4096), kSuccess);
  SectionView oldView;
  ASSERT_EQ(oldView.Map(first, SectionAccess::ReadWrite), kSuccess);
  std::memset(oldView.Data(), 0x5A, 4096);

  Handle same;
  bool existed = false;
  ASSERT_EQ(CreateSection(same, "Global\\Resized", 4096, &existed), kSuccess);
  EXPECT_TRUE(existed);

  Handle second;
  ASSERT_EQ(CreateSection(second, "Global\\Resized", 3 * 4096, &existed), kSuccess);
  EXPECT_FALSE(existed);
  uint64_t size = 0;
  Handle reader;
  ASSERT_EQ(OpenSection(reader, "Global\\Resized", SectionAccess::Read), kSuccess);
  ASSERT_EQ(GetSectionSize(reader, size), kSuccess);
  EXPECT_EQ(size, 3u * 4096);
  EXPECT_EQ(static_cast<unsigned char*>(oldView.Data())[4095], 0x5A);
}

TEST(Sections, LeftoverOfACrashedCreatorIsMadeAfresh) {
  ScopedMachineRoot root;
  ChildProcess crashed([] {
    Handle section;
    if (CreateSection(section, "Global\\Stale", 8) != kSuccess) return 1;
    SectionView view;
    if (view.Map(section, SectionAccess::ReadWrite) != kSuccess) return 2;
    std::memset(view.Data(), 0xFF, 8);
    _exit(0);
  });
  ASSERT_EQ(crashed.Wait(5000), 0);
  Handle section;
  bool existed = true;
  ASSERT_EQ(CreateSection(section, "Global\\Stale", 8, &existed), kSuccess);
  EXPECT_FALSE(existed);
  SectionView view;
  ASSERT_EQ(view.Map(section, SectionAccess::Read), kSuccess);
  EXPECT_EQ(static_cast<unsigned char*>(view.Data())[0], 0);
}

TEST(Sections, LeftoversOfAPrefixGoAndHeldOnesStay) {
  ScopedMachineRoot root;
  // A creator that died holding three sections, two of them under the prefix.
  ChildProcess crashed([] {
    Handle a, b, other;
    if (CreateSection(a, "Global\\Frame03Global", 8) != kSuccess || CreateSection(b, "Global\\Frame11Global", 8) != kSuccess ||
        CreateSection(other, "Global\\Other", 8) != kSuccess) {
      return 1;
    }
    _exit(0);
  });
  ASSERT_EQ(crashed.Wait(5000), 0);
  // One under the prefix that this process holds, and one only another process holds.
  Handle held;
  ASSERT_EQ(CreateSection(held, "Global\\Frame05Global", 8), kSuccess);
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  ChildProcess holder([&] {
    Handle section;
    if (OpenSection(section, "\\BaseNamedObjects\\Frame05Global", SectionAccess::Read) != kSuccess) return 1;
    Handle own;
    if (CreateSection(own, "Global\\Frame07Global", 8) != kSuccess) return 2;
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) return 3;
    return 0;
  });
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  held.Close();  // Frame05 is now held by the other process only

  std::vector<std::string> removed = DeleteLeftoverSections("Global\\Frame");
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ((std::vector<std::string>{"Global\\Frame03Global", "Global\\Frame11Global"}), removed);
  // Looked at without a handle: the last handle's close removes a name.
  const auto exists = [](const std::string& inLeaf) {
    return access(("/dev/shm/" + platform::machine::ShmPrefix() + "g." + inLeaf).c_str(), F_OK) == 0;
  };
  EXPECT_FALSE(exists("Frame03Global"));
  EXPECT_TRUE(exists("Frame05Global"));
  EXPECT_TRUE(exists("Frame07Global"));
  EXPECT_TRUE(exists("Other"));
  // Nothing of another namespace or root is touched, and a second sweep finds nothing.
  EXPECT_TRUE(DeleteLeftoverSections("Frame").empty());
  EXPECT_TRUE(DeleteLeftoverSections("Global\\Frame").empty());
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  EXPECT_EQ(holder.Wait(5000), 0);
  EXPECT_TRUE(DeleteLeftoverSections("Global\\Frame").empty());  // the last close removed them
  EXPECT_EQ((std::vector<std::string>{"Global\\Other"}), DeleteLeftoverSections("Global\\Oth"));
}

TEST(Sections, BadInputGetsClearCodes) {
  ScopedMachineRoot root;
  Handle section;
  EXPECT_EQ(OpenSection(section, "Global\\Missing", SectionAccess::Read), kErrorFileNotFound);
  EXPECT_EQ(CreateSection(section, "Global\\Zero", 0), kErrorInvalidParameter);
  EXPECT_EQ(CreateSection(section, "Global\\Huge", UINT64_MAX), kErrorNotEnoughMemory);
  EXPECT_EQ(CreateSection(section, "Global\\Huge", kMaxSectionSize + 1), kErrorNotEnoughMemory);
  EXPECT_EQ(CreateSection(section, "Global\\a/b", 16), kErrorInvalidName);
  EXPECT_EQ(CreateSection(section, "Global\\" + std::string(250, 'n'), 16), kErrorFilenameExcedRange);
  EXPECT_EQ(DeleteSectionName("Global\\Missing"), kErrorFileNotFound);
  Handle closed;
  SectionView view;
  EXPECT_EQ(view.Map(closed, SectionAccess::Read), kErrorInvalidHandle);
  uint64_t size = 0;
  EXPECT_EQ(GetSectionSize(closed, size), kErrorInvalidHandle);
  EXPECT_FALSE(section.IsValid());
}

TEST(Sections, ClientUnderADroppedUserIsRefusedAPerUserRootsSection) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  ScopedMachineRoot root;
  Handle section;
  ASSERT_EQ(CreateSection(section, "Global\\Private", 64), kSuccess);
  const std::string shmName = "/" + root.ShmPrefix() + "g.Private";
  ChildProcess client([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 100;
    // The object itself refuses the stranger, not only the root's folder.
    const int raw = shm_open(shmName.c_str(), O_RDONLY, 0);
    if (raw >= 0) return 101;
    Handle opened;
    return static_cast<int>(OpenSection(opened, "Global\\Private", SectionAccess::Read));
  });
  EXPECT_EQ(client.Wait(5000), static_cast<int>(kErrorAccessDenied));
}

TEST(Sections, UnnamedSectionMapsAndKeepsItsSize) {
  Handle section;
  ASSERT_EQ(CreateSection(section, {}, 10000), kSuccess);
  SectionView a, b;
  ASSERT_EQ(a.Map(section, SectionAccess::ReadWrite), kSuccess);
  ASSERT_EQ(b.Map(section, SectionAccess::Read), kSuccess);
  static_cast<char*>(a.Data())[9999] = 42;
  EXPECT_EQ(static_cast<char*>(b.Data())[9999], 42);
  b.Unmap();
  EXPECT_FALSE(b.IsMapped());
}
