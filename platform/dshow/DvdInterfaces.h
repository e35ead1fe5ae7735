// The DVD navigator's control and information interfaces, as far as a graph's owner uses them to
// set a disc up. There is no DVD navigator here; filters that answer these are written by tests.
#pragma once

#include "platform/com/IUnknown.h"

namespace platform::dshow {

using namespace platform::com;

enum DVD_OPTION_FLAG : int32_t {
  DVD_ResetOnStop = 1,
  DVD_NotifyParentalLevelChange = 2,
  DVD_HMSF_TimeCodeEvents = 3,
};

class IDvdControl2 : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("33BC7430-EEC0-11D2-8201-00A0C9D74842");
  virtual HRESULT SetOption(DVD_OPTION_FLAG inFlag, BOOL inState) = 0;
  // A null folder lets the navigator look for a disc itself.
  virtual HRESULT SetDVDDirectory(LPCOLESTR inFolder) = 0;
};

class IDvdInfo2 : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("34151510-EEC0-11D2-8201-00A0C9D74842");
  // The folder in use, at most inSize wide characters with the terminator.
  virtual HRESULT GetDVDDirectory(LPOLESTR outFolder, ULONG inSize, ULONG* outActualSize) = 0;
  // A null path: the disc in use.
  virtual HRESULT GetDiscID(LPCOLESTR inPath, ULONGLONG* outDiscId) = 0;
};

}  // namespace platform::dshow
