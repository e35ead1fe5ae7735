// Service records: creation, queries, changes, rights and the checks on what arrives from another
// process.
#include "ScmTestSupport.h"

#include "platform/registry/Registry.h"
#include "platform/scm/ScmWire.h"
#include "platform/scm/ServiceDatabase.h"
#include "tests/support/ChildProcess.h"

#include "platform/machine/MachineRoot.h"

#include <fcntl.h>
#include <grp.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace platform::scm::testing {
namespace {

using RecordsTest = ScmTest;

constexpr char16_t kName[] = u"LumoraVistaroService";
constexpr char16_t kImage[] = u"\"/opt/vek/LumoraVistaroService\"";
constexpr char16_t kDescription[] = u"@/opt/vek/common\\VekMUI.dll,-161";

// The installation sequence of the camera service: create, then failure actions, their flag and
// the description on the handle the creation gave.
DWORD InstallCameraService(std::u16string_view inDisplayName) {
  ScHandle manager, service;
  if (DWORD rc = OpenSCManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, manager.Out())) return rc;
  if (DWORD rc = CreateService(manager, kName, inDisplayName, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_CHANGE_CONFIG,
                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, kImage, {},
                               nullptr, {}, {}, {}, service.Out())) {
    return rc;
  }
  SC_ACTION restart{SC_ACTION_RESTART, 500};
  SERVICE_FAILURE_ACTIONSW actions{INFINITE, nullptr, nullptr, 1, &restart};
  SERVICE_FAILURE_ACTIONS_FLAG flag{1};
  SERVICE_DESCRIPTIONW description{kDescription};
  if (DWORD rc = ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) return rc;
  if (DWORD rc = ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag)) return rc;
  return ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &description);
}

TEST_F(RecordsTest, InstallThenQueryShowsTheRecord) {
  StartSupervisor();
  ASSERT_EQ(InstallCameraService(u"Lumora Vistaro Service"), NO_ERROR);

  ScHandle service;
  ASSERT_EQ(Open("lumoravistaroservice", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS, service), NO_ERROR);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig(service, config), NO_ERROR);
  EXPECT_EQ(config.mServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config.mStartType, SERVICE_AUTO_START);
  EXPECT_EQ(config.mErrorControl, SERVICE_ERROR_NORMAL);
  EXPECT_EQ(config.mBinaryPathName, kImage);
  EXPECT_EQ(config.mDisplayName, u"Lumora Vistaro Service");
  EXPECT_EQ(config.mServiceStartName, u"LocalSystem");
  EXPECT_TRUE(config.mDependencies.empty());
  FailureActions actions;
  ASSERT_EQ(QueryServiceFailureActions(service, actions), NO_ERROR);
  EXPECT_EQ(actions.mResetPeriod, INFINITE);
  ASSERT_EQ(actions.mActions.size(), 1u);
  EXPECT_EQ(actions.mActions[0].Type, SC_ACTION_RESTART);
  EXPECT_EQ(actions.mActions[0].Delay, 500u);
  BOOL flag = 0;
  ASSERT_EQ(QueryServiceFailureActionsFlag(service, flag), NO_ERROR);
  EXPECT_EQ(flag, 1);
  std::u16string description;
  ASSERT_EQ(QueryServiceDescription(service, description), NO_ERROR);
  EXPECT_EQ(description, kDescription);
  EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);

  // The command line shows the same.
  std::string output;
  ASSERT_EQ(RunCommand("query LumoraVistaroService", output), 0) << output;
  for (const char* line : {"START_TYPE: 2 AUTO_START\n", "FAILURE_ACTION: RESTART 500 ms\n", "RESET_PERIOD: INFINITE\n",
                           "DESCRIPTION: @/opt/vek/common\\VekMUI.dll,-161\n", "FAILURE_ACTIONS_ON_NON_CRASH_FAILURES: 1\n",
                           "STATE: 1 STOPPED\n", "DISPLAY_NAME: Lumora Vistaro Service\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << " missing from\n" << output;
  }

  // The record in the machine hive, with the failure actions in their binary form.
  registry::HKEY key = nullptr;
  ASSERT_EQ(registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\LumoraVistaroService",
                                   0, registry::KEY_READ, &key),
            ERROR_SUCCESS);
  uint32_t start = 0, size = 4;
  EXPECT_EQ(registry::RegQueryValueEx(key, u"Start", nullptr, &start, &size), ERROR_SUCCESS);
  EXPECT_EQ(start, 2u);
  uint32_t words[8] = {}, type = 0;
  size = sizeof words;
  EXPECT_EQ(registry::RegQueryValueEx(key, u"FailureActions", &type, words, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, registry::REG_BINARY);
  ASSERT_EQ(size, 28u);
  const uint32_t expected[7] = {0xFFFFFFFF, 0, 0, 1, 1, 1, 500};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(words[i], expected[i]) << i;
  registry::RegCloseKey(key);
}

