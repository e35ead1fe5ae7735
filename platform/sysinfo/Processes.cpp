#include "platform/registry/WideText.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/sysinfo/SysInfoError.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform::sysinfo {

struct ProcessRecord {
  DWORD mId = 0;
  DWORD mParentId = 0;
  std::u16string mExeFile;
};

class Snapshot {
public:
  std::vector<ProcessRecord> mProcesses;
  size_t mNext = 0;
};

namespace {

std::string ReadSmallFile(const std::string& inPath) {
  const int fd = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() >= 65536) break;
  }
  ::close(fd);
  return text;
}

std::string FileNameOf(const std::string& inPath) {
  const size_t slash = inPath.rfind('/');
  return slash == std::string::npos ? inPath : inPath.substr(slash + 1);
}

// Values of the "Name:\tvalue" lines of /proc/<id>/status.
std::string StatusField(const std::string& inStatus, const char* inName) {
  const std::string key = std::string("\n") + inName + ":";
  const std::string text = "\n" + inStatus;
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  size_t start = at + key.size();
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  const size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool ReadProcess(int inProcessId, ProcessRecord& outRecord) {
  const std::string folder = "/proc/" + std::to_string(inProcessId);
  const std::string status = ReadSmallFile(folder + "/status");
  if (status.empty()) return false;
  // /proc also answers for thread ids, which are not processes.
  if (StatusField(status, "Tgid") != std::to_string(inProcessId)) return false;
  outRecord.mId = static_cast<DWORD>(inProcessId);
  outRecord.mParentId = static_cast<DWORD>(std::strtoul(StatusField(status, "PPid").c_str(), nullptr, 10));

  std::string name;
  char target[4096];
  const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string path(target, static_cast<size_t>(length));
    static const std::string kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      path.resize(path.size() - kDeleted.size());
    }
    name = FileNameOf(path);
  }
  const std::string task = StatusField(status, "Name");
  if (name.empty()) {
    // The first command-line word (it ends at its 0), unless the process rewrote it into something
    // that is not its file name: the task name is the file name's first 15 bytes.
    const std::string commandLine = ReadSmallFile(folder + "/cmdline");
    const std::string word = FileNameOf(std::string(commandLine.c_str()));
    if (!task.empty() && word.compare(0, task.size(), task) == 0) name = word;
  }
  if (name.empty()) name = task;
  std::u16string wide = registry::ToUtf16(name);
  if (wide.size() > MAX_PATH - 1) wide.resize(MAX_PATH - 1);
  outRecord.mExeFile = wide;
  return true;
}

void Fill(const ProcessRecord& inRecord, PROCESSENTRY32W* outEntry) {
  outEntry->th32ProcessID = inRecord.mId;
  outEntry->th32ParentProcessID = inRecord.mParentId;
  std::fill(std::begin(outEntry->szExeFile), std::end(outEntry->szExeFile), u'\0');
  std::copy(inRecord.mExeFile.begin(), inRecord.mExeFile.end(), outEntry->szExeFile);
}

BOOL Step(SnapshotHandle inSnapshot, PROCESSENTRY32W* ioEntry, bool inFirst) {
  if (!inSnapshot || !ioEntry || ioEntry->dwSize != sizeof(PROCESSENTRY32W)) {
    detail::SetLastError(ERROR_INVALID_PARAMETER);
    return com::FALSE;
  }
  if (inFirst) inSnapshot->mNext = 0;
  if (inSnapshot->mNext >= inSnapshot->mProcesses.size()) {
    detail::SetLastError(ERROR_NO_MORE_FILES);
    return com::FALSE;
  }
  Fill(inSnapshot->mProcesses[inSnapshot->mNext++], ioEntry);
  return com::TRUE;
}

}  // namespace

SnapshotHandle CreateToolhelp32Snapshot(DWORD inFlags, DWORD) {
  if (!(inFlags & TH32CS_SNAPPROCESS)) {
    detail::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DIR* folder = ::opendir("/proc");
  if (!folder) {
    detail::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* snapshot = new Snapshot;
  while (dirent* entry = ::readdir(folder)) {
    const char* name = entry->d_name;
    if (!*name || !std::all_of(name, name + std::strlen(name), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      continue;
    }
    ProcessRecord record;
    // A process that ends while the snapshot is taken is left out.
    if (ReadProcess(std::atoi(name), record)) snapshot->mProcesses.push_back(std::move(record));
  }
  ::closedir(folder);
  std::sort(snapshot->mProcesses.begin(), snapshot->mProcesses.end(),
            [](const ProcessRecord& a, const ProcessRecord& b) { return a.mId < b.mId; });
  return snapshot;
}

BOOL Process32FirstW(SnapshotHandle inSnapshot, PROCESSENTRY32W* ioEntry) { return Step(inSnapshot, ioEntry, true); }
BOOL Process32NextW(SnapshotHandle inSnapshot, PROCESSENTRY32W* ioEntry) { return Step(inSnapshot, ioEntry, false); }

BOOL CloseSnapshot(SnapshotHandle inSnapshot) {
  if (!inSnapshot) {
    detail::SetLastError(ERROR_INVALID_PARAMETER);
    return com::FALSE;
  }
  delete inSnapshot;
  return com::TRUE;
}

}  // namespace platform::sysinfo
