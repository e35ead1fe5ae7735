// The audio device the audio renderer plays on. VEK_AUDIO_OUTPUT chooses: "null" means no device
// (as on a machine without sound); "silent" a device that plays nothing at the pace of the clock
// (for tests of the audio path on such machines); anything else the automatic audio sink, which
// must find a real device.
#pragma once

#include "platform/gst/GstRuntime.h"
#include "platform/mf/MfTypes.h"

namespace platform::mf {

// The device's sink element, open (ready); MF_E_NO_AUDIO_PLAYBACK_DEVICE when there is none.
HRESULT OpenAudioOutput(gst::ElementPtr& outSink);

}  // namespace platform::mf