TEST_F(RecordsTest, AnExistingNameFailsCreationAndChangesNothing) {
  StartSupervisor();
  ASSERT_EQ(InstallCameraService(u"Lumora Vistaro Service"), NO_ERROR);
  EXPECT_EQ(InstallCameraService(u"Another Display Name"), ERROR_SERVICE_EXISTS);

  ScHandle manager, service, other;
  ASSERT_EQ(OpenSCManager(SC_MANAGER_ALL_ACCESS, manager.Out()), NO_ERROR);
  // Names compare without regard to case, and no two services share a display name.
  EXPECT_EQ(CreateService(manager, u"LUMORAVISTAROSERVICE", u"X", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"/bin/true", {}, nullptr, {}, {}, {}, other.Out()),
            ERROR_SERVICE_EXISTS);
  EXPECT_EQ(CreateService(manager, u"Other", u"lumora vistaro service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"/bin/true", {}, nullptr, {}, {}, {}, other.Out()),
            ERROR_DUPLICATE_SERVICE_NAME);
  EXPECT_EQ(other, nullptr);

  ASSERT_EQ(Open("LumoraVistaroService", SERVICE_QUERY_CONFIG, service), NO_ERROR);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig(service, config), NO_ERROR);
  EXPECT_EQ(config.mDisplayName, u"Lumora Vistaro Service");
  EXPECT_EQ(config.mStartType, SERVICE_AUTO_START);
}

TEST_F(RecordsTest, ChangesAreKeptAcrossASupervisorRestart) {
  StartSupervisor();
  ASSERT_EQ(InstallCameraService(u"Lumora Vistaro Service"), NO_ERROR);
  {
    ScHandle service;
    ASSERT_EQ(Open("LumoraVistaroService", SERVICE_CHANGE_CONFIG, service), NO_ERROR);
    const std::vector<std::u16string> dependencies = {u"Base"};
    ASSERT_EQ(ChangeServiceConfig(service, SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                  nullptr, &dependencies, nullptr, nullptr, u"Renamed"),
              NO_ERROR);
    SERVICE_DESCRIPTIONW description{u""};
    ASSERT_EQ(ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &description), NO_ERROR);
  }
  mManager.Reset();
  ASSERT_EQ(StopSupervisor(), 0);
  StartSupervisor();
  ScHandle service;
  ASSERT_EQ(Open("LumoraVistaroService", SERVICE_QUERY_CONFIG, service), NO_ERROR);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig(service, config), NO_ERROR);
  EXPECT_EQ(config.mStartType, SERVICE_DEMAND_START);
  EXPECT_EQ(config.mDisplayName, u"Renamed");
  EXPECT_EQ(config.mBinaryPathName, kImage);
  EXPECT_EQ(config.mDependencies, std::vector<std::u16string>{u"Base"});
  std::u16string description = u"not empty";
  ASSERT_EQ(QueryServiceDescription(service, description), NO_ERROR);
  EXPECT_EQ(description, u"");
  FailureActions actions;
  ASSERT_EQ(QueryServiceFailureActions(service, actions), NO_ERROR);
  ASSERT_EQ(actions.mActions.size(), 1u);
  EXPECT_EQ(actions.mActions[0].Delay, 500u);
}

