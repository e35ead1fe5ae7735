#include "platform/fs/Modules.h"

#include "platform/wintypes/HResult.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <vector>

namespace platform::fs {
namespace {

struct ModuleRecord {
  HMODULE handle = nullptr;
  std::string path;  // native
  bool isExecutable = false;
};

std::string ExecutableFile() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

// The lowest mapped address of a module: the same address dladdr reports as its base.
HMODULE BaseOf(const dl_phdr_info* inInfo) {
  ElfW(Addr) lowest = ~static_cast<ElfW(Addr)>(0);
  for (int i = 0; i < inInfo->dlpi_phnum; ++i)
    if (inInfo->dlpi_phdr[i].p_type == PT_LOAD && inInfo->dlpi_phdr[i].p_vaddr < lowest)
      lowest = inInfo->dlpi_phdr[i].p_vaddr;
  if (lowest == ~static_cast<ElfW(Addr)>(0)) return nullptr;
  const ElfW(Addr) page = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
  return reinterpret_cast<HMODULE>((inInfo->dlpi_addr + lowest) & ~(page - 1));
}

std::vector<ModuleRecord> LoadedModules() {
  std::vector<ModuleRecord> modules;
  ::dl_iterate_phdr(
      [](dl_phdr_info* inInfo, size_t, void* inData) {
        auto* list = static_cast<std::vector<ModuleRecord>*>(inData);
        ModuleRecord record;
        record.handle = BaseOf(inInfo);
        const char* name = inInfo->dlpi_name;
        record.isExecutable = list->empty();  // the executable comes first
        if (record.isExecutable) {
          record.path = ExecutableFile();
        } else if (name && *name) {
          char resolved[PATH_MAX];
          record.path = ::realpath(name, resolved) ? resolved : name;
        }
        if (record.handle && !record.path.empty()) list->push_back(std::move(record));
        else if (record.isExecutable) list->push_back(std::move(record));
        return 0;
      },
      &modules);
  return modules;
}

std::string Lower(std::string_view inText) {
  std::string out(inText);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool MatchesName(const ModuleRecord& inModule, std::string_view inName) {
  if (inModule.path.empty()) return false;
  if (inName.find_first_of("\\/") != std::string_view::npos)
    return Lower(ToNativePath(inName)) == Lower(inModule.path);
  const size_t slash = inModule.path.rfind('/');
  const std::string_view file = std::string_view(inModule.path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (Lower(file) == Lower(inName)) return true;
  return BareModuleName(file) == BareModuleName(inName);
}

}  // namespace

HMODULE ModuleOfAddress(const void* inAddress) {
  Dl_info info{};
  if (!inAddress || ::dladdr(inAddress, &info) == 0) {
    SetLastError(com::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return info.dli_fbase;
}

HMODULE ModuleByName(std::string_view inName) {
  const std::vector<ModuleRecord> modules = LoadedModules();
  if (inName.empty()) return modules.empty() ? nullptr : modules.front().handle;
  for (const ModuleRecord& module : modules)
    if (MatchesName(module, inName)) return module.handle;
  SetLastError(com::ERROR_NOT_FOUND);
  return nullptr;
}

HMODULE ExecutableModule() { return ModuleByName({}); }

std::string ModuleFileName(HMODULE inModule, size_t inMaxUnits) {
  std::string path;
  if (!inModule) {
    path = ExecutableFile();
  } else {
    for (const ModuleRecord& module : LoadedModules())
      if (module.handle == inModule) {
        path = module.path;
        break;
      }
  }
  if (path.empty()) {
    SetLastError(com::ERROR_NOT_FOUND);
    return {};
  }
  std::string windows = ToWindowsPath(path);
  if (Utf16Length(windows) + 1 > inMaxUnits) {
    SetLastError(com::ERROR_INSUFFICIENT_BUFFER);
    return {};
  }
  return windows;
}

}  // namespace platform::fs
