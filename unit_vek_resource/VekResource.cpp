// libVekResource.so: the family's error and string tables. Loading it builds its tables and records
// its path under HKEY_LOCAL_MACHINE\Software\Vek\Dlls\VekResource (32-bit view), where the family's
// programs find it.
#include "unit_vek_resource/OwnTables.h"
#include "unit_vek_resource/VekResourceExports.h"

#include "vek/LibraryLoader.h"
#include "vek/ResourceTables.h"

#define VEK_RESOURCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The exports answer from the library's own rows and never make it load other libraries' tables.
constexpr bool kOwnRowsOnly = true;

vek::ResourceTables& Tables() { return vek::ResourceTables::Instance(); }

// Runs at load, ahead of the static initialisers of the base library linked into this one, so what
// it calls relies only on objects made on first use. The tables come first, so that a program which
// finds the recorded path can use them; a path that cannot be written is ignored.
__attribute__((constructor)) void LibraryLoaded() {
  vek::RegisterOwnTables();
  vek::RecordLibraryPath(reinterpret_cast<const void*>(&LibraryLoaded));
}

}  // namespace

VEK_RESOURCE_EXPORT int VekGetErrorCount() { return Tables().GetErrorCount(kOwnRowsOnly); }
VEK_RESOURCE_EXPORT uint32_t VekGetErrorCode(int inIndex) { return Tables().GetErrorCodeByIndex(inIndex, kOwnRowsOnly); }
VEK_RESOURCE_EXPORT const char* VekGetErrorString(uint32_t inCode) { return Tables().GetErrorString(inCode, kOwnRowsOnly); }
VEK_RESOURCE_EXPORT const char* VekGetErrorDetails(uint32_t inCode) {
  return Tables().GetErrorDetails(inCode, kOwnRowsOnly);
}
VEK_RESOURCE_EXPORT const char* VekGetErrorName(uint32_t inCode) { return Tables().GetErrorName(inCode, kOwnRowsOnly); }
VEK_RESOURCE_EXPORT uint32_t VekGetErrorStringCode(uint32_t inCode) {
  return Tables().GetErrorStringCode(inCode, kOwnRowsOnly);
}
VEK_RESOURCE_EXPORT uint32_t VekGetErrorDetailsCode(uint32_t inCode) {
  return Tables().GetErrorDetailsCode(inCode, kOwnRowsOnly);
}
VEK_RESOURCE_EXPORT int VekGetStringCount() { return Tables().GetStringCount(kOwnRowsOnly); }
VEK_RESOURCE_EXPORT uint32_t VekGetStringCode(int inIndex) { return Tables().GetStringCodeByIndex(inIndex, kOwnRowsOnly); }
VEK_RESOURCE_EXPORT const char* VekGetString(uint32_t inCode) { return Tables().FindText(inCode, kOwnRowsOnly); }
