#include "platform/ks/KsSections.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"

namespace platform::ks {

namespace {

constexpr uint32_t kSectionMagic = 0x53454354;  // "SECT"

struct SectionObject {
  uint32_t magic = kSectionMagic;
  sync::Handle handle;
  bool writable = false;
};

struct State {
  std::mutex mutex;
  std::map<void*, std::unique_ptr<sync::SectionView>> views;
  long handles = 0;
};

State& TheState() {
  static State* state = new State;
  return *state;
}

std::atomic<bool> gOpensFail{false};

bool ToNarrow(const UNICODE_STRING& inName, std::string& outName) {
  outName.clear();
  for (USHORT i = 0; i < inName.Length / 2; ++i) {
    char16_t c = inName.Buffer[i];
    if (c == 0 || c > 0x7F) return false;  // section names of this system are ASCII
    outName.push_back(static_cast<char>(c));
  }
  return !outName.empty();
}

}  // namespace

void SetSectionOpensFail(bool inFail) { gOpensFail.store(inFail); }

long OpenSectionHandles() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return state.handles;
}

long MappedSectionViews() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return static_cast<long>(state.views.size());
}

NTSTATUS ZwOpenSection(HANDLE* outSection, ACCESS_MASK inAccess, POBJECT_ATTRIBUTES inAttributes) {
  if (outSection == nullptr || inAttributes == nullptr || inAttributes->ObjectName == nullptr ||
      inAttributes->ObjectName->Buffer == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  *outSection = nullptr;
  std::string name;
  if (!ToNarrow(*inAttributes->ObjectName, name)) return STATUS_OBJECT_NAME_INVALID;
  if (gOpensFail.load()) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto section = std::make_unique<SectionObject>();
  section->writable = (inAccess & SECTION_MAP_WRITE) != 0;
  uint32_t error = sync::OpenSection(section->handle, name,
                                     section->writable ? sync::SectionAccess::ReadWrite : sync::SectionAccess::Read);
  if (error == sync::kErrorFileNotFound) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (error == sync::kErrorAccessDenied) return STATUS_ACCESS_DENIED;
  if (error == sync::kErrorInvalidName || error == sync::kErrorFilenameExcedRange) return STATUS_OBJECT_NAME_INVALID;
  if (error != sync::kSuccess) return STATUS_UNSUCCESSFUL;
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  ++state.handles;
  *outSection = section.release();
  return STATUS_SUCCESS;
}

NTSTATUS ZwMapViewOfSection(HANDLE inSection, HANDLE inProcess, PVOID* ioBaseAddress, ULONG_PTR inZeroBits,
                            SIZE_T inCommitSize, int64_t* inOffset, SIZE_T* ioViewSize, SECTION_INHERIT inInherit,
                            ULONG inAllocationType, ULONG inProtect) {
  auto* section = static_cast<SectionObject*>(inSection);
  if (section == nullptr || section->magic != kSectionMagic) return STATUS_INVALID_HANDLE;
  if (inProcess != ZwCurrentProcess()) return STATUS_INVALID_HANDLE;
  if (ioBaseAddress == nullptr || ioViewSize == nullptr) return STATUS_INVALID_PARAMETER;
  int64_t offset = inOffset != nullptr ? *inOffset : 0;
  if (offset < 0) return STATUS_INVALID_PARAMETER;
  bool write = inProtect == PAGE_READWRITE;
  if (write && !section->writable) return STATUS_ACCESS_DENIED;
  uint64_t size = 0;
  if (sync::GetSectionSize(section->handle, size) != sync::kSuccess) return STATUS_UNSUCCESSFUL;
  if (static_cast<uint64_t>(offset) > size || *ioViewSize > size - static_cast<uint64_t>(offset)) {
    return STATUS_INVALID_VIEW_SIZE;
  }
  auto view = std::make_unique<sync::SectionView>();
  if (view->Map(section->handle, write ? sync::SectionAccess::ReadWrite : sync::SectionAccess::Read,
                static_cast<uint64_t>(offset), *ioViewSize) != sync::kSuccess) {
    return STATUS_INVALID_VIEW_SIZE;
  }
  *ioBaseAddress = view->Data();
  *ioViewSize = view->Size();
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.views[view->Data()] = std::move(view);
  return STATUS_SUCCESS;
}

NTSTATUS ZwUnmapViewOfSection(HANDLE inProcess, PVOID inBaseAddress) {
  if (inProcess != ZwCurrentProcess()) return STATUS_INVALID_HANDLE;
  std::unique_ptr<sync::SectionView> view;
  {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    auto it = state.views.find(inBaseAddress);
    if (it == state.views.end()) return STATUS_INVALID_PARAMETER;  // not a view's base
    view = std::move(it->second);
    state.views.erase(it);
  }
  return STATUS_SUCCESS;  // the view unmaps as it goes
}

bool SectionStillNamed(HANDLE inSection) {
  auto* section = static_cast<SectionObject*>(inSection);
  return section != nullptr && section->magic == kSectionMagic && sync::SectionStillNamed(section->handle);
}

NTSTATUS ZwClose(HANDLE inHandle) {
  auto* section = static_cast<SectionObject*>(inHandle);
  if (section == nullptr || section->magic != kSectionMagic) return STATUS_INVALID_HANDLE;
  section->magic = 0;
  delete section;
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  --state.handles;
  return STATUS_SUCCESS;
}

}  // namespace platform::ks
