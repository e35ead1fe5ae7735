// The status codes the Windows Media source records.
#pragma once

#include <cstdint>

namespace lumora {

inline constexpr uint32_t ecWMSMediaFileDoesNotExist = 0x40370200;
inline constexpr uint32_t ecWMSCreateReader = 0x40370201;
inline constexpr uint32_t ecWMSReaderCallback = 0x40370202;
inline constexpr uint32_t ecWMSOpenStream = 0x40370203;
inline constexpr uint32_t ecWMSQIReader1 = 0x40370204;
inline constexpr uint32_t ecWMSQIReader2 = 0x40370205;
inline constexpr uint32_t ecWMSQIReader3 = 0x40370206;
inline constexpr uint32_t ecWMSQIHeader3 = 0x40370207;
inline constexpr uint32_t ecWMSQIProfile = 0x40370208;
inline constexpr uint32_t ecWMSFormatOk = 0x4037020A;
inline constexpr uint32_t ecWMSOnStatusOpened = 0x4037020B;
inline constexpr uint32_t ecWMSOnStatusError = 0x4037020C;
inline constexpr uint32_t ecWMSStreamOpen = 0x4037020D;
inline constexpr uint32_t ecWMSStreamType = 0x4037020E;
inline constexpr uint32_t ecWMSStreamNew = 0x4037020F;

}  // namespace lumora
