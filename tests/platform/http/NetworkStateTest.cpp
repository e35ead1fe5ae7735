// Whether any network leads off the machine, from the kernel's route tables.
#include "platform/http/NetworkState.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::http {
namespace {

const std::string kHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string V4(const char* inDevice, const char* inDestination, const char* inFlags, const char* inMask) {
  return std::string(inDevice) + "\t" + inDestination + "\t010200C0\t" + inFlags + "\t0\t0\t0\t" + inMask + "\t0\t0\t0\n";
}

std::string V6(const char* inDestination, const char* inPrefix, const char* inFlags, const char* inDevice) {
  return std::string(inDestination) + " " + inPrefix +
         " 00000000000000000000000000000000 00 fd000000000000000000000000000001 00000400 00000002 00000000 " +
         inFlags + "     " + inDevice + "\n";
}

constexpr char kZero6[] = "00000000000000000000000000000000";

TEST(NetworkState, ADefaultRouteThatIsUpAndNotLoopbackOrRejecting) {
  struct Case {
    const char* what;
    std::string v4, v6;
    bool expected;
  };
  const std::string subnet = V4("eth0", "000200C0", "0001", "00FFFFFF");
  const Case cases[] = {
      {"IPv4 default route", kHeading + subnet + V4("eth0", "00000000", "0003", "00000000"), "", true},
      {"only a local subnet", kHeading + subnet, "", false},
      {"default route down", kHeading + V4("eth0", "00000000", "0002", "00000000"), "", false},
      {"default route rejecting", kHeading + V4("eth0", "00000000", "0201", "00000000"), "", false},
      {"default route on loopback", kHeading + V4("lo", "00000000", "0003", "00000000"), "", false},
      {"IPv6 default route", kHeading, V6(kZero6, "00", "00000003", "eth0"), true},
      {"IPv6 loopback's unreachable default", kHeading, V6(kZero6, "00", "00200200", "lo"), false},
      {"IPv6 default rejecting", kHeading, V6(kZero6, "00", "00000201", "eth0"), false},
      {"IPv6 subnet only", kHeading, V6("fd000000000000000000000000000000", "40", "00000001", "eth0"), false},
      {"nothing readable", "", "", false},
      {"damaged lines", kHeading + "eth0 00000000\n" + V4("eth0", "00000000", "zz", "00000000"), "x 00 y\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasDefaultRoute(c.v4, c.v6), c.expected) << c.what;
}

// A network namespace of its own has only a loopback device that is down: no way off the machine.
TEST(NetworkState, AMachineWithNoNetworkHasNoDefaultRoute) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(2);
    _exit(MachineHasDefaultRoute() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no network namespace can be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform::http
