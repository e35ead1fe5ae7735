#include "platform/nsis/InstallerScript.h"

#include "platform/fs/PathMapping.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/session/CommandLine.h"
#include "platform/session/Processes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace platform::nsis {

namespace {

// Copies a file beside its target under a fresh name, then renames it over the target: a program
// that runs from the target keeps its own file, never written into (which fails with "Text file
// busy"), and a reader sees the old file or the new one, never half of one. An empty text when
// done, else why not.
std::string ReplaceFile(const std::filesystem::path& inFrom, const std::filesystem::path& inTo) {
  const int source = ::open(inFrom.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return std::strerror(errno);
  struct stat st {};
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(source);
    return S_ISREG(st.st_mode) ? std::strerror(error) : "not a file";
  }
  std::string temporary = inTo.string() + ".new-XXXXXX";
  const int target = ::mkstemp(temporary.data());
  if (target < 0) {
    const int error = errno;
    ::close(source);
    return std::strerror(error);
  }
  std::string reason;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got && reason.empty();) {
      const ssize_t put = ::write(target, buffer + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) reason = std::strerror(errno);
      else done += put;
    }
    if (!reason.empty()) break;
  }
  ::close(source);
  if (reason.empty() && ::fchmod(target, st.st_mode & 07777) != 0) reason = std::strerror(errno);
  if (::close(target) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && ::rename(temporary.c_str(), inTo.c_str()) != 0) reason = std::strerror(errno);
  if (!reason.empty()) ::unlink(temporary.c_str());
  return reason;
}

bool ParseNumber(const std::string& inText, long long inMin, long long inMax, long long& outValue) {
  if (inText.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(inText.c_str(), &end, 0);
  if (errno || *end != '\0' || value < inMin || value > inMax) return false;
  outValue = value;
  return true;
}

}  // namespace

InstallerScript::InstallerScript(InstallerRuntime& inRuntime, std::ostream& inOutput)
    : mRuntime(inRuntime), mOutput(inOutput) {}

