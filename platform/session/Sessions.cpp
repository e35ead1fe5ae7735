#include "platform/session/Sessions.h"

#include "platform/machine/MachineRoot.h"
#include "platform/sync/SyncCodes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

namespace platform::session {

namespace {

enum class Source { Table, Logind, Fallback };

bool ParseNumber(const std::string& inText, uint32_t& outValue) {
  if (inText.empty() || inText.size() > 10) return false;
  uint64_t value = 0;
  for (char c : inText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  if (value >= kNoSession) return false;
  outValue = uint32_t(value);
  return true;
}

bool IsSessionValue(const std::string& inEntry) {
  static const char* const kNames[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=",
                                       "DBUS_SESSION_BUS_ADDRESS=", "XDG_SESSION_TYPE="};
  for (const char* name : kNames)
    if (inEntry.rfind(name, 0) == 0) return inEntry.find('\n') == std::string::npos;
  return false;
}

// Reads the table when there is one. outUsable is false for a table that may not be trusted.
bool ReadTable(std::vector<SessionRecord>& outSessions, bool& outUsable,
               std::vector<ProcessSession>* outProcesses = nullptr) {
  outUsable = false;
  const std::string path = SimulatedTablePath();
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size < (1 << 20)) {
    text.resize(size_t(st.st_size));
    outUsable = read(fd, text.data(), text.size()) == ssize_t(text.size());
  }
  close(fd);
  if (!outUsable) return true;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string id, user, state;
    if (!(words >> id)) continue;
    if (id == "process") {
      std::string process, session;
      ProcessSession entry;
      uint32_t pid = 0;
      if (words >> process >> session && ParseNumber(process, pid) && pid > 0 && pid <= uint32_t(INT32_MAX) &&
          ParseNumber(session, entry.mSession) && outProcesses) {
        entry.mProcess = pid_t(pid);
        outProcesses->push_back(entry);
      }
      continue;
    }
    SessionRecord record;
    uint32_t uid = 0;
    if (!(words >> user >> state) || !ParseNumber(id, record.mId) || !ParseNumber(user, uid) ||
        (state != "active" && state != "online"))
      continue;  // a damaged line names nobody
    record.mUser = uid;
    record.mActive = state == "active";
    for (std::string value; words >> value;)
      if (IsSessionValue(value)) record.mValues.push_back(value);
    outSessions.push_back(std::move(record));
  }
  return true;
}

// The parent of a process from /proc/<pid>/stat (the field after the parenthesised name, which may
// itself hold blanks and parentheses); false when the process does not exist.
bool ParentOf(pid_t inProcess, pid_t& outParent) {
  std::ifstream stat("/proc/" + std::to_string(inProcess) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return false;
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string state;
  long parent = 0;
  if (!(fields >> state >> parent)) return false;
  outParent = pid_t(parent);
  return true;
}

bool LogindRuns() { return sd_booted() > 0 && access("/run/systemd/seats/seat0", F_OK) == 0; }

bool LogindSession(const char* inName, SessionRecord& outRecord) {
  uint32_t id = 0;
  uid_t uid = 0;
  // Sessions without an audit id have names like "c1"; they cannot stand for a numbered session.
  if (!ParseNumber(inName, id) || sd_session_get_uid(inName, &uid) < 0) return false;
  outRecord.mId = id;
  outRecord.mUser = uid;
  outRecord.mActive = sd_session_is_active(inName) > 0;
  char* value = nullptr;
  if (sd_session_get_display(inName, &value) >= 0 && value) outRecord.mValues.push_back(std::string("DISPLAY=") + value);
  free(value);
  value = nullptr;
  if (sd_session_get_type(inName, &value) >= 0 && value)
    outRecord.mValues.push_back(std::string("XDG_SESSION_TYPE=") + value);
  free(value);
  return true;
}

Source Find(uint32_t inSession, bool inConsole, SessionRecord& outRecord) {
  std::vector<SessionRecord> table;
  bool usable = false;
  if (ReadTable(table, usable)) {
    for (const SessionRecord& record : table) {
      if (inConsole ? record.mActive : record.mId == inSession) {
        outRecord = record;
        return Source::Table;
      }
    }
    outRecord = SessionRecord();
    return Source::Table;
  }
  if (LogindRuns()) {
    outRecord = SessionRecord();
    if (inConsole) {
      char* name = nullptr;
      if (sd_seat_get_active("seat0", &name, nullptr) >= 0 && name) {
        if (!LogindSession(name, outRecord)) outRecord = SessionRecord();
      }
      free(name);
    } else {
      const std::string name = std::to_string(inSession);
      if (!LogindSession(name.c_str(), outRecord)) outRecord = SessionRecord();
    }
    return Source::Logind;
  }
  // No session source: this process's user owns the machine, as with a per-user machine root.
  outRecord = SessionRecord();
  outRecord.mId = inConsole ? kFallbackSession : inSession;
  outRecord.mUser = geteuid();
  outRecord.mActive = outRecord.mId == kFallbackSession;
  return Source::Fallback;
}

}  // namespace

std::string SimulatedTablePath() { return platform::machine::SubPath("sessions/table"); }

uint32_t ActiveConsoleSessionId() {
  SessionRecord record;
  Find(0, true, record);
  return record.mId;
}

bool FindSession(uint32_t inSession, SessionRecord& outRecord) {
  if (inSession == kNoSession) return false;
  SessionRecord record;
  Find(inSession, false, record);
  if (record.mId == kNoSession) return false;
  outRecord = std::move(record);
  return true;
}

bool QuerySessionUser(uint32_t inSession, uid_t& outUser) {
  SessionRecord record;
  if (!FindSession(inSession, record)) return false;
  outUser = record.mUser;
  return true;
}

uint32_t ProcessIdToSessionId(pid_t inProcess, uint32_t& outSession) {
  pid_t parent = 0;
  if (inProcess <= 0 || !ParentOf(inProcess, parent)) return platform::sync::kErrorInvalidParameter;
  std::vector<SessionRecord> sessions;
  std::vector<ProcessSession> processes;
  bool usable = false;
  if (ReadTable(sessions, usable, &processes)) {
    outSession = 0;
    // Bounded: a parent chain is short, and a process that ends meanwhile must not loop forever.
    pid_t current = inProcess;
    for (int depth = 0; depth < 64 && current > 0; ++depth) {
      for (const ProcessSession& entry : processes) {
        if (entry.mProcess == current) {
          outSession = entry.mSession;
          return platform::sync::kSuccess;
        }
      }
      if (current == 1 || !ParentOf(current, parent) || parent == current) break;
      current = parent;
    }
    return platform::sync::kSuccess;
  }
  if (LogindRuns()) {
    char* name = nullptr;
    outSession = 0;
    if (sd_pid_get_session(inProcess, &name) >= 0 && name) {
      // A session without an audit id ("c1") cannot stand for a numbered session.
      uint32_t id = 0;
      if (ParseNumber(name, id)) outSession = id;
    }
    free(name);
    return platform::sync::kSuccess;
  }
  outSession = kFallbackSession;
  return platform::sync::kSuccess;
}

int WriteSimulatedSessions(const std::vector<SessionRecord>& inSessions,
                           const std::vector<ProcessSession>& inProcesses) {
  if (const int error = platform::machine::MakeFolder("sessions")) return error;
  const std::string path = SimulatedTablePath();
  const std::string temporary = path + ".new";
  std::ostringstream text;
  text << "# id uid state values\n";
  for (const SessionRecord& record : inSessions) {
    text << record.mId << ' ' << record.mUser << ' ' << (record.mActive ? "active" : "online");
    for (const std::string& value : record.mValues) text << ' ' << value;
    text << '\n';
  }
  for (const ProcessSession& entry : inProcesses) text << "process " << entry.mProcess << ' ' << entry.mSession << '\n';
  const std::string data = text.str();
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  fchmod(fd, 0644);
  const bool written = write(fd, data.data(), data.size()) == ssize_t(data.size());
  const int error = written ? 0 : (errno ? errno : EIO);
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return written ? errno : error;
  }
  return 0;
}

void RemoveSimulatedSessions() {
  const std::string path = SimulatedTablePath();
  if (!path.empty()) unlink(path.c_str());
}

}  // namespace platform::session
