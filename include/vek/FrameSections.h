// The named frame buffers the service writes and the driver hands to client applications: the
// service makes a global pool of kFrameSectionCount sections named from kFrameSectionBaseName and
// the index in kFrameSectionDigits decimal digits; a global section's name ends in
// kFrameSectionSuffix, so the kernel names are "\BaseNamedObjects\000_VistaroOutputNNGlobal".
#pragma once

#include <cstdint>
#include <string_view>

namespace lumora {

inline constexpr const char* kFrameSectionBaseName = "000_VistaroOutput";
inline constexpr int32_t kFrameSectionCount = 40;
inline constexpr int32_t kFrameSectionDigits = 2;
inline constexpr const char* kFrameSectionSuffix = "Global";
// How the names of the global frame sections begin, as the service creates them: the driver's
// host and the next service remove those a crashed service left.
inline constexpr const char* kFrameSectionNamePrefix = "Global\\000_VistaroOutput";
static_assert(std::string_view(kFrameSectionNamePrefix).substr(7) == kFrameSectionBaseName &&
              std::string_view(kFrameSectionNamePrefix).starts_with("Global\\"));

// Whether a kernel section name is one of the frame buffers: "\BaseNamedObjects\", the base
// name, two decimal digits, the suffix, exactly.
bool IsFrameSectionName(std::u16string_view inName);

}  // namespace lumora