bool InstallerScript::SplitWords(std::string_view inLine, std::vector<std::string>& outWords) {
  outWords.clear();
  size_t at = 0;
  while (true) {
    while (at < inLine.size() && (inLine[at] == ' ' || inLine[at] == '\t' || inLine[at] == '\r')) ++at;
    if (at >= inLine.size()) return true;
    const char quote = inLine[at];
    if (quote == '"' || quote == '\'' || quote == '`') {
      const size_t end = inLine.find(quote, at + 1);
      if (end == std::string_view::npos) return false;
      outWords.emplace_back(inLine.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      size_t end = at;
      while (end < inLine.size() && inLine[end] != ' ' && inLine[end] != '\t' && inLine[end] != '\r') ++end;
      outWords.emplace_back(inLine.substr(at, end - at));
      at = end;
    }
  }
}

bool InstallerScript::Fail(const std::string& inWhy) {
  mFailure = inWhy;
  return false;
}

bool InstallerScript::Run(std::string_view inScript) {
  size_t number = 0;
  size_t start = 0;
  while (start <= inScript.size()) {
    size_t end = inScript.find('\n', start);
    if (end == std::string_view::npos) end = inScript.size();
    ++number;
    if (!RunLine(inScript.substr(start, end - start))) {
      mFailure = "line " + std::to_string(number) + ": " + mFailure;
      mOutput << "failed: " << mFailure << "\n";
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool InstallerScript::RunLine(std::string_view inLine) {
  std::vector<std::string> words;
  if (!SplitWords(inLine, words)) return Fail("unterminated quote");
  if (words.empty() || words[0][0] == '#') return true;
  const std::string& command = words[0];
  if (command == "plugin") {
    if (words.size() != 2) return Fail("plugin takes a path");
    std::string error;
    if (!mRuntime.LoadPlugin(words[1], error)) return Fail("cannot load " + words[1] + ": " + error);
    mPlugin = words[1];
    return true;
  }
  if (command == "stringsize") {
    long long size = 0;
    if (words.size() != 2 || !ParseNumber(words[1], 1, 1 << 20, size)) return Fail("stringsize takes a number");
    mRuntime.SetStringSize(int(size));
    return true;
  }
  if (command == "var" || command == "language") {
    const bool language = command == "language";
    long long index = kLanguageVariable;
    if (words.size() != (language ? 2u : 3u) ||
        (!language && !ParseNumber(words[1], 0, kVariableCount - 1, index)))
      return Fail(command + ": bad arguments");
    mRuntime.SetVariable(int(index), registry::ToUtf16(words.back()));
    return true;
  }
  if (command == "call") return DoCall(words);
  if (command == "copy") return DoCopy(words);
  if (command == "regwrite") return DoRegWrite(words);
  if (command == "regview") return DoRegView(words);
  if (command == "exec") return DoExec(words);
  return Fail("unknown command " + command);
}

bool InstallerScript::DoCall(const std::vector<std::string>& inWords) {
  if (inWords.size() < 2) return Fail("call takes an export");
  if (mPlugin.empty()) return Fail("no plugin loaded");
  std::vector<std::u16string> arguments;
  size_t end = inWords.size();
  const std::string* expected = nullptr;
  if (inWords.size() >= 4 && inWords[inWords.size() - 2] == "->") {
    expected = &inWords.back();
    end -= 2;
  }
  for (size_t i = 2; i < end; ++i) arguments.push_back(registry::ToUtf16(inWords[i]));
  std::u16string result;
  switch (mRuntime.Call(mPlugin, inWords[1], arguments, result)) {
    case InstallerRuntime::CallResult::kDone: break;
    case InstallerRuntime::CallResult::kNoPlugin: return Fail("no plugin loaded");
    case InstallerRuntime::CallResult::kNoExport: return Fail("no export " + inWords[1]);
    case InstallerRuntime::CallResult::kNoMemory: return Fail("out of memory");
    case InstallerRuntime::CallResult::kStackBroken: return Fail(inWords[1] + " did not leave one result");
  }
  const std::string text = registry::ToUtf8(result);
  mOutput << inWords[1] << ": " << text << "\n";
  if (expected && text != *expected) return Fail(inWords[1] + " gave \"" + text + "\", not \"" + *expected + "\"");
  return true;
}

bool InstallerScript::DoCopy(const std::vector<std::string>& inWords) {
  if (inWords.size() != 3) return Fail("copy takes two paths");
  const std::filesystem::path from = fs::ToNativePath(inWords[1]);
  const std::filesystem::path to = fs::ToNativePath(inWords[2]);
  std::error_code error;
  if (to.has_parent_path()) std::filesystem::create_directories(to.parent_path(), error);
  error.clear();
  const std::string reason = ReplaceFile(from, to);
  if (!reason.empty()) return Fail("cannot copy " + inWords[1] + " to " + inWords[2] + ": " + reason);
  return true;
}

bool InstallerScript::DoRegView(const std::vector<std::string>& inWords) {
  if (inWords.size() != 2 || (inWords[1] != "32" && inWords[1] != "64")) return Fail("regview takes 32 or 64");
  mView = inWords[1] == "32" ? registry::View::Bits32 : registry::View::Bits64;
  return true;
}

bool InstallerScript::DoRegWrite(const std::vector<std::string>& inWords) {
  if (inWords.size() != 6) return Fail("regwrite takes a root, a key, a name, a type and a value");
  registry::HKEY root = nullptr;
  if (inWords[1] == "HKLM") root = registry::HKEY_LOCAL_MACHINE;
  if (inWords[1] == "HKCU") root = registry::HKEY_CURRENT_USER;
  if (!root) return Fail("unknown root " + inWords[1]);
  uint32_t type = 0;
  std::string data;
  const std::u16string text = registry::ToUtf16(inWords[5]);
  if (inWords[4] == "sz" || inWords[4] == "expand") {
    type = inWords[4] == "sz" ? registry::REG_SZ : registry::REG_EXPAND_SZ;
    data.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
  } else if (inWords[4] == "dword") {
    long long value = 0;
    if (!ParseNumber(inWords[5], 0, 0xFFFFFFFFll, value)) return Fail("bad dword " + inWords[5]);
    const uint32_t word = uint32_t(value);
    type = registry::REG_DWORD;
    data.assign(reinterpret_cast<const char*>(&word), 4);
  } else {
    return Fail("unknown type " + inWords[4]);
  }
  registry::REGSAM access = registry::KEY_SET_VALUE;
  if (mView) access |= *mView == registry::View::Bits32 ? registry::KEY_WOW64_32KEY : registry::KEY_WOW64_64KEY;
  registry::HKEY key = nullptr;
  registry::LSTATUS status = registry::RegCreateKeyEx(root, registry::ToUtf16(inWords[2]), {}, 0, access, &key, nullptr);
  if (status == registry::ERROR_SUCCESS) {
    status = registry::RegSetValueEx(key, registry::ToUtf16(inWords[3]), type, data.data(), uint32_t(data.size()));
    registry::RegCloseKey(key);
  }
  if (status != registry::ERROR_SUCCESS)
    return Fail("cannot write " + inWords[2] + "\\" + inWords[3] + ": error " + std::to_string(status));
  return true;
}

bool InstallerScript::DoExec(const std::vector<std::string>& inWords) {
  const bool check = inWords.size() >= 4 && inWords[inWords.size() - 2] == "->";
  const size_t end = check ? inWords.size() - 2 : inWords.size();
  if (end < 2) return Fail("exec takes a command line and an optional exit code");
  long long expected = 0;
  if (check && !ParseNumber(inWords.back(), -0x80000000ll, 0xFFFFFFFFll, expected)) return Fail("bad exit code");
  session::StartRequest request;
  // One word is a whole command line; several are the program and its arguments.
  request.mCommandLine = end == 2 ? inWords[1]
                                  : session::JoinCommandLine(std::vector<std::string>(inWords.begin() + 1, inWords.begin() + long(end)));
  session::StartedProcess process;
  if (const uint32_t error = session::StartProcess(request, process))
    return Fail("cannot start " + inWords[1] + ": error " + std::to_string(error));
  uint32_t code = session::kStillActive;
  while (session::GetExitCodeProcess(process, code) == 0 && code == session::kStillActive)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  mOutput << "exec: " << int32_t(code) << "\n";
  if (check && int32_t(code) != int32_t(expected))
    return Fail(inWords[1] + " ended with " + std::to_string(int32_t(code)));
  return true;
}

}  // namespace platform::nsis
