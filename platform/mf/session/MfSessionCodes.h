// Result codes of the media session that the core's table does not hold: failures of the audio
// output, of the source resolver and of sinks with a fixed set of streams.
#pragma once

#include "platform/mf/MfTypes.h"

namespace platform::mf {

// No audio device to play on (or audio output switched off).
inline constexpr HRESULT MF_E_NO_AUDIO_PLAYBACK_DEVICE = MakeHResult(0xC00D4E86);
// A media sink whose streams cannot be added or removed.
inline constexpr HRESULT MF_E_STREAMSINKS_FIXED = MakeHResult(0xC00D4A3B);
// A transform asked for the type of a stream that has none yet.
inline constexpr HRESULT MF_E_TRANSFORM_TYPE_NOT_SET = MakeHResult(0xC00D6D60);
// The resolver could not reach the locator's server, or the server refused it.
inline constexpr HRESULT MF_E_NET_UNREACHABLE = MakeHResult(0xC00D4283);

}  // namespace platform::mf
