// The deinterlace settings of three outside DVD video decoders, which take their mode from their
// own registry values rather than from the graph (kinds 2, 3 and 4 of the DirectShow source). All
// values are DWORDs in the 32-bit registry view; "user" is the console user's hive while a
// registry impersonator is active, else the current user.
#pragma once

#include "vek/MBString.h"

namespace lumora {

// The file name of a loaded module (the empty name: the running program) without its folder;
// empty when there is none.
vek::MBString GetExecutableFileName(const vek::MBString& inModuleName);

// The stored value, -1 when there is none.
int GetCyberLinkDeinterlaceMode();
int GetInterVideoDeinterlaceMode();
int GetNeroDeinterlaceMode();

// Write the value to every place of the decoder; a negative value writes nothing.
void SetCyberLinkDeinterlaceMode(int inMode);
void SetInterVideoDeinterlaceMode(int inMode);
void SetNeroDeinterlaceMode(int inMode);

// The value each decoder (2, 3 or 4) wants for a deinterlace kind of the DirectShow source; -1 for
// another decoder.
int GetDecoderDeinterlaceValue(int inDecoder, int inDeinterlaceKind);

// What every place held before the source changed it, -1 where there was no value. Restoring puts
// each place back on its own and deletes the values that did not exist, so the one place that
// was read does not spill over the others.
struct DecoderDeinterlaceSettings {
  int mCyberLinkUser = -1;
  int mInterVideoMachine = -1;
  int mInterVideoUser = -1;
  int mInterVideoUserProgram = -1;
  int mNeroUser = -1;
};

DecoderDeinterlaceSettings SaveDecoderDeinterlaceSettings();
void RestoreDecoderDeinterlaceSettings(const DecoderDeinterlaceSettings& inSaved);

}  // namespace lumora
