// Whether any network leads off the machine, from the kernel's route tables.
#include "platform/http/NetworkState.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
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
      {"0.0.0.0/1 is half the addresses", kHeading + V4("eth0", "00000000", "0003", "00000080"), "", false},
      {"IPv6 default route", kHeading, V6(kZero6, "00", "00000003", "eth0"), true},
      {"IPv6 loopback's unreachable default", kHeading, V6(kZero6, "00", "00200200", "lo"), false},
      {"IPv6 default rejecting", kHeading, V6(kZero6, "00", "00000201", "eth0"), false},
      {"IPv6 subnet only", kHeading, V6("fd000000000000000000000000000000", "40", "00000001", "eth0"), false},
      {"::/1 is half the addresses", kHeading, V6(kZero6, "01", "00000003", "eth0"), false},
      {"nothing readable", "", "", false},
      {"damaged lines", kHeading + "eth0 00000000\n" + V4("eth0", "00000000", "zz", "00000000"), "x 00 y\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasDefaultRoute(c.v4, c.v6), c.expected) << c.what;
}

// A network namespace of its own has only a loopback device that is down: no way off the machine,
// until a device of its own is up with a default route through it. Exits 0 when both hold, 2 when
// the namespace or the device cannot be made here.
int DefaultRouteInANamespaceOfItsOwn() {
  if (unshare(CLONE_NEWNET) != 0) return 2;
  if (MachineHasDefaultRoute()) return 1;
  const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (tun < 0 || sock < 0) return 2;
  ifreq device{};
  std::strcpy(device.ifr_name, "vkt0");
  device.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (ioctl(tun, TUNSETIFF, &device) != 0) return 2;
  auto address = [](ifreq& ioRequest, const char* inAddress) {
    sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&ioRequest.ifr_addr);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, inAddress, &in->sin_addr);
  };
  address(device, "192.0.2.2");
  if (ioctl(sock, SIOCSIFADDR, &device) != 0) return 3;
  address(device, "255.255.255.0");
  if (ioctl(sock, SIOCSIFNETMASK, &device) != 0) return 3;
  device.ifr_flags = IFF_UP;
  if (ioctl(sock, SIOCSIFFLAGS, &device) != 0) return 3;
  if (MachineHasDefaultRoute()) return 4;  // a subnet of its own leads nowhere else
  rtentry route{};
  reinterpret_cast<sockaddr_in*>(&route.rt_dst)->sin_family = AF_INET;
  reinterpret_cast<sockaddr_in*>(&route.rt_genmask)->sin_family = AF_INET;
  reinterpret_cast<sockaddr_in*>(&route.rt_gateway)->sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.1", &reinterpret_cast<sockaddr_in*>(&route.rt_gateway)->sin_addr);
  route.rt_flags = RTF_UP | RTF_GATEWAY;
  route.rt_dev = device.ifr_name;
  if (ioctl(sock, SIOCADDRT, &route) != 0) return 3;
  return MachineHasDefaultRoute() ? 0 : 5;
}

TEST(NetworkState, AMachineHasADefaultRouteOnlyOnceOneLeadsOffIt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(DefaultRouteInANamespaceOfItsOwn());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == 2) GTEST_SKIP() << "no network namespace or tunnel device can be made here";
  const char* const why[] = {"", "a default route with no network", "", "the device or its route could not be set up",
                             "a subnet taken for a default route", "the default route was not found"};
  ASSERT_LT(code, 6);
  EXPECT_EQ(code, 0) << why[code];
}

}  // namespace
}  // namespace platform::http
