#include "platform/dsound/SoundOutput.h"

#include <cstdlib>
#include <cstring>

#include "platform/dsound/AlsaOutput.h"
#include "platform/dsound/NullOutput.h"

namespace platform::dsound {

std::unique_ptr<SoundOutput> MakeSoundOutput(bool inAlsa, const SampleFormat& inFormat) {
  if (!inAlsa) return std::make_unique<NullOutput>(inFormat);
  auto output = std::make_unique<AlsaOutput>(inFormat);
  if (!output->Open()) return nullptr;
  return output;
}

bool NullOutputAsked() {
  const char* output = std::getenv("VEK_AUDIO_OUTPUT");
  return output != nullptr && std::strcmp(output, "null") == 0;
}

}  // namespace platform::dsound
