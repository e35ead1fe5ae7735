// Two processes writing the registry through the base library at once.
#include "vek/Registry.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace vek {
namespace {

constexpr int kValuesPerWriter = 150;

// Each writer sets its own values in both hives (scope 2) and rewrites one shared tree.
int Writer(int inWriter) {
  for (int i = 0; i < kValuesPerWriter; ++i) {
    const std::string name = "w" + std::to_string(inWriter) + "_" + std::to_string(i);
    if (!RegistryWriteString(2, MBString("Software\\Vek\\Shared\\" + name), MBString(std::to_string(i)))) return 1;
    if (i % 10 == 0) {
      Variant tree;
      tree["writer"] = inWriter;
      tree["round"] = i;
      tree["list"][0] = name;
      if (!RegistryWriteTree(1, "Software\\Vek\\Tree\\", tree, -1, false, true, 1)) return 2;
    }
  }
  return 0;
}

TEST(RegistryProcesses, TwoWritersAtOnceLoseNothing) {
  vek::testing::ScopedMachineRoot root;
  vek::testing::ChildProcess first([] { return Writer(1); });
  vek::testing::ChildProcess second([] { return Writer(2); });
  ASSERT_EQ(first.Wait(120000), 0);
  ASSERT_EQ(second.Wait(120000), 0);

  EXPECT_EQ(RegistryCountEntries("Software\\Vek\\Shared", 0, false), 2 * kValuesPerWriter);
  EXPECT_EQ(RegistryCountEntries("Software\\Vek\\Shared", 1, false), 2 * kValuesPerWriter);
  for (int writer = 1; writer <= 2; ++writer) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
      ASSERT_EQ(RegistryGetString(1, MBString("Software\\Vek\\Shared\\" + name)), std::to_string(i)) << name;
    }
  }
  // The shared tree is whole: every entry comes from one writer's last rounds.
  Variant tree;
  ASSERT_TRUE(RegistryReadValue(1, "Software\\Vek\\Tree\\", tree, 1));
  EXPECT_EQ(tree["round"], Variant(kValuesPerWriter - 10));
  EXPECT_EQ(tree["list"].GetType(), Variant::kArray);
  EXPECT_EQ(tree["list"].GetCount(), 1);
}

}  // namespace
}  // namespace vek
