#include "platform/fs/Modules.h"

#include "platform/fs/PathMapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace platform::fs {
namespace {

std::string Native(const std::string& inWindows) { return ToNativePath(inWindows); }

TEST(ModulesTest, FindsModulesByNameAndAddress) {
  const HMODULE libc = ModuleOfAddress(reinterpret_cast<const void*>(&std::strlen));
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(ModuleByName("libc"), libc);
  EXPECT_EQ(ModuleByName("LIBC.SO.6"), libc);
  EXPECT_EQ(ModuleByName("c.dll"), libc);
  EXPECT_NE(Native(ModuleFileName(libc, 1024)).find("/libc"), std::string::npos);
  EXPECT_EQ(ModuleByName(ModuleFileName(libc, 1024)), libc);  // by full path
  EXPECT_EQ(ModuleByName("no-such-module"), nullptr);
  EXPECT_EQ(ModuleFileName(reinterpret_cast<HMODULE>(0x10), 1024), "");
}

TEST(ModulesTest, NamesTheExecutable) {
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  const std::string self(exe, static_cast<size_t>(length));
  const HMODULE program = ExecutableModule();
  EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(&ExecutableModule)), program);
  EXPECT_EQ(Native(ModuleFileName(program, 1024)), self);
  EXPECT_EQ(Native(ModuleFileName(nullptr, 1024)), self);
  EXPECT_EQ(ModuleFileName(nullptr, 4), "");  // too long for the buffer
}

}  // namespace
}  // namespace platform::fs
