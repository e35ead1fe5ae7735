// The installation manager's diagnostic log: one per process, off until the manager opens it. The
// removal and migration steps write their lines here whether or not it is open; while it is off
// nothing is written anywhere.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace vek {

class RemovalLog {
public:
  // The process's log.
  static RemovalLog& Get();

  // Opens the file (a Windows-form path) for appending, creating it owner-only when missing. A
  // symbolic link or anything but a plain file is refused, since the manager runs elevated and the
  // folder may be shared. False when the file could not be opened; the log stays off then.
  bool Open(const std::string& inPath);
  void Close();
  bool IsOn() const;

  // Appends the text as it is. Each write reaches the file at once, so a crash keeps the lines.
  void Write(const std::string& inText);
  void Printf(const char* inFormat, ...) __attribute__((format(printf, 2, 3)));

private:
  RemovalLog() = default;
  ~RemovalLog();
  RemovalLog(const RemovalLog&) = delete;
  RemovalLog& operator=(const RemovalLog&) = delete;

  mutable std::mutex mMutex;
  std::FILE* mFile = nullptr;
};

}  // namespace vek
