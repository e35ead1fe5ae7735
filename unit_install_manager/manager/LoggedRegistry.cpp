#include "LoggedRegistry.h"

#include "RemovalLog.h"
#include "vek/Registry.h"

namespace vek {

namespace {

bool IsDeletionScope(int inScope) { return inScope >= 0 && inScope <= 5; }

const char* StatusText(bool inDone, bool inExisted) {
  if (inDone) return "Done";
  return inExisted ? "Not done" : "Doesn't exist";
}

bool DeleteKeyLogged(int inScope, const MBString& inKey, int inView, const char* inOperation) {
  bool existed = true;
  const bool done = RegistryDeleteKeyTree(inScope, inKey, inView, &existed);
  RemovalLog::Get().Printf("%s: %s [%s\\%s]\n", StatusText(done, existed), inOperation,
                           RegistryScopeLogName(inScope), inKey.ToUTF8().c_str());
  return done;
}

}  // namespace

const char* RegistryScopeLogName(int inScope) {
  switch (inScope) {
    case 0: return "HKCU";
    case 1:
    case 3: return "HKLM";
    case 2: return "HKCU-LM";
    case 4: return "HKCR";
    case 5: return "HKU";
    default: return "ERROR!!";
  }
}

bool DeleteRegKeyLogged(int inScope, const MBString& inKey) {
  return DeleteKeyLogged(inScope, inKey, kRegistryView32, "DeleteRegKey");
}

bool DeleteRegKey64Logged(int inScope, const MBString& inKey) {
  return DeleteKeyLogged(inScope, inKey, kRegistryView64, "DeleteRegKey64");
}

bool DeleteRegValueLogged(int inScope, const MBString& inKey, const MBString& inValueName) {
  // A refused scope reaches no root at all: it counts as a key that did not open.
  const bool valid = IsDeletionScope(inScope);
  const bool existed = !valid || RegistryGetValueSize(inKey, inValueName, inScope, kRegistryView32) >= 0;
  const bool done = valid && RegistryDeleteValue(inKey, inValueName, inScope, kRegistryView32);
  RemovalLog::Get().Printf("%s: DeleteRegValue [%s\\%s] %s\n", StatusText(done, existed),
                           RegistryScopeLogName(inScope), inKey.ToUTF8().c_str(), inValueName.ToUTF8().c_str());
  return done;
}

bool WriteRegStrLogged(const MBString& inKey, const MBString& inValueName, const MBString& inText) {
  const bool done = RegistryWriteString(3, inKey + MBString(u'\\') + inValueName, inText, kRegistryView32);
  RemovalLog::Get().Printf("%s: WriteRegStr [HKLM\\%s]%s = %s\n", done ? "Done" : "Not done",
                           inKey.ToUTF8().c_str(), inValueName.ToUTF8().c_str(), inText.ToUTF8().c_str());
  return done;
}

}  // namespace vek