TEST_F(RecordsTest, EachCallNeedsItsRight) {
  StartSupervisor();
  ASSERT_EQ(InstallCameraService(u"Lumora Vistaro Service"), NO_ERROR);
  ScHandle connectOnly, created;
  ASSERT_EQ(OpenSCManager(SC_MANAGER_CONNECT, connectOnly.Out()), NO_ERROR);
  EXPECT_EQ(CreateService(connectOnly, u"New", u"New", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, u"/bin/true", {}, nullptr, {}, {}, {}, created.Out()),
            ERROR_ACCESS_DENIED);

  ScHandle queryOnly, changeOnly;
  ASSERT_EQ(Open("LumoraVistaroService", SERVICE_QUERY_STATUS, queryOnly), NO_ERROR);
  ASSERT_EQ(Open("LumoraVistaroService", SERVICE_CHANGE_CONFIG, changeOnly), NO_ERROR);
  SERVICE_STATUS status{};
  ServiceConfig config;
  SERVICE_DESCRIPTIONW description{u"text"};
  SC_ACTION restart{SC_ACTION_RESTART, 100};
  SERVICE_FAILURE_ACTIONSW actions{INFINITE, nullptr, nullptr, 1, &restart};
  struct Case {
    const char* mWhat;
    std::function<DWORD()> mCall;
    DWORD mExpected;
  };
  const Case cases[] = {
      {"start without SERVICE_START", [&] { return StartService(queryOnly); }, ERROR_ACCESS_DENIED},
      {"stop without SERVICE_STOP", [&] { return ControlService(queryOnly, SERVICE_CONTROL_STOP, &status); }, ERROR_ACCESS_DENIED},
      {"delete without DELETE", [&] { return DeleteService(queryOnly); }, ERROR_ACCESS_DENIED},
      {"config without SERVICE_QUERY_CONFIG", [&] { return QueryServiceConfig(queryOnly, config); }, ERROR_ACCESS_DENIED},
      {"change without SERVICE_CHANGE_CONFIG", [&] { return ChangeServiceConfig2(queryOnly, SERVICE_CONFIG_DESCRIPTION, &description); }, ERROR_ACCESS_DENIED},
      {"description with SERVICE_CHANGE_CONFIG", [&] { return ChangeServiceConfig2(changeOnly, SERVICE_CONFIG_DESCRIPTION, &description); }, NO_ERROR},
      {"restart action without SERVICE_START", [&] { return ChangeServiceConfig2(changeOnly, SERVICE_CONFIG_FAILURE_ACTIONS, &actions); }, ERROR_ACCESS_DENIED},
      {"unknown level", [&] { return ChangeServiceConfig2(changeOnly, 99, &description); }, ERROR_INVALID_LEVEL},
      {"stop of a stopped service", [&] {
         ScHandle stop;
         Open("LumoraVistaroService", SERVICE_STOP, stop);
         return ControlService(stop, SERVICE_CONTROL_STOP, &status);
       }, ERROR_SERVICE_NOT_ACTIVE},
      {"a control ControlService does not send", [&] { return ControlService(queryOnly, SERVICE_CONTROL_DEVICEEVENT, &status); }, ERROR_INVALID_PARAMETER},
      {"status of a manager handle", [&] { return QueryServiceStatus(connectOnly, &status); }, ERROR_INVALID_HANDLE},
      {"status of no handle", [&] { return QueryServiceStatus(nullptr, &status); }, ERROR_INVALID_HANDLE},
      {"open a missing service", [&] { ScHandle none; return Open("Missing", SERVICE_QUERY_STATUS, none); }, ERROR_SERVICE_DOES_NOT_EXIST},
      {"open a name with a backslash", [&] { ScHandle none; return Open("a\\b", SERVICE_QUERY_STATUS, none); }, ERROR_INVALID_NAME},
      {"create for another account", [&] {
         ScHandle manager, none;
         OpenSCManager(SC_MANAGER_ALL_ACCESS, manager.Out());
         return CreateService(manager, u"Other", u"Other", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                              SERVICE_ERROR_NORMAL, u"/bin/true", {}, nullptr, {}, u"someone", u"secret", none.Out());
       }, ERROR_INVALID_SERVICE_ACCOUNT},
      {"create a driver", [&] {
         ScHandle manager, none;
         OpenSCManager(SC_MANAGER_ALL_ACCESS, manager.Out());
         return CreateService(manager, u"Driver", u"Driver", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START,
                              SERVICE_ERROR_NORMAL, u"/bin/true", {}, nullptr, {}, {}, {}, none.Out());
       }, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mCall(), c.mExpected) << c.mWhat;
}

// A caller that is neither the superuser nor the root's owner, in the root's group or not.
int QueryAsStranger(bool inInGroup) {
  constexpr gid_t kGroup = 65534;
  if (setgroups(0, nullptr) != 0 || setgid(inInGroup ? kGroup : kGroup - 1) != 0 || setuid(65534) != 0) return 100;
  SC_HANDLE manager = nullptr, service = nullptr;
  const DWORD connect = OpenSCManager(SC_MANAGER_CONNECT, &manager);
  if (!inInGroup) return connect == ERROR_ACCESS_DENIED ? 0 : 1;
  if (connect != NO_ERROR) return 2;
  SC_HANDLE denied = nullptr;
  if (OpenSCManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, &denied) != ERROR_ACCESS_DENIED) return 3;
  if (OpenService(manager, kName, SERVICE_START, &denied) != ERROR_ACCESS_DENIED) return 4;
  if (OpenService(manager, kName, DELETE, &denied) != ERROR_ACCESS_DENIED) return 5;
  if (OpenService(manager, kName, GENERIC_READ, &service) != NO_ERROR) return 6;
  SERVICE_STATUS status{};
  ServiceConfig config;
  if (QueryServiceStatus(service, &status) != NO_ERROR || status.dwCurrentState != SERVICE_STOPPED) return 7;
  if (QueryServiceConfig(service, config) != NO_ERROR || config.mStartType != SERVICE_AUTO_START) return 8;
  if (StartService(service) != ERROR_ACCESS_DENIED) return 9;
  return 0;
}

