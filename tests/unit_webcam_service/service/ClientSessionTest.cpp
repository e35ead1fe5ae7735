// Whose settings the service reads: the session of its clients' processes, under a simulated
// session table that places three sleeping child processes in sessions 1, 2 (the console) and 3.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <unistd.h>
#include <vector>

#include "platform/session/Sessions.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/service/VistaroControlImpl.h"

namespace {

using lumora::ClientEntry;
using lumora::ClientList;
using lumora::VistaroControlImpl;
using platform::session::kNoSession;
using platform::session::SessionRecord;
using platform::session::WriteSimulatedSessions;

constexpr uid_t kNobody = 65534;

int Sleep() {
  sleep(30);
  return 0;
}

ClientList Clients(const std::vector<int64_t>& inProcessIds) {
  ClientList list;
  int32_t pin = 0;
  for (int64_t id : inProcessIds) {
    ClientEntry entry;
    entry.mPinInstanceId = pin++;
    entry.mProcessId = id;
    list.Append(entry);
  }
  return list;
}

TEST(ClientSession, TheClientsSessionTheConsolesAmongSeveralElseTheLastOne) {
  vek::testing::ScopedMachineRoot root;
  vek::testing::ChildProcess one(&Sleep), two(&Sleep), three(&Sleep);
  const int64_t a = one.Pid(), b = two.Pid(), c = three.Pid();
  const int64_t service = getpid();  // listed nowhere: session 0, the services'
  const int64_t gone = INT32_MAX;
  std::vector<SessionRecord> sessions = {{1, kNobody, false, {}}, {2, 0, true, {}}, {3, kNobody, false, {}}};
  const std::vector<platform::session::ProcessSession> processes = {
      {pid_t(a), 1}, {pid_t(b), 2}, {pid_t(c), 3}};
  ASSERT_EQ(0, WriteSimulatedSessions(sessions, processes));

  struct Case {
    std::vector<int64_t> mClients;
    uint32_t mSession;
  };
  const Case cases[] = {
      {{}, 2},                     // no client: the console's
      {{service}, 2},              // only services: the console's
      {{gone, 0, -5}, 2},          // nothing that runs: the console's
      {{a}, 1},                    // one session: that one, even away from the console
      {{a, a, gone}, 1},           // two streams of one client
      {{a, b}, 2},                 // several with the console among them
      {{b, a}, 2},
      {{a, c}, 3},                 // several without the console: the last one met
      {{c, a, c}, 1},              // a session met again counts where it was first met
      {{service, c, gone}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mSession, VistaroControlImpl::ClientSession(Clients(c.mClients)))
        << "clients " << ::testing::PrintToString(c.mClients);
  }

  // Nobody at the console: clients still name their session; without one nothing is read.
  sessions[1].mActive = false;
  ASSERT_EQ(0, WriteSimulatedSessions(sessions, processes));
  EXPECT_EQ(1u, VistaroControlImpl::ClientSession(Clients({a})));
  EXPECT_EQ(kNoSession, VistaroControlImpl::ClientSession(Clients({service})));

  for (vek::testing::ChildProcess* child : {&one, &two, &three}) {
    kill(child->Pid(), SIGKILL);
    child->Wait(5000);
  }
}

}  // namespace
