// The process tables under concurrent first use: one instance, one import, every thread sees the
// imported rows. (Its own program: the process instance lives until the process ends.)
#include "vek/ResourceTables.h"
#include "vek/Status.h"

#include "tests/base/FakeLibraries.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace vek::testing;

TEST(ResourceTablesFirstUseTest, ConcurrentFirstLookupsImportOnce) {
  ScopedMachineRoot root;
  ScopedTempFolder folder;
  const std::string loadLog = folder.File("loads.txt");
  setenv("VEK_FAKE_LOAD_LOG", loadLog.c_str(), 1);
  ASSERT_TRUE(RecordLibrary("VekFakeResource", kFakeResourcePath));

  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        const char* name = vek::GetErrorName(0x40370122);
        const char* message = vek::GetErrorString(0x40370123);
        const char* details = vek::GetErrorDetails(0x40370122);
        const char* text = vek::ResourceTables::Instance().FindText(0x80000001, false);
        if (std::string(name) != "ecImportedOne" || std::string(message) != "Imported linked message" ||
            std::string(details) != "Imported details for {file}" || std::string(text) != "Imported string one")
          ++wrong;
        // A thread of its own registers rows while the others read.
        if (t == 0 && i % 20 == 0) {
          const uint32_t code = 0x40380000u + uint32_t(i);
          const vek::ResourceTables::ErrorRegistration rows[] = {{code, "late", nullptr, "ecLate", 0, 0},
                                                                 {0, nullptr, nullptr, nullptr, 0, 0}};
          vek::ResourceTables::Instance().AddErrorRows(rows, false);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  unsetenv("VEK_FAKE_LOAD_LOG");
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(CountLines(loadLog, "errors"), 1) << "one import";
  EXPECT_EQ(CountLines(loadLog, "strings"), 1);
  EXPECT_EQ(&vek::ResourceTables::Instance(), &vek::ResourceTables::Instance());
  EXPECT_STREQ(vek::GetErrorName(0x40380000u + 20u), "ecLate");

  // The status log names imported codes and fills their placeholders.
  FILE* file = std::tmpfile();
  vek::Status status;
  status.SetLogFlags(vek::slfLogFailures | vek::slfName | vek::slfDetails);
  status.SetLogFile(file);
  status.SetError(0x40370122, vek::Variant("file", vek::Variant("b.txt")));
  std::fflush(file);
  std::rewind(file);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "Status: FAILED (ecImportedOne, Imported details for b.txt)");
  status.SetLogFile(nullptr);
  std::fclose(file);
}

}  // namespace
