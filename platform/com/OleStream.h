// Saving an object into a stream with its class id in front, and making it again from there
// (OleSaveToStream, OleLoadFromStream, WriteClassStm, ReadClassStm). Loading creates the class
// through the in-process class table, so only registered classes come back.
#pragma once

#include "platform/com/StreamInterfaces.h"

namespace platform::com {

HRESULT WriteClassStm(IStream* inStream, REFCLSID inClsid);
// STG_E_READFAULT when fewer than 16 bytes are left.
HRESULT ReadClassStm(IStream* inStream, CLSID* outClsid);

// A null object writes the null class id only.
HRESULT OleSaveToStream(IPersistStream* inObject, IStream* inStream);
// The class id, then a new instance of it that loads the rest; the null class id gives
// REGDB_E_CLASSNOTREG.
HRESULT OleLoadFromStream(IStream* inStream, REFIID inIid, void** outObject);

}  // namespace platform::com
