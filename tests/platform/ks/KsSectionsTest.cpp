#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ks/KsSections.h"
#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "tests/support/ScopedMachineRoot.h"

using namespace platform::ks;

namespace {

struct KernelName {
  explicit KernelName(std::u16string inText) : text(std::move(inText)) {
    name = {static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2), text.data()};
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  }
  std::u16string text;
  UNICODE_STRING name;
  OBJECT_ATTRIBUTES attributes;
};

class KsSectionsTest : public ::testing::Test {
protected:
  void TearDown() override {
    SetSectionOpensFail(false);
    EXPECT_EQ(0, OpenSectionHandles());
    EXPECT_EQ(0, MappedSectionViews());
  }
  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(KsSectionsTest, KernelNameReachesTheSectionMadeAsGlobal) {
  platform::sync::Handle section;
  ASSERT_EQ(0u, platform::sync::CreateSection(section, "Global\\000_VistaroOutput01Global", 64));
  platform::sync::SectionView writer;
  ASSERT_EQ(0u, writer.Map(section, platform::sync::SectionAccess::ReadWrite));
  uint32_t size = 60;
  std::memcpy(writer.Data(), &size, 4);
  static_cast<uint8_t*>(writer.Data())[63] = 0xAB;

  KernelName name(u"\\BaseNamedObjects\\000_VistaroOutput01Global");
  HANDLE handle = nullptr;
  ASSERT_EQ(STATUS_SUCCESS, ZwOpenSection(&handle, SECTION_MAP_READ, &name.attributes));
  PVOID base = nullptr;
  SIZE_T viewSize = 64;
  ASSERT_EQ(STATUS_SUCCESS, ZwMapViewOfSection(handle, ZwCurrentProcess(), &base, 0, 0, nullptr, &viewSize, ViewUnmap,
                                               0, PAGE_READONLY));
  EXPECT_EQ(64u, viewSize);
  uint32_t stored;
  std::memcpy(&stored, base, 4);
  EXPECT_EQ(60u, stored);
  EXPECT_EQ(0xAB, static_cast<const uint8_t*>(base)[63]);

  // A view past the real size is refused rather than mapped beyond the end.
  PVOID tooFar = nullptr;
  SIZE_T tooLarge = 65;
  EXPECT_EQ(STATUS_INVALID_VIEW_SIZE, ZwMapViewOfSection(handle, ZwCurrentProcess(), &tooFar, 0, 0, nullptr,
                                                         &tooLarge, ViewUnmap, 0, PAGE_READONLY));
  // Read access only was asked for.
  SIZE_T whole = 0;
  EXPECT_EQ(STATUS_ACCESS_DENIED, ZwMapViewOfSection(handle, ZwCurrentProcess(), &tooFar, 0, 0, nullptr, &whole,
                                                     ViewUnmap, 0, PAGE_READWRITE));
  EXPECT_EQ(1, MappedSectionViews());
  EXPECT_EQ(STATUS_SUCCESS, ZwUnmapViewOfSection(ZwCurrentProcess(), base));
  EXPECT_EQ(STATUS_INVALID_PARAMETER, ZwUnmapViewOfSection(ZwCurrentProcess(), base));
  EXPECT_EQ(STATUS_SUCCESS, ZwClose(handle));
}

TEST_F(KsSectionsTest, MissingNamesAndTheFailureHook) {
  HANDLE handle = reinterpret_cast<HANDLE>(1);
  KernelName missing(u"\\BaseNamedObjects\\NoSuchSection");
  EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, ZwOpenSection(&handle, SECTION_MAP_READ, &missing.attributes));
  EXPECT_EQ(nullptr, handle);
  KernelName odd(u"\\BaseNamedObjects\\Caf\u00e9");
  EXPECT_EQ(STATUS_OBJECT_NAME_INVALID, ZwOpenSection(&handle, SECTION_MAP_READ, &odd.attributes));

  platform::sync::Handle section;
  ASSERT_EQ(0u, platform::sync::CreateSection(section, "Global\\Present", 16));
  KernelName present(u"\\BaseNamedObjects\\Present");
  SetSectionOpensFail(true);
  EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, ZwOpenSection(&handle, SECTION_MAP_READ, &present.attributes));
  SetSectionOpensFail(false);
  ASSERT_EQ(STATUS_SUCCESS, ZwOpenSection(&handle, SECTION_MAP_READ, &present.attributes));
  EXPECT_EQ(STATUS_SUCCESS, ZwClose(handle));
}

}  // namespace