TEST_F(RecordsTest, OthersInTheRootsGroupMayOnlyConnectAndQuery) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to another user";
  ASSERT_EQ(machine::CreateSystemRoot(mRoot.Path(), 65534), 0);
  StartSupervisor();
  ASSERT_EQ(InstallCameraService(u"Lumora Vistaro Service"), NO_ERROR);
  vek::testing::ChildProcess member([] { return QueryAsStranger(true); });
  EXPECT_EQ(member.Wait(10000), 0);
  vek::testing::ChildProcess outsider([] { return QueryAsStranger(false); });
  EXPECT_EQ(outsider.Wait(10000), 0);
}

// A member of the root's group who can write somewhere a service's program lies (a careless
// installation's folder) plants a program there: the supervisor, which runs as the machine,
// refuses to start it, says why, and the record stays beyond the member's reach.
TEST_F(RecordsTest, ProgramsThatOthersCouldChangeAreNeverStarted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to another user";
  constexpr gid_t kGroup = 65534;
  ASSERT_EQ(machine::CreateSystemRoot(mRoot.Path(), kGroup), 0);
  const std::string log = mRoot.Path() + "/vek-scm.log";
  StartSupervisor(log);
  const std::string folder = mRoot.Path() + "/drop";
  const std::string program = folder + "/service";
  const std::string marker = mRoot.Path() + "/ran";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  {
    ScHandle manager, service;
    ASSERT_EQ(OpenSCManager(SC_MANAGER_ALL_ACCESS, manager.Out()), NO_ERROR);
    ASSERT_EQ(CreateService(manager, u"Planted", u"Planted", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                            SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, registry::ToUtf16(program), {}, nullptr, {}, {},
                            {}, service.Out()),
              NO_ERROR);
  }
  vek::testing::ChildProcess member([&] {
    if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(65534) != 0) return 100;
    // The record and the hive it lives in are the owner's.
    registry::HKEY key = nullptr;
    if (registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Planted", 0,
                               registry::KEY_SET_VALUE, &key) != ERROR_ACCESS_DENIED)
      return 1;
    if (open((mRoot.Path() + "/registry/HKLM.db").c_str(), O_RDWR) >= 0 || errno != EACCES) return 2;
    return 0;
  });
  ASSERT_EQ(member.Wait(10000), 0);

  // The folder or the program writable by the group, or the program owned by a member.
  struct Case {
    const char* mWhat;
    mode_t mFolder, mProgram;
    uid_t mOwner;
  } const cases[] = {
      {"folder the group writes", 0775, 0755, 0},
      {"program the group writes", 0755, 0775, 0},
      {"program a member owns", 0755, 0755, 65534},
  };
  const std::string script = "#!/bin/sh\ntouch " + marker + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mWhat);
    std::ofstream(program) << script;
    ASSERT_EQ(chmod(program.c_str(), c.mProgram), 0);
    ASSERT_EQ(chown(program.c_str(), c.mOwner, kGroup), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mFolder), 0);
    ScHandle service;
    ASSERT_EQ(Open("Planted", SERVICE_ALL_ACCESS, service), NO_ERROR);
    EXPECT_EQ(StartService(service), ERROR_ACCESS_DENIED);
    std::string output;
    EXPECT_NE(RunCommand("start Planted", output), 0) << output;
  }
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  for (const char* why : {"/drop can be written by other users", "/drop/service can be written by other users",
                          "/drop/service is owned by another user"}) {
    EXPECT_NE(text.str().find(std::string("vek-scm: refusing to start Planted: ") + mRoot.Path() + why),
              std::string::npos)
        << why << " missing from\n" << text.str();
  }
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the planted program ran";

  // A program that is not executable (as one caught while an installer copies it) is refused with
  // error 5, and the log says why, not only the code.
  ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(program.c_str(), 0644), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  {
    ScHandle service;
    ASSERT_EQ(Open("Planted", SERVICE_ALL_ACCESS, service), NO_ERROR);
    EXPECT_EQ(StartService(service), ERROR_ACCESS_DENIED);
    std::ifstream again(log);
    std::stringstream said;
    said << again.rdbuf();
    EXPECT_NE(said.str().find("vek-scm: the program of Planted, " + program + ", is not executable"), std::string::npos)
        << said.str();
  }

  // The same program out of everybody else's reach starts.
  ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ScHandle service;
  ASSERT_EQ(Open("Planted", SERVICE_ALL_ACCESS, service), NO_ERROR);
  StartService(service);  // it ends without ever reporting: only that it ran counts
  EXPECT_TRUE(WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; }, 10000));
}

