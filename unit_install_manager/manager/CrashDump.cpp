#include "CrashDump.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace vek {

namespace {

constexpr char kDumpPath[] = "C:\\MiniDump.dmp";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kMaxFrames = 64;
constexpr int kMaxModules = 256;
constexpr size_t kMaxPath = 512;

char gDumpPath[4096];
alignas(16) char gAlternateStack[64 * 1024];

// Text built without the allocator or stdio, for use in the handler.
class Line {
public:
  Line& Text(const char* inText) {
    while (*inText && mLength < sizeof mBuffer) mBuffer[mLength++] = *inText++;
    return *this;
  }
  Line& Decimal(unsigned long inValue) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = char('0' + inValue % 10);
      inValue /= 10;
    } while (inValue && count < 24);
    while (count && mLength < sizeof mBuffer) mBuffer[mLength++] = digits[--count];
    return *this;
  }
  Line& Hex(unsigned long inValue) {
    Text("0x");
    for (int shift = 60; shift >= 0; shift -= 4) {
      if (mLength < sizeof mBuffer) mBuffer[mLength++] = "0123456789abcdef"[(inValue >> shift) & 0xF];
    }
    return *this;
  }
  bool WriteTo(int inFd) {
    size_t done = 0;
    while (done < mLength) {
      const ssize_t wrote = ::write(inFd, mBuffer + done, mLength - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += size_t(wrote);
    }
    mLength = 0;
    return true;
  }

private:
  char mBuffer[1024];
  size_t mLength = 0;
};

struct Mapping {
  unsigned long mStart = 0;
  unsigned long mEnd = 0;
  const char* mPath = nullptr;  // null for an anonymous mapping
  const char* mLine = nullptr;
  size_t mLineLength = 0;
};

unsigned long ParseHex(const char*& ioText) {
  unsigned long value = 0;
  for (;; ++ioText) {
    const char c = *ioText;
    if (c >= '0' && c <= '9') value = value * 16 + unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') value = value * 16 + unsigned(c - 'a' + 10);
    else break;
  }
  return value;
}

// The process's mappings as /proc/self/maps lists them, read once into a fixed buffer (a list
// longer than the buffer is cut at its last whole line).
char gMaps[512 * 1024];
size_t gMapsLength = 0;

void ReadMappings() {
  gMapsLength = 0;
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  for (;;) {
    const ssize_t got = ::read(maps, gMaps + gMapsLength, sizeof gMaps - 1 - gMapsLength);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    gMapsLength += size_t(got);
  }
  ::close(maps);
  while (gMapsLength && gMaps[gMapsLength - 1] != '\n') --gMapsLength;
}

// Calls inVisit for each mapping, its path ended with a 0 in place of the line end.
template <typename Visit>
void ForEachMapping(Visit inVisit) {
  size_t start = 0;
  while (start < gMapsLength) {
    size_t end = start;
    while (end < gMapsLength && gMaps[end] != '\n' && gMaps[end] != 0) ++end;
    Mapping mapping;
    const char* text = gMaps + start;
    mapping.mStart = ParseHex(text);
    if (*text == '-') ++text;
    mapping.mEnd = ParseHex(text);
    mapping.mLine = gMaps + start;
    mapping.mLineLength = end - start;
    for (const char* p = gMaps + start; p < gMaps + end; ++p) {
      if (*p == '[') break;
      if (*p == '/') {
        mapping.mPath = p;
        break;
      }
    }
    gMaps[end] = 0;
    inVisit(mapping);
    gMaps[end] = '\n';
    start = end + 1;
  }
}

bool SamePath(const char* inA, const char* inB) { return std::strcmp(inA, inB) == 0; }

void CopyPath(char* outPath, const char* inPath) {
  size_t i = 0;
  for (; inPath[i] && i + 1 < kMaxPath; ++i) outPath[i] = inPath[i];
  outPath[i] = 0;
}

