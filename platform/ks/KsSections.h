// The kernel's section calls a driver makes to read memory another process shared by name (the
// service's frame buffers): open by kernel name ("\BaseNamedObjects\X" is the object the service
// made as "Global\X"), map a read-only view into the current process, unmap, close. Backed by the
// sync layer's named sections.
#pragma once

#include "platform/ks/KsFramework.h"

namespace platform::ks {

using ACCESS_MASK = ULONG;

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;
inline constexpr ACCESS_MASK SECTION_MAP_WRITE = 0x0002;
inline constexpr ACCESS_MASK SECTION_MAP_READ = 0x0004;
inline constexpr ULONG PAGE_READONLY = 0x02;
inline constexpr ULONG PAGE_READWRITE = 0x04;
enum SECTION_INHERIT { ViewShare = 1, ViewUnmap = 2 };

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES outAttributes, PUNICODE_STRING inName, ULONG inAttributes,
                                       HANDLE inRoot, PVOID inSecurity) {
  outAttributes->Length = sizeof(OBJECT_ATTRIBUTES);
  outAttributes->RootDirectory = inRoot;
  outAttributes->ObjectName = inName;
  outAttributes->Attributes = inAttributes;
  outAttributes->SecurityDescriptor = inSecurity;
  outAttributes->SecurityQualityOfService = nullptr;
}

// STATUS_OBJECT_NAME_NOT_FOUND when no such section exists, STATUS_ACCESS_DENIED when it may not
// be opened for that access.
NTSTATUS ZwOpenSection(HANDLE* outSection, ACCESS_MASK inAccess, POBJECT_ATTRIBUTES inAttributes);

// Maps a view from inOffset (null: 0) of *ioViewSize bytes (0: to the end). A view that would
// reach past the section's real size is STATUS_INVALID_VIEW_SIZE; *ioViewSize receives the size
// mapped. Views are read-only unless PAGE_READWRITE is asked of a section opened for writing.
NTSTATUS ZwMapViewOfSection(HANDLE inSection, HANDLE inProcess, PVOID* ioBaseAddress, ULONG_PTR inZeroBits,
                            SIZE_T inCommitSize, int64_t* inOffset, SIZE_T* ioViewSize, SECTION_INHERIT inInherit,
                            ULONG inAllocationType, ULONG inProtect);
NTSTATUS ZwUnmapViewOfSection(HANDLE inProcess, PVOID inBaseAddress);
NTSTATUS ZwClose(HANDLE inHandle);

// Whether the open section is still the object its name opens: here, unlike the kernel, a name can
// move on to a fresh section while a handle is open. A driver that keeps a section open from one
// use to the next checks this before each.
bool SectionStillNamed(HANDLE inSection);

// Test hooks: every open fails with STATUS_OBJECT_NAME_NOT_FOUND while set; counts of section
// handles and views not yet closed.
void SetSectionOpensFail(bool inFail);
long OpenSectionHandles();
long MappedSectionViews();

}  // namespace platform::ks