TEST_F(RecordsTest, WithoutASupervisorNothingConnects) {
  ScHandle manager;
  EXPECT_EQ(OpenSCManager(SC_MANAGER_CONNECT, manager.Out()), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(manager, nullptr);
}

TEST_F(RecordsTest, MalformedPacketsAreRefusedAndServingGoesOn) {
  StartSupervisor();
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = wire::SocketPath();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A text that claims more units than the packet holds, an unknown request, a bare byte.
  const std::vector<std::vector<uint8_t>> packets = {
      wire::Writer(wire::Op::OpenManager).Data(),
      {2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 'a', 0},
      {77, 0, 0, 0},
      {1}};
  for (const auto& packet : packets) {
    ASSERT_EQ(wire::SendPacket(fd, packet), NO_ERROR);
    if (packet.size() < 4) continue;  // too short to be answered
    std::vector<uint8_t> reply;
    ASSERT_EQ(wire::ReceivePacket(fd, reply), NO_ERROR);
    wire::Reader reader(reply.data(), reply.size());
    uint32_t code = 0;
    ASSERT_TRUE(reader.U32(code));
    EXPECT_EQ(code, ERROR_INVALID_DATA);
  }
  close(fd);
  ScHandle manager;
  EXPECT_EQ(OpenSCManager(SC_MANAGER_CONNECT, manager.Out()), NO_ERROR);
}

TEST(ScmWireTest, ReadsStopAtThePacketsEnd) {
  const std::vector<uint8_t> packet = wire::Writer().U32(7).Text(u"ab").Data();
  wire::Reader whole(packet.data(), packet.size());
  uint32_t value = 0;
  std::u16string text;
  EXPECT_TRUE(whole.U32(value) && whole.Text(text) && whole.AtEnd());
  EXPECT_EQ(text, u"ab");
  wire::Reader cut(packet.data(), packet.size() - 1);
  EXPECT_TRUE(cut.U32(value));
  EXPECT_FALSE(cut.Text(text));
  EXPECT_FALSE(cut.U32(value));  // every later read fails too
  EXPECT_FALSE(cut.Ok());
}

TEST(ScmWireTest, FailureActionsDecodeOnlyWhenTheCountFits) {
  FailureActions actions;
  actions.mResetPeriod = 86400;
  actions.mActions = {{SC_ACTION_RESTART, 500}, {SC_ACTION_NONE, 0}};
  std::vector<uint8_t> data = ServiceDatabase::EncodeFailureActions(actions);
  ASSERT_EQ(data.size(), 36u);
  FailureActions decoded;
  ASSERT_TRUE(ServiceDatabase::DecodeFailureActions(data, decoded));
  EXPECT_EQ(decoded.mResetPeriod, 86400u);
  ASSERT_EQ(decoded.mActions.size(), 2u);
  EXPECT_EQ(decoded.mActions[0].Delay, 500u);
  data[12] = 200;  // a count the data does not hold
  EXPECT_FALSE(ServiceDatabase::DecodeFailureActions(data, decoded));
  EXPECT_FALSE(ServiceDatabase::DecodeFailureActions({1, 2, 3}, decoded));
}

}  // namespace
}  // namespace platform::scm::testing