void WriteRegisters(Line& ioLine, int inFd, const void* inContext) {
#if defined(__x86_64__)
  const auto* context = static_cast<const ucontext_t*>(inContext);
  static const struct {
    const char* mName;
    int mIndex;
  } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                    {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                    {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                    {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  for (const auto& reg : kRegisters)
    ioLine.Text(reg.mName).Text(" ").Hex(static_cast<unsigned long>(context->uc_mcontext.gregs[reg.mIndex])).Text("\n");
#elif defined(__aarch64__)
  const auto* context = static_cast<const ucontext_t*>(inContext);
  for (int i = 0; i < 31; ++i) ioLine.Text("x").Decimal(unsigned(i)).Text(" ").Hex(context->uc_mcontext.regs[i]).Text("\n");
  ioLine.Text("sp ").Hex(context->uc_mcontext.sp).Text("\npc ").Hex(context->uc_mcontext.pc).Text("\n");
#else
  (void)inContext;
  ioLine.Text("(registers not recorded on this machine)\n");
#endif
  ioLine.WriteTo(inFd);
}

void WriteCrashDump(int inSignal, const siginfo_t* inInfo, const void* inContext) {
  Line out;
  ::unlink(gDumpPath);
  const int fd = ::open(gDumpPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    out.Text("CreateFile failed. Error: ").Decimal(platform::fs::Win32ErrorFromErrno(errno)).Text(" \n").WriteTo(1);
    return;
  }
  Line dump;
  bool ok = dump.Text("Signal: ").Decimal(unsigned(inSignal)).Text("\nAddress: ")
                .Hex(reinterpret_cast<unsigned long>(inInfo ? inInfo->si_addr : nullptr))
                .Text("\nProcess: ").Decimal(unsigned(::getpid()))
                .Text("\nThread: ").Decimal(unsigned(::syscall(SYS_gettid)))
                .Text("\n\nRegisters:\n").WriteTo(fd);
  WriteRegisters(dump, fd, inContext);

  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  ok = dump.Text("\nBacktrace:\n").WriteTo(fd) && ok;
  ::backtrace_symbols_fd(frames, count, fd);

  // The libraries the backtrace runs through keep their mappings; the others are left out.
  ReadMappings();
  static char referenced[kMaxModules][kMaxPath];
  static char excluded[kMaxModules][kMaxPath];
  int referencedCount = 0;
  int excludedCount = 0;
  ForEachMapping([&](const Mapping& inMapping) {
    if (!inMapping.mPath || referencedCount >= kMaxModules) return;
    for (int i = 0; i < count; ++i) {
      const auto address = reinterpret_cast<unsigned long>(frames[i]);
      if (address < inMapping.mStart || address >= inMapping.mEnd) continue;
      bool known = false;
      for (int k = 0; k < referencedCount && !known; ++k) known = SamePath(referenced[k], inMapping.mPath);
      if (!known) CopyPath(referenced[referencedCount++], inMapping.mPath);
      break;
    }
  });
  ok = dump.Text("\nMappings:\n").WriteTo(fd) && ok;
  ForEachMapping([&](const Mapping& inMapping) {
    if (inMapping.mPath) {
      bool kept = false;
      for (int k = 0; k < referencedCount && !kept; ++k) kept = SamePath(referenced[k], inMapping.mPath);
      if (!kept) {
        bool told = false;
        for (int k = 0; k < excludedCount && !told; ++k) told = SamePath(excluded[k], inMapping.mPath);
        if (!told) {
          out.Text("Excluding module: ").Text(inMapping.mPath).Text(" \n").WriteTo(1);
          if (excludedCount < kMaxModules) CopyPath(excluded[excludedCount++], inMapping.mPath);
        }
        return;
      }
    }
    size_t done = 0;
    while (done < inMapping.mLineLength) {
      const ssize_t wrote = ::write(fd, inMapping.mLine + done, inMapping.mLineLength - done);
      if (wrote <= 0) {
        ok = false;
        return;
      }
      done += size_t(wrote);
    }
    ok = ::write(fd, "\n", 1) == 1 && ok;
  });
  if (ok) {
    out.Text("Minidump created.\n").WriteTo(1);
  } else {
    out.Text("MiniDumpWriteDump failed. Error: ").Decimal(platform::fs::Win32ErrorFromErrno(errno)).Text(" \n").WriteTo(1);
  }
  ::close(fd);
}

void OnCrash(int inSignal, siginfo_t* inInfo, void* inContext) {
  WriteCrashDump(inSignal, inInfo, inContext);
  ::_exit(-1 & 0xFF);
}

}  // namespace

void InstallCrashGuard() {
  const std::string native = platform::fs::ToNativePath(kDumpPath);
  if (native.empty() || native.size() >= sizeof gDumpPath) return;
  std::memcpy(gDumpPath, native.c_str(), native.size() + 1);
  // backtrace loads its unwinder on first use, which a handler must not do.
  void* frame[1];
  ::backtrace(frame, 1);
  stack_t stack{};
  stack.ss_sp = gAlternateStack;
  stack.ss_size = sizeof gAlternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = &OnCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace vek
