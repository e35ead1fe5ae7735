// Property interfaces of outside DVD decoders that a graph configuration may name. Only the slots
// the source calls are fixed; what the decoders do with the values is their own.
#pragma once

#include "platform/com/IUnknown.h"

namespace lumora {

// The stereo interface of an outside decoder; only its presence is asked.
inline constexpr platform::com::IID kDecoderStereoInterface = platform::com::MakeGuid("9852A670-F845-491B-9BE6-EBD841B8A613");

// A DVD video decoder's input switch: its first slot says whether the input is a DVD.
class IDecoderDVDInput : public platform::com::IUnknown {
public:
  static constexpr platform::com::IID kIid = platform::com::MakeGuid("0ABEAA65-0317-47B9-AE1D-D9EA905AFD25");
  virtual platform::com::HRESULT SetDVDInput(platform::com::BOOL inIsDVD) = 0;
};

// A DVD audio decoder's properties: the second slot takes the output setting, the fourth the
// dynamic range compression level (1 to 3).
class IAudioDecoderProperties : public platform::com::IUnknown {
public:
  static constexpr platform::com::IID kIid = platform::com::MakeGuid("509C4002-13C5-11D5-8F2A-0080C84E9C39");
  virtual platform::com::HRESULT GetOutput(platform::com::DWORD* outValue) = 0;
  virtual platform::com::HRESULT SetOutput(platform::com::DWORD inValue) = 0;
  virtual platform::com::HRESULT GetCompression(platform::com::DWORD* outValue) = 0;
  virtual platform::com::HRESULT SetCompression(platform::com::DWORD inValue) = 0;
};

// The outside audio decoder whose Dolby streams go to the two below instead.
inline constexpr platform::com::CLSID kReplacedAudioDecoderClsid =
    platform::com::MakeGuid("E1F1A0B8-BEEE-490D-BA7C-066C40B5E2B9");
inline constexpr platform::com::CLSID kAudioDecoderClsid = platform::com::MakeGuid("C63B8CDE-8CBC-11DE-B0F4-717056D89593");
inline constexpr platform::com::CLSID kAudioDecoderDRCClsid =
    platform::com::MakeGuid("9BC1B780-85E3-11D2-98D0-0080C84E9C39");

}  // namespace lumora
