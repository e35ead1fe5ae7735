#include "unit_webcam_service/win/DecoderDeinterlace.h"

#include "platform/registry/Registry.h"
#include "vek/FileUtilities.h"
#include "vek/Path.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

namespace lumora {
namespace {

namespace reg = platform::registry;

const char kCyberLinkKey[] = "SOFTWARE\\Cyberlink\\Common\\CLVSD\\";
const char kCyberLinkValue[] = "UIVMode";
const char kInterVideoKey[] = "SOFTWARE\\InterVideo\\Common\\VideoDec";
const char kInterVideoValue[] = "BOBWEAVE";
const char kNeroPath[] = "Software\\Nero\\Nero 9\\Nero ShowTime Essentials\\Settings\\VideoMode";

// Values written per decoder: for deinterlace kinds 1 and 2, and for every other kind.
struct DecoderValues {
  int decoder;
  int forBob;
  int forOther;
};
constexpr DecoderValues kDecoderValues[] = {
    {2, 65540, 65537},  // CyberLink "UIVMode"
    {3, 2, 0},          // InterVideo "BOBWEAVE"
    {4, 0, 1},          // Nero "VideoMode"
};

// The running program does not change; finding its file walks every loaded module.
vek::MBString ProgramBaseName() {
  static const vek::MBString name = vek::Path(GetExecutableFileName(vek::MBString())).GetParts(vek::kPathBaseName);
  return name;
}

vek::MBString CyberLinkKey() { return vek::MBString(kCyberLinkKey) + ProgramBaseName(); }
vek::MBString InterVideoProgramKey() { return vek::MBString(kInterVideoKey) + "\\" + ProgramBaseName(); }

void SplitNeroPath(vek::MBString& outKey, vek::MBString& outValue) {
  const vek::MBString path(kNeroPath);
  const int last = path.ReverseFind(vek::MBString("\\"));
  outKey = path.Mid(0, size_t(last));
  outValue = path.Mid(size_t(last) + 1);
}

int Read(int inScope, const vek::MBString& inKey, const char* inValue) {
  return vek::RegistryRead(inScope, inKey, vek::MBString(inValue), vek::kRegistryView32).AsInt(-1);
}

void Write(int inScope, const vek::MBString& inKey, const char* inValue, int inMode) {
  vek::RegistryWriteValue(inScope, inKey, vek::MBString(inValue), vek::Variant(inMode), false, vek::kRegistryView32);
}

// Puts one place back: the saved value, or no value when there was none.
void Restore(int inScope, const vek::MBString& inKey, const char* inValue, int inSaved) {
  if (inSaved >= 0) {
    Write(inScope, inKey, inValue, inSaved);
    return;
  }
  const reg::HKEY root = inScope == vek::kRegistryMachine ? reg::HKEY_LOCAL_MACHINE : vek::CurrentUserRoot();
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyEx(root, inKey.GetWide(), 0, reg::KEY_SET_VALUE | vek::RegistryAccessFlags(vek::kRegistryView32),
                        &key) != reg::ERROR_SUCCESS) {
    return;
  }
  reg::RegDeleteValue(key, vek::MBString(inValue).GetWide());
  reg::RegCloseKey(key);
}

}  // namespace

vek::MBString GetExecutableFileName(const vek::MBString& inModuleName) {
  const vek::MBString path = vek::GetModuleFileName(inModuleName);
  if (path.IsEmpty()) return vek::MBString();
  const std::u16string& wide = path.GetWide();
  const size_t last = wide.find_last_of(u"\\/");
  return last == std::u16string::npos ? path : vek::MBString(wide.substr(last + 1));
}

int GetCyberLinkDeinterlaceMode() { return Read(vek::kRegistryCurrentUser, CyberLinkKey(), kCyberLinkValue); }

int GetInterVideoDeinterlaceMode() {
  const int own = Read(vek::kRegistryCurrentUser, InterVideoProgramKey(), kInterVideoValue);
  if (own >= 0) return own;
  return Read(vek::kRegistryUserThenMachine, vek::MBString(kInterVideoKey), kInterVideoValue);
}

int GetNeroDeinterlaceMode() {
  vek::MBString key, value;
  SplitNeroPath(key, value);
  return vek::RegistryRead(vek::kRegistryCurrentUser, key, value, vek::kRegistryView32).AsInt(-1);
}

void SetCyberLinkDeinterlaceMode(int inMode) {
  if (inMode < 0) return;
  Write(vek::kRegistryCurrentUser, CyberLinkKey(), kCyberLinkValue, inMode);
}

void SetInterVideoDeinterlaceMode(int inMode) {
  if (inMode < 0) return;
  // Each write stands alone: the machine hive may refuse this program.
  Write(vek::kRegistryMachine, vek::MBString(kInterVideoKey), kInterVideoValue, inMode);
  Write(vek::kRegistryCurrentUser, vek::MBString(kInterVideoKey), kInterVideoValue, inMode);
  Write(vek::kRegistryCurrentUser, InterVideoProgramKey(), kInterVideoValue, inMode);
}

void SetNeroDeinterlaceMode(int inMode) {
  if (inMode < 0) return;
  vek::MBString key, value;
  SplitNeroPath(key, value);
  vek::RegistryWriteValue(vek::kRegistryCurrentUser, key, value, vek::Variant(inMode), false, vek::kRegistryView32);
}

int GetDecoderDeinterlaceValue(int inDecoder, int inDeinterlaceKind) {
  for (const DecoderValues& values : kDecoderValues) {
    if (values.decoder == inDecoder) {
      return inDeinterlaceKind == 1 || inDeinterlaceKind == 2 ? values.forBob : values.forOther;
    }
  }
  return -1;
}

DecoderDeinterlaceSettings SaveDecoderDeinterlaceSettings() {
  DecoderDeinterlaceSettings saved;
  saved.mCyberLinkUser = GetCyberLinkDeinterlaceMode();
  saved.mInterVideoMachine = Read(vek::kRegistryMachine, vek::MBString(kInterVideoKey), kInterVideoValue);
  saved.mInterVideoUser = Read(vek::kRegistryCurrentUser, vek::MBString(kInterVideoKey), kInterVideoValue);
  saved.mInterVideoUserProgram = Read(vek::kRegistryCurrentUser, InterVideoProgramKey(), kInterVideoValue);
  saved.mNeroUser = GetNeroDeinterlaceMode();
  return saved;
}

void RestoreDecoderDeinterlaceSettings(const DecoderDeinterlaceSettings& inSaved) {
  Restore(vek::kRegistryCurrentUser, CyberLinkKey(), kCyberLinkValue, inSaved.mCyberLinkUser);
  Restore(vek::kRegistryMachine, vek::MBString(kInterVideoKey), kInterVideoValue, inSaved.mInterVideoMachine);
  Restore(vek::kRegistryCurrentUser, vek::MBString(kInterVideoKey), kInterVideoValue, inSaved.mInterVideoUser);
  Restore(vek::kRegistryCurrentUser, InterVideoProgramKey(), kInterVideoValue, inSaved.mInterVideoUserProgram);
  vek::MBString key, value;
  SplitNeroPath(key, value);
  const std::string name = value.ToUTF8();
  Restore(vek::kRegistryCurrentUser, key, name.c_str(), inSaved.mNeroUser);
}

}  // namespace lumora
